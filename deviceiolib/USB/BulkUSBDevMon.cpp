/*
 * Drives a USB printer's bulk pipes through entry points resolved at run time from a shared
 * library. Initialize loads the library and fills the function pointers; OpenDevice acquires the
 * port, reads the printer's identifier through USBPrintDevice and opens the device by the model
 * name found in it. ReadData and WriteData then move the bytes, and CloseDevice undoes both steps.
 * The library handle and the acquired and opened flags carry the state from call to call, so the
 * calls have to come in that order. The destructor only unloads the library, so CloseDevice has to
 * run before it.
 */
#include "deviceiolib/USB/BulkUSBDevMon.h"

#include <dlfcn.h>

#include <cstdio>
#include <string_view>

#include "Cmn/Common/CodePage1252.h"
#include "Platform/DebugOutput.h"
#include "Platform/ModuleFileName.h"
#include "deviceiolib/DeviceIOLog.h"
#include "deviceiolib/USB/USBPrintDevice.h"

namespace DeviceIOLib {

using VeltrixFramework::Common::VString;

namespace {

constexpr const char* kLibraryName = "libqxdevm64.so";
constexpr std::uint8_t kPortValue = 0x80;
constexpr std::uint32_t kOpenKind = 4;

class HostCompanionFolder final : public CompanionFolderService {
public:
    std::string folder() override
    {
        std::string found;
        // The address of a function compiled into this module tells ModuleFolder which module's
        // folder is wanted.
        if (Platform::ModuleFolder(&found, reinterpret_cast<const void*>(&GetPortOpenMode)) != 0) {
            // An empty folder is refused by LoadFrom, so the search simply goes on with the system
            // folders.
            found.clear();
        }
        return found;
    }
};

Platform::ServiceSlot<CompanionFolderService>& Slot()
{
    return Platform::HostServiceSlot<CompanionFolderService, HostCompanionFolder>();
}

// The system library folders, searched by absolute path so that no search list (an empty
// entry of LD_LIBRARY_PATH, a relative run path) can reach the current directory.
const char* const kSystemFolders[] = {
#if defined(__x86_64__)
    "/usr/local/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu",
#elif defined(__aarch64__)
    "/usr/local/lib/aarch64-linux-gnu", "/lib/aarch64-linux-gnu", "/usr/lib/aarch64-linux-gnu",
#endif
    "/usr/local/lib", "/lib64", "/usr/lib64", "/lib", "/usr/lib",
};

void* LoadFrom(const std::string& folder)
{
    // An empty or relative folder gives the same null as a failed dlopen, so the caller needs one
    // test for both.
    if (folder.empty() || folder[0] != '/') {
        return nullptr;
    }
    const std::string path = folder + "/" + kLibraryName;
    // RTLD_NOW makes a library with unresolved symbols fail here instead of at a later call;
    // RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

template <class Fn>
bool Lookup(void* library, const char* name, Fn* fn)
{
    *fn = reinterpret_cast<Fn>(::dlsym(library, name));
    return *fn != nullptr;
}

} // namespace

std::uint32_t GetPortOpenMode() { return 2; }

BulkUSBDevMon::BulkUSBDevMon(const VString& portName) : portName_(portName)
{
    SplitPortName(portName_, baseName_, portNumber_);
    DEVICEIO_LOG(2, "BulkUSBDevMon::BulkUSBDevMon", u"USB Port Base Name : %ts , Number : %d", baseName_.c_str(),
                 portNumber_);
    std::u16string line = u" BulkUSBDevMon(): Port Number: ";
    line += std::u16string_view(portName_.c_str(), portName_.length());
    Platform::DebugOutput(line);
}

BulkUSBDevMon::~BulkUSBDevMon() { Unload(); }

void BulkUSBDevMon::Unload() noexcept
{
    // The pointers lead into the library, so they are cleared together with the handle.
    if (library_ != nullptr) {
        ::dlclose(library_);
        library_ = nullptr;
    }
    deviceOpen_ = nullptr;
    deviceClose_ = nullptr;
    deviceRead_ = nullptr;
    deviceWrite_ = nullptr;
    setDeviceTimeout_ = nullptr;
    portAcquire_ = nullptr;
    portRelease_ = nullptr;
}

std::int32_t BulkUSBDevMon::Initialize()
{
    // A non-null handle here means that all seven pointers are set, because a partly resolved
    // library is unloaded again below.
    if (library_ != nullptr) {
        return 0;
    }
    library_ = LoadFrom(Slot().get().folder());
    for (const char* folder : kSystemFolders) {
        if (library_ != nullptr) {
            break;
        }
        library_ = LoadFrom(folder);
    }
    if (library_ == nullptr) {
        return 1;
    }
    // The folder search is over by now: a library that lacks one entry point ends in failure, and
    // later folders are not tried.
    if (!Lookup(library_, "DeviceOpen", &deviceOpen_) || !Lookup(library_, "DeviceClose", &deviceClose_) ||
        !Lookup(library_, "DeviceRead", &deviceRead_) || !Lookup(library_, "DeviceWrite", &deviceWrite_) ||
        !Lookup(library_, "SetDeviceTimeout", &setDeviceTimeout_) ||
        !Lookup(library_, "PortAcquire", &portAcquire_) || !Lookup(library_, "PortRelease", &portRelease_)) {
        Unload();
        return 1;
    }
    return 0;
}

std::int32_t BulkUSBDevMon::OpenDevice()
{
    Platform::DebugOutput(u"BulkUSBDevMon::OpenDevice()");
    if (library_ == nullptr) {
        acquired_ = false;
        opened_ = false;
        return 1;
    }
    // PortAcquire answers non-zero for success. A port still held from an earlier call is not
    // acquired a second time.
    if (!acquired_ && portAcquire_(kPortValue) != 0) {
        acquired_ = true;
    }
    if (opened_ || !acquired_) {
        return 0;
    }
    char port[16];
    // Port number 1 gives USB001. Even the longest int, 11 characters with its sign, fits the 16
    // bytes.
    std::snprintf(port, sizeof port, "USB%03d", portNumber_);
    VString portName;
    portName.assignFromUtf8(port);
    VString identifier;
    {
        // The printing driver allows one opener: the identifier's handle is closed before the
        // monitor opens the device.
        USBPrintDevice device(portName);
        if (!device.Open()) {
            return 2;
        }
        device.GetDeviceID(identifier);
        device.Close();
    }
    if (identifier.isEmpty()) {
        return 2;
    }
    const std::u16string_view text(identifier.c_str(), identifier.length());
    const std::size_t field = text.find(u"MDL:");
    if (field == std::u16string_view::npos) {
        return 2;
    }
    // In "MFG:A;MDL:X100;CLS:PRINTER;" field is 6, start 10 and end 14, so the model is the 4
    // units X100. Without a closing ';' the model runs to the end of the text.
    const std::size_t start = field + 4;
    const std::size_t end = text.find(u';', start);
    const std::u16string_view model = text.substr(start, end == std::u16string_view::npos ? end : end - start);
    model_.assign(model.data(), model.size());
    std::string ansi;
    // DeviceOpen takes narrow text. One unit without a code page 1252 counterpart discards the
    // whole name, so the device is never opened by a partial one.
    for (const char16_t unit : model) {
        unsigned char byte = 0;
        if (!VeltrixFramework::Common::WideToCodePage(unit, &byte)) {
            ansi.clear();
            break;
        }
        ansi.push_back(static_cast<char>(byte));
    }
    if (ansi.empty()) {
        return 0;
    }
    if (deviceOpen_(GetPortOpenMode(), kOpenKind, 0, 0, ansi.c_str()) == 0) {
        opened_ = false;
        return 1;
    }
    opened_ = true;
    return 0;
}

std::int32_t BulkUSBDevMon::CloseDevice()
{
    // The device is closed before its port is released. A failed close is remembered in result
    // while the release still goes ahead, and each flag drops only when its own step succeeds, so
    // a later call repeats just what failed.
    std::int32_t result = 0;
    if (opened_ && library_ != nullptr) {
        if (deviceClose_(GetPortOpenMode()) != 0) {
            opened_ = false;
        } else {
            result = 1;
        }
    }
    if (acquired_ && library_ != nullptr) {
        if (portRelease_(kPortValue) == 0) {
            return 1;
        }
        acquired_ = false;
    }
    return result;
}

std::int32_t BulkUSBDevMon::ReadData(std::vector<std::uint8_t>& data, std::uint32_t count, std::uint32_t timeoutMs,
                                     std::int32_t& read)
{
    if (library_ == nullptr) {
        return 1;
    }
    // The zero-filled buffer is appended whole, so callers can index fixed places in a short
    // reply: with count 10 and 4 bytes delivered, data still grows by 10 and read is 4.
    std::vector<std::uint8_t> buffer(count, 0);
    setDeviceTimeout_(timeoutMs);
    std::uint32_t got = 0;
    if (deviceRead_(buffer.data(), count, &got) == 0) {
        return 1;
    }
    read = static_cast<std::int32_t>(got);
    data.insert(data.end(), buffer.begin(), buffer.end());
    return 0;
}

std::int32_t BulkUSBDevMon::WriteData(const std::vector<std::uint8_t>& data, std::uint32_t timeoutMs,
                                      std::int32_t& written)
{
    if (library_ == nullptr) {
        return 1;
    }
    setDeviceTimeout_(timeoutMs);
    std::vector<std::uint8_t> buffer(data);
    std::uint32_t count = 0;
    if (deviceWrite_(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &count) == 0) {
        return 1;
    }
    // Success does not mean that everything went out; the caller has to compare written with the
    // size of data.
    written = static_cast<std::int32_t>(count);
    return 0;
}

} // namespace DeviceIOLib

namespace Platform {

template <>
DeviceIOLib::CompanionFolderService* InstallService<DeviceIOLib::CompanionFolderService>(
    DeviceIOLib::CompanionFolderService* replacement) noexcept
{
    // The replacement goes into the slot Initialize reads, so a monitor that is already loaded
    // keeps its library.
    return DeviceIOLib::Slot().install(replacement);
}

} // namespace Platform
