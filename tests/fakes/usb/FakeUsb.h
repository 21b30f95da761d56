#pragma once
// A scripted USB service for tests: a device tree of nodes (devices and interfaces with their
// properties and registry values), hubs with ports, and a handler that answers every transfer
// on a printing interface. Any call can be made to fail with an error of the test's choice, and
// every call is recorded.
//
//     FakeUsb::FakeUsbService fake;
//     fakes::ScopedService<Platform::Usb::Service> scope(fake); // the layer's calls go to the fake until scope end
//     int printer = fake.addNode({.instanceId = u"USB\\VID_04B8&PID_0005\\1", ...});

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Usb.h"
#include "tests/fakes/ScopedService.h"

namespace FakeUsb {

using namespace Platform::Usb;

struct Value {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
    // The value "grows" this many times: a read with a buffer of the size just reported answers
    // MoreData.
    int growTimes = 0;
};

// Registry values: a REG_SZ text (terminator included), a REG_DWORD, REG_DWORD_BIG_ENDIAN and
// REG_QWORD number, and raw bytes of any type.
Value Text(std::u16string_view text, std::uint32_t type = 1);
Value Dword(std::uint32_t number);
Value DwordBigEndian(std::uint32_t number);
Value Qword(std::uint64_t number);
Value Raw(std::uint32_t type, std::vector<std::uint8_t> bytes);

struct Node {
    std::u16string instanceId;
    std::optional<std::u16string> driver;  // SPDRP_DRIVER; none: the property cannot be read
    std::optional<std::u16string> service; // SPDRP_SERVICE
    int parent = -1;                       // index of the parent node, or -1
    // The device interface the node carries, of this list kind (none: a plain device).
    std::optional<ListKind> interfaceKind;
    std::u16string interfacePath;
    std::map<std::u16string, Value> values; // its interface key's values
    std::uint32_t keyError = 0;             // OpenInterfaceKey answers this when not 0
    std::uint32_t instanceIdError = 0;      // GetDeviceInstanceId answers this when not 0
    std::uint32_t pathError = 0;            // GetInterfacePath answers this when not 0
};

struct Port {
    ConnectionInfo info;              // connectionStatus 1 for a connected device
    std::uint32_t connectionError = 0; // the extended form answers this when not 0
    std::uint32_t olderFormError = 0;  // the older form answers this when not 0
    std::u16string hubName;           // the name of the hub at this port
    std::uint32_t hubNameError = 0;
    std::optional<std::uint32_t> hubNameLength; // the byte length the name control reports, if not the name's
    std::u16string driverKey;
    std::uint32_t driverKeyError = 0;
    std::optional<std::uint32_t> driverKeyLength; // the byte length the driver key control reports
    std::map<std::uint8_t, std::u16string> strings; // string descriptors by index (0: language table)
};

struct Hub {
    std::vector<Port> ports; // port p at index p - 1
    std::uint32_t nodeInfoError = 0;
    std::optional<std::uint8_t> reportedPorts; // the port count node information answers, if not ports.size()
};

// A transfer or control on a printing interface, as the fake saw it.
enum class Call { VendorGetCommand, GetDeviceId, QueryDeviceIdSize, Read, Write, UsbscanDescriptor };

struct Request {
    Call call = Call::Read;
    std::u16string path;                // the path the handle was opened with
    IdControl control = IdControl::UsbPrintGet1284Id;
    std::vector<std::uint8_t> input;    // the input block (controls) or the data (writes)
    std::uint32_t length = 0;           // the output length or the write's length
    bool overlapped = false;
};

// How a transfer ends.
enum class Completion {
    AtOnce,        // the call itself answers (result and bytes)
    InWait,        // pending; the first wait sees it end
    TimesOut,      // pending; every wait with a limit times out; the cancel aborts it
    EndsInCancel,  // pending; the first wait times out, but it ends (with its bytes) while cancelled
    WaitFails,     // pending; the wait itself fails with result
};

struct Reply {
    std::uint32_t result = Success;
    std::vector<std::uint8_t> bytes;       // copied to the caller's buffer (at most its length)
    std::optional<std::uint32_t> count;    // the count reported (default: bytes copied, or a write's length)
    Completion completion = Completion::AtOnce;
    std::uint32_t sizeAnswer = 0;          // QueryDeviceIdSize: the size
};

class FakeUsbService : public Service {
public:
    FakeUsbService();
    ~FakeUsbService() override;

