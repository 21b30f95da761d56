/*
 * Answers device-list, registry, hub and printer calls of a Windows-style USB interface from
 * sysfs, the usblp nodes and usbfs. Enumerate reads the tree afresh and turns sysfs names into
 * ordered nodes and interface paths; lists keep the result, while CreateFile and
 * OpenDeviceClassKey match a path against a new enumeration. Ids from one counter lead to shared
 * states in maps guarded by mutex_, so a state outlives its close while a call uses it. There is
 * no background thread: after a first try in StartTransfer, a pending operation moves only while
 * someone is in WaitForEvent.
 */
#include "Platform/Linux/UsbLinux.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Usb {

namespace {

constexpr const char* HostControllerGuid = "{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
constexpr const char* PrintGuid = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr const char* DeviceClassesKey = "SYSTEM\\ControlSet001\\Control\\DeviceClasses\\";
// Controls that wait for the driver rather than for a caller's time-out.
constexpr unsigned DriverWaitMs = 5000;
// usblp keeps at most this much of an identifier.
constexpr unsigned LpIdBuffer = 1024;

// Registry value types.
constexpr std::uint32_t RegSz = 1;
constexpr std::uint32_t RegDword = 4;

// Configuration manager results.
constexpr std::uint32_t CrNoSuchDevnode = 13;
constexpr std::uint32_t CrBufferSmall = 26;

int HostIoctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }

// The last failure of this thread, so its text can be the host's own.
struct LastFailure {
    std::uint32_t code = 0;
    int error = 0;
};
thread_local LastFailure lastFailure;

std::uint32_t Fail(int error, bool opening = false)
{
    // The errno is kept beside the code because several errno values share one code and ErrorText
    // could not tell them apart afterwards. A busy node counts as AccessDenied while it is being
    // opened and as Busy in any other call. The record belongs to the calling thread, so the text
    // has to be asked for there too.
    std::uint32_t code = error == EBUSY && opening ? AccessDenied : ErrorFromErrno(error);
    lastFailure = {code, error};
    return code;
}

std::u16string Widen(const std::string& text)
{
    // UTF-8 to UTF-16; sysfs strings come from the device as UTF-16 and the kernel writes them
    // as UTF-8. A malformed sequence becomes U+FFFD.
    std::u16string out;
    // Each turn decodes one sequence and steps on by its length n. C3 A9 gives (0x03 << 6) | 0x29,
    // which is U+00E9. A lead byte whose sequence would run past the end of the text keeps the
    // preset U+FFFD and a step of 1, so the loop moves on in every case.
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
            cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
            n = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < text.size()) {
            cp = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
                 (text[i + 3] & 0x3F);
            n = 4;
        }
        if (cp >= 0x10000) {
            // A character above U+FFFF needs a pair: U+1F600 less 0x10000 is 0xF600, whose upper
            // ten bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

std::string Narrow(std::u16string_view text)
{
    // An empty result also stands for refused text, so callers treat it as a name that matches
    // nothing.
    std::string out;
    for (char16_t unit : text) {
        if (unit > 0x7F) {
            return std::string(); // no path of ours holds anything but ASCII
        }
        out.push_back(static_cast<char>(unit));
    }
    return out;
}

// Folds ASCII letters only, so the outcome does not depend on the locale.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) {
            return false;
        }
    }
    return true;
}

// A sysfs attribute's text without its line end; nullopt when it cannot be read.
std::optional<std::string> ReadAttribute(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string value = text.str();
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
        value.pop_back();
    }
    return value;
}

