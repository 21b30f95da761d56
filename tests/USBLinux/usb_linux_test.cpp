// The host's USB service over a sysfs tree laid out in a temporary folder, with a scripted
// ioctl for the usblp and usbfs controls, and a raw-mode pseudo-terminal standing in for a
// usblp node for the bulk transfers.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Linux/UsbLinux.h"
#include "Win/USBSDK/VUSBDevice.h"
#include "Win/USBSDK/VUSBDiscovery.h"
#include "Win/USBSDK/VUSBPrintingInterface.h"
#include "tests/Startup/LogCapture.h"
#include "tests/USBLinux/SysfsTree.h"
#include "tests/fakes/ScopedService.h"

namespace {

using namespace VeltrixFramework;
using Common::VString;
using USBSDK::VUSBResult;
using UsbLinuxTest::DeviceAttributes;
using UsbLinuxTest::SysfsTree;
namespace Usb = Platform::Usb;

const std::string HostControllerGuid = "{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
const std::string PrintGuid = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
// The part between the last two # signs is the sysfs interface name, here 1-1.2:1.0. Vendor and
// product are four lowercase hex digits, and the class GUID closes the path.
const std::string PrinterPath = "\\\\?\\usb#vid_04b8&pid_0005#1-1.2:1.0#" + PrintGuid;
const std::string CompositePath = "\\\\?\\usb#vid_03f0&pid_0a2b#1-3:1.1#" + PrintGuid;
const std::string NoDriverPath = "\\\\?\\usb#vid_0924&pid_3d5b#2-2:1.0#" + PrintGuid;
// Well formed and naming an interface that exists in the tree, but one left out of the print
// interfaces because of its protocol, so opening it has to fail.
const std::string Protocol4Path = "\\\\?\\usb#vid_04b8&pid_0006#1-1.3:1.0#" + PrintGuid;

// U and N convert character by character without any decoding, which is right for ASCII text
// alone. The names, paths and strings of these tests stay within that.
std::u16string U(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::string N(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// What the scripted ioctl answers and saw.
struct IoctlScript {
    // Held by ScriptedIoctl for a whole call and by Bus while it resets the script. The tests set
    // and read the fields directly, between their calls into the service.
    std::mutex mutex;
    // Starts with two length bytes, high byte first, and that length counts the two bytes
    // themselves. The text follows without a terminator.
    std::vector<std::uint8_t> identifier; // the usblp identifier reply
    int controlErrno = 0;                 // USBDEVFS_CONTROL fails with this when not 0
    int controlCount = 3;                 // bytes the control answers
    std::vector<usbdevfs_ctrltransfer> controls;
    std::vector<unsigned long> requests;
    std::vector<std::string> nodes; // what each ioctl's descriptor was opened as
};
// A global because ScriptedIoctl is passed as a plain function and has no other way to reach its
// state. Constructing a Bus resets it, so two of them must not be in use at once.
IoctlScript script;

// Reads the descriptor's link in /proc, which gives the path that was really opened, with symlinks
// resolved. readlink adds no terminator, so the string is built from the returned length. A
// failure gives an empty string.
std::string NodeOf(int fd)
{
    char target[512] = {};
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

int ScriptedIoctl(int fd, unsigned long request, void* argument)
{
    std::lock_guard<std::mutex> guard(script.mutex);
    script.requests.push_back(request);
    script.nodes.push_back(NodeOf(fd));
    // Matches just the request value built for a 1024-byte buffer, which is what lets the code
    // below fill 1024 bytes of argument.
    if (request == Usb::LpGetDeviceIdRequest(1024)) {
        // The rest of the reply is zeros, so a test can give an identifier whose length bytes
        // claim more than it holds.
        std::memset(argument, 0, 1024);
        std::memcpy(argument, script.identifier.data(), std::min<std::size_t>(script.identifier.size(), 1024));
        return 0;
    }
    if (request == USBDEVFS_CONTROL) {
        auto* setup = static_cast<usbdevfs_ctrltransfer*>(argument);
        // Recorded before the scripted failure, so a test can also check the setup of a request
        // that fails. The copied data pointer still refers to the caller's buffer; the tests look
        // at the other fields.
        script.controls.push_back(*setup);
        if (script.controlErrno != 0) {
            errno = script.controlErrno;
            return -1;
        }
        // Answers as many bytes as the script says but no more than the caller has room for. A
        // count of 3 with wLength 255 writes three R bytes and returns 3; with wLength 2 it would
        // write and return 2.
        std::memset(setup->data, 'R', std::min<int>(script.controlCount, setup->wLength));
        return std::min<int>(script.controlCount, setup->wLength);
    }
    // ENOTTY is what a device answers to a request it does not know, so an unexpected ioctl shows
    // up as a failure.
    errno = ENOTTY;
    return -1;
}

// The bus of the tests: two controllers; on the first an external hub with a printer (usblp
// lp0) and a printer interface of protocol 4, and a composite device whose printing interface
// is interface 1 (lp1); on the second a keyboard and a printing interface that usblp has not
// bound.
struct Bus {
    Bus()
    {
        {
            // The script outlives each test, so answers and records of the previous one have to
            // go. The lock ends with this block, before the service gets ScriptedIoctl, which
            // takes the same non-recursive mutex.
            std::lock_guard<std::mutex> guard(script.mutex);
            script.identifier.clear();
            script.controlErrno = 0;
            script.controlCount = 3;
            script.controls.clear();
            script.requests.clear();
            script.nodes.clear();
        }
        // The controllers come first because the devices below look up usb1 and usb2 as their
        // parents.
        tree.addController(1, "0000:00:14.0", "xhci_hcd", 4);
        tree.addController(2, "0000:00:1d.0", "ehci-pci", 2);
        DeviceAttributes hub;
        hub.deviceClass = 9;
        hub.vendor = 0x05e3;
        hub.product = 0x0608;
        hub.maxchild = 4;
        hub.devnum = 2;
        tree.addDevice("1-1", "usb1", hub);
        tree.addInterface("1-1:1.0", 9, 0, 0);
        DeviceAttributes printer;
        printer.vendor = 0x04b8;
        printer.product = 0x0005;
        printer.iManufacturer = 1;
        printer.iProduct = 2;
        printer.iSerial = 3;
        printer.manufacturer = "Acme";
        printer.productName = "Printer 5";
        printer.serial = "SN01";
        printer.devnum = 5;
        tree.addDevice("1-1.2", "1-1", printer);
        // The last argument is the lp minor. It ties this interface to the node usb/lp0 that is
        // added to the dev folder further down.
        tree.addInterface("1-1.2:1.0", 7, 1, 2, 0);
        // Keeps the printer's vendor, strings and string indices; the product id and device number
        // differ. Without an lp minor, usblp counts as not bound to it.
        DeviceAttributes ipp = printer;
        ipp.product = 0x0006;
        ipp.devnum = 6;
        tree.addDevice("1-1.3", "1-1", ipp);
        tree.addInterface("1-1.3:1.0", 7, 1, 4);
        DeviceAttributes composite;
        composite.vendor = 0x03f0;
        composite.product = 0x0a2b;
        composite.iProduct = 2;
        composite.productName = "Composite";
        composite.devnum = 7;
        tree.addDevice("1-3", "usb1", composite);
        // A first interface of another class makes sure that the printing interface is found by
        // its class and not by being number 0.
        tree.addInterface("1-3:1.0", 8, 6, 0x50);
        tree.addInterface("1-3:1.1", 7, 1, 2, 1);
        DeviceAttributes keyboard;
        keyboard.vendor = 0x046d;
        keyboard.product = 0xc31c;
        keyboard.busnum = 2;
        keyboard.devnum = 2;
        tree.addDevice("2-1", "usb2", keyboard);
        tree.addInterface("2-1:1.0", 3, 1, 1);
        DeviceAttributes unbound;
        unbound.vendor = 0x0924;
        unbound.product = 0x3d5b;
        unbound.busnum = 2;
        unbound.devnum = 3;
        tree.addDevice("2-2", "usb2", unbound);
        // Class and subclass are those of a printer, but no minor is given. It therefore appears
        // among the print interfaces while there is no node to open for it.
        tree.addInterface("2-2:1.0", 7, 1, 1);
        lp0 = tree.addDevFile("usb/lp0");
        tree.addDevFile("usb/lp1");
        // The folder and file names are the printer's busnum 1 and devnum 5, each padded to three
        // digits. No other device of the tree gets such a file.
        usbfs = tree.addDevFile("bus/usb/001/005");
        // The service works on the tree's folders in place of the system's and sends its ioctls to
        // the script.
        service = Usb::CreateLinuxService(tree.bus(), tree.dev(), &ScriptedIoctl);
        usb = &Usb::AsService(*service);
    }
    // Runs before the members are destroyed, so the tree's folder still exists while the service
    // shuts down.
    ~Bus() { Usb::DestroyLinuxService(service); }

    // Collects the instance ids of a list in the order the service enumerates them, which the
    // tests compare as well.
    std::vector<std::string> members(Usb::ListKind kind)
    {
        Usb::DeviceList list = Usb::NoList;
        EXPECT_EQ(usb->OpenDeviceList(kind, &list), Usb::Success);
        std::vector<std::string> names;
        Usb::DeviceInfo device;
        // Stops at the first index that does not succeed, so it relies on indices that run from 0
        // without gaps.
        for (std::uint32_t i = 0; usb->EnumDevice(list, i, &device) == Usb::Success; ++i) {
            std::u16string id;
            usb->GetDeviceInstanceId(list, device, 256, &id);
            names.push_back(N(id));
        }
        usb->CloseDeviceList(list);
        return names;
    }

    // Opens for reading and writing. The error receives the result of the call on success too, and
    // a failed open leaves the handle at NoHandle.
    Usb::Handle open(const std::string& path, std::uint32_t* error = nullptr)
    {
        Usb::Handle handle = Usb::NoHandle;
        const std::uint32_t result = usb->CreateFile(U(path), Usb::AccessRead | Usb::AccessWrite, 0, 0, &handle);
        if (error != nullptr) {
            *error = result;
        }
        return handle;
    }

    SysfsTree tree;
    std::string lp0;
    std::string usbfs;
    Usb::LinuxService* service = nullptr;
    // The same service seen through its general interface. It is not owned separately and ends
    // with DestroyLinuxService.
    Usb::Service* usb = nullptr;
};

TEST(UsbLinuxTree, ListsOneControllerPerRootHubWithItsService)
{
    Bus bus;
    Usb::DeviceList list = Usb::NoList;
    ASSERT_EQ(bus.usb->OpenDeviceList(Usb::ListKind::HostControllerInterfaces, &list), Usb::Success);
    const std::pair<std::string, std::string> expected[] = {{"usb1", "xhci_hcd"}, {"usb2", "ehci-pci"}};
    std::uint32_t index = 0;
    Usb::InterfaceInfo controller;
    for (; bus.usb->EnumInterface(list, nullptr, index, &controller) == Usb::Success; ++index) {
        // Ends the test before a surplus controller could index past the two expected entries.
        ASSERT_LT(index, 2u);
        std::uint32_t required = 0;
        // The usual two calls: without room the service reports the size needed, and the second
        // call passes that size back.
        EXPECT_EQ(bus.usb->GetInterfacePath(list, controller, 0, nullptr, &required), Usb::InsufficientBuffer);
        std::u16string path;
        ASSERT_EQ(bus.usb->GetInterfacePath(list, controller, required, &path, &required), Usb::Success);
        EXPECT_EQ(N(path), "\\\\?\\usb#root_hub#" + expected[index].first + "#" + HostControllerGuid);
        Usb::DeviceInfo device;
        // Uses the interface's index for the device as well, so both enumerations of one list have
        // to run in the same order.
        ASSERT_EQ(bus.usb->EnumDevice(list, index, &device), Usb::Success);
        std::u16string service;
        EXPECT_EQ(bus.usb->GetDeviceProperty(list, device, Usb::DeviceProperty::Service, 256, &service, &required),
                  Usb::Success);
        EXPECT_EQ(N(service), expected[index].second);

        // The controller answers its root hub's name, first with the length alone.
        Usb::Handle handle = bus.open(N(path));
        ASSERT_NE(handle, Usb::NoHandle);
        std::uint32_t actual = 0;
        std::u16string name;
        // The size counts 4 bytes ahead of the name and then 2 per character with its terminator:
        // usb1 needs 4 + 2 * 5 = 14. With 6 bytes the call still succeeds, but reports the 14 and
        // leaves the name empty.
        EXPECT_EQ(bus.usb->GetRootHubName(handle, 6, &actual, &name), Usb::Success);
        EXPECT_EQ(actual, 4u + 2 * 5);
        EXPECT_TRUE(name.empty());
        EXPECT_EQ(bus.usb->GetRootHubName(handle, actual, &actual, &name), Usb::Success);
        EXPECT_EQ(N(name), expected[index].first);
        bus.usb->CloseHandle(handle);
    }
    // Without this check an empty list would pass, as the loop body would not run.
    EXPECT_EQ(index, 2u);
    bus.usb->CloseDeviceList(list);
}

TEST(UsbLinuxTree, WalksHubsPortByPort)
{
    Bus bus;
    // The prefix followed by a hub's sysfs name opens that hub, whether it is a root hub or, as
    // further down, an external one.
    Usb::Handle root = bus.open("\\\\.\\usb1");
    ASSERT_NE(root, Usb::NoHandle);
    std::uint8_t ports = 0;
    ASSERT_EQ(bus.usb->GetNodeInformation(root, &ports), Usb::Success);
    EXPECT_EQ(ports, 4);

    struct PortCase {
        std::uint32_t port;
        std::uint32_t status;
        bool hub;
        std::uint16_t vendor;
    };
    // Ports 1 and 3 hold the devices 1-1 and 1-3. Ports 2 and 4 are empty, which is a successful
    // answer with status 0 and a zeroed vendor, not an error.
    for (const PortCase& c : {PortCase{1, 1, true, 0x05e3}, PortCase{2, 0, false, 0}, PortCase{3, 1, false, 0x03f0},
                              PortCase{4, 0, false, 0}}) {
        SCOPED_TRACE(c.port);
        Usb::ConnectionInfo info;
        ASSERT_EQ(bus.usb->GetConnectionInformation(root, c.port, true, &info), Usb::Success);
        EXPECT_EQ(info.portNumber, c.port);
        EXPECT_EQ(info.connectionStatus, c.status);
        EXPECT_EQ(info.deviceIsHub, c.hub ? 1 : 0);
        // Puts the vendor together from its low byte first: 0xf0 and 0x03 give 0x03f0.
        EXPECT_EQ(info.deviceDescriptor[8] | (info.deviceDescriptor[9] << 8), c.vendor);
        // Only the extended form of the control is kept.
        EXPECT_EQ(bus.usb->GetConnectionInformation(root, c.port, false, &info), Usb::InvalidFunction);
    }
    Usb::ConnectionInfo info;
    // Ports count from 1, so 5 is the first one past the end of a hub with 4 ports.
    EXPECT_EQ(bus.usb->GetConnectionInformation(root, 5, true, &info), Usb::InvalidParameter);

    std::uint32_t actual = 0;
    std::u16string name;
    ASSERT_EQ(bus.usb->GetConnectionName(root, 1, 256, &actual, &name), Usb::Success);
    EXPECT_EQ(N(name), "1-1");
    // Here 8 bytes come ahead of the name, against 4 for the root hub name. 1-1 and its terminator
    // take 4 characters, so the total is 16.
    EXPECT_EQ(actual, 8u + 2 * 4);
    EXPECT_EQ(bus.usb->GetConnectionName(root, 3, 256, &actual, &name), Usb::InvalidParameter); // not a hub
    std::u16string key;
    // Unlike the connection name, the driver key is answered for a device that is not a hub. It is
    // the device's sysfs name, which the later lookups start from.
    ASSERT_EQ(bus.usb->GetDriverKeyName(root, 3, 256, &actual, &key), Usb::Success);
    EXPECT_EQ(N(key), "1-3");

    // The name answered for a port leads to the next hub, and this is how a search goes down the
    // tree.
    Usb::Handle hub = bus.open("\\\\.\\" + N(name));
    ASSERT_NE(hub, Usb::NoHandle);
    ASSERT_EQ(bus.usb->GetNodeInformation(hub, &ports), Usb::Success);
    EXPECT_EQ(ports, 4);
    ASSERT_EQ(bus.usb->GetConnectionInformation(hub, 2, true, &info), Usb::Success);
    EXPECT_EQ(info.connectionStatus, 1u);
    EXPECT_EQ(info.deviceIsHub, 0);
    EXPECT_EQ(info.deviceDescriptor[10] | (info.deviceDescriptor[11] << 8), 0x0005);
    EXPECT_EQ(info.deviceDescriptor[17], 1); // bNumConfigurations
    // The address is the devnum attribute, not the port number; the printer sits on port 2 and has
    // address 5.
    EXPECT_EQ(info.deviceAddress, 5);
    ASSERT_EQ(bus.usb->GetDriverKeyName(hub, 2, 256, &actual, &key), Usb::Success);
    EXPECT_EQ(N(key), "1-1.2");

    // Index 0 asks for the language table, which holds the one entry 0x0409. The indices 1 to 3
    // are those that the printer's descriptor gives for manufacturer, product and serial.
    const std::pair<std::uint8_t, std::u16string> strings[] = {
        {0, std::u16string(1, char16_t{0x0409})}, {1, u"Acme"}, {2, u"Printer 5"}, {3, u"SN01"}};
    for (const auto& [index, text] : strings) {
        std::u16string read;
        EXPECT_EQ(bus.usb->GetStringDescriptor(hub, 2, index, 0x0409, &read), Usb::Success) << int(index);
        EXPECT_EQ(read, text) << int(index);
    }
    std::u16string read;
    // The printer is there but none of its strings has index 7. That error differs from the next
    // one, where the port itself is empty.
    EXPECT_EQ(bus.usb->GetStringDescriptor(hub, 2, 7, 0x0409, &read), Usb::GenFailure);
    EXPECT_EQ(bus.usb->GetStringDescriptor(hub, 1, 1, 0x0409, &read), Usb::FileNotFound); // nothing connected
    // A device is no hub.
    std::uint32_t error = 0;
    EXPECT_EQ(bus.open("\\\\.\\1-1.2", &error), Usb::NoHandle);
    EXPECT_EQ(error, Usb::FileNotFound);
    bus.usb->CloseHandle(hub);
    bus.usb->CloseHandle(root);
}

TEST(UsbLinuxTree, DevicesAndInterfacesAreNodesOfTheDeviceTree)
{
    Bus bus;
    const std::vector<std::string> all = bus.members(Usb::ListKind::AllDevices);
    // A device is followed by its own interfaces and then by the devices below it, one bus after
    // the other. This is neither the order of creation, where usb2 came second, nor plain string
    // order, which would put 1-1.2 before 1-1:1.0.
    EXPECT_EQ(all, (std::vector<std::string>{"usb1", "1-0:1.0", "1-1", "1-1:1.0", "1-1.2", "1-1.2:1.0", "1-1.3",
                                             "1-1.3:1.0", "1-3", "1-3:1.0", "1-3:1.1", "usb2", "2-0:1.0", "2-1",
                                             "2-1:1.0", "2-2", "2-2:1.0"}));
    // Protocols 1 and 2 are listed and protocol 4 is not. Being bound to usblp does not matter
    // here, so 2-2:1.0 is in the list.
    EXPECT_EQ(bus.members(Usb::ListKind::PrintInterfaces),
              (std::vector<std::string>{"1-1.2:1.0", "1-3:1.1", "2-2:1.0"}));

    // The lookup over the host's service: driver key, device, printing interface and pair.
    fakes::ScopedService<Usb::Service> scope(*bus.usb);
    struct Case {
        const char16_t* driverKey;
        std::string path; // empty: no printing interface
        std::int64_t port; // -1: no values
    };
    // The port is the lp minor plus one: lp0 gives 1 and lp1 gives 2. An interface without a minor
    // has a path but no values, and the last two devices have no printing interface.
    const Case cases[] = {
        {u"1-1.2", PrinterPath, 1},
        {u"1-3", CompositePath, 2},
        {u"2-2", NoDriverPath, -1},
        {u"2-1", "", -1},
        {u"1-1.3", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.driverKey));
        VString instance;
        ASSERT_EQ(USBSDK::Inner::GetDeviceInstanceId(VString(c.driverKey), instance), 0u);
        EXPECT_TRUE(instance.equals(c.driverKey));
        VString path;
        USBSDK::VUSBMiscInfoMap map;
        // Returns 0 when a printing interface was found below the device and 1 when there is none.
        // The device itself is known in both cases, as the calls above have shown.
        const std::uint32_t found = USBSDK::Inner::GetChildDevicePath(instance, path, map);
        if (c.path.empty()) {
            EXPECT_EQ(found, 1u);
            continue;
        }
        ASSERT_EQ(found, 0u);
        EXPECT_EQ(N(std::u16string(path.c_str())), c.path);
        if (c.port < 0) {
            // The map has to be empty, not filled with a port of 0, when usblp has not bound the
            // interface.
            EXPECT_TRUE(map.empty());
        } else {
            ASSERT_EQ(map.size(), 2u);
            EXPECT_EQ(map[VString(u"Port Number")].kind, USBSDK::VUSBMiscInfoValue::Number32);
            EXPECT_EQ(map[VString(u"Port Number")].number, static_cast<std::uint64_t>(c.port));
            EXPECT_TRUE(map[VString(u"Base Name")].text.equals(u"USB"));
        }
    }
    VString instance;
    EXPECT_EQ(USBSDK::Inner::GetDeviceInstanceId(VString(u"1-1.2:1.0"), instance), 1u); // interfaces carry none
}

TEST(UsbLinuxTree, AnswersTheDeviceClassKeyOfEachPrintingInterface)
{
    Bus bus;
    struct Case {
        std::string path;
        std::uint32_t port; // 0: no values
    };
    for (const Case& c : {Case{PrinterPath, 1}, Case{CompositePath, 2}, Case{NoDriverPath, 0}}) {
        SCOPED_TRACE(c.path);
        std::string mangled = c.path;
        // The key holds the path with its backslashes replaced, as a backslash separates the parts
        // of a key. The path's opening therefore turns into ##?#usb#.
        std::replace(mangled.begin(), mangled.end(), '\\', '#');
        const std::string key = "SYSTEM\\ControlSet001\\Control\\DeviceClasses\\" + PrintGuid + "\\" + mangled +
                                "\\#\\Device Parameters";
        Usb::Key handle = Usb::NoKey;
        ASSERT_EQ(bus.usb->OpenDeviceClassKey(U(key), &handle), Usb::Success);
        std::uint32_t type = 0;
        std::uint32_t number = 0;
        std::uint32_t size = 4;
        const std::uint32_t read =
            bus.usb->QueryKeyValue(handle, u"Port Number", &type, reinterpret_cast<std::uint8_t*>(&number), &size);
        std::uint8_t text[64] = {};
        // The size goes in as the room available and comes back as the room needed: USB and its
        // terminator are 4 characters of 2 bytes, so 8. The second query below passes that
        // returned value on unchanged.
        std::uint32_t textSize = 2; // too small for "USB"
        std::uint32_t baseType = 0;
        const std::uint32_t base = bus.usb->QueryKeyValue(handle, u"Base Name", &baseType, text, &textSize);
        // The key of the unbound interface does open; it is the values in it that are missing.
        if (c.port == 0) {
            EXPECT_EQ(read, Usb::FileNotFound);
            EXPECT_EQ(base, Usb::FileNotFound);
        } else {
            EXPECT_EQ(read, Usb::Success);
            // 4 is the registry type of a 32-bit number, and the 1 checked below is that of a
            // string.
            EXPECT_EQ(type, 4u);
            EXPECT_EQ(number, c.port);
            EXPECT_EQ(base, Usb::MoreData);
            EXPECT_EQ(textSize, 8u);
            EXPECT_EQ(bus.usb->QueryKeyValue(handle, u"Base Name", &type, text, &textSize), Usb::Success);
            EXPECT_EQ(type, 1u);
            // Reads up to a terminator, so this also checks that the text came with one or left
            // the zeroed buffer after it alone.
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), u"USB");
        }
        bus.usb->CloseKey(handle);
    }
    Usb::Key handle = Usb::NoKey;
    // No interface 1-9:1.0 exists in the tree, so the key itself is refused, unlike an existing
    // interface without values.
    EXPECT_EQ(bus.usb->OpenDeviceClassKey(u"SYSTEM\\ControlSet001\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-"
                                          u"0000f803a8c2}\\##?#usb#vid_04b8&pid_0005#1-9:1.0#x\\#\\Device Parameters",
                                          &handle),
              Usb::FileNotFound);
}

TEST(UsbLinuxOpen, OpensOnlyPathsOfItsOwnEnumeration)
{
    Bus bus;
    std::uint32_t error = 0;
    const Usb::Handle printer = bus.open(PrinterPath, &error);
    ASSERT_NE(printer, Usb::NoHandle) << error;
    bus.usb->CloseHandle(printer);

    // Some entries name real things in a form that the enumeration does not give out: the lp0 node
    // by its own path, or a valid interface path with something added. Existing on disk is
    // therefore not enough for an open to succeed.
    const std::string refused[] = {
        NoDriverPath,  // no usblp node
        Protocol4Path, // not a printing interface usblp binds
        "\\\\?\\usb#vid_04b8&pid_0005#..\\..\\..\\dev\\usb\\lp0#" + PrintGuid,
        "\\\\?\\usb#vid_04b8&pid_0005#1-1.2:1.0#" + PrintGuid + "\\..",
        bus.lp0,
        "/dev/null",
        "\\\\.\\..",
        "",
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(bus.open(path, &error), Usb::NoHandle);
        EXPECT_EQ(error, Usb::FileNotFound);
    }
    // No ioctl was sent by the refused opens, nor by the successful open and close of the printer
    // before them.
    EXPECT_TRUE(script.requests.empty());
}

TEST(UsbLinuxOpen, MapsErrnoToWindowsNumbers)
{
    // Several errno values share a number: a missing node, a vanished device and a missing address
    // all become 2, and both permission errors become 5. EINVAL and ENOMEM both give 1.
    const std::pair<int, std::uint32_t> cases[] = {
        {ENOENT, 2}, {ENODEV, 2}, {ENXIO, 2},   {EACCES, 5},     {EPERM, 5},      {EPIPE, 23},
        {EIO, 31},   {EPROTO, 31}, {EBUSY, 170}, {ETIMEDOUT, 1460}, {EINVAL, 1}, {ENOMEM, 1}};
    for (const auto& [value, code] : cases) {
        EXPECT_EQ(Usb::ErrorFromErrno(value), code) << value;
    }
}

TEST(UsbLinuxControls, ReadsTheIdentifierThroughUsblp)
{
    Bus bus;
    const std::string text = "MFG:Acme;MDL:Printer 5;CMD:PCL,EXT;";
    // The text has 35 characters, so the stored length is 37 with the two length bytes. It fits
    // the low byte, and the high byte stays 0. GetDeviceId below returns the text without these
    // two bytes.
    script.identifier = {0x00, static_cast<std::uint8_t>(text.size() + 2)};
    script.identifier.insert(script.identifier.end(), text.begin(), text.end());
    fakes::ScopedService<Usb::Service> scope(*bus.usb);
    VString identifier;
    ASSERT_EQ(USBSDK::Inner::GetDeviceId(VString(U(PrinterPath).c_str()), identifier), 0u);
    EXPECT_EQ(N(identifier.c_str()), text);
    ASSERT_FALSE(script.nodes.empty());
    EXPECT_EQ(script.nodes[0], bus.lp0);

    // The size query and the count both come from the identifier's own length.
    struct Case {
        std::uint8_t high;
        std::uint8_t low;
        std::uint32_t asked;
        std::uint32_t size;
        std::uint32_t count;
    };
    // The bytes 0x01 and 0x90 make 400: the size query reports 400, while a read of 255 returns
    // 255. Lengths of 0 and 1 are raised to 2, as the length bytes are part of the identifier, and
    // 0xFFFF is cut to 1023.
    const Case cases[] = {
        {0x00, 0x10, 1023, 16, 16},   {0xFF, 0xFF, 1023, 1023, 1023}, {0x00, 0x00, 1023, 2, 2},
        {0x00, 0x01, 1023, 2, 2},     {0x01, 0x90, 255, 400, 255},    {0x00, 0x10, 5, 16, 5},
    };
    const Usb::Handle handle = bus.open(PrinterPath);
    for (const Case& c : cases) {
        script.identifier = {c.high, c.low, 'M', 'F', 'G'};
        std::uint32_t size = 0;
        std::uint32_t returned = 0;
        ASSERT_EQ(bus.usb->QueryDeviceIdSize(handle, &size, &returned), Usb::Success);
        EXPECT_EQ(size, c.size);
        // Counts the bytes of the size value itself, which has 32 bits, not those of the
        // identifier.
        EXPECT_EQ(returned, 4u);
        // One byte more than the largest read asked for, so that out[returned] stays inside the
        // buffer even for 1023. The filler differs from the script's zeros, which makes a write
        // past the count visible.
        std::vector<std::uint8_t> out(1024, 0xEE);
        ASSERT_EQ(bus.usb->GetDeviceId(handle, Usb::IdControl::UsbPrintGet1284Id, nullptr, 0, out.data(), c.asked,
                                       Usb::NoEvent, &returned),
                  Usb::Success);
        EXPECT_EQ(returned, c.count);
        EXPECT_EQ(out[returned], 0xEE); // nothing past the count
    }
    std::uint8_t out[16];
    std::uint32_t returned = 0;
    // The handle is valid and the script would answer an identifier, so the refusal comes from the
    // kind of control alone.
    for (Usb::IdControl control : {Usb::IdControl::ParallelQueryDeviceId, Usb::IdControl::Unnamed232420}) {
        EXPECT_EQ(bus.usb->GetDeviceId(handle, control, nullptr, 0, out, 16, Usb::NoEvent, &returned),
                  Usb::InvalidFunction);
    }
    EXPECT_EQ(bus.usb->GetUsbscanDescriptor(handle, out, 8, &returned), Usb::InvalidFunction);
    bus.usb->CloseHandle(handle);
}

TEST(UsbLinuxControls, SendsVendorRequestsThroughUsbfs)
{
    Bus bus;
    fakes::ScopedService<Usb::Service> scope(*bus.usb);
    // Fills a record by hand in place of a search. The path and the found flag are all that is set
    // before the device is opened.
    USBSDK::Inner::VUSBDeviceInfoImpl* info = new USBSDK::Inner::VUSBDeviceInfoImpl();
    info->devicePath = U(PrinterPath).c_str();
    info->found = true;
    const USBSDK::VUSBDeviceRecord record{Common::VSP<USBSDK::Inner::VUSBDeviceInfoImpl>(info)};
    USBSDK::VUSBDevice device(record);
    ASSERT_EQ(device.open(), VUSBResult::SUCCESS);
    USBSDK::VUSBDeviceControl control(device);
    ASSERT_EQ(control.open(), VUSBResult::SUCCESS);

    struct Case {
        std::uint32_t timeout;
        std::uint32_t sent; // usbfs takes 0 as no limit
    };
    // A caller's time-out of 0 is sent as 1 ms, because passing it on would turn the shortest wait
    // into an endless one. Other values go through as they are.
    for (const Case& c : {Case{0, 1}, Case{250, 250}}) {
        // Cleared for each case, so that entry 0 below belongs to this transfer and not to an
        // earlier one.
        script.controls.clear();
        script.nodes.clear();
        std::uint8_t reply[255] = {};
        std::uint16_t transferred = 0;
        ASSERT_EQ(control.controlTransfer(0xC1, 0x49, 0x0102, 0x0304, reply, 255, c.timeout, transferred),
                  VUSBResult::SUCCESS);
        // The script answers 3 bytes by default, so index 2 holds the last R and index 3 keeps the
        // zero it had before the call.
        EXPECT_EQ(transferred, 3);
        EXPECT_EQ(reply[2], 'R');
        EXPECT_EQ(reply[3], 0);
        ASSERT_EQ(script.controls.size(), 1u);
        const usbdevfs_ctrltransfer& setup = script.controls[0];
        EXPECT_EQ(setup.bRequestType, 0xC1);
        EXPECT_EQ(setup.bRequest, 0x49);
        EXPECT_EQ(setup.wValue, 0x0102);
        EXPECT_EQ(setup.wIndex, 0x0304);
        EXPECT_EQ(setup.wLength, 255);
        EXPECT_EQ(setup.timeout, c.sent);
        // The vendor request goes to the usbfs file of bus 1, device 5, although the device was
        // opened by its printer path.
        EXPECT_EQ(script.nodes[0], bus.usbfs);
    }

    // A class request to the interface reads the identifier, whatever its request, value and index.
    script.identifier = {0x00, 0x08, 'M', 'F', 'G', ':', 'A', ';'};
    std::uint8_t id[64] = {};
    std::uint16_t idLength = 0;
    // Here the two length bytes stay in the reply: 2 + 6 makes 8, and the text starts at id + 2.
    // GetDeviceId strips them.
    ASSERT_EQ(control.controlTransfer(0xA1, 0, 1, 2, id, 64, 100, idLength), VUSBResult::SUCCESS);
    EXPECT_EQ(idLength, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id) + 2, 6), "MFG:A;");

    script.controlErrno = ETIMEDOUT;
    std::uint8_t reply[8] = {};
    // Starts at 9 so that the check for 0 shows that a failed transfer resets the count.
    std::uint16_t transferred = 9;
    EXPECT_EQ(control.controlTransfer(0xC1, 2, 0, 0, reply, 8, 30, transferred), VUSBResult::TIMEOUT);
    EXPECT_EQ(transferred, 0);
    script.controlErrno = EPIPE;
    EXPECT_EQ(control.controlTransfer(0xC1, 2, 0, 0, reply, 8, 30, transferred), VUSBResult::PIPE);

    // Without an event the control waits for the driver: 5000 ms, and ETIMEDOUT is 1460 with its text.
    script.controlErrno = ETIMEDOUT;
    script.controls.clear();
    const Usb::Handle handle = bus.open(PrinterPath);
    ASSERT_NE(handle, Usb::NoHandle);
    // The first byte is the request, the other two are wValue with the high byte first: 0x01 and
    // 0x00 give 0x0100.
    const std::uint8_t block[3] = {0xE0, 0x01, 0x00};
    std::uint32_t returned = 0;
    EXPECT_EQ(bus.usb->VendorGetCommand(handle, block, 3, reply, 8, Usb::NoEvent, &returned), Usb::Timeout);
    // One entry means that the time-out was reported at once and the request was not sent a second
    // time.
    ASSERT_EQ(script.controls.size(), 1u);
    EXPECT_EQ(script.controls[0].timeout, 5000u);
    EXPECT_EQ(script.controls[0].wValue, 0x0100);
    EXPECT_EQ(script.controls[0].wIndex, 0);
    EXPECT_EQ(N(bus.usb->ErrorText(Usb::Timeout)), std::strerror(ETIMEDOUT));
    EXPECT_TRUE(bus.usb->ErrorText(Usb::InvalidParameter).empty());
    bus.usb->CloseHandle(handle);
}

