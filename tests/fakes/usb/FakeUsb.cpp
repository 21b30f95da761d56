/*
 * Simulates a USB host in memory: device lists, registry keys, files, hub controls and overlapped
 * transfers answer from what a test scripts. Opening calls draw a number from the shared nextId_
 * and store state under it; later calls look that number up and refuse it when it is unknown.
 * Calls that can be scripted to fail pass through Failing first, which logs them. Reads and
 * writes, among others, meet in Transfer, which asks onTransfer for a reply and either completes
 * it or parks it in its event, where WaitForEvent, CancelIo and GetOverlappedResult take it
 * further.
 */
#include "tests/fakes/usb/FakeUsb.h"

#include <algorithm>
#include <cstring>

namespace FakeUsb {

namespace {

// Lowest byte first: Le(0x1234, 4) gives 34 12 00 00. bytes must not exceed 8, as shifting a
// 64-bit number by 64 is undefined.
std::vector<std::uint8_t> Le(std::uint64_t number, int bytes)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    }
    return out;
}

// Answers Success even when the buffer is too small, so the caller has to compare actualLength
// with what it offered. The length covers the header, the characters and a terminating zero: 5
// characters after a 4-byte header need 4 + 2 * 6 = 16 bytes. A reported length replaces that sum
// and also decides whether the name is delivered.
std::uint32_t AnswerName(const std::u16string& value, std::uint32_t header, std::uint32_t bufferBytes,
                         std::uint32_t* actualLength, std::u16string* name,
                         std::optional<std::uint32_t> reported = std::nullopt)
{
    const std::uint32_t actual =
        reported.value_or(header + static_cast<std::uint32_t>(2 * (value.size() + 1)));
    *actualLength = actual;
    // name stays untouched when the buffer is short, and may be null when only the length is
    // wanted.
    if (bufferBytes >= actual && name != nullptr) {
        *name = value;
    }
    return Success;
}

// Ignores case for the letters A to Z only; any other character has to match exactly.
bool SameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i];
        char16_t y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace

// Stores each UTF-16 unit low byte first and counts the two-byte terminator in the size: "AB"
// becomes 41 00 42 00 00 00, 6 bytes.
Value Text(std::u16string_view text, std::uint32_t type)
{
    Value value{type, {}, 0};
    for (char16_t unit : text) {
        value.bytes.push_back(static_cast<std::uint8_t>(unit));
        value.bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    value.bytes.push_back(0);
    value.bytes.push_back(0);
    return value;
}

Value Dword(std::uint32_t number) { return Value{4, Le(number, 4), 0}; }

// Highest byte first, the reverse of Dword: 0x01020304 is stored as 01 02 03 04, where Dword
// stores 04 03 02 01.
Value DwordBigEndian(std::uint32_t number)
{
    return Value{5,
                 {static_cast<std::uint8_t>(number >> 24), static_cast<std::uint8_t>(number >> 16),
                  static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)},
                 0};
}

Value Qword(std::uint64_t number) { return Value{11, Le(number, 8), 0}; }

// Keeps the bytes as given and adds no terminator, so a test can store text that lacks one or has
// an odd length.
Value Raw(std::uint32_t type, std::vector<std::uint8_t> bytes) { return Value{type, std::move(bytes), 0}; }

FakeUsbService::FakeUsbService() = default;
FakeUsbService::~FakeUsbService() = default;

// Returns the zero-based index, which is the form a node's parent field takes. The service's calls
// use index + 1 as the DeviceNode, so that 0 is no device.
int FakeUsbService::addNode(Node node)
{
    nodes_.push_back(std::move(node));
    return static_cast<int>(nodes_.size()) - 1;
}

// Registers the controller twice: as a node, so that enumeration finds its interface, and in
// controllers_, so that CreateFile and GetRootHubName find it by path.
void FakeUsbService::addController(std::u16string path, std::u16string rootHub, std::optional<std::u16string> service)
{
    Node node;
    node.instanceId = u"PCI\\CONTROLLER\\" + rootHub;
    node.service = service;
    node.interfaceKind = ListKind::HostControllerInterfaces;
    node.interfacePath = path;
    addNode(std::move(node));
    // The strings may be moved only here, since the node above was filled with copies.
    controllers_.push_back({std::move(path), std::move(rootHub), std::move(service)});
}

// Makes the hub on first use and returns the existing one after that, so a second call with the
// same name goes on with the same script.
Hub& FakeUsbService::addHub(std::u16string name) { return hubs_[std::move(name)]; }