    // --- Scripting ----------------------------------------------------------------------------
    int addNode(Node node);
    Node& node(int index) { return nodes_.at(static_cast<std::size_t>(index)); }
    // A host controller (an interface of HostControllerInterfaces) whose root hub is hubName.
    void addController(std::u16string path, std::u16string rootHub, std::optional<std::u16string> service);
    // The byte length the root hub name control of a controller (by path) reports, if not the name's.
    std::map<std::u16string, std::uint32_t> rootHubLengths;
    Hub& addHub(std::u16string name);
    // Paths of printing interfaces that open, and what opening them answers.
    std::map<std::u16string, std::uint32_t> openErrors;
    // Answers every transfer and control on an opened printing interface.
    std::function<Reply(const Request&)> onTransfer;
    // The next calls of a name (the Service method's name) answer this error.
    void fail(const std::string& call, std::uint32_t error, int times = 1000000);
    // The texts ErrorText answers.
    std::map<std::uint32_t, std::u16string> errorTexts;
    // The device-class keys that OpenDeviceClassKey answers, with their values.
    std::map<std::u16string, std::map<std::u16string, Value>> deviceClassKeys;

    // --- What happened ------------------------------------------------------------------------
    std::vector<std::string> calls;   // every call by name, in order
    std::vector<Request> requests;    // every transfer and control
    std::vector<std::uint32_t> waits; // the time-out of every WaitForEvent
    struct StringRequest {
        std::uint32_t port;
        std::uint8_t index;
        std::uint16_t languageId;
    };
    std::vector<StringRequest> stringRequests; // every GetStringDescriptor, in order
    struct Opened {
        std::u16string path;
        std::uint32_t access;
        std::uint32_t share;
        std::uint32_t flags;
    };
    std::vector<Opened> opens;        // every CreateFile that succeeded
    int openHandles() const { return static_cast<int>(handles_.size()); }
    int openLists() const { return static_cast<int>(lists_.size()); }
    int openKeys() const { return static_cast<int>(keys_.size()); }
    int openEvents() const { return static_cast<int>(events_.size()); }
    int count(const std::string& call) const;