std::optional<long> ReadNumber(const std::string& path, int base)
{
    const std::optional<std::string> text = ReadAttribute(path);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    // strtol reports an overflow through errno and never clears it, so it is set to 0 first. Text
    // behind the number is accepted: a speed of "1.5" reads as 1.
    errno = 0;
    const long value = std::strtol(text->c_str(), &end, base);
    if (errno != 0 || end == text->c_str()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string> ListDirectory(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    // An unreadable directory looks the same as an empty one. LpMinor relies on this to pass over
    // a group that an interface does not have.
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    return names;
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The place of a sysfs name on the bus: usbN is bus N; N-a.b.c is bus N, port path a, b, c;
// an interface N-a.b:c.i adds its interface number i.
struct BusPlace {
    bool valid = false;
    bool rootHub = false;
    bool isInterface = false;
    long bus = 0;
    std::vector<long> ports;
    long interfaceNumber = -1;

    // Orders by bus, then port path, then interface. An empty port list sorts first, so a root hub
    // comes before everything else on its bus, and the preset interface number -1 puts a device
    // before its own interfaces. Ports compare as numbers, which places 1-2 before 1-10. A bus may
    // thus read usb1, 1-1, 1-1:1.0, 1-1.2.
    bool operator<(const BusPlace& other) const
    {
        if (bus != other.bus) return bus < other.bus;
        if (ports != other.ports) return ports < other.ports;
        return interfaceNumber < other.interfaceNumber;
    }
};

// Takes a sysfs name apart and sets valid last, so an early return hands back a place that
// Enumerate drops. For 1-1.2:1.0 the bus is 1, the text between dash and colon gives ports 1 and
// 2, and the number after the dot that follows the colon gives interface 0. The configuration
// number before that dot is not kept.
BusPlace ParseName(const std::string& name)
{
    BusPlace place;
    if (name.rfind("usb", 0) == 0) {
        char* end = nullptr;
        place.bus = std::strtol(name.c_str() + 3, &end, 10);
        place.valid = end != name.c_str() + 3 && *end == '\0';
        place.rootHub = true;
        return place;
    }
    const std::size_t dash = name.find('-');
    if (dash == std::string::npos || dash == 0) {
        return place;
    }
    place.bus = std::strtol(name.substr(0, dash).c_str(), nullptr, 10);
    const std::size_t colon = name.find(':');
    const std::string path = name.substr(dash + 1, colon == std::string::npos ? std::string::npos : colon - dash - 1);
    std::size_t start = 0;
    // start may equal the length, so that a name ending in a dot still yields an empty part and is
    // refused.
    while (start <= path.size()) {
        const std::size_t dot = path.find('.', start);
        const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty()) {
            return place;
        }
        place.ports.push_back(std::strtol(part.c_str(), nullptr, 10));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    if (colon != std::string::npos) {
        place.isInterface = true;
        const std::size_t dot = name.find('.', colon);
        if (dot == std::string::npos) {
            return place;
        }
        place.interfaceNumber = std::strtol(name.c_str() + dot + 1, nullptr, 10);
    }
    place.valid = true;
    return place;
}

// The sysfs name of a node's parent node; empty for a root hub.
std::string ParentName(const std::string& name)
{
    // The colon is looked for first, because the dot in an interface's c.i part does not separate
    // ports. 1-1.2:1.0 belongs to 1-1.2, 1-0:1.0 to usb1, 1-1.2 to 1-1, and 1-1 to usb1.
    const std::size_t colon = name.find(':');
    if (colon != std::string::npos) {
        const std::string device = name.substr(0, colon);
        // The root hub's own interfaces are N-0:c.i.
        if (device.size() > 2 && device.compare(device.size() - 2, 2, "-0") == 0) {
            return "usb" + device.substr(0, device.size() - 2);
        }
        return device;
    }
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        return name.substr(0, dot);
    }
    const std::size_t dash = name.find('-');
    if (dash != std::string::npos) {
        return "usb" + name.substr(0, dash);
    }
    return std::string();
}

std::string Hex4(unsigned value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text(4, '0');
    // Filled from the right with the low 16 bits: 0x1a2 gives "01a2".
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = digits[value & 0xF];
        value >>= 4;
    }
    return text;
}

// bytes holds the data as QueryKeyValue hands it out: text as UTF-16 with the low byte first and a
// closing zero, a number as four bytes with the lowest first.
struct RegistryValue {
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
};

// Builds the two values of a printing interface's key from its usblp number. Port numbers begin at
// 1 while lp nodes begin at 0, so lp0 gives "Port Number" 1; "Base Name" is the eight bytes of
// "USB" with its closing zero. Without a node the result is empty: the key can still be opened,
// but its queries answer FileNotFound.
std::vector<RegistryValue> PortPair(int lpMinor)
{
    std::vector<RegistryValue> values;
    if (lpMinor < 0) {
        return values;
    }
    RegistryValue base{"Base Name", RegSz, {}};
    for (char16_t unit : std::u16string(u"USB")) {
        base.bytes.push_back(static_cast<std::uint8_t>(unit));
        base.bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    base.bytes.push_back(0);
    base.bytes.push_back(0);
    const std::uint32_t number = static_cast<std::uint32_t>(lpMinor) + 1;
    RegistryValue port{"Port Number",
                       RegDword,
                       {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                        static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
    values.push_back(std::move(base));
    values.push_back(std::move(port));
    return values;
}

// One printing interface of an enumeration.
struct PrintInterface {
    std::string name;   // sysfs name of the interface, e.g. 1-1.2:1.0
    std::string device; // sysfs name of its device
    std::string path;   // its interface path
    int lpMinor = -1;   // usblp's node lpN, or -1
    long busnum = 0;
    long devnum = 0;
};

// One enumeration of the tree.
struct Snapshot {
    std::vector<std::string> nodes;            // every device and interface, in bus order
    std::vector<std::string> rootHubs;         // usbN, by bus
    std::vector<PrintInterface> printInterfaces;
};

enum class HandleKind { Controller, Hub, Printer };

// Held through shared_ptr only: the handle table has one reference and a pending operation has
// another, so the descriptor is closed when the last one goes. A copy by value would close fd
// twice. Controllers and hubs leave fd at -1, as their calls read sysfs by name.
struct HandleState {
    HandleKind kind = HandleKind::Printer;
    std::string name; // the root hub of a controller, the hub's name, the printing interface's
    int fd = -1;      // the usblp node of a printer
    long busnum = 0;
    long devnum = 0;

    ~HandleState()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

enum class OperationKind { None, Read, Write, Control };

// An event together with the one operation it can carry. done says that the operation has ended,
// signalled that a waiter may pass; they differ after ResetEvent, which clears signalled alone.
// The presets describe an event without an operation, so a wait on it returns at once and CancelIo
// passes over it. buffer and data are the caller's memory and must stay valid until the operation
// is done.
struct EventState {
    bool signalled = false;
    OperationKind kind = OperationKind::None;
    bool done = true;
    bool timedOut = false; // ended by its own time-out inside the last wait
    std::uint32_t result = Success;
    std::uint32_t transferred = 0;
    Handle handle = NoHandle;
    std::shared_ptr<HandleState> target;
    std::uint8_t* buffer = nullptr; // read and control replies
    const std::uint8_t* data = nullptr; // write data
    std::uint32_t length = 0;
    usbdevfs_ctrltransfer setup{};
};

// The vectors run in step: a position means the same interface in each one that the kind fills,
// and InterfaceInfo's index is that position. A list is not changed once OpenDeviceList has stored
// it, so positions hold until it is closed, even when devices come and go.
struct ListState {
    ListKind kind = ListKind::AllDevices;
    std::vector<std::string> members; // sysfs names
    std::vector<std::string> paths;   // interface paths of an interface list
    std::vector<int> lpMinors;        // usblp nodes of a printing interface list
    std::vector<std::string> services; // services of a controller list
};

struct KeyState {
    std::vector<RegistryValue> values;
};

} // namespace

class LinuxService final : public Service {
public:
    // A null ioctl selects the host's own call. Device and attribute paths are built from the two
    // roots, so a service can be pointed at another tree.
    LinuxService(std::string sysfsRoot, std::string devRoot, IoctlFunction ioctl)
        : sysfs_(std::move(sysfsRoot)), dev_(std::move(devRoot)), ioctl_(ioctl != nullptr ? ioctl : &HostIoctl)
    {
    }

    // --- Device lists ---
    std::uint32_t OpenDeviceList(ListKind kind, DeviceList* list) override
    {
        *list = NoList;
        // The tree is read before the lock is taken, so slow file access does not hold up other
        // calls. An unknown kind returns with *list still NoList.
        const Snapshot snapshot = Enumerate();
        auto state = std::make_shared<ListState>();
        state->kind = kind;
        switch (kind) {
        case ListKind::AllDevices:
            state->members = snapshot.nodes;
            break;
        case ListKind::HostControllerInterfaces:
            for (const std::string& hub : snapshot.rootHubs) {
                state->members.push_back(hub);
                state->paths.push_back(ControllerPath(hub));
                state->services.push_back(ControllerService(hub));
            }
            break;
        case ListKind::PrintInterfaces:
            for (const PrintInterface& printer : snapshot.printInterfaces) {
                state->members.push_back(printer.name);
                state->paths.push_back(printer.path);
                state->lpMinors.push_back(printer.lpMinor);
            }
            break;
        default:
            return InvalidParameter;
        }
        // One counter numbers lists, handles, keys and events alike, so an id of one sort is not
        // found in the map of another.
        std::lock_guard<std::mutex> guard(mutex_);
        *list = nextId_++;
        lists_[*list] = std::move(state);
        return Success;
    }

    std::uint32_t CloseDeviceList(DeviceList list) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return lists_.erase(list) != 0 ? Success : InvalidHandle;
    }

    std::uint32_t EnumDevice(DeviceList list, std::uint32_t index, DeviceInfo* device) override
    {
        const std::shared_ptr<ListState> state = FindList(list);
        if (!state) {
            return InvalidHandle;
        }
        // index counts from 0, and NoMoreItems marks the end. Intern turns the sysfs name into a
        // number that means the same device in other lists too.
        if (index >= state->members.size()) {
            return NoMoreItems;
        }
        device->node = Intern(state->members[index]);
        return Success;
    }

    std::uint32_t EnumInterface(DeviceList list, const DeviceInfo* device, std::uint32_t index,
                                InterfaceInfo* interfaceInfo) override
    {
        const std::shared_ptr<ListState> state = FindList(list);
        if (!state) {
            return InvalidHandle;
        }
        if (state->kind == ListKind::AllDevices) {
            return NoMoreItems;
        }
        // Without a device, index runs over the whole list. With one, only index 0 can match, and
        // the index in the answer is the member's position in the list, which GetInterfacePath and
        // OpenInterfaceKey need.
        if (device == nullptr) {
            if (index >= state->members.size()) {
                return NoMoreItems;
            }
            *interfaceInfo = {Intern(state->members[index]), index};
            return Success;
        }
        // Each member carries exactly one interface of the list's class.
        const std::string name = NodeName(device->node);
        for (std::uint32_t i = 0; i < state->members.size(); ++i) {
            if (state->members[i] == name) {
                if (index != 0) {
                    return NoMoreItems;
                }
                *interfaceInfo = {device->node, i};
                return Success;
            }
        }
        return NoMoreItems;
    }

    std::uint32_t GetInterfacePath(DeviceList list, const InterfaceInfo& interfaceInfo, std::uint32_t bufferBytes,
                                   std::u16string* path, std::uint32_t* requiredBytes) override
    {
        const std::shared_ptr<ListState> state = FindList(list);
        if (!state) {
            return InvalidHandle;
        }
        // An AllDevices list leaves paths empty, so each index is refused here.
        if (interfaceInfo.index >= state->paths.size()) {
            return NoMoreItems;
        }
        const std::string& text = state->paths[interfaceInfo.index];
        // Four bytes are counted in front of the text and a closing zero behind it, at two bytes
        // per character: a path of 60 characters needs 4 + 2 * 61 = 126 bytes. The size is
        // reported before the buffer is judged, so a first call without room tells how much to
        // bring.
        const std::uint32_t required = static_cast<std::uint32_t>(4 + 2 * (text.size() + 1));
        if (requiredBytes != nullptr) {
            *requiredBytes = required;
        }
        if (bufferBytes < required || path == nullptr) {
            return InsufficientBuffer;
        }
        *path = Widen(text);
        return Success;
    }

    std::uint32_t GetDeviceProperty(DeviceList list, const DeviceInfo& device, DeviceProperty property,
                                    std::uint32_t bufferBytes, std::u16string* text,
                                    std::uint32_t* requiredBytes) override
    {
        const std::shared_ptr<ListState> state = FindList(list);
        if (!state) {
            return InvalidHandle;
        }
        const std::string name = NodeName(device.node);
        std::string value;
        // GetDriverKeyName answers the same sysfs name, so a caller can match the device on a hub
        // port to a device of a list by comparing the two.
        if (property == DeviceProperty::Driver) {
            // A device's driver key is its sysfs name; interfaces carry none.
            if (name.find(':') != std::string::npos || !Exists(sysfs_ + "/" + name)) {
                return InvalidData;
            }
            value = name;
        } else if (property == DeviceProperty::Service) {
            // For a root hub the driver of its controller is answered; another node answers the
            // driver it is bound to itself. A node without a driver has no service, which ends in
            // InvalidData.
            value = ParseName(name).rootHub ? ControllerService(name) : DriverOf(sysfs_ + "/" + name);
            if (value.empty()) {
                return InvalidData;
            }
        } else {
            return InvalidData;
        }
        const std::uint32_t required = static_cast<std::uint32_t>(2 * (value.size() + 1));
        if (requiredBytes != nullptr) {
            *requiredBytes = required;
        }
        if (bufferBytes < required || text == nullptr) {
            return InsufficientBuffer;
        }
        *text = Widen(value);
        return Success;
    }

    std::uint32_t GetDeviceInstanceId(DeviceList list, const DeviceInfo& device, std::uint32_t bufferUnits,
                                      std::u16string* id) override
    {
        // Only the list's existence is checked; the node need not be one of its members.
        // bufferUnits counts UTF-16 units with the closing zero, so "1-1.2" needs 6.
        if (!FindList(list)) {
            return InvalidHandle;
        }
        const std::string name = NodeName(device.node);
        if (name.empty()) {
            return InvalidData;
        }
        if (bufferUnits < name.size() + 1) {
            return InsufficientBuffer;
        }
        *id = Widen(name);
        return Success;
    }

    std::uint32_t GetParent(DeviceNode node, DeviceNode* parent) override
    {
        // An unknown node has an empty name and a root hub has no parent name, so both end in
        // CrNoSuchDevnode. GetParent and GetNodeId take no list and fail with configuration
        // manager results.
        const std::string parentName = ParentName(NodeName(node));
        if (parentName.empty() || !Exists(sysfs_ + "/" + parentName)) {
            return CrNoSuchDevnode;
        }
        *parent = Intern(parentName);
        return Success;
    }

    std::uint32_t GetNodeId(DeviceNode node, std::uint32_t bufferUnits, std::u16string* id) override
    {
        const std::string name = NodeName(node);
        // Unlike GetDeviceInstanceId, this looks whether the device is still in sysfs, since a
        // node number outlives the device it names.
        if (name.empty() || !Exists(sysfs_ + "/" + name)) {
            return CrNoSuchDevnode;
        }
        if (bufferUnits < name.size() + 1) {
            return CrBufferSmall;
        }
        *id = Widen(name);
        return Success;
    }

    // --- Registry keys ---
    std::uint32_t OpenInterfaceKey(DeviceList list, const InterfaceInfo& interfaceInfo, Key* key) override
    {
        *key = NoKey;
        const std::shared_ptr<ListState> state = FindList(list);
        if (!state) {
            return InvalidHandle;
        }
        if (state->kind == ListKind::AllDevices || interfaceInfo.index >= state->members.size()) {
            return NoMoreItems;
        }
        // The key of a controller interface has no values. Those of a printing interface come from
        // the list, so they show the lp number found when the list was opened.
        auto keyState = std::make_shared<KeyState>();
        if (state->kind == ListKind::PrintInterfaces) {
            keyState->values = PortPair(state->lpMinors[interfaceInfo.index]);
        }
        return AddKey(std::move(keyState), key);
    }

    std::uint32_t OpenDeviceClassKey(std::u16string_view subKey, Key* key) override
    {
        *key = NoKey;
        const std::string wanted = Narrow(subKey);
        if (wanted.empty()) {
            return FileNotFound;
        }
        for (const PrintInterface& printer : Enumerate().printInterfaces) {
            std::string mangled = printer.path;
            std::replace(mangled.begin(), mangled.end(), '\\', '#');
            const std::string keyPath =
                std::string(DeviceClassesKey) + PrintGuid + "\\" + mangled + "\\#\\Device Parameters";
            if (EqualsIgnoringCase(keyPath, wanted)) {
                auto keyState = std::make_shared<KeyState>();
                keyState->values = PortPair(printer.lpMinor);
                return AddKey(std::move(keyState), key);
            }
        }
        return FileNotFound;
    }

    std::uint32_t QueryKeyValue(Key key, std::u16string_view name, std::uint32_t* type, std::uint8_t* data,
                                std::uint32_t* size) override
    {
        // The lock covers only the look-up; the shared pointer keeps the values alive if the key
        // is closed meanwhile.
        std::shared_ptr<KeyState> state;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            const auto found = keys_.find(key);
            if (found == keys_.end()) {
                return InvalidHandle;
            }
            state = found->second;
        }
        const std::string wanted = Narrow(name);
        for (const RegistryValue& value : state->values) {
            if (!EqualsIgnoringCase(value.name, wanted)) {
                continue;
            }
            if (type != nullptr) {
                *type = value.type;
            }
            const std::uint32_t length = static_cast<std::uint32_t>(value.bytes.size());
            // A call without data only asks for type and length. With too little room, or no size
            // given, the answer is MoreData and data stays untouched.
            if (data != nullptr) {
                if (size == nullptr || *size < length) {
                    if (size != nullptr) {
                        *size = length;
                    }
                    return MoreData;
                }
                std::copy(value.bytes.begin(), value.bytes.end(), data);
            }
            if (size != nullptr) {
                *size = length;
            }
            return Success;
        }
        return FileNotFound;
    }

    std::uint32_t CloseKey(Key key) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return keys_.erase(key) != 0 ? Success : InvalidHandle;
    }

    // --- Files ---
    std::uint32_t CreateFile(std::u16string_view path, std::uint32_t, std::uint32_t, std::uint32_t,
                             Handle* handle) override
    {
        *handle = NoHandle;
        // Three forms of path are tried in turn: the interface path of a host controller, "\\.\"
        // with the sysfs name of a hub, and the interface path of a printer. The unnamed arguments
        // play no part. Paths are matched against the tree as it is now, so one taken from an
        // earlier list is no longer found once its device has gone.
        const std::string wanted = Narrow(path);
        if (wanted.empty()) {
            return FileNotFound;
        }
        const Snapshot snapshot = Enumerate();
        auto state = std::make_shared<HandleState>();
        bool found = false;
        for (const std::string& hub : snapshot.rootHubs) {
            if (EqualsIgnoringCase(wanted, ControllerPath(hub))) {
                state->kind = HandleKind::Controller;
                state->name = hub;
                found = true;
            }
        }
        if (!found && wanted.rfind("\\\\.\\", 0) == 0) {
            const std::string hub = wanted.substr(4);
            // The name must be one of the enumerated nodes in exactly this spelling before IsHub
            // builds a file path from it. The two interface path forms ignore case instead.
            if (std::find(snapshot.nodes.begin(), snapshot.nodes.end(), hub) != snapshot.nodes.end() && IsHub(hub)) {
                state->kind = HandleKind::Hub;
                state->name = hub;
                found = true;
            }
        }
        if (!found) {
            for (const PrintInterface& printer : snapshot.printInterfaces) {
                if (!EqualsIgnoringCase(wanted, printer.path)) {
                    continue;
                }
                if (printer.lpMinor < 0) {
                    return FileNotFound; // no usblp node: nothing to open
                }
                const std::string node = dev_ + "/usb/lp" + std::to_string(printer.lpMinor);
                const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
                if (fd < 0) {
                    return Fail(errno, true);
                }
                // Transfers wait with poll(), so the node never blocks a read or a write.
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
                state->kind = HandleKind::Printer;
                state->name = printer.name;
                state->fd = fd;
                // Control finds the usbfs node by these two numbers, which stay as they were read
                // here for the life of the handle.
                state->busnum = printer.busnum;
                state->devnum = printer.devnum;
                found = true;
                break;
            }
        }
        if (!found) {
            return FileNotFound;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        *handle = nextId_++;
        handles_[*handle] = std::move(state);
        return Success;
    }

    std::uint32_t CloseHandle(Handle handle) override
    {
        // Erasing drops only the table's reference. An operation still pending keeps the printer's
        // descriptor open until it ends.
        std::lock_guard<std::mutex> guard(mutex_);
        return handles_.erase(handle) != 0 ? Success : InvalidHandle;
    }

    // --- Hub controls ---
    std::uint32_t GetRootHubName(Handle controller, std::uint32_t bufferBytes, std::uint32_t* actualLength,
                                 std::u16string* name) override
    {
        const std::shared_ptr<HandleState> state = FindHandle(controller);
        if (!state) {
            return InvalidHandle;
        }
        if (state->kind != HandleKind::Controller) {
            return InvalidFunction;
        }
        // The name given back is what CreateFile expects behind "\\.\" to open the root hub. Four
        // bytes are counted in front of it.
        return AnswerName(state->name, 4, bufferBytes, actualLength, name);
    }

    std::uint32_t GetNodeInformation(Handle hub, std::uint8_t* portCount) override
    {
        const std::shared_ptr<HandleState> state = FindHandle(hub);
        if (!state) {
            return InvalidHandle;
        }
        if (state->kind != HandleKind::Hub) {
            return InvalidFunction;
        }
        // maxchild is the number of ports of the hub; the clamp fits it into the one-byte answer.
        const std::optional<long> ports = ReadNumber(sysfs_ + "/" + state->name + "/maxchild", 10);
        if (!ports) {
            return Fail(errno != 0 ? errno : EIO);
        }
        *portCount = static_cast<std::uint8_t>(std::clamp<long>(*ports, 0, 255));
        return Success;
    }

    std::uint32_t GetConnectionInformation(Handle hub, std::uint32_t port, bool extended,
                                           ConnectionInfo* info) override
    {
        std::string child;
        const std::uint32_t error = PortChild(hub, port, &child);
        if (error != Success) {
            return error;
        }
        if (!extended) {
            return InvalidFunction; // the older form is not kept
        }
        *info = ConnectionInfo{};
        info->portNumber = port;
        const std::string dir = sysfs_ + "/" + child;
        // An empty port is a normal answer: Success, with only the port number set over the
        // presets.
        if (!Exists(dir)) {
            return Success; // nothing connected
        }
        const std::vector<std::uint8_t> descriptor = Descriptor(child);
        // Descriptor gives 18 bytes or none, so this also catches a device that went away after
        // the check above.
        if (descriptor.size() < 18) {
            return Fail(EIO);
        }
        std::copy(descriptor.begin(), descriptor.begin() + 18, info->deviceDescriptor);
        info->currentConfiguration =
            static_cast<std::uint8_t>(ReadNumber(dir + "/bConfigurationValue", 10).value_or(0));
        const long speed = ReadNumber(dir + "/speed", 10).value_or(0);
        // sysfs states the speed in Mbit/s. "1.5" was read as 1 and gives 0, 12 gives 1, 480 gives
        // 2, and 5000 gives 3. A speed that cannot be read counts as 0 and gives 0 too.
        info->speed = speed <= 1 ? 0 : speed <= 12 ? 1 : speed <= 480 ? 2 : 3;
        // Byte 4 of a device descriptor is the device class, and 9 is the class of hubs.
        info->deviceIsHub = descriptor[4] == 9 ? 1 : 0;
        info->deviceAddress = static_cast<std::uint16_t>(ReadNumber(dir + "/devnum", 10).value_or(0));
        info->connectionStatus = 1;
        return Success;
    }

    std::uint32_t GetStringDescriptor(Handle hub, std::uint32_t port, std::uint8_t index, std::uint16_t,
                                      std::u16string* text) override
    {
        std::string child;
        std::uint32_t error = PortChild(hub, port, &child);
        if (error != Success) {
            return error;
        }
        if (!Exists(sysfs_ + "/" + child)) {
            return Fail(ENODEV);
        }
        // String 0 is the list of languages, answered with the single entry 0x0409, US English.
        // The language a caller asks for is not looked at, because sysfs keeps one text per
        // attribute.
        if (index == 0) {
            *text = std::u16string(1, char16_t{0x0409});
            return Success;
        }
        const std::vector<std::uint8_t> descriptor = Descriptor(child);
        if (descriptor.size() < 18) {
            return Fail(EIO);
        }
        // iSerialNumber, iProduct, iManufacturer
        const std::pair<std::size_t, const char*> fields[] = {{16, "serial"}, {15, "product"}, {14, "manufacturer"}};
        // sysfs files the strings by meaning and not by number, so the index is matched against
        // the three index bytes of the descriptor: if byte 15 holds 2, a request for string 2
        // reads "product". An attribute that cannot be read lets the search go on, and an index
        // that matches no field ends in GenFailure.
        for (const auto& [offset, attribute] : fields) {
            if (descriptor[offset] != index) {
                continue;
            }
            const std::optional<std::string> value = ReadAttribute(sysfs_ + "/" + child + "/" + attribute);
            if (value) {
                *text = Widen(*value);
                return Success;
            }
        }
        return Fail(EIO);
    }

    std::uint32_t GetConnectionName(Handle hub, std::uint32_t port, std::uint32_t bufferBytes,
                                    std::uint32_t* actualLength, std::u16string* name) override
    {
        std::string child;
        const std::uint32_t error = PortChild(hub, port, &child);
        if (error != Success) {
            return error;
        }
        if (!Exists(sysfs_ + "/" + child)) {
            return Fail(ENODEV);
        }
        // CreateFile opens only hubs by their sysfs name, so any other device on the port is
        // refused.
        if (!IsHub(child)) {
            return InvalidParameter;
        }
        return AnswerName(child, 8, bufferBytes, actualLength, name);
    }

    std::uint32_t GetDriverKeyName(Handle hub, std::uint32_t port, std::uint32_t bufferBytes,
                                   std::uint32_t* actualLength, std::u16string* name) override
    {
        std::string child;
        const std::uint32_t error = PortChild(hub, port, &child);
        if (error != Success) {
            return error;
        }
        if (!Exists(sysfs_ + "/" + child)) {
            return Fail(ENODEV);
        }
        return AnswerName(child, 8, bufferBytes, actualLength, name);
    }

    // --- Events and overlapped operations ---
    std::uint32_t CreateEvent(Event* event) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        *event = nextId_++;
        events_[*event] = std::make_shared<EventState>();
        return Success;
    }

    std::uint32_t CloseEvent(Event event) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // A pending operation goes with its event, except that a wait already running holds its
        // own reference.
        return events_.erase(event) != 0 ? Success : InvalidHandle;
    }

    std::uint32_t ResetEvent(Event event) override
    {
        const std::shared_ptr<EventState> state = FindEvent(event);
        if (!state) {
            return InvalidHandle;
        }
        // Only the signal is cleared and the operation is left as it is. A later wait on one that
        // has ended sets the signal again.
        state->signalled = false;
        return Success;
    }

    std::uint32_t WaitForEvent(Event event, std::uint32_t timeoutMs) override
    {
        const std::shared_ptr<EventState> state = FindEvent(event);
        if (!state) {
            return InvalidHandle;
        }
        // An operation that has ended satisfies a wait even after ResetEvent. An event that has
        // had no operation is done from the start with kind None, so the wait answers at once from
        // its signal alone, without sleeping.
        if (state->signalled || state->done) {
            if (state->kind != OperationKind::None) {
                state->signalled = true;
            }
            return state->signalled ? Success : WaitTimeout;
        }
        // The waiting thread does the work itself. A read or write that runs out of time stays
        // pending, and the next wait goes on with it. A control has ended by then, so timedOut
        // reports its time-out once; later waits succeed and GetOverlappedResult answers
        // OperationAborted.
        Run(*state, timeoutMs);
        if (state->done) {
            state->signalled = true;
            if (state->timedOut) {
                state->timedOut = false;
                return WaitTimeout;
            }
            return Success;
        }
        return WaitTimeout;
    }

    std::uint32_t CancelIo(Handle handle) override
    {
        // Pending operations are collected under the lock and ended after it is released. Dropping
        // an operation's target may close the printer's descriptor if the handle was closed
        // before. Success is returned even when nothing was pending.
        std::vector<std::shared_ptr<EventState>> pending;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (const auto& [id, state] : events_) {
                if (state->handle == handle && !state->done) {
                    pending.push_back(state);
                }
            }
        }
        for (const std::shared_ptr<EventState>& state : pending) {
            // A usblp write already handed to the driver cannot be taken back: the bytes
            // accepted so far stay counted.
            state->result = OperationAborted;
            state->done = true;
            state->signalled = true;
            state->target.reset();
        }
        return Success;
    }

    std::uint32_t GetOverlappedResult(Handle handle, Event event, std::uint32_t* transferred) override
    {
        const std::shared_ptr<EventState> state = FindEvent(event);
        // The event must carry an operation that was begun on this same handle. The call does not
        // wait: IoIncomplete leaves transferred alone.
        if (!state || state->handle != handle) {
            return InvalidHandle;
        }
        if (!state->done) {
            return IoIncomplete;
        }
        *transferred = state->transferred;
        if (state->result != Success) {
            // Replacing the thread's last failure lets ErrorText explain this result and not an
            // older errno with the same code; an error of 0 sends it to its own table.
            lastFailure = {state->result, state->result == Timeout ? ETIMEDOUT : 0};
        }
        return state->result;
    }

    std::uint32_t ReadFile(Handle handle, std::uint8_t* buffer, std::uint32_t length, Event event,
                           std::uint32_t* transferred) override
    {
        return StartTransfer(handle, event, OperationKind::Read, buffer, nullptr, length, transferred);
    }

    std::uint32_t WriteFile(Handle handle, const std::uint8_t* data, std::uint32_t length, Event event,
                            std::uint32_t* transferred) override
    {
        return StartTransfer(handle, event, OperationKind::Write, nullptr, data, length, transferred);
    }

    // --- Printing interface controls ---
    std::uint32_t QueryDeviceIdSize(Handle handle, std::uint32_t* size, std::uint32_t* returned) override
    {
        *returned = 0;
        // The whole identifier is read just to learn its length, then dropped. returned becomes 4,
        // the bytes of the size itself.
        std::uint8_t reply[LpIdBuffer] = {};
        std::uint32_t length = 0;
        const std::uint32_t error = ReadLpDeviceId(handle, reply, sizeof reply, &length);
        if (error != Success) {
            return error;
        }
        *size = length;
        *returned = 4;
        return Success;
    }

    std::uint32_t GetDeviceId(Handle handle, IdControl control, const std::uint8_t*, std::uint32_t,
                              std::uint8_t* out, std::uint32_t outLength, Event event,
                              std::uint32_t* returned) override
    {
        *returned = 0;
        if (control != IdControl::UsbPrintGet1284Id) {
            return InvalidFunction; // no Linux driver answers the parallel-port forms
        }
        std::uint8_t reply[LpIdBuffer] = {};
        std::uint32_t length = 0;
        const std::uint32_t error = ReadLpDeviceId(handle, reply, sizeof reply, &length);
        if (error == Success) {
            // A caller with less room gets the front part of the identifier together with Success,
            // and returned tells how much was copied. The two length bytes at the start are part
            // of the copy.
            length = std::min(length, outLength);
            std::copy(reply, reply + length, out);
            *returned = length;
        }
        // The driver answers at once; an overlapped caller finds the event signalled.
        return CompleteAtOnce(handle, event, error, *returned);
    }

    std::uint32_t VendorGetCommand(Handle handle, const std::uint8_t* block, std::uint32_t blockLength,
                                   std::uint8_t* out, std::uint32_t outLength, Event event,
                                   std::uint32_t* returned) override
    {
        *returned = 0;
        const std::shared_ptr<HandleState> state = FindHandle(handle);
        if (!state) {
            return InvalidHandle;
        }
        if (state->kind != HandleKind::Printer) {
            return InvalidFunction;
        }
        // block holds the request code, then the value and optionally the index, high byte first:
        // 05 12 34 gives request 5, value 0x1234 and index 0, and two more bytes would set the
        // index. The reply length has to fit the 16-bit wLength.
        if (block == nullptr || blockLength < 3 || outLength > 0xFFFF) {
            return InvalidParameter;
        }
        usbdevfs_ctrltransfer setup{};
        // 0xC1 means device to host (0x80), a vendor request (0x40), addressed to an interface
        // (0x01).
        setup.bRequestType = 0xC1;
        setup.bRequest = block[0];
        setup.wValue = static_cast<std::uint16_t>((block[1] << 8) | block[2]);
        setup.wIndex = blockLength >= 5 ? static_cast<std::uint16_t>((block[3] << 8) | block[4]) : 0;
        setup.wLength = static_cast<std::uint16_t>(outLength);
        setup.data = out;
        if (event == NoEvent) {
            return Control(*state, setup, DriverWaitMs, returned);
        }
        const std::shared_ptr<EventState> op = FindEvent(event);
        if (!op) {
            return InvalidHandle;
        }
        // Nothing is sent yet: the request goes out when WaitForEvent calls Run. The reply buffer
        // must stay valid until then, since setup holds its address.
        Begin(*op, handle, state, OperationKind::Control);
        op->setup = setup;
        return IoPending; // runs in the wait, with the wait's time-out
    }

    std::uint32_t GetUsbscanDescriptor(Handle handle, std::uint8_t*, std::uint32_t, std::uint32_t* returned) override
    {
        *returned = 0;
        // A known handle gets InvalidFunction, which tells it apart from one that is not open.
        return FindHandle(handle) ? InvalidFunction : InvalidHandle;
    }

    std::u16string ErrorText(std::uint32_t error) override
    {
        int errnoValue = 0;
        if (error == 0) {
            return std::u16string();
        }
        // The errno of this thread's last failure is preferred when it belongs to the same code,
        // as FileNotFound can come from ENOENT, ENODEV or ENXIO. Otherwise the table gives one
        // errno per code, and a code it does not list gives an empty text.
        if (lastFailure.code == error && lastFailure.error != 0) {
            errnoValue = lastFailure.error;
        } else {
            switch (error) {
            case FileNotFound: errnoValue = ENOENT; break;
            case AccessDenied: errnoValue = EACCES; break;
            case Crc: errnoValue = EPIPE; break;
            case GenFailure: errnoValue = EIO; break;
            case Busy: errnoValue = EBUSY; break;
            case Timeout: errnoValue = ETIMEDOUT; break;
            default: return std::u16string();
            }
        }
        char buffer[256] = {};
        // This form of strerror_r returns the address of the text, which need not be buffer, so
        // the return value is what counts.
        const char* text = ::strerror_r(errnoValue, buffer, sizeof buffer);
        return Widen(text != nullptr ? text : "");
    }