// Replaces an earlier script for the same call, even one with failures left. The name must be
// exactly the one handed to Failing, such as "QueryKeyValue(size)". Calls that only log
// themselves, such as CloseKey or CancelIo, never look here and cannot be made to fail this way.
void FakeUsbService::fail(const std::string& call, std::uint32_t error, int times) { failures_[call] = {error, times}; }

// Compares whole names, so "QueryKeyValue" alone counts nothing. Calls that failed are counted
// too, because they are logged before the failure is decided.
int FakeUsbService::count(const std::string& call) const
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// Logs the call, then uses up one scripted failure if any is left. After fail("ReadFile", 5, 2)
// the next two reads answer 5 and the third goes through. error is written only when the answer is
// true.
bool FakeUsbService::Failing(const std::string& call, std::uint32_t* error)
{
    calls.push_back(call);
    const auto found = failures_.find(call);
    if (found == failures_.end() || found->second.second <= 0) {
        return false;
    }
    --found->second.second;
    *error = found->second.first;
    return true;
}

// --- Device lists ---

std::uint32_t FakeUsbService::OpenDeviceList(ListKind kind, DeviceList* list)
{
    std::uint32_t error = 0;
    *list = NoList;
    if (Failing("OpenDeviceList", &error)) {
        return error;
    }
    // The list is a snapshot of node indexes, so a node added later is not in it. AllDevices takes
    // in nodes without an interface as well; for another kind an empty interfaceKind compares
    // unequal and the node is left out.
    List state;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (kind == ListKind::AllDevices ? true : nodes_[i].interfaceKind == kind) {
            state.members.push_back(static_cast<int>(i));
        }
    }
    *list = nextId_++;
    // Lists, keys, files and events share one number sequence, so a number handed to the wrong
    // kind of call is not found there.
    lists_[*list] = std::move(state);
    return Success;
}

std::uint32_t FakeUsbService::CloseDeviceList(DeviceList list)
{
    calls.push_back("CloseDeviceList");
    // erase returns how many entries went, so closing the same list twice answers InvalidHandle
    // the second time.
    return lists_.erase(list) != 0 ? Success : InvalidHandle;
}

std::uint32_t FakeUsbService::EnumDevice(DeviceList list, std::uint32_t index, DeviceInfo* device)
{
    std::uint32_t error = 0;
    if (Failing("EnumDevice", &error)) {
        return error;
    }
    const auto found = lists_.find(list);
    if (found == lists_.end()) {
        return InvalidHandle;
    }
    // A caller counts up from 0 until this answer; it marks the end of the list and not a failure.
    if (index >= found->second.members.size()) {
        return NoMoreItems;
    }
    device->node = static_cast<DeviceNode>(found->second.members[index] + 1);
    return Success;
}

// Has two forms. Without a device, index runs over the list's members; with one, only index 0 can
// succeed, because a node has at most one interface. In both forms the second value answered is
// the member's position in the list.
std::uint32_t FakeUsbService::EnumInterface(DeviceList list, const DeviceInfo* device, std::uint32_t index,
                                            InterfaceInfo* interfaceInfo)
{
    std::uint32_t error = 0;
    if (Failing("EnumInterface", &error)) {
        return error;
    }
    const auto found = lists_.find(list);
    if (found == lists_.end()) {
        return InvalidHandle;
    }
    const std::vector<int>& members = found->second.members;
    if (device == nullptr) {
        if (index >= members.size() || !nodes_[static_cast<std::size_t>(members[index])].interfaceKind) {
            return NoMoreItems;
        }
        *interfaceInfo = {static_cast<DeviceNode>(members[index] + 1), index};
        return Success;
    }
    for (std::uint32_t i = 0; i < members.size(); ++i) {
        if (static_cast<DeviceNode>(members[i] + 1) == device->node) {
            if (index != 0 || !nodes_[static_cast<std::size_t>(members[i])].interfaceKind) {
                return NoMoreItems;
            }
            *interfaceInfo = {device->node, i};
            return Success;
        }
    }
    return NoMoreItems;
}

