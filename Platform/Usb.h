#pragma once
// USB as the framework sees it: lists of the present devices and device interfaces with their
// properties, the host controllers' and hubs' controls, the USB printing interface's controls,
// file handles with overlapped reads, writes and controls, and the registry keys that belong to
// device interfaces. Every call answers a Windows error number (0 is success), so the USB
// layer's mapping tables and messages apply unchanged.
//
// One process-wide service answers these calls: the host's (Platform/Linux/UsbLinux.h) unless
// a test installs another (Platform/Service.h).
//
// Paths the service hands out:
//   a host controller   \\?\usb#root_hub#usbN#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}
//   a hub               \\.\ followed by the hub name that a controller or a hub port reports
//   a printing interface \\?\usb#vid_xxxx&pid_yyyy#<interface name>#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}
// Only paths of the service's own enumeration open; any other text answers FileNotFound.

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Service.h"

namespace Platform::Usb {

// Windows error numbers the service answers.
inline constexpr std::uint32_t Success = 0;               // ERROR_SUCCESS
inline constexpr std::uint32_t InvalidFunction = 1;       // ERROR_INVALID_FUNCTION: the host has no such control
inline constexpr std::uint32_t FileNotFound = 2;          // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t AccessDenied = 5;          // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t InvalidHandle = 6;         // ERROR_INVALID_HANDLE
inline constexpr std::uint32_t InvalidData = 13;          // ERROR_INVALID_DATA: no such property
inline constexpr std::uint32_t Crc = 23;                  // ERROR_CRC: the device stalled the request
inline constexpr std::uint32_t GenFailure = 31;           // ERROR_GEN_FAILURE: the device does not function
inline constexpr std::uint32_t InvalidParameter = 87;     // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t InsufficientBuffer = 122;  // ERROR_INSUFFICIENT_BUFFER
inline constexpr std::uint32_t Busy = 170;                // ERROR_BUSY
inline constexpr std::uint32_t MoreData = 234;            // ERROR_MORE_DATA
inline constexpr std::uint32_t WaitTimeout = 258;         // WAIT_TIMEOUT: the wait ended, the operation did not
inline constexpr std::uint32_t NoMoreItems = 259;         // ERROR_NO_MORE_ITEMS
inline constexpr std::uint32_t OperationAborted = 995;    // ERROR_OPERATION_ABORTED: cancelled
inline constexpr std::uint32_t IoIncomplete = 996;        // ERROR_IO_INCOMPLETE: not finished yet
inline constexpr std::uint32_t IoPending = 997;           // ERROR_IO_PENDING: started, finishes later
inline constexpr std::uint32_t Timeout = 1460;            // ERROR_TIMEOUT

// Handles. Each kind has its "none" value.
using Handle = std::uint64_t; // an open file: a controller, a hub or a printing interface
inline constexpr Handle NoHandle = ~std::uint64_t{0};
using DeviceList = std::uint64_t; // a list of present devices or device interfaces
inline constexpr DeviceList NoList = ~std::uint64_t{0};
using Key = std::uint64_t; // a registry key of a device interface
inline constexpr Key NoKey = ~std::uint64_t{0};
using Event = std::uint64_t; // a manual-reset event that an overlapped operation signals
inline constexpr Event NoEvent = 0;
using DeviceNode = std::uint32_t; // a device of the device tree (a device instance)

// Wait without limit.
inline constexpr std::uint32_t Infinite = 0xFFFFFFFFu;

// What a device list holds.
enum class ListKind : std::uint32_t {
    AllDevices = 0,               // every present device of every class
    HostControllerInterfaces = 1, // host controller interfaces {3abf6f2d-71c4-462a-8a92-1e6861e6af27}
    PrintInterfaces = 2,          // USB printing interfaces {28d78fad-5a12-11d1-ae5b-0000f803a8c2}
};

// One member of a device list.
struct DeviceInfo {
    DeviceNode node = 0;
};

// One device interface of an interface list.
struct InterfaceInfo {
    DeviceNode node = 0;       // the device that carries it
    std::uint32_t index = 0;   // its place in the list
};

// Registry properties of a device.
enum class DeviceProperty : std::uint32_t {
    Service = 0x04, // SPDRP_SERVICE: the driver service name
    Driver = 0x09,  // SPDRP_DRIVER: the driver key name
};

// File access and sharing (bits), as CreateFile takes them.
inline constexpr std::uint32_t AccessRead = 0x80000000u;  // GENERIC_READ
inline constexpr std::uint32_t AccessWrite = 0x40000000u; // GENERIC_WRITE
inline constexpr std::uint32_t ShareRead = 1;             // FILE_SHARE_READ
inline constexpr std::uint32_t ShareWrite = 2;            // FILE_SHARE_WRITE
inline constexpr std::uint32_t FlagOverlapped = 0x40000000u; // FILE_FLAG_OVERLAPPED

// The 35-byte header of a hub port's connection information (packed, little-endian on the wire;
// here as fields).
struct ConnectionInfo {
    std::uint32_t portNumber = 0;
    std::uint8_t deviceDescriptor[18] = {}; // the USB device descriptor as the device sent it
    std::uint8_t currentConfiguration = 0;
    std::uint8_t speed = 0;
    std::uint8_t deviceIsHub = 0;
    std::uint16_t deviceAddress = 0;
    std::uint32_t openPipes = 0;
    std::uint32_t connectionStatus = 0; // 1: a device is connected
};

// The controls that read an IEEE 1284 device identifier from a printing interface.
enum class IdControl : std::uint32_t {
    ParallelQueryDeviceId = 0x16000C, // IOCTL_PAR_QUERY_DEVICE_ID
    UsbPrintGet1284Id = 0x220034,     // IOCTL_USBPRINT_GET_1284_ID
    Unnamed232420 = 0x232420,         // the third identifier control (no published name)
};

class Service {
public:
    virtual ~Service() = default;

