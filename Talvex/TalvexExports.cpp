// The exported C functions of libtalvex. Each one is a thin shell over the library's own
// classes: it checks its arguments, does one job and never lets an exception cross the
// interface (ExportGuard.h).
//
// Beyond the required texts, every out pointer an export writes through is checked: a null
// one answers TALVEX_INVALID_ARGUMENT before anything runs. A text that no check names may be
// null and counts as empty.

#include <memory>

#include "Platform/GlobalMemory.h"
#include "Talvex/CPellora2_SearcherDlg.h"
#include "Talvex/ExportGuard.h"
#include "Talvex/ModuleState.h"
#include "include/talvex.h"

namespace {

// The null test comes first, so the text is read only when there is one. Only the first unit is
// looked at, so a single space counts as text and passes.
bool IsEmpty(const char16_t* text) { return text == nullptr || *text == 0; }

// Body data that its length does not describe.
bool IsBadBody(const char* data, int dataLength) { return dataLength < 0 || (data == nullptr && dataLength != 0); }

// A searcher export past its checks: the library's module state for the call, one searcher.
template <class... Arguments>
int RunSearcher(const char* exportName, const char* work, ExportFamily family, Arguments... arguments)
{
    // The lambda captures by reference and uses this function's own parameters, so it may run only
    // while this call is still on the stack.
    return RunExport(exportName, family, [&] {
        // Declared before the searcher and so destroyed after it: the searcher's constructor and
        // destructor both run inside the module state. Swapping the two lines would end the state
        // first.
        ModuleStateScope moduleState;
        // The number and the exact types of the arguments choose the constructor. Arguments are
        // deduced from the export's call, so changing a parameter's type or order there can
        // silently select another search.
        CPellora2_SearcherDlg searcher(arguments...);
        WorkNotAvailable(work);
        // The result is copied out before the searcher is destroyed at the closing brace.
        return searcher.result;
    });
}

// The shared body of the two address queries. It differs from RunSearcher in that the searcher
// lives on the heap, because a thread may have to keep it beyond this call; a local object could
// not be handed over.
int RunAddressQuery(const char* exportName, const char16_t* ipAddress, const char16_t* macAddress,
                    QueryCallback callback, uintptr_t reserved, const char16_t* keyName)
{
    return RunExport(exportName, ExportFamily::Searcher, [&] {
        // As in RunSearcher, the state must be declared before the searcher, so that an owned
        // searcher is deleted while the state still holds.
        ModuleStateScope moduleState;
        // The query thread takes the searcher over once it runs; until then it is ours.
        auto searcher = std::make_unique<CPellora2_SearcherDlg>(ipAddress, macAddress, callback, reserved, keyName,
                                                                nullptr);
        WorkNotAvailable("the address query");
        return searcher->result;
    });
}

// The path of the exports that need neither a searcher nor the module state. Only the export's
// name, its family and the kind of work arrive here, which is why the callers leave most of their
// own parameters unnamed.
int RunDeviceIo(const char* exportName, ExportFamily family, const char* work)
{
    // The return type is spelled out because the body has no return statement; without it the
    // lambda would be deduced as void and could not deliver an int.
    return RunExport(exportName, family, [&]() -> int { WorkNotAvailable(work); });
}

} // namespace