std::uint32_t FakeUsbService::GetInterfacePath(DeviceList list, const InterfaceInfo& interfaceInfo,
                                               std::uint32_t bufferBytes, std::u16string* path,
                                               std::uint32_t* requiredBytes)
{
    std::uint32_t error = 0;
    if (Failing("GetInterfacePath", &error)) {
        return error;
    }
    // The list only has to be open; whether the node belongs to it is not checked.
    if (lists_.count(list) == 0 || interfaceInfo.node == 0 || interfaceInfo.node > nodes_.size()) {
        return InvalidHandle;
    }
    const Node& node = nodes_[interfaceInfo.node - 1];
    if (node.pathError != 0) {
        return node.pathError;
    }
    // Four bytes of header, then the characters and their terminator: a path of 10 characters
    // needs 4 + 2 * 11 = 26 bytes.
    const std::uint32_t required = static_cast<std::uint32_t>(4 + 2 * (node.interfacePath.size() + 1));
    // Written before the size check, so a first call with no buffer learns the size for the
    // second.
    if (requiredBytes != nullptr) {
        *requiredBytes = required;
    }
    if (bufferBytes < required || path == nullptr) {
        return InsufficientBuffer;
    }
    *path = node.interfacePath;
    return Success;
}

std::uint32_t FakeUsbService::GetDeviceProperty(DeviceList list, const DeviceInfo& device, DeviceProperty property,
                                                std::uint32_t bufferBytes, std::u16string* text,
                                                std::uint32_t* requiredBytes)
{
    std::uint32_t error = 0;
    if (Failing("GetDeviceProperty", &error)) {
        return error;
    }
    if (lists_.count(list) == 0 || device.node == 0 || device.node > nodes_.size()) {
        return InvalidHandle;
    }
    const Node& node = nodes_[device.node - 1];
    // Any property other than Driver answers the service.
    const std::optional<std::u16string>& value = property == DeviceProperty::Driver ? node.driver : node.service;
    // A property that is not set differs from an empty one, which succeeds and needs 2 bytes for
    // its terminator.
    if (!value) {
        return InvalidData;
    }
    const std::uint32_t required = static_cast<std::uint32_t>(2 * (value->size() + 1));
    if (requiredBytes != nullptr) {
        *requiredBytes = required;
    }
    if (bufferBytes < required || text == nullptr) {
        return InsufficientBuffer;
    }
    *text = *value;
    return Success;
}

std::uint32_t FakeUsbService::GetDeviceInstanceId(DeviceList list, const DeviceInfo& device,
                                                  std::uint32_t bufferUnits, std::u16string* id)
{
    std::uint32_t error = 0;
    if (Failing("GetDeviceInstanceId", &error)) {
        return error;
    }
    if (lists_.count(list) == 0 || device.node == 0 || device.node > nodes_.size()) {
        return InvalidHandle;
    }
    const Node& node = nodes_[device.node - 1];
    if (node.instanceIdError != 0) {
        return node.instanceIdError;
    }
    // Counts in UTF-16 units and not in bytes: an id of 20 characters needs 21. No required size
    // is reported, so the caller has to choose a larger buffer itself.
    if (bufferUnits < node.instanceId.size() + 1) {
        return InsufficientBuffer;
    }
    *id = node.instanceId;
    return Success;
}

std::uint32_t FakeUsbService::GetParent(DeviceNode node, DeviceNode* parent)
{
    std::uint32_t error = 0;
    if (Failing("GetParent", &error)) {
        return error;
    }
    // A negative parent marks a node at the top of the tree. Otherwise the stored index is turned
    // into a DeviceNode, so parent 0 answers 1.
    if (node == 0 || node > nodes_.size() || nodes_[node - 1].parent < 0) {
        return 13;
    }
    *parent = static_cast<DeviceNode>(nodes_[node - 1].parent + 1);
    return Success;
}

// Gives the same id as GetDeviceInstanceId but needs no open list, and a node's instanceIdError
// has no effect here.
std::uint32_t FakeUsbService::GetNodeId(DeviceNode node, std::uint32_t bufferUnits, std::u16string* id)
{
    std::uint32_t error = 0;
    if (Failing("GetNodeId", &error)) {
        return error;
    }
    if (node == 0 || node > nodes_.size()) {
        return 13;
    }
    if (bufferUnits < nodes_[node - 1].instanceId.size() + 1) {
        return 26;
    }
    *id = nodes_[node - 1].instanceId;
    return Success;
}

// --- Keys ---