    // --- Device lists -------------------------------------------------------------------------
    // A new list of the present devices or interfaces of a kind; close it with CloseDeviceList.
    virtual std::uint32_t OpenDeviceList(ListKind kind, DeviceList* list) = 0;
    virtual std::uint32_t CloseDeviceList(DeviceList list) = 0;
    // The device at index of a list; NoMoreItems past its end.
    virtual std::uint32_t EnumDevice(DeviceList list, std::uint32_t index, DeviceInfo* device) = 0;
    // The interface at index of an interface list, counted over the whole list (device null) or
    // over the interfaces of one device; NoMoreItems past the end.
    virtual std::uint32_t EnumInterface(DeviceList list, const DeviceInfo* device, std::uint32_t index,
                                        InterfaceInfo* interfaceInfo) = 0;
    // The interface's path. *requiredBytes receives the size of the detail block that holds it
    // (4 + 2 units per character and terminator); with bufferBytes below that the answer is
    // InsufficientBuffer and path is left alone (a size query passes 0 and null).
    virtual std::uint32_t GetInterfacePath(DeviceList list, const InterfaceInfo& interfaceInfo,
                                           std::uint32_t bufferBytes, std::u16string* path,
                                           std::uint32_t* requiredBytes) = 0;
    // A text property of a device. *requiredBytes receives its size with terminator; with
    // bufferBytes below it the answer is InsufficientBuffer. A property the device lacks
    // answers InvalidData.
    virtual std::uint32_t GetDeviceProperty(DeviceList list, const DeviceInfo& device, DeviceProperty property,
                                            std::uint32_t bufferBytes, std::u16string* text,
                                            std::uint32_t* requiredBytes) = 0;
    // The device's instance id; InsufficientBuffer when it needs more than bufferUnits units
    // with its terminator.
    virtual std::uint32_t GetDeviceInstanceId(DeviceList list, const DeviceInfo& device,
                                              std::uint32_t bufferUnits, std::u16string* id) = 0;
    // The device tree: a device's parent and the instance id of a device node. These answer
    // configuration manager results: 0 success, 13 (CR_NO_SUCH_DEVNODE) for no parent,
    // 26 (CR_BUFFER_SMALL) when the id needs more than bufferUnits units.
    virtual std::uint32_t GetParent(DeviceNode node, DeviceNode* parent) = 0;
    virtual std::uint32_t GetNodeId(DeviceNode node, std::uint32_t bufferUnits, std::u16string* id) = 0;

    // --- Registry keys of device interfaces ---------------------------------------------------
    // The registry key of a device interface, for reading.
    virtual std::uint32_t OpenInterfaceKey(DeviceList list, const InterfaceInfo& interfaceInfo, Key* key) = 0;
    // A key below HKEY_LOCAL_MACHINE\SYSTEM\ControlSet001\Control\DeviceClasses, given as its
    // whole path below HKEY_LOCAL_MACHINE; the service answers the "Device Parameters" key of
    // each printing interface it enumerates and FileNotFound for any other key.
    virtual std::uint32_t OpenDeviceClassKey(std::u16string_view subKey, Key* key) = 0;
    // A value of an open key, as Platform::Registry::QueryValue reads one: *type and *size
    // receive its type and length; with data null only those; MoreData (nothing written) when
    // *size is below its length; FileNotFound when the key has no such value.
    virtual std::uint32_t QueryKeyValue(Key key, std::u16string_view name, std::uint32_t* type,
                                        std::uint8_t* data, std::uint32_t* size) = 0;
    virtual std::uint32_t CloseKey(Key key) = 0;

    // --- Files --------------------------------------------------------------------------------
    // Opens a path of the service's enumeration. access, share and flags as CreateFile takes
    // them; FlagOverlapped lets reads, writes and controls run with an event.
    virtual std::uint32_t CreateFile(std::u16string_view path, std::uint32_t access, std::uint32_t share,
                                     std::uint32_t flags, Handle* handle) = 0;
    virtual std::uint32_t CloseHandle(Handle handle) = 0;