// --- Bulk transfers against a pseudo-terminal standing in for lp0 ---

struct PtyBus : Bus {
    PtyBus()
    {
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        // Raw mode turns off echo, line buffering and the translation of line ends. Without it the
        // terminal would alter or hold back the binary data that the tests compare.
        termios mode{};
        ::tcgetattr(slave, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(slave, TCSANOW, &mode);
        // Bus has made lp0 an ordinary file. A link to the slave end takes its place, so opening
        // the printer's path opens the terminal. This has to happen before the device is opened
        // below.
        std::filesystem::remove(lp0);
        std::filesystem::create_symlink(::ttyname(slave), lp0);
        // The device and the bulk interface reach the service through this scope, so it has to
        // stand before either of them is opened.
        scope = std::make_unique<fakes::ScopedService<Usb::Service>>(*usb);
        auto* info = new USBSDK::Inner::VUSBDeviceInfoImpl();
        info->devicePath = U(PrinterPath).c_str();
        info->found = true;
        record = USBSDK::VUSBDeviceRecord(Common::VSP<USBSDK::Inner::VUSBDeviceInfoImpl>(info));
        device = std::make_unique<USBSDK::VUSBDevice>(record);
        EXPECT_EQ(device->open(), VUSBResult::SUCCESS);
        bulk = std::make_unique<USBSDK::VUSBInterface>(*device);
        EXPECT_EQ(bulk->open(), VUSBResult::SUCCESS);
    }
    ~PtyBus()
    {
        // Taken down in the reverse of the order they were built, and before both terminal ends
        // are closed. The base destructor then destroys the service, which these objects no longer
        // use.
        bulk.reset();
        device.reset();
        scope.reset();
        ::close(master);
        ::close(slave);
    }

    // Blocks until count bytes have come, and returns fewer if the terminal reports an error or
    // its end. It does not take bytes beyond count, so whatever follows stays in the terminal.
    std::vector<std::uint8_t> readMaster(std::size_t count)
    {
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < count) {
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(master, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n <= 0) {
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

    int master = -1;
    // Kept open for the whole test. A master whose last slave descriptor has closed gets a hang-up
    // in place of data.
    int slave = -1;
    // Held by pointer, like the two objects below, because they can be built only after the
    // terminal has replaced lp0.
    std::unique_ptr<fakes::ScopedService<Usb::Service>> scope;
    USBSDK::VUSBDeviceRecord record;
    std::unique_ptr<USBSDK::VUSBDevice> device;
    std::unique_ptr<USBSDK::VUSBInterface> bulk;
};

std::vector<std::uint8_t> Pattern(std::size_t count, unsigned seed)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The shift by 8 changes the sequence from one block of 256 to the next, so lost or
        // swapped blocks are noticed; i * 31 alone would repeat every 256 bytes. With seed 7,
        // index 0 gives 7, index 1 gives 38 and index 256 gives 6.
        bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 8));
    }
    return bytes;
}

