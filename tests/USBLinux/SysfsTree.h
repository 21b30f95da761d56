/*
 * Builds a throwaway folder tree that code reading sysfs can be pointed at. Callers go from the
 * top down: a controller makes its root hub, a device hangs below a name already added, and an
 * interface finds its device from the part of its name before the colon. These paths all end in
 * link(), which records the directory in dirs_ and puts a symlink of the same name in the bus
 * folder. pathOf() searches dirs_ to turn a name back into a directory, so a parent has to be
 * added before its children.
 */
#pragma once
// A small USB bus laid out as sysfs lays it out, in a temporary folder: devices nested below
// their controllers' parent devices, the bus folder holding a link to every device and
// interface, drivers as links, attributes as files. Beside it a dev folder with usblp nodes
// and usbfs device files.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace UsbLinuxTest {

namespace fs = std::filesystem;

// The numbers for class, ids and string indices go into the binary descriptor, the rest into text
// attributes. Index and string are independent: an index set without its string leaves a
// descriptor naming a string that has no attribute.
struct DeviceAttributes {
    std::uint8_t deviceClass = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint8_t iManufacturer = 0;
    std::uint8_t iProduct = 0;
    std::uint8_t iSerial = 0;
    std::string manufacturer;
    std::string productName;
    std::string serial;
    int maxchild = 0;
    int busnum = 1;
    int devnum = 1;
};

class SysfsTree {
public:
    SysfsTree()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // literal.
        char pattern[] = "/tmp/usb-sysfs-XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::create_directories(bus());
        fs::create_directories(dev() + "/usb");
        fs::create_directories(root_ + "/drivers/xhci_hcd");
        fs::create_directories(root_ + "/drivers/ehci-pci");
    }
    ~SysfsTree()
    {
        // The error_code overload keeps a failed delete from throwing out of the destructor.
        // remove_all deletes symlinks themselves and does not follow them.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A copy would share root_, and the first of the two destroyed would delete the folder under
    // the other.
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;

    std::string bus() const { return root_ + "/bus"; }
    std::string dev() const { return root_ + "/dev"; }

    // A controller's parent device and its root hub usbN.
    void addController(int bus, const std::string& pciName, const std::string& driver, int ports)
    {
        const std::string parent = root_ + "/devices/" + pciName;
        fs::create_directories(parent);
        fs::create_directory_symlink(root_ + "/drivers/" + driver, parent + "/driver");
        DeviceAttributes hub;
        hub.deviceClass = 9;
        hub.vendor = 0x1d6b;
        hub.product = 2;
        hub.maxchild = ports;
        hub.busnum = bus;
        // Goes to addDeviceAt directly because the parent directory is not in dirs_ and pathOf()
        // could not find it.
        addDeviceAt(parent, "usb" + std::to_string(bus), hub);
        // dirs_.back() is the hub that addDeviceAt has just recorded, so this must follow at once.
        // Bus 1 gives the interface name 1-0:1.0.
        addInterfaceAt(dirs_.back(), std::to_string(bus) + "-0:1.0", 9, 0, 0);
    }

    // A device below its parent device (by sysfs name).
    void addDevice(const std::string& name, const std::string& parent, const DeviceAttributes& attributes)
    {
        addDeviceAt(pathOf(parent), name, attributes);
    }

    void addInterface(const std::string& name, int cls, int subclass, int protocol, int lpMinor = -1)
    {
        const std::string device = name.substr(0, name.find(':'));
        addInterfaceAt(pathOf(device), name, cls, subclass, protocol);
        if (lpMinor >= 0) {
            // pathOf(name) resolves because addInterfaceAt has already recorded the interface. The
            // lp folder marks it as bound; a negative minor leaves it out.
            fs::create_directories(pathOf(name) + "/usbmisc/lp" + std::to_string(lpMinor));
        }
    }

    // An ordinary file standing in for a device node below dev.
    std::string addDevFile(const std::string& relative)
    {
        const std::string path = dev() + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path).put('\0');
        return path;
    }

    std::string pathOf(const std::string& name) const
    {
        for (const std::string& dir : dirs_) {
            // Compares the whole last path component, so 1-1 does not match 1-1.2.
            if (fs::path(dir).filename() == name) {
                return dir;
            }
        }
        return std::string();
    }

private:
    // The temporary stream closes at the end of the statement, so the text is on disk when this
    // returns.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    void addDeviceAt(const std::string& parentDir, const std::string& name, const DeviceAttributes& attributes)
    {
        const std::string dir = parentDir + "/" + name;
        fs::create_directories(dir);
        // Ids are stored low byte first: vendor 0x04b8 becomes 0xb8 at offset 8 and 0x04 at offset
        // 9.
        const std::uint8_t descriptor[18] = {18,
                                             1,
                                             0x00,
                                             0x02,
                                             attributes.deviceClass,
                                             0,
                                             0,
                                             64,
                                             static_cast<std::uint8_t>(attributes.vendor),
                                             static_cast<std::uint8_t>(attributes.vendor >> 8),
                                             static_cast<std::uint8_t>(attributes.product),
                                             static_cast<std::uint8_t>(attributes.product >> 8),
                                             0x00,
                                             0x01,
                                             attributes.iManufacturer,
                                             attributes.iProduct,
                                             attributes.iSerial,
                                             1};
        std::ofstream out(dir + "/descriptors", std::ios::binary);
        out.write(reinterpret_cast<const char*>(descriptor), sizeof descriptor);
        // A configuration descriptor follows in the real attribute; only the first 18 bytes count.
        const char configuration[9] = {9, 2, 25, 0, 1, 1, 0, static_cast<char>(0xC0), 0};
        out.write(configuration, sizeof configuration);
        out.close();
        write(dir + "/maxchild", std::to_string(attributes.maxchild) + "\n");
        write(dir + "/busnum", std::to_string(attributes.busnum) + "\n");
        write(dir + "/devnum", std::to_string(attributes.devnum) + "\n");
        write(dir + "/speed", "480\n");
        write(dir + "/bConfigurationValue", "1\n");
        // An empty string writes no attribute at all, so readers meet a missing file rather than
        // an empty one.
        if (!attributes.manufacturer.empty()) write(dir + "/manufacturer", attributes.manufacturer + "\n");
        if (!attributes.productName.empty()) write(dir + "/product", attributes.productName + "\n");
        if (!attributes.serial.empty()) write(dir + "/serial", attributes.serial + "\n");
        link(dir, name);
    }

    void addInterfaceAt(const std::string& deviceDir, const std::string& name, int cls, int subclass, int protocol)
    {
        const std::string dir = deviceDir + "/" + name;
        fs::create_directories(dir);
        char text[8];
        // Two hex digits and a newline: class 7 gives "07", subclass 6 gives "06", protocol 0x50
        // gives "50".
        std::snprintf(text, sizeof text, "%02x\n", cls);
        write(dir + "/bInterfaceClass", text);
        std::snprintf(text, sizeof text, "%02x\n", subclass);
        write(dir + "/bInterfaceSubClass", text);
        std::snprintf(text, sizeof text, "%02x\n", protocol);
        write(dir + "/bInterfaceProtocol", text);
        // Takes what follows the last dot, since the device part may hold dots too: 1-1.2:1.0
        // gives 0.
        write(dir + "/bInterfaceNumber", name.substr(name.rfind('.') + 1) + "\n");
        link(dir, name);
    }

    void link(const std::string& dir, const std::string& name)
    {
        dirs_.push_back(dir);
        fs::create_directory_symlink(dir, bus() + "/" + name);
    }

    std::string root_;
    std::vector<std::string> dirs_;
};

} // namespace UsbLinuxTest