    // --- Service ------------------------------------------------------------------------------
    std::uint32_t OpenDeviceList(ListKind kind, DeviceList* list) override;
    std::uint32_t CloseDeviceList(DeviceList list) override;
    std::uint32_t EnumDevice(DeviceList list, std::uint32_t index, DeviceInfo* device) override;
    std::uint32_t EnumInterface(DeviceList list, const DeviceInfo* device, std::uint32_t index,
                                InterfaceInfo* interfaceInfo) override;
    std::uint32_t GetInterfacePath(DeviceList list, const InterfaceInfo& interfaceInfo, std::uint32_t bufferBytes,
                                   std::u16string* path, std::uint32_t* requiredBytes) override;
    std::uint32_t GetDeviceProperty(DeviceList list, const DeviceInfo& device, DeviceProperty property,
                                    std::uint32_t bufferBytes, std::u16string* text,
                                    std::uint32_t* requiredBytes) override;
    std::uint32_t GetDeviceInstanceId(DeviceList list, const DeviceInfo& device, std::uint32_t bufferUnits,
                                      std::u16string* id) override;
    std::uint32_t GetParent(DeviceNode node, DeviceNode* parent) override;
    std::uint32_t GetNodeId(DeviceNode node, std::uint32_t bufferUnits, std::u16string* id) override;
    std::uint32_t OpenInterfaceKey(DeviceList list, const InterfaceInfo& interfaceInfo, Key* key) override;
    std::uint32_t OpenDeviceClassKey(std::u16string_view subKey, Key* key) override;
    std::uint32_t QueryKeyValue(Key key, std::u16string_view name, std::uint32_t* type, std::uint8_t* data,
                                std::uint32_t* size) override;
    std::uint32_t CloseKey(Key key) override;
    std::uint32_t CreateFile(std::u16string_view path, std::uint32_t access, std::uint32_t share, std::uint32_t flags,
                             Handle* handle) override;
    std::uint32_t CloseHandle(Handle handle) override;
    std::uint32_t GetRootHubName(Handle controller, std::uint32_t bufferBytes, std::uint32_t* actualLength,
                                 std::u16string* name) override;
    std::uint32_t GetNodeInformation(Handle hub, std::uint8_t* portCount) override;
    std::uint32_t GetConnectionInformation(Handle hub, std::uint32_t port, bool extended,
                                           ConnectionInfo* info) override;
    std::uint32_t GetStringDescriptor(Handle hub, std::uint32_t port, std::uint8_t index, std::uint16_t languageId,
                                      std::u16string* text) override;
    std::uint32_t GetConnectionName(Handle hub, std::uint32_t port, std::uint32_t bufferBytes,
                                    std::uint32_t* actualLength, std::u16string* name) override;
    std::uint32_t GetDriverKeyName(Handle hub, std::uint32_t port, std::uint32_t bufferBytes,
                                   std::uint32_t* actualLength, std::u16string* name) override;
    std::uint32_t CreateEvent(Event* event) override;
    std::uint32_t CloseEvent(Event event) override;
    std::uint32_t ResetEvent(Event event) override;
    std::uint32_t WaitForEvent(Event event, std::uint32_t timeoutMs) override;
    std::uint32_t CancelIo(Handle handle) override;
    std::uint32_t GetOverlappedResult(Handle handle, Event event, std::uint32_t* transferred) override;
    std::uint32_t ReadFile(Handle handle, std::uint8_t* buffer, std::uint32_t length, Event event,
                           std::uint32_t* transferred) override;
    std::uint32_t WriteFile(Handle handle, const std::uint8_t* data, std::uint32_t length, Event event,
                            std::uint32_t* transferred) override;
    std::uint32_t QueryDeviceIdSize(Handle handle, std::uint32_t* size, std::uint32_t* returned) override;
    std::uint32_t GetDeviceId(Handle handle, IdControl control, const std::uint8_t* input, std::uint32_t inLength,
                              std::uint8_t* out, std::uint32_t outLength, Event event,
                              std::uint32_t* returned) override;
    std::uint32_t VendorGetCommand(Handle handle, const std::uint8_t* block, std::uint32_t blockLength,
                                   std::uint8_t* out, std::uint32_t outLength, Event event,
                                   std::uint32_t* returned) override;
    std::uint32_t GetUsbscanDescriptor(Handle handle, std::uint8_t* out, std::uint32_t outLength,
                                       std::uint32_t* returned) override;
    std::u16string ErrorText(std::uint32_t error) override;

private:
    struct Controller {
        std::u16string path;
        std::u16string rootHub;
        std::optional<std::u16string> service;
    };
    struct List {
        std::vector<int> members; // node indices
    };
    struct OpenFile {
        enum Kind { Controller, Hub, Printer } kind = Printer;
        std::u16string name; // controller path, hub name or interface path
    };
    struct Operation {
        bool pending = false;
        bool done = false;
        bool cancelled = false;
        bool timedOutOnce = false;
        Handle handle = NoHandle;
        Reply reply;
        std::uint8_t* out = nullptr;
        std::uint32_t outLength = 0;
        std::uint32_t result = Success;
        std::uint32_t transferred = 0;
        bool isWrite = false;
        std::uint32_t writeLength = 0;
    };

    bool Failing(const std::string& call, std::uint32_t* error);
    std::uint32_t Transfer(Handle handle, Request request, std::uint8_t* out, std::uint32_t outLength, Event event,
                           std::uint32_t* transferred);
    void Complete(Operation& op, bool success);
    const Hub* FindHub(Handle handle);
    const Port* FindPort(Handle hub, std::uint32_t port, std::uint32_t* error);

    std::vector<Node> nodes_;
    std::vector<Controller> controllers_;
    std::map<std::u16string, Hub> hubs_;
    std::map<std::string, std::pair<std::uint32_t, int>> failures_;
    std::map<DeviceList, List> lists_;
    std::map<Key, std::map<std::u16string, Value>> keys_;
    std::map<Handle, OpenFile> handles_;
    std::map<Event, Operation> events_;
    std::map<std::u16string, int> growth_; // value name -> times grown so far
    std::uint64_t nextId_ = 100;
};

} // namespace FakeUsb