std::uint32_t FakeUsbService::OpenInterfaceKey(DeviceList list, const InterfaceInfo& interfaceInfo, Key* key)
{
    std::uint32_t error = 0;
    *key = NoKey;
    if (Failing("OpenInterfaceKey", &error)) {
        return error;
    }
    if (lists_.count(list) == 0 || interfaceInfo.node == 0 || interfaceInfo.node > nodes_.size()) {
        return InvalidHandle;
    }
    const Node& node = nodes_[interfaceInfo.node - 1];
    if (node.keyError != 0) {
        return node.keyError;
    }
    *key = nextId_++;
    // The key gets its own copy of the values, so a change to the node's script after this point
    // does not reach a key already open.
    keys_[*key] = node.values;
    return Success;
}

std::uint32_t FakeUsbService::OpenDeviceClassKey(std::u16string_view subKey, Key* key)
{
    std::uint32_t error = 0;
    *key = NoKey;
    if (Failing("OpenDeviceClassKey", &error)) {
        return error;
    }
    // The first name that matches wins, with the case of A to Z ignored.
    for (const auto& [name, values] : deviceClassKeys) {
        if (SameName(name, subKey)) {
            *key = nextId_++;
            keys_[*key] = values;
            return Success;
        }
    }
    return FileNotFound;
}

// With null data this answers the type and size only. With a buffer, size must hold its capacity
// on entry and becomes the value's real length, also when the answer is MoreData, so that the
// caller can enlarge the buffer and ask again.
std::uint32_t FakeUsbService::QueryKeyValue(Key key, std::u16string_view name, std::uint32_t* type,
                                            std::uint8_t* data, std::uint32_t* size)
{
    std::uint32_t error = 0;
    // The two steps have separate names so that a test can fail or count either one alone.
    if (Failing(data == nullptr ? "QueryKeyValue(size)" : "QueryKeyValue(data)", &error)) {
        return error;
    }
    const auto found = keys_.find(key);
    if (found == keys_.end()) {
        return InvalidHandle;
    }
    for (auto& [valueName, value] : found->second) {
        if (!SameName(valueName, name)) {
            continue;
        }
        if (type != nullptr) {
            *type = value.type;
        }
        const std::uint32_t length = static_cast<std::uint32_t>(value.bytes.size());
        if (data != nullptr) {
            // Acts as a value that grows between the size query and the data query. With growTimes
            // 2 the first two data queries answer MoreData with a size 2 bytes above the real one,
            // however large the buffer, and the third delivers. The count goes by value name, so
            // reopening the key does not restart it.
            int& grown = growth_[valueName];
            if (grown < value.growTimes) {
                ++grown;
                *size = length + 2;
                return MoreData;
            }
            // A short buffer receives no bytes at all, only the size it needs.
            if (*size < length) {
                *size = length;
                return MoreData;
            }
            std::copy(value.bytes.begin(), value.bytes.end(), data);
        }
        *size = length;
        return Success;
    }
    return FileNotFound;
}

std::uint32_t FakeUsbService::CloseKey(Key key)
{
    calls.push_back("CloseKey");
    return keys_.erase(key) != 0 ? Success : InvalidHandle;
}

// --- Files ---

std::uint32_t FakeUsbService::CreateFile(std::u16string_view path, std::uint32_t access, std::uint32_t share,
                                         std::uint32_t flags, Handle* handle)
{
    std::uint32_t error = 0;
    *handle = NoHandle;
    if (Failing("CreateFile", &error)) {
        return error;
    }
    // The path is tried as a controller, then as a hub, then as a printer interface, and the first
    // kind that matches decides which later calls accept the handle.
    OpenFile file;
    bool found = false;
    for (const Controller& controller : controllers_) {
        if (SameName(controller.path, path)) {
            // Keeps the script's spelling and not the caller's, which lets GetRootHubName compare
            // paths exactly later.
            file = {OpenFile::Controller, controller.path};
            found = true;
        }
    }
    if (!found && path.substr(0, 4) == u"\\\\.\\" && hubs_.count(std::u16string(path.substr(4))) != 0) {
        file = {OpenFile::Hub, std::u16string(path.substr(4))};
        found = true;
    }
    if (!found) {
        for (const Node& node : nodes_) {
            if (node.interfaceKind == ListKind::PrintInterfaces && SameName(node.interfacePath, path)) {
                // Looked up by the script's spelling of the path, and for printers only. A refused
                // open returns before a handle is made.
                const auto refused = openErrors.find(node.interfacePath);
                if (refused != openErrors.end() && refused->second != 0) {
                    return refused->second;
                }
                file = {OpenFile::Printer, node.interfacePath};
                found = true;
                break;
            }
        }
    }
    if (!found) {
        return FileNotFound;
    }
    *handle = nextId_++;
    handles_[*handle] = file;
    // Holds successful opens only, with the path as the caller spelled it; the failed ones appear
    // in calls alone.
    opens.push_back({std::u16string(path), access, share, flags});
    return Success;
}