TEST(UsbLinuxBulk, WritesPassUnchanged)
{
    for (std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{10000}}) {
        SCOPED_TRACE(size);
        PtyBus bus;
        const std::vector<std::uint8_t> data = Pattern(size, 7);
        std::vector<std::uint8_t> received;
        // The terminal buffers a limited amount, so a large write can finish only while someone
        // reads the other end.
        std::thread reader([&] { received = bus.readMaster(size); });
        std::uint32_t written = 0;
        EXPECT_EQ(bus.bulk->bulkWrite(data.data(), static_cast<std::uint32_t>(size), 10000, written),
                  VUSBResult::SUCCESS);
        // The thread fills received, so it must have ended before the comparison reads it.
        reader.join();
        EXPECT_EQ(written, size);
        EXPECT_EQ(received, data);
    }
}

TEST(UsbLinuxBulk, AWriteThatTimesOutReportsTheBytesTheNodeAccepted)
{
    PtyBus bus;
    // Nobody reads the other end, so the terminal's buffer fills and the write stops there.
    const std::vector<std::uint8_t> data = Pattern(4 << 20, 5);
    std::uint32_t written = 0;
    EXPECT_EQ(bus.bulk->bulkWrite(data.data(), static_cast<std::uint32_t>(data.size()), 200, written),
              VUSBResult::TIMEOUT);
    // Both bounds matter: 0 would mean that the partial count was lost, and the full size that the
    // write did not stop.
    ASSERT_GT(written, 0u);
    ASSERT_LT(written, data.size());
    // What was counted is exactly what went out, in order. The terminal hands bytes to its
    // other end asynchronously, so read until all counted bytes came or none came for 2 s.
    ::fcntl(bus.master, F_SETFL, ::fcntl(bus.master, F_GETFL) | O_NONBLOCK);
    std::vector<std::uint8_t> received;
    while (received.size() < written) {
        pollfd entry{bus.master, POLLIN, 0};
        // Leaving here with too few bytes makes the size comparison below fail, so a lost byte
        // ends the test instead of hanging it.
        if (::poll(&entry, 1, 2000) <= 0) {
            break;
        }
        std::uint8_t buffer[65536];
        const ssize_t n = ::read(bus.master, buffer, sizeof buffer);
        if (n > 0) {
            received.insert(received.end(), buffer, buffer + n);
        }
    }
    // A last look for stragglers: a write that was counted as stopped but still went on would
    // deliver more bytes here.
    pollfd entry{bus.master, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 100), 0) << "more bytes went out than were counted";
    ASSERT_EQ(received.size(), written);
    // Compares as many bytes as were received, which the line above has tied to written and so
    // keeps below the size of data.
    EXPECT_TRUE(std::equal(received.begin(), received.end(), data.begin()));
}