private:
    // --- Enumeration ---
    Snapshot Enumerate() const
    {
        Snapshot snapshot;
        std::vector<std::pair<BusPlace, std::string>> nodes;
        // Directory entries come in no useful order, so the places are collected first and sorted
        // below. Names that ParseName refuses are dropped. Two names with equal places, such as
        // 1-1:1.0 and 1-1:2.0, are put in order by their text.
        for (const std::string& name : ListDirectory(sysfs_)) {
            const BusPlace place = ParseName(name);
            if (place.valid) {
                nodes.emplace_back(place, name);
            }
        }
        std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
            if (a.first < b.first) return true;
            if (b.first < a.first) return false;
            return a.second < b.second;
        });
        for (const auto& [place, name] : nodes) {
            snapshot.nodes.push_back(name);
            if (place.rootHub) {
                snapshot.rootHubs.push_back(name);
            } else if (place.isInterface && IsPrintInterface(name)) {
                PrintInterface printer;
                printer.name = name;
                printer.device = ParentName(name);
                // The vendor number is the pair of bytes at 8 and the product number the pair at
                // 10, low byte first: 34 12 gives "1234". An unreadable descriptor puts "0000" for
                // both into the path.
                const std::vector<std::uint8_t> descriptor = Descriptor(printer.device);
                const unsigned vid = descriptor.size() >= 18 ? descriptor[8] | (descriptor[9] << 8) : 0;
                const unsigned pid = descriptor.size() >= 18 ? descriptor[10] | (descriptor[11] << 8) : 0;
                printer.path = std::string("\\\\?\\usb#vid_") + Hex4(vid) + "&pid_" + Hex4(pid) + "#" + name + "#" +
                               PrintGuid;
                printer.lpMinor = LpMinor(name);
                printer.busnum = ReadNumber(sysfs_ + "/" + printer.device + "/busnum", 10).value_or(0);
                printer.devnum = ReadNumber(sysfs_ + "/" + printer.device + "/devnum", 10).value_or(0);
                snapshot.printInterfaces.push_back(std::move(printer));
            }
        }
        return snapshot;
    }

    bool IsPrintInterface(const std::string& name) const
    {
        const std::string dir = sysfs_ + "/" + name;
        // These attributes are hexadecimal. Class 7 with subclass 1 is a printer, and protocols 1
        // to 3 are accepted. An attribute that cannot be read matches nothing, so the interface is
        // left out.
        const std::optional<long> cls = ReadNumber(dir + "/bInterfaceClass", 16);
        const std::optional<long> subclass = ReadNumber(dir + "/bInterfaceSubClass", 16);
        const std::optional<long> protocol = ReadNumber(dir + "/bInterfaceProtocol", 16);
        return cls == 7 && subclass == 1 && protocol && *protocol >= 1 && *protocol <= 3;
    }

    // usblp's node of an interface (lpN under usbmisc, or usb on older kernels), or -1.
    int LpMinor(const std::string& name) const
    {
        for (const char* group : {"usbmisc", "usb"}) {
            for (const std::string& entry : ListDirectory(sysfs_ + "/" + name + "/" + group)) {
                // Only "lp" followed by digits counts, so atoi gets a plain number: lp12 gives 12.
                if (entry.size() > 2 && entry.rfind("lp", 0) == 0 &&
                    entry.find_first_not_of("0123456789", 2) == std::string::npos) {
                    return std::atoi(entry.c_str() + 2);
                }
            }
        }
        return -1;
    }

    std::vector<std::uint8_t> Descriptor(const std::string& device) const
    {
        // The descriptors file begins with the 18-byte device descriptor. A short read gives an
        // empty vector, so callers need to test only the size.
        std::ifstream in(sysfs_ + "/" + device + "/descriptors", std::ios::binary);
        std::vector<std::uint8_t> bytes(18, 0);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), 18)) {
            return {};
        }
        return bytes;
    }

    bool IsHub(const std::string& device) const
    {
        // A root hub is known by its name, so only its presence is checked; another device has to
        // state the hub class 9 in its descriptor.
        if (ParseName(device).rootHub) {
            return Exists(sysfs_ + "/" + device);
        }
        const std::vector<std::uint8_t> descriptor = Descriptor(device);
        return descriptor.size() >= 18 && descriptor[4] == 9;
    }

    static std::string DriverOf(const std::string& dir)
    {
        char target[PATH_MAX] = {};
        // driver is a symbolic link whose last part is the driver's name: a target ending in
        // "drivers/usblp" gives "usblp". readlink adds no closing zero, so the text is built from
        // the length it returns.
        const ssize_t length = ::readlink((dir + "/driver").c_str(), target, sizeof target - 1);
        if (length <= 0) {
            return std::string();
        }
        const std::string link(target, static_cast<std::size_t>(length));
        const std::size_t slash = link.rfind('/');
        return slash == std::string::npos ? link : link.substr(slash + 1);
    }

    // The driver of the device the root hub hangs on.
    std::string ControllerService(const std::string& rootHub) const
    {
        char resolved[PATH_MAX] = {};
        // The sysfs entry of a root hub is a link into the device tree. Once it is resolved, the
        // directory above it is the controller that carries the bus.
        if (::realpath((sysfs_ + "/" + rootHub).c_str(), resolved) == nullptr) {
            return std::string();
        }
        return DriverOf(std::string(resolved) + "/..");
    }

    static std::string ControllerPath(const std::string& rootHub)
    {
        return std::string("\\\\?\\usb#root_hub#") + rootHub + "#" + HostControllerGuid;
    }

    // The sysfs name of what sits at a port of a hub handle (which need not exist).
    std::uint32_t PortChild(Handle hub, std::uint32_t port, std::string* child)
    {
        const std::shared_ptr<HandleState> state = FindHandle(hub);
        if (!state) {
            return InvalidHandle;
        }
        if (state->kind != HandleKind::Hub) {
            return InvalidFunction;
        }
        // Ports count from 1. A maxchild that cannot be read gives 0, which refuses every port.
        const long ports = ReadNumber(sysfs_ + "/" + state->name + "/maxchild", 10).value_or(0);
        if (port < 1 || port > static_cast<std::uint32_t>(ports)) {
            return InvalidParameter;
        }
        // A device directly on a root hub is named after the bus, one further down after its hub:
        // port 3 of usb1 is 1-3, and port 3 of 1-1.2 is 1-1.2.3.
        const BusPlace place = ParseName(state->name);
        *child = place.rootHub ? std::to_string(place.bus) + "-" + std::to_string(port)
                               : state->name + "." + std::to_string(port);
        return Success;
    }

    static std::uint32_t AnswerName(const std::string& value, std::uint32_t header, std::uint32_t bufferBytes,
                                    std::uint32_t* actualLength, std::u16string* name)
    {
        // header is the number of bytes counted in front of the text: "usb1" behind 4 bytes makes
        // 4 + 2 * 5 = 14. Too small a buffer is not an error here. name is then left alone, and
        // the caller has to compare actualLength with the room it brought.
        const std::uint32_t actual = header + static_cast<std::uint32_t>(2 * (value.size() + 1));
        *actualLength = actual;
        if (bufferBytes >= actual && name != nullptr) {
            *name = Widen(value);
        }
        return Success;
    }

    // --- Transfers ---
    std::uint32_t ReadLpDeviceId(Handle handle, std::uint8_t* reply, std::uint32_t size, std::uint32_t* length)
    {
        const std::shared_ptr<HandleState> state = FindHandle(handle);
        if (!state) {
            return InvalidHandle;
        }
        if (state->kind != HandleKind::Printer) {
            return InvalidFunction;
        }
        // The request number carries the buffer size, so reply must have at least that much room.
        // The first two bytes of the answer give the length with the high byte first: 00 40 says
        // 64 bytes, counted from the start of the reply. The clamp below keeps it between 2 and
        // 1023 for a buffer of 1024.
        if (ioctl_(state->fd, LpGetDeviceIdRequest(size), reply) < 0) {
            return Fail(errno);
        }
        // usblp gives no count: the identifier's own length says it, within usblp's buffer.
        const std::uint32_t stated = (std::uint32_t{reply[0]} << 8) | reply[1];
        *length = std::clamp<std::uint32_t>(stated, 2, size - 1);
        return Success;
    }

    // Sends one control transfer through usbfs, opening the device's node for this request alone;
    // bus 1, device 4 is bus/usb/001/004 below dev_. setup is a copy, so the time-out written into
    // it does not stay in the event.
    std::uint32_t Control(const HandleState& state, usbdevfs_ctrltransfer setup, std::uint32_t timeoutMs,
                          std::uint32_t* returned)
    {
        char node[64] = {};
        std::snprintf(node, sizeof node, "/bus/usb/%03ld/%03ld", state.busnum, state.devnum);
        const int fd = ::open((dev_ + node).c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return Fail(errno, true);
        }
        // usbfs takes 0 as no limit at all.
        setup.timeout = timeoutMs == Infinite ? 0 : std::max<std::uint32_t>(timeoutMs, 1);
        const int result = ioctl_(fd, USBDEVFS_CONTROL, &setup);
        // Saved before close can change it. A result that is not negative is the number of bytes
        // moved.
        const int error = errno;
        ::close(fd);
        if (result < 0) {
            return Fail(error);
        }
        *returned = static_cast<std::uint32_t>(result);
        return Success;
    }

    // Prepares the event for a new operation and drops the outcome of the one before. Pointers,
    // length and setup are not touched, so the caller has to fill in what its kind needs before
    // Run sees the operation.
    void Begin(EventState& op, Handle handle, const std::shared_ptr<HandleState>& target, OperationKind kind)
    {
        op.kind = kind;
        op.done = false;
        op.timedOut = false;
        op.signalled = false;
        op.result = Success;
        op.transferred = 0;
        op.handle = handle;
        op.target = target;
    }

    std::uint32_t CompleteAtOnce(Handle handle, Event event, std::uint32_t result, std::uint32_t transferred)
    {
        if (event == NoEvent) {
            return result;
        }
        const std::shared_ptr<EventState> op = FindEvent(event);
        if (!op) {
            return InvalidHandle;
        }
        // There is no target because nothing is left to run. The outcome is stored even when it is
        // a failure, so a later GetOverlappedResult gives the same answer as this call.
        Begin(*op, handle, nullptr, OperationKind::Control);
        op->done = true;
        op->signalled = true;
        op->result = result;
        op->transferred = transferred;
        return result;
    }

    std::uint32_t StartTransfer(Handle handle, Event event, OperationKind kind, std::uint8_t* buffer,
                                const std::uint8_t* data, std::uint32_t length, std::uint32_t* transferred)
    {
        *transferred = 0;
        const std::shared_ptr<HandleState> state = FindHandle(handle);
        if (!state) {
            return InvalidHandle;
        }
        if (state->kind != HandleKind::Printer) {
            return InvalidFunction;
        }
        EventState local;
        std::shared_ptr<EventState> op;
        // An unknown event is refused before any byte is moved.
        if (event != NoEvent) {
            op = FindEvent(event);
            if (!op) {
                return InvalidHandle;
            }
        }
        // Without an event a local one carries the operation, and Run waits without limit, so the
        // operation has ended before local goes out of scope. With an event Run gets 0 ms and
        // moves only what the printer accepts or has ready now; IoPending then leaves the rest to
        // WaitForEvent.
        EventState& running = op ? *op : local;
        Begin(running, handle, state, kind);
        running.buffer = buffer;
        running.data = data;
        running.length = length;
        // A transfer that can finish now finishes at once; the rest waits in WaitForEvent.
        Run(running, op ? 0 : Infinite);
        if (running.done) {
            running.signalled = true;
            *transferred = running.transferred;
            return running.result;
        }
        return IoPending;
    }

    // Moves what can be moved within timeoutMs; marks the operation done when it ended.
    void Run(EventState& op, std::uint32_t timeoutMs)
    {
        if (op.kind == OperationKind::Control) {
            std::uint32_t returned = 0;
            // The request is made in one go with the wait's time-out as its own, so a control
            // leaves Run done in every case and is not carried into another wait.
            const std::uint32_t result = Control(*op.target, op.setup, timeoutMs, &returned);
            op.transferred = returned;
            if (result == Timeout) {
                // usbfs cancelled the request at its time-out: the wait reports the time-out
                // and the operation ends aborted.
                op.timedOut = true;
                Finish(op, OperationAborted);
            } else {
                Finish(op, result);
            }
            return;
        }
        // One deadline covers the whole call. The time left is worked out afresh in each turn, so
        // interruptions and partial writes do not lengthen the wait. A time-out of 0 still polls
        // once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        const int fd = op.target->fd;
        for (;;) {
            int wait = -1;
            if (timeoutMs != Infinite) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                wait = static_cast<int>(std::max<long long>(left, 0));
            }
            pollfd entry{fd, static_cast<short>(op.kind == OperationKind::Read ? POLLIN : POLLOUT), 0};
            const int ready = ::poll(&entry, 1, wait);
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                Finish(op, Fail(errno));
                return;
            }
            // The operation stays open for the next Run. Bytes already written remain counted in
            // transferred, so that call continues behind them.
            if (ready == 0) {
                return; // still pending
            }
            if (op.kind == OperationKind::Read) {
                const ssize_t count = ::read(fd, op.buffer, op.length);
                if (count < 0) {
                    // The descriptor does not block, so a read may find nothing in spite of poll;
                    // it then goes back to polling for the time that is left.
                    if (errno == EAGAIN || errno == EINTR) {
                        continue;
                    }
                    Finish(op, Fail(errno));
                    return;
                }
                // One successful read ends the operation, however few bytes it brought.
                op.transferred = static_cast<std::uint32_t>(count);
                Finish(op, Success);
                return;
            }
            // Each write starts behind the bytes accepted so far: with 10000 bytes of which 8192
            // were taken, the next one offers 1808 from offset 8192. Success is reported only when
            // all of them are taken.
            const ssize_t count = ::write(fd, op.data + op.transferred, op.length - op.transferred);
            if (count < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    continue;
                }
                Finish(op, Fail(errno));
                return;
            }
            op.transferred += static_cast<std::uint32_t>(count);
            if (op.transferred >= op.length) {
                Finish(op, Success);
                return;
            }
        }
    }

    static void Finish(EventState& op, std::uint32_t result)
    {
        // signalled is left to the callers of Run, which set it once they see done. Releasing
        // target drops the operation's hold on the printer's descriptor.
        op.result = result;
        op.done = true;
        op.target.reset();
    }

    std::uint32_t AddKey(std::shared_ptr<KeyState> state, Key* key)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        *key = nextId_++;
        keys_[*key] = std::move(state);
        return Success;
    }

    // Like FindHandle and FindEvent, this returns a shared pointer, so the state stays alive after
    // the lock is released even if another thread closes the id. An unknown id gives null.
    std::shared_ptr<ListState> FindList(DeviceList list)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = lists_.find(list);
        return found != lists_.end() ? found->second : nullptr;
    }

    std::shared_ptr<HandleState> FindHandle(Handle handle)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = handles_.find(handle);
        return found != handles_.end() ? found->second : nullptr;
    }

    std::shared_ptr<EventState> FindEvent(Event event)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = events_.find(event);
        return found != events_.end() ? found->second : nullptr;
    }

    // Device nodes are numbered by name for the life of the process, so a node taken from one
    // list still names the same device in the next.
    static DeviceNode Intern(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(NamesMutex());
        std::vector<std::string>& names = Names();
        // Numbers begin at 1, so 0 names no node. Names are only added, never removed or moved,
        // because a number is nothing but a position in this list.
        const auto found = std::find(names.begin(), names.end(), name);
        if (found != names.end()) {
            return static_cast<DeviceNode>(found - names.begin() + 1);
        }
        names.push_back(name);
        return static_cast<DeviceNode>(names.size());
    }

    static std::string NodeName(DeviceNode node)
    {
        std::lock_guard<std::mutex> guard(NamesMutex());
        const std::vector<std::string>& names = Names();
        // A number that was not given out yields an empty name.
        return node >= 1 && node <= names.size() ? names[node - 1] : std::string();
    }

    static std::mutex& NamesMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    // One list serves all services of the process. Callers hold NamesMutex for as long as they use
    // the reference.
    static std::vector<std::string>& Names()
    {
        static std::vector<std::string> names;
        return names;
    }

    const std::string sysfs_;
    const std::string dev_;
    const IoctlFunction ioctl_;
    // Guards the counter and the four maps, not the states they point to. It is not held across a
    // transfer, so a long wait in one thread does not stop the others.
    std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::map<DeviceList, std::shared_ptr<ListState>> lists_;
    std::map<Handle, std::shared_ptr<HandleState>> handles_;
    std::map<Key, std::shared_ptr<KeyState>> keys_;
    std::map<Event, std::shared_ptr<EventState>> events_;
};