std::uint32_t FakeUsbService::CloseHandle(Handle handle)
{
    calls.push_back("CloseHandle");
    return handles_.erase(handle) != 0 ? Success : InvalidHandle;
}

// --- Hub controls ---

const Hub* FakeUsbService::FindHub(Handle handle)
{
    // Goes from handle to open file to hub name, so a controller's or printer's handle gives null.
    const auto file = handles_.find(handle);
    if (file == handles_.end() || file->second.kind != OpenFile::Hub) {
        return nullptr;
    }
    const auto hub = hubs_.find(file->second.name);
    // Points into the live script, so changes to a hub reach handles that are already open, unlike
    // the copies held by lists and keys.
    return hub != hubs_.end() ? &hub->second : nullptr;
}

// Ports are numbered from 1: a hub with 4 ports accepts 1 to 4, and port 1 is ports[0]. error is
// written only when the answer is null, so callers return it just in that case.
const Port* FakeUsbService::FindPort(Handle hub, std::uint32_t port, std::uint32_t* error)
{
    const Hub* found = FindHub(hub);
    if (found == nullptr) {
        *error = InvalidFunction;
        return nullptr;
    }
    if (port < 1 || port > found->ports.size()) {
        *error = InvalidParameter;
        return nullptr;
    }
    return &found->ports[port - 1];
}

std::uint32_t FakeUsbService::GetRootHubName(Handle controller, std::uint32_t bufferBytes,
                                             std::uint32_t* actualLength, std::u16string* name)
{
    std::uint32_t error = 0;
    if (Failing("GetRootHubName", &error)) {
        return error;
    }
    const auto file = handles_.find(controller);
    if (file == handles_.end() || file->second.kind != OpenFile::Controller) {
        return InvalidFunction;
    }
    for (const Controller& entry : controllers_) {
        if (entry.path == file->second.name) {
            // A scripted length replaces the computed one, so a test can report a size that does
            // not fit the name.
            const auto length = rootHubLengths.find(entry.path);
            return AnswerName(entry.rootHub, 4, bufferBytes, actualLength, name,
                              length != rootHubLengths.end() ? std::optional<std::uint32_t>(length->second)
                                                             : std::nullopt);
        }
    }
    return InvalidFunction;
}

std::uint32_t FakeUsbService::GetNodeInformation(Handle hub, std::uint8_t* portCount)
{
    std::uint32_t error = 0;
    if (Failing("GetNodeInformation", &error)) {
        return error;
    }
    const Hub* found = FindHub(hub);
    if (found == nullptr) {
        return InvalidFunction;
    }
    // The count answered below may be scripted apart from the ports that exist. If a hub with 2
    // ports reports 4, FindPort still refuses ports 3 and 4 with InvalidParameter.
    if (found->nodeInfoError != 0) {
        return found->nodeInfoError;
    }
    *portCount = found->reportedPorts.value_or(static_cast<std::uint8_t>(found->ports.size()));
    return Success;
}

std::uint32_t FakeUsbService::GetConnectionInformation(Handle hub, std::uint32_t port, bool extended,
                                                       ConnectionInfo* info)
{
    std::uint32_t error = 0;
    if (Failing(extended ? "GetConnectionInformation(extended)" : "GetConnectionInformation(older)", &error)) {
        return error;
    }
    const Port* found = FindPort(hub, port, &error);
    if (found == nullptr) {
        return error;
    }
    // Each form has its own error, so a test can refuse the extended one and let the older one
    // succeed.
    const std::uint32_t answer = extended ? found->connectionError : found->olderFormError;
    if (answer != 0) {
        return answer;
    }
    *info = found->info;
    // The port asked for overrides whatever number the scripted info holds.
    info->portNumber = port;
    return Success;
}

std::uint32_t FakeUsbService::GetStringDescriptor(Handle hub, std::uint32_t port, std::uint8_t index,
                                                  std::uint16_t languageId, std::u16string* text)
{
    std::uint32_t error = 0;
    // Recorded before anything can fail, so refused requests are listed too.
    stringRequests.push_back({port, index, languageId});
    if (Failing("GetStringDescriptor", &error)) {
        return error;
    }
    const Port* found = FindPort(hub, port, &error);
    if (found == nullptr) {
        return error;
    }
    // Only the index selects the string; the language id is recorded but does not change the
    // answer.
    const auto string = found->strings.find(index);
    if (string == found->strings.end()) {
        return GenFailure;
    }
    *text = string->second;
    return Success;
}