extern "C" {

// One body for both free functions.
static int FreeBlock(void** block) noexcept
{
    // Two cases, one answer: no variable at all, or a variable that holds null. Since the variable
    // is cleared below, a second call with the same variable ends here and does not reach the
    // heap.
    if (block == nullptr || *block == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    // A block that is not live (freed before, or never the library's) answers ERROR_INVALID_HANDLE
    // and is not touched; the caller's variable is cleared either way.
    const int result = static_cast<int>(Platform::GlobalMemory().free(*block));
    *block = nullptr;
    // The heap's answer has to be taken before the variable is cleared, because the free needs the
    // address that the variable holds.
    return result;
}

// Does not go through RunExport: FreeBlock is noexcept, so an exception from the heap would end
// the process and not reach the caller.
int FreeData(void** block) { return FreeBlock(block); }

// Interchangeable with FreeData, since both hand the caller's variable to the same body and the
// same heap.
int FreeDeviceList(void** block) { return FreeBlock(block); }

// Neither text is checked, so null ones get as far as RunDeviceIo. The Firewall family is shared
// with the removal below.
int AddFirewallException(const char16_t*, const char16_t*)
{
    return RunDeviceIo("AddFirewallException", ExportFamily::Firewall, "firewall exceptions");
}

int RemoveFirewallException(const char16_t*, const char16_t*)
{
    return RunDeviceIo("RemoveFirewallException", ExportFamily::Firewall, "firewall exceptions");
}

int GetDeviceInformation(const char16_t* address, char16_t** out, const char16_t* community)
{
    // An address of null and an address of "" are refused alike. The community is left out of the
    // test and may be null.
    if (IsEmpty(address) || out == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    // Passes text, out pointer, text. The two local look-ups and the on-line check use this same
    // type list and therefore the same constructor.
    return RunSearcher("GetDeviceInformation", "the device look-up", ExportFamily::Searcher, address, out, community);
}

int IsOnlineDevice(const char16_t* address, const char16_t* community, int* online)
{
    if (IsEmpty(address) || online == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    // The constructor chosen by this type list wants an out text, which this export does not have
    // as a parameter, so a local variable takes that place.
    char16_t* document = nullptr;
    return RunSearcher("IsOnlineDevice", "the on-line check", ExportFamily::Searcher, address, &document, community);
}

// The middle parameter is unnamed and plays no part in the checks or the look-up; any value is
// accepted.
int GetLocalDeviceInformation(const char16_t* devicePath, uintptr_t, char16_t** out)
{
    if (IsEmpty(devicePath) || out == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    // The cast matters: a bare nullptr would be deduced as std::nullptr_t, and the argument types
    // would no longer be those of GetDeviceInformation. A null community counts as empty.
    return RunSearcher("GetLocalDeviceInformation", "the local look-up", ExportFamily::Searcher, devicePath, out,
                       static_cast<const char16_t*>(nullptr));
}

// The same look-up as GetLocalDeviceInformation without the unused middle parameter; only the name
// given to RunExport differs.
int GetLocalDeviceInfoForDevicePath(const char16_t* devicePath, char16_t** out)
{
    if (IsEmpty(devicePath) || out == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunSearcher("GetLocalDeviceInfoForDevicePath", "the local look-up", ExportFamily::Searcher, devicePath,
                       out, static_cast<const char16_t*>(nullptr));
}

int GetConnectedDevicesByAutomaticSearch(char16_t** out, int mode, const char16_t* community, DeviceCallback callback)
{
    // Only the out pointer is required. The mode is passed on as it comes, and a null community or
    // callback is not refused here.
    if (out == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    // The out pointer leads the list here, while the look-ups put it second. That order is what
    // separates the constructors, so it must be kept.
    return RunSearcher("GetConnectedDevicesByAutomaticSearch", "the automatic search", ExportFamily::Searcher, out,
                       mode, community, callback);
}

int GetConnectedDevicesByIPRangeSearch(char16_t** out, const char16_t* startAddress, const char16_t* endAddress,
                                       const char16_t* community, DeviceCallback callback)
{
    if (out == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    // Start and end have the same type, so the compiler would not notice if they were swapped.
    // Neither is checked above; a null one reaches the searcher.
    return RunSearcher("GetConnectedDevicesByIPRangeSearch", "the address-range search", ExportFamily::Searcher, out,
                       startAddress, endAddress, community, callback);
}

int QueryDeviceAddress(const char16_t* ipAddress, const char16_t* macAddress, QueryCallback callback,
                       uintptr_t reserved, const char16_t* keyName)
{
    // The addresses are compared with null and not tested with IsEmpty, so "" is accepted for
    // either of them. A reserved value of 0 is refused, and keyName may be null.
    if (ipAddress == nullptr || macAddress == nullptr || callback == nullptr || reserved == 0) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunAddressQuery("QueryDeviceAddress", ipAddress, macAddress, callback, reserved, keyName);
}

int QueryDeviceAddressSync(const char16_t* ipAddress, const char16_t* macAddress, QueryCallback callback,
                           uintptr_t reserved, const char16_t* keyName)
{
    // The same conditions as in QueryDeviceAddress, so one set of arguments is valid for both; a
    // change to one check belongs in the other too.
    if (ipAddress == nullptr || macAddress == nullptr || callback == nullptr || reserved == 0) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunAddressQuery("QueryDeviceAddressSync", ipAddress, macAddress, callback, reserved, keyName);
}

int GetIPAddressFromCache(const char16_t* macAddress, uintptr_t reserved, const char16_t* keyName,
                          char16_t** outAddress, int* outKind)
{
    // Both out pointers are required, even for a caller interested in the address alone. keyName
    // is not tested and may be null.
    if (macAddress == nullptr || reserved == 0 || outAddress == nullptr || outKind == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunSearcher("GetIPAddressFromCache", "the address cache", ExportFamily::Searcher, macAddress, reserved,
                       keyName, outAddress, outKind);
}

int UpdateCache(const char16_t* ipAddress, const char16_t* macAddress, const char16_t* modelName,
                const char16_t* keyName)
{
    // Stricter than the cache look-up: keyName must not be null here. All four texts may still be
    // empty.
    if (ipAddress == nullptr || macAddress == nullptr || modelName == nullptr || keyName == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    // The one searcher export that reports under the CacheUpdate family instead of Searcher.
    return RunSearcher("UpdateCache", "the address cache", ExportFamily::CacheUpdate, ipAddress, macAddress,
                       modelName, keyName);
}

int GetStringDataviaUSB(int, const char16_t*, DeviceDataQuery, const char16_t*, USBReadSettings, char16_t** out)
{
    if (out == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetStringDataviaUSB", ExportFamily::DataCache, "the device data cache");
}

int GetBinaryDataviaUSB(int, const char16_t*, DeviceDataQuery, const char16_t*, USBReadSettings, void** out,
                        int* length)
{
    // Binary data can contain zero bytes, so the length is needed to know where it ends; that is
    // why it is as mandatory as the data pointer. The text exports have no such parameter.
    if (out == nullptr || length == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetBinaryDataviaUSB", ExportFamily::DataCache, "the device data cache");
}

int GetStringDataviaNetwork(int, const char16_t*, DeviceDataQuery, const char16_t*, NetworkReadSettings,
                            char16_t** out)
{
    if (out == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetStringDataviaNetwork", ExportFamily::DataCache, "the device data cache");
}

int GetBinaryDataviaNetwork(int, const char16_t*, DeviceDataQuery, const char16_t*, NetworkReadSettings, void** out,
                            int* length)
{
    if (out == nullptr || length == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetBinaryDataviaNetwork", ExportFamily::DataCache, "the device data cache");
}

// With no out pointer there is nothing to check, so null texts are accepted.
int SetSNMPCommunityName(const char16_t*, const char16_t*)
{
    return RunDeviceIo("SetSNMPCommunityName", ExportFamily::CommunityName, "the community setting");
}

int GetSNMPValueInt(const char16_t*, const char16_t*, const char16_t*, int, int, int* value)
{
    if (value == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetSNMPValueInt", ExportFamily::DeviceIo, "SNMP device reads");
}

int GetSNMPValueString(const char16_t*, const char16_t*, const char16_t*, int, int, char16_t** out)
{
    if (out == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetSNMPValueString", ExportFamily::DeviceIo, "SNMP device reads");
}

int GetSNMPValueBinary(const char16_t*, const char16_t*, const char16_t*, int, int, void** out, int* length)
{
    if (out == nullptr || length == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetSNMPValueBinary", ExportFamily::DeviceIo, "SNMP device reads");
}

int GetSNMPNextValueInt(const char16_t*, const char16_t*, const char16_t*, int, int, int* value)
{
    if (value == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetSNMPNextValueInt", ExportFamily::DeviceIo, "SNMP device reads");
}

int GetSNMPNextValueString(const char16_t*, const char16_t*, const char16_t*, int, int, char16_t** out)
{
    if (out == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetSNMPNextValueString", ExportFamily::DeviceIo, "SNMP device reads");
}

int GetSNMPNextValueBinary(const char16_t*, const char16_t*, const char16_t*, int, int, void** out, int* length)
{
    if (out == nullptr || length == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetSNMPNextValueBinary", ExportFamily::DeviceIo, "SNMP device reads");
}

int GetHTTPStringData(const char16_t*, const char16_t*, char16_t** out)
{
    if (out == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetHTTPStringData", ExportFamily::DeviceIo, "HTTP device reads");
}

int GetHTTPBinaryData(const char16_t*, const char16_t*, void** out, int* length)
{
    if (out == nullptr || length == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetHTTPBinaryData", ExportFamily::DeviceIo, "HTTP device reads");
}

int SetHTTPData(const char16_t*, const char16_t*, const char16_t*, int, const char* data, int dataLength, void** out,
                int* outLength)
{
    // For the body, null with length 0 is a valid empty one, and so is a non-null pointer with
    // length 0. A length of -1 is refused, as is null with length 5.
    if (IsBadBody(data, dataLength) || out == nullptr || outLength == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("SetHTTPData", ExportFamily::DeviceIo, "HTTP device writes");
}

int SetHTTPDataWithAuth(const char16_t*, const char16_t*, const char16_t*, int, const char* data, int dataLength,
                        const char16_t*, const char16_t*, void** out, int* outLength)
{
    // The two texts after the body are unnamed and unchecked, so null ones do not cause a refusal.
    if (IsBadBody(data, dataLength) || out == nullptr || outLength == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("SetHTTPDataWithAuth", ExportFamily::DeviceIo, "HTTP device writes");
}

int GetHTTPMode(const char16_t*, const char16_t*, int* mode)
{
    if (mode == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetHTTPMode", ExportFamily::DeviceIo, "HTTP device reads");
}

// The length is an unsigned int here but an int in GetUSBBulkData; the two pointers cannot be
// exchanged without a cast.
int GetUSBControlData(const char16_t*, USBCONTROL_INFO, int, void** out, unsigned int* length)
{
    if (out == nullptr || length == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetUSBControlData", ExportFamily::DeviceIo, "USB transfers");
}

int GetUSBBulkData(const char16_t*, int, USBBULK_INFO, int, void** out, int* length)
{
    if (out == nullptr || length == nullptr) {
        return TALVEX_INVALID_ARGUMENT;
    }
    return RunDeviceIo("GetUSBBulkData", ExportFamily::DeviceIo, "USB transfers");
}

} // extern "C"