// The length is packed into the request number, so the number differs with the size of the buffer
// and must be built for the one in use.
unsigned long LpGetDeviceIdRequest(unsigned length) noexcept
{
    // usblp's IOCNR_GET_DEVICE_ID (1) in its 'P' group, reading length bytes.
    return _IOC(_IOC_READ, 'P', 1, length);
}

// Run depends on ETIMEDOUT becoming Timeout, since that is how it recognises a control that ran
// out of time. EPIPE, which usbfs gives for a stalled request, becomes Crc. Values not listed
// become InvalidFunction.
std::uint32_t ErrorFromErrno(int error) noexcept
{
    switch (error) {
    case 0: return Success;
    case ENOENT:
    case ENODEV:
    case ENXIO: return FileNotFound;
    case EACCES:
    case EPERM: return AccessDenied;
    case EPIPE: return Crc;
    case EIO:
    case EPROTO: return GenFailure;
    case EBUSY: return Busy;
    case ETIMEDOUT: return Timeout;
    default: return InvalidFunction;
    }
}

// The caller owns the service and ends it with DestroyLinuxService. A null ioctl is allowed.
LinuxService* CreateLinuxService(const std::string& sysfsRoot, const std::string& devRoot, IoctlFunction ioctl)
{
    return new LinuxService(sysfsRoot, devRoot, ioctl);
}

void DestroyLinuxService(LinuxService* service) noexcept { delete service; }

// LinuxService is defined in this source, so code that knows only its name cannot convert it to
// the base class and needs this function.
Service& AsService(LinuxService& service) noexcept { return service; }

namespace {

ServiceSlot<Service>& Slot()
{
    // Made on first use and never destroyed, so no static destructor can pull it from under a
    // late caller.
    static ServiceSlot<Service>* const slot =
        new ServiceSlot<Service>(*new LinuxService("/sys/bus/usb/devices", "/dev", nullptr));
    return *slot;
}

} // namespace

Service& Current() noexcept { return Slot().get(); }

} // namespace Platform::Usb

namespace Platform {

// Hands the replacement to the same slot that Current reads.
template <>
Usb::Service* InstallService<Usb::Service>(Usb::Service* replacement) noexcept
{
    return Usb::Slot().install(replacement);
}

} // namespace Platform