std::uint32_t FakeUsbService::GetConnectionName(Handle hub, std::uint32_t port, std::uint32_t bufferBytes,
                                                std::uint32_t* actualLength, std::u16string* name)
{
    std::uint32_t error = 0;
    if (Failing("GetConnectionName", &error)) {
        return error;
    }
    const Port* found = FindPort(hub, port, &error);
    if (found == nullptr) {
        return error;
    }
    // Returns before actualLength is written, so the caller must not read the length after an
    // error.
    if (found->hubNameError != 0) {
        return found->hubNameError;
    }
    // The header is 8 bytes here against 4 for the root hub name: "HUB" needs 8 + 2 * 4 = 16.
    return AnswerName(found->hubName, 8, bufferBytes, actualLength, name, found->hubNameLength);
}

std::uint32_t FakeUsbService::GetDriverKeyName(Handle hub, std::uint32_t port, std::uint32_t bufferBytes,
                                               std::uint32_t* actualLength, std::u16string* name)
{
    std::uint32_t error = 0;
    if (Failing("GetDriverKeyName", &error)) {
        return error;
    }
    const Port* found = FindPort(hub, port, &error);
    if (found == nullptr) {
        return error;
    }
    // Works like GetConnectionName, with an error and a length override of its own, so the two
    // names of one port can fail separately.
    if (found->driverKeyError != 0) {
        return found->driverKeyError;
    }
    return AnswerName(found->driverKey, 8, bufferBytes, actualLength, name, found->driverKeyLength);
}

// --- Events and transfers ---

std::uint32_t FakeUsbService::CreateEvent(Event* event)
{
    std::uint32_t error = 0;
    *event = NoEvent;
    if (Failing("CreateEvent", &error)) {
        return error;
    }
    *event = nextId_++;
    // An event holds one operation. Transfer overwrites this entry, so a second transfer stored in
    // the same event replaces the outcome of the first.
    events_[*event] = Operation{};
    return Success;
}

std::uint32_t FakeUsbService::CloseEvent(Event event)
{
    calls.push_back("CloseEvent");
    return events_.erase(event) != 0 ? Success : InvalidHandle;
}

std::uint32_t FakeUsbService::ResetEvent(Event event)
{
    calls.push_back("ResetEvent");
    // Checks only that the event exists; the stored operation stays until Transfer puts the next
    // one in its place.
    return events_.count(event) != 0 ? Success : InvalidHandle;
}

// Ends an operation and fixes what GetOverlappedResult will report. success means that the
// operation ran to its scripted reply, which may itself be an error; false means that it was
// aborted.
void FakeUsbService::Complete(Operation& op, bool success)
{
    op.done = true;
    op.pending = false;
    if (success) {
        // Never copies more than the caller's buffer holds: a reply of 10 bytes into a buffer of 4
        // copies and reports 4. A scripted count changes only the number reported, not the bytes
        // copied.
        const std::uint32_t copied =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(op.reply.bytes.size()), op.outLength);
        if (op.out != nullptr && copied > 0 && op.reply.result == Success) {
            std::memcpy(op.out, op.reply.bytes.data(), copied);
        }
        // Without a scripted count, a successful write reports its full length, a successful read
        // the bytes copied, and an error 0.
        op.result = op.reply.result;
        op.transferred = op.reply.result == Success ? op.reply.count.value_or(op.isWrite ? op.writeLength : copied)
                                                    : op.reply.count.value_or(0);
    } else {
        op.result = OperationAborted;
        // Only an aborted write can report a part already sent, taken from the scripted count.
        op.transferred = op.isWrite ? op.reply.count.value_or(0) : 0;
    }
}

