#pragma once
// The bulk pipes of a USB printer through the port monitor library libqxdevm64.so, loaded at
// run time: the port is acquired, the device opened by the model name of its IEEE 1284
// identifier, command blocks written and replies read, then the device closed and the port
// released. One object serves one operation of the USB device protocol on one thread.
//
// The library is looked for in the folder of the library that holds this code (the folder of
// libtalvex.so), then in the system library folders; never in the current directory.

#include <cstdint>
#include <string>
#include <vector>

#include "Cmn/Common/VString.h"
#include "Platform/Service.h"

namespace DeviceIOLib {

// The interface of a bulk exchange; results: 0 success, non-zero failure.
class IBulkUSBComm {
public:
    virtual std::int32_t Initialize() = 0;
    virtual std::int32_t OpenDevice() = 0;
    virtual std::int32_t CloseDevice() = 0;
    virtual std::int32_t ReadData(std::vector<std::uint8_t>& data, std::uint32_t count, std::uint32_t timeoutMs,
                                  std::int32_t& read) = 0;
    virtual std::int32_t WriteData(const std::vector<std::uint8_t>& data, std::uint32_t timeoutMs,
                                   std::int32_t& written) = 0;

protected:
    ~IBulkUSBComm() = default;
};

// The folder the port monitor library is loaded from first, as a replaceable service: the
// host's answers the folder of the module that holds this code (tests: tests/fakes).
class CompanionFolderService {
public:
    virtual ~CompanionFolderService() = default;
    // The folder without a trailing '/'; empty when it cannot be found.
    virtual std::string folder() = 0;
};

// The port monitor's name for the device open mode: 2, the mode of the NT family.
std::uint32_t GetPortOpenMode();

class BulkUSBDevMon final : public IBulkUSBComm {
public:
    explicit BulkUSBDevMon(const VeltrixFramework::Common::VString& portName);
    ~BulkUSBDevMon();
    BulkUSBDevMon(const BulkUSBDevMon&) = delete;
    BulkUSBDevMon& operator=(const BulkUSBDevMon&) = delete;

    // 0 when the library is loaded with all seven entry points, 1 when it is missing.
    std::int32_t Initialize() override;
    // 0 device open (or nothing further to do: open already, port not acquirable, empty model);
    // 1 library not loaded or the open refused; 2 the port's print interface does not open, or
    // gives no identifier or one without a model.
    std::int32_t OpenDevice() override;
    // 0, or 1 when the device does not close or the port is not released.
    std::int32_t CloseDevice() override;
    // Appends count bytes (what the device did not deliver is 0); read: the bytes delivered.
    std::int32_t ReadData(std::vector<std::uint8_t>& data, std::uint32_t count, std::uint32_t timeoutMs,
                          std::int32_t& read) override;
    std::int32_t WriteData(const std::vector<std::uint8_t>& data, std::uint32_t timeoutMs,
                           std::int32_t& written) override;

    const VeltrixFramework::Common::VString& model() const noexcept { return model_; }
    bool acquired() const noexcept { return acquired_; }
    bool opened() const noexcept { return opened_; }

private:
    using OpenFn = int (*)(std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t, const char*);
    using CloseFn = int (*)(std::uint32_t);
    using ReadFn = int (*)(void*, std::uint32_t, std::uint32_t*);
    using WriteFn = int (*)(const void*, std::uint32_t, std::uint32_t*);
    using TimeoutFn = int (*)(std::uint32_t);
    using PortFn = int (*)(std::uint8_t);

    void Unload() noexcept;

    VeltrixFramework::Common::VString portName_;
    void* library_ = nullptr;
    bool acquired_ = false;
    bool opened_ = false;
    std::int32_t portNumber_ = -1;
    VeltrixFramework::Common::VString baseName_;
    VeltrixFramework::Common::VString model_;
    OpenFn deviceOpen_ = nullptr;
    CloseFn deviceClose_ = nullptr;
    ReadFn deviceRead_ = nullptr;
    WriteFn deviceWrite_ = nullptr;
    TimeoutFn setDeviceTimeout_ = nullptr;
    PortFn portAcquire_ = nullptr;
    PortFn portRelease_ = nullptr;
};

} // namespace DeviceIOLib