    // --- Hub controls (to a controller or a hub handle) ---------------------------------------
    // Names come with the byte length that the control reports (*actualLength: the reply
    // structure with the name and its terminator: 4 + 2 units for the root hub name, 8 + 2 units
    // for the others); the name itself is filled only when bufferBytes holds all of it.
    virtual std::uint32_t GetRootHubName(Handle controller, std::uint32_t bufferBytes, std::uint32_t* actualLength,
                                         std::u16string* name) = 0;
    // The hub's number of ports.
    virtual std::uint32_t GetNodeInformation(Handle hub, std::uint8_t* portCount) = 0;
    // The connection header of a port: extended is the newer form, otherwise the older one.
    virtual std::uint32_t GetConnectionInformation(Handle hub, std::uint32_t port, bool extended,
                                                   ConnectionInfo* info) = 0;
    // A string descriptor of the device at a port, as its UTF-16 text (index 0: the language table).
    virtual std::uint32_t GetStringDescriptor(Handle hub, std::uint32_t port, std::uint8_t index,
                                              std::uint16_t languageId, std::u16string* text) = 0;
    // The name of the hub at a port.
    virtual std::uint32_t GetConnectionName(Handle hub, std::uint32_t port, std::uint32_t bufferBytes,
                                            std::uint32_t* actualLength, std::u16string* name) = 0;
    // The driver key name of the device at a port.
    virtual std::uint32_t GetDriverKeyName(Handle hub, std::uint32_t port, std::uint32_t bufferBytes,
                                           std::uint32_t* actualLength, std::u16string* name) = 0;

    // --- Events and overlapped operations -----------------------------------------------------
    // A read, write or control given an event starts on a handle opened with FlagOverlapped:
    // it answers Success with *transferred when it finished at once, IoPending when it goes on
    // (it then signals the event when it ends), or its failure. Given NoEvent it runs to its end.
    virtual std::uint32_t CreateEvent(Event* event) = 0;
    virtual std::uint32_t CloseEvent(Event event) = 0;
    virtual std::uint32_t ResetEvent(Event event) = 0;
    // Success when the event is signalled, WaitTimeout when timeoutMs (or Infinite) passed first.
    virtual std::uint32_t WaitForEvent(Event event, std::uint32_t timeoutMs) = 0;
    // Cancels every operation pending on the handle; each then ends with OperationAborted
    // unless it finished first.
    virtual std::uint32_t CancelIo(Handle handle) = 0;
    // The result of the operation that event belongs to, without waiting: its error, or
    // IoIncomplete while it runs. *transferred: the bytes it moved (for an aborted write, the
    // bytes the device accepted before the cancel).
    virtual std::uint32_t GetOverlappedResult(Handle handle, Event event, std::uint32_t* transferred) = 0;

    // Bulk transfers on a printing interface.
    virtual std::uint32_t ReadFile(Handle handle, std::uint8_t* buffer, std::uint32_t length, Event event,
                                   std::uint32_t* transferred) = 0;
    virtual std::uint32_t WriteFile(Handle handle, const std::uint8_t* data, std::uint32_t length, Event event,
                                    std::uint32_t* transferred) = 0;

    // --- Printing interface controls ----------------------------------------------------------
    // IOCTL_PAR_QUERY_DEVICE_ID_SIZE: the identifier's size; *returned the reply's length (4, or
    // 0 for an empty reply).
    virtual std::uint32_t QueryDeviceIdSize(Handle handle, std::uint32_t* size, std::uint32_t* returned) = 0;
    // One of the identifier controls: the identifier as the device sends it (a two-byte
    // big-endian length, then the text), at most outLength bytes. The input is ignored by the
    // host's controls and passed for the record.
    virtual std::uint32_t GetDeviceId(Handle handle, IdControl control, const std::uint8_t* input,
                                      std::uint32_t inLength, std::uint8_t* out, std::uint32_t outLength,
                                      Event event, std::uint32_t* returned) = 0;
    // IOCTL_USBPRINT_VENDOR_GET_COMMAND: a device-to-host vendor request to the interface. The
    // block is request, value high, value low, index high, index low (a 3-byte block carries
    // index 0); the reply length is outLength.
    virtual std::uint32_t VendorGetCommand(Handle handle, const std::uint8_t* block, std::uint32_t blockLength,
                                           std::uint8_t* out, std::uint32_t outLength, Event event,
                                           std::uint32_t* returned) = 0;
    // The still-image USB driver's device-descriptor control (vendor id, product id, BCD
    // device, language id).
    virtual std::uint32_t GetUsbscanDescriptor(Handle handle, std::uint8_t* out, std::uint32_t outLength,
                                               std::uint32_t* returned) = 0;

    // --- Error texts --------------------------------------------------------------------------
    // The host's text of an error number this service answered on the calling thread; empty
    // when there is none.
    virtual std::u16string ErrorText(std::uint32_t error) = 0;
};

// The process-wide service: the host's unless something else is installed through
// Platform::InstallService<Platform::Usb::Service> (tests: tests/fakes' ScopedService).
Service& Current() noexcept;

} // namespace Platform::Usb