// Never really waits: the reply's completion decides the answer at once, and timeoutMs is only
// recorded for the test to look at.
std::uint32_t FakeUsbService::WaitForEvent(Event event, std::uint32_t timeoutMs)
{
    std::uint32_t error = 0;
    waits.push_back(timeoutMs);
    if (Failing("WaitForEvent", &error)) {
        return error;
    }
    const auto found = events_.find(event);
    if (found == events_.end()) {
        return InvalidHandle;
    }
    Operation& op = found->second;
    // The operation stays done, so waiting again succeeds again.
    if (op.done) {
        return Success;
    }
    // No transfer is under way in this event, so nothing could ever signal it.
    if (!op.pending) {
        return WaitTimeout;
    }
    switch (op.reply.completion) {
    case Completion::InWait:
        // The reply's bytes reach the caller's buffer only at this point, not when the transfer
        // was started.
        Complete(op, true);
        return Success;
    case Completion::WaitFails:
        // Here the scripted result is the error of the wait itself. The operation stays pending,
        // so CancelIo can still end it.
        return op.reply.result;
    case Completion::TimesOut:
    case Completion::EndsInCancel:
    case Completion::AtOnce:
        // The operation stays pending after the timeout, so its buffer is still in use until
        // CancelIo ends it.
        return WaitTimeout;
    }
    return WaitTimeout;
}

// Ends each pending operation of this handle, whichever event it uses, and succeeds even if there
// is none. With EndsInCancel the transfer finishes before the cancel takes hold, so its data and
// result are delivered; otherwise the result is OperationAborted.
std::uint32_t FakeUsbService::CancelIo(Handle handle)
{
    calls.push_back("CancelIo");
    for (auto& [id, op] : events_) {
        if (op.handle == handle && op.pending) {
            op.cancelled = true;
            Complete(op, op.reply.completion == Completion::EndsInCancel);
        }
    }
    return Success;
}

std::uint32_t FakeUsbService::GetOverlappedResult(Handle handle, Event event, std::uint32_t* transferred)
{
    std::uint32_t error = 0;
    if (Failing("GetOverlappedResult", &error)) {
        return error;
    }
    const auto found = events_.find(event);
    // The event must hold an operation started on this same handle.
    if (found == events_.end() || found->second.handle != handle) {
        return InvalidHandle;
    }
    // Does not wait for completion: a pending operation has to be finished by WaitForEvent or
    // CancelIo first.
    if (!found->second.done) {
        return IoIncomplete;
    }
    *transferred = found->second.transferred;
    // The byte count is filled in whatever the result, so a caller can see how much went through
    // before an error or abort.
    return found->second.result;
}

// The common path of printer requests. It checks the handle, records the request, gets the reply
// from onTransfer, and then either completes the operation before returning or leaves it pending
// in the event.
std::uint32_t FakeUsbService::Transfer(Handle handle, Request request, std::uint8_t* out, std::uint32_t outLength,
                                       Event event, std::uint32_t* transferred)
{
    *transferred = 0;
    const auto file = handles_.find(handle);
    if (file == handles_.end()) {
        return InvalidHandle;
    }
    if (file->second.kind != OpenFile::Printer) {
        return InvalidFunction;
    }
    // Completed before the request is recorded, so the test's list and onTransfer see the same
    // path and overlapped flag.
    request.path = file->second.name;
    request.overlapped = event != NoEvent;
    requests.push_back(request);
    // Without a handler the request fails at once with InvalidFunction.
    Reply reply = onTransfer ? onTransfer(request) : Reply{InvalidFunction, {}, std::nullopt, Completion::AtOnce, 0};
    Operation op;
    op.handle = handle;
    op.reply = reply;
    // Only the pointer is kept, so the caller's buffer must outlive a pending operation.
    op.out = out;
    op.outLength = outLength;
    op.isWrite = request.call == Call::Write;
    op.writeLength = request.length;
    // Without an event there is nothing to wait on, so the reply completes here whatever
    // completion it asks for.
    if (event == NoEvent || reply.completion == Completion::AtOnce) {
        Complete(op, true);
        // The outcome is stored in the event as well, so the caller may still wait on it or ask
        // GetOverlappedResult.
        if (event != NoEvent) {
            const auto found = events_.find(event);
            if (found == events_.end()) {
                return InvalidHandle;
            }
            found->second = op;
        }
        *transferred = op.result == Success ? op.transferred : 0;
        // An error reports 0 bytes to the direct caller, while the stored operation keeps its
        // scripted count.
        return op.result;
    }
    const auto found = events_.find(event);
    if (found == events_.end()) {
        return InvalidHandle;
    }
    // No bytes are copied yet; completion happens in WaitForEvent or CancelIo.
    op.pending = true;
    found->second = op;
    return IoPending;
}