TEST(UsbLinuxBulk, ReadsPassUnchangedInPiecesOfAtMost4096Bytes)
{
    PtyBus bus;
    const std::vector<std::uint8_t> data = Pattern(6000, 3);
    // All 6000 bytes are waiting before the first read, so the piece size is not just a matter of
    // how fast they arrive.
    ASSERT_EQ(::write(bus.master, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    std::vector<std::uint8_t> received;
    // At 4096 bytes at most, 6000 bytes take two reads or more, for example 4096 and then 1904.
    while (received.size() < data.size()) {
        std::vector<std::uint8_t> buffer(8192, 0xEE);
        std::uint32_t read = 0;
        ASSERT_EQ(bus.bulk->bulkRead(buffer.data(), 8192, 10000, read), VUSBResult::SUCCESS);
        ASSERT_GT(read, 0u);
        ASSERT_LE(read, 4096u);
        // The buffer is twice the largest piece, so this index is valid, and it shows that nothing
        // was written past the reported count.
        EXPECT_EQ(buffer[read], 0xEE);
        received.insert(received.end(), buffer.begin(), buffer.begin() + read);
    }
    EXPECT_EQ(received, data);
}

TEST(UsbLinuxBulk, AReadWithNothingToReadTimesOutAndLeavesTheBufferAlone)
{
    PtyBus bus;
    std::vector<std::uint8_t> buffer(64, 0xEE);
    // Starts at 7, so the 0 checked below has to come from the call.
    std::uint32_t read = 7;
    EXPECT_EQ(bus.bulk->bulkRead(buffer.data(), 64, 50, read), VUSBResult::TIMEOUT);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(64, 0xEE));
    // The layer answers the time-out as the host's 1460 through the wait and the abort.
    const std::uint8_t byte = 0x42;
    // The byte arrives after the read has timed out. It has to reach the next read, which fails if
    // the abandoned one is still waiting and takes it.
    ASSERT_EQ(::write(bus.master, &byte, 1), 1);
    EXPECT_EQ(bus.bulk->bulkRead(buffer.data(), 64, 5000, read), VUSBResult::SUCCESS);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(buffer[0], 0x42);
}

// --- The whole search over the tree ---

TEST(UsbLinuxSearch, TheDiscoveryFindsThePrintersOfTheTreeWithTheirPortNames)
{
    Bus bus;
    const std::string text = "MFG:Acme;MDL:Printer 5;CMD:PCL;";
    // The text has 31 characters, so the length byte is 33. The script gives this one reply for
    // any node, which is why both printers are expected to have the same identifier.
    script.identifier = {0x00, static_cast<std::uint8_t>(text.size() + 2)};
    script.identifier.insert(script.identifier.end(), text.begin(), text.end());
    fakes::ScopedService<Usb::Service> scope(*bus.usb);
    // In place before the search starts, so that the messages of the search are caught.
    StartupTest::LogCapture log("VF_USB_SDK");
    std::vector<Common::USB::VUSBDeviceInfo> devices;
    DiscoverySDK::VUSBDiscovery(0x1).getDevices(devices);
    // The host answers the language table with US English, whatever the device holds.
    EXPECT_FALSE(log.hasText("Cannot get language ID"));

    struct Expected {
        std::string path;
        std::uint16_t vendorId, productId;
        std::string serial, product, manufacturer;
        std::uint64_t portNumber; // 0: none
        std::string controller;
        std::string identifier;
    };
    // The interface usblp has not bound is still a record, without a port name or identifier.
    const Expected expected[] = {
        {PrinterPath, 0x04b8, 0x0005, "SN01", "Printer 5", "Acme", 1, "xhci_hcd", text},
        {CompositePath, 0x03f0, 0x0a2b, "", "Composite", "", 2, "xhci_hcd", text},
        {NoDriverPath, 0x0924, 0x3d5b, "", "", "", 0, "ehci-pci", ""},
    };
    // Stops the test if the number differs, since the loop indexes both lists together. The order
    // has to match as well, and the keyboard and the protocol 4 interface must not appear.
    ASSERT_EQ(devices.size(), std::size(expected));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        const Common::USB::VUSBDeviceInfo& device = devices[i];
        EXPECT_EQ(N(device.getDevicePath().c_str()), expected[i].path);
        EXPECT_EQ(device.getVendorId(), expected[i].vendorId);
        EXPECT_EQ(device.getProductId(), expected[i].productId);
        EXPECT_EQ(N(device.getSerialNumber().c_str()), expected[i].serial);
        EXPECT_EQ(N(device.getName().c_str()), expected[i].product);
        EXPECT_EQ(N(device.getManufacturer().c_str()), expected[i].manufacturer);
        EXPECT_EQ(N(device.getDeviceId().c_str()), expected[i].identifier);
        const USBSDK::VUSBMiscInfoMap& misc = device.getRecord().getMiscInfo();
        // The value is the driver name given to addController for the bus the printer is on. It is
        // expected for the unbound interface too, where it is the one entry of the map.
        EXPECT_EQ(N(misc.at(VString(u"Host controller")).text.c_str()), expected[i].controller);
        if (expected[i].portNumber == 0) {
            EXPECT_EQ(misc.size(), 1u);
            continue;
        }
        // Checked first because at() below throws when a key is missing.
        ASSERT_EQ(misc.count(VString(u"Port Number")), 1u);
        ASSERT_EQ(misc.count(VString(u"Base Name")), 1u);
        // Base Name and Port Number make the port's name: USB001, USB002.
        char name[16];
        // The number is padded to three digits, so port 2 gives USB002. The expected text puts two
        // zeros in front, which is right for one-digit ports such as these.
        std::snprintf(name, sizeof name, "%s%03u", N(misc.at(VString(u"Base Name")).text.c_str()).c_str(),
                      static_cast<unsigned>(misc.at(VString(u"Port Number")).number));
        EXPECT_EQ(name, "USB00" + std::to_string(expected[i].portNumber));
    }
}

} // namespace