std::uint32_t FakeUsbService::ReadFile(Handle handle, std::uint8_t* buffer, std::uint32_t length, Event event,
                                       std::uint32_t* transferred)
{
    std::uint32_t error = 0;
    // A failure scripted by name returns before Transfer, so it shows up in calls but not in
    // requests.
    if (Failing("ReadFile", &error)) {
        return error;
    }
    Request request;
    request.call = Call::Read;
    request.length = length;
    return Transfer(handle, request, buffer, length, event, transferred);
}

std::uint32_t FakeUsbService::WriteFile(Handle handle, const std::uint8_t* data, std::uint32_t length, Event event,
                                        std::uint32_t* transferred)
{
    std::uint32_t error = 0;
    if (Failing("WriteFile", &error)) {
        return error;
    }
    Request request;
    request.call = Call::Write;
    // Copies the data, so a test can inspect it after the caller's buffer is gone.
    request.input.assign(data, data + length);
    request.length = length;
    // A write has no output buffer, so nothing is copied back and the count falls back to the
    // length written.
    return Transfer(handle, request, nullptr, 0, event, transferred);
}

std::uint32_t FakeUsbService::QueryDeviceIdSize(Handle handle, std::uint32_t* size, std::uint32_t* returned)
{
    std::uint32_t error = 0;
    *returned = 0;
    if (Failing("QueryDeviceIdSize", &error)) {
        return error;
    }
    Request request;
    request.call = Call::QueryDeviceIdSize;
    request.length = 4;
    const auto file = handles_.find(handle);
    if (file == handles_.end()) {
        return InvalidHandle;
    }
    // Records and answers the request here instead of in Transfer, because the result is the
    // number in sizeAnswer and not a run of bytes. There is no event, so the reply's completion
    // plays no part.
    request.path = file->second.name;
    requests.push_back(request);
    const Reply reply = onTransfer ? onTransfer(request) : Reply{InvalidFunction, {}, std::nullopt, Completion::AtOnce, 0};
    // size is left untouched on an error; returned is already 0 by then.
    if (reply.result != Success) {
        return reply.result;
    }
    *size = reply.sizeAnswer;
    *returned = reply.count.value_or(4);
    return Success;
}

std::uint32_t FakeUsbService::GetDeviceId(Handle handle, IdControl control, const std::uint8_t* input,
                                          std::uint32_t inLength, std::uint8_t* out, std::uint32_t outLength,
                                          Event event, std::uint32_t* returned)
{
    std::uint32_t error = 0;
    if (Failing("GetDeviceId", &error)) {
        *returned = 0;
        return error;
    }
    Request request;
    request.call = Call::GetDeviceId;
    request.control = control;
    // With null input the recorded request has no input bytes, whatever inLength says.
    if (input != nullptr) {
        request.input.assign(input, input + inLength);
    }
    // For requests that bring data back, length is the room in the output buffer; for a write it
    // is the size of the data sent.
    request.length = outLength;
    return Transfer(handle, request, out, outLength, event, returned);
}

std::uint32_t FakeUsbService::VendorGetCommand(Handle handle, const std::uint8_t* block, std::uint32_t blockLength,
                                               std::uint8_t* out, std::uint32_t outLength, Event event,
                                               std::uint32_t* returned)
{
    std::uint32_t error = 0;
    if (Failing("VendorGetCommand", &error)) {
        *returned = 0;
        return error;
    }
    Request request;
    request.call = Call::VendorGetCommand;
    // block is read without a null check, unlike the input of GetDeviceId, so it must point to
    // blockLength bytes.
    request.input.assign(block, block + blockLength);
    request.length = outLength;
    return Transfer(handle, request, out, outLength, event, returned);
}

std::uint32_t FakeUsbService::GetUsbscanDescriptor(Handle handle, std::uint8_t* out, std::uint32_t outLength,
                                                   std::uint32_t* returned)
{
    std::uint32_t error = 0;
    if (Failing("GetUsbscanDescriptor", &error)) {
        *returned = 0;
        return error;
    }
    Request request;
    request.call = Call::UsbscanDescriptor;
    request.length = outLength;
    // Passes NoEvent, so the request completes before the call returns, even if the reply is
    // scripted to end in a wait.
    return Transfer(handle, request, out, outLength, NoEvent, returned);
}

std::u16string FakeUsbService::ErrorText(std::uint32_t error)
{
    const auto found = errorTexts.find(error);
    // An error without a scripted text gives an empty string.
    return found != errorTexts.end() ? found->second : std::u16string();
}

} // namespace FakeUsb
