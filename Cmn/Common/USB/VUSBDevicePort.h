#pragma once
// The port of one USB printing device: it finds the device (the record it was given when that
// record is a found device, otherwise a search by the ids and texts of its device information),
// opens it, and moves bytes through the USB device classes: bulk reads and writes on the
// printing interface, control requests on endpoint zero. Which of the two channels open
// depends on the port's mode. Everything logs under "VF_CMN_USB" at level 0.

#include <cstdint>
#include <memory>

#include "Cmn/Common/USB/IVDevicePort.h"
#include "Cmn/Common/VUSBDeviceInfo.h"
#include "Cmn/USBSDK/VUSBDeviceRecord.h"
#include "Win/USBSDK/VUSBDevice.h"

namespace VeltrixFramework::Common::USB {

class VUSBDevicePort : public IVDevicePort {
public:
    static constexpr std::uint32_t OnlyPipes = 0;   // the bulk interface only
    static constexpr std::uint32_t OnlyEPZ = 1;     // the endpoint-zero control only
    static constexpr std::uint32_t PipesAndEPZ = 2; // both
    // The time-out a transfer given 0 waits.
    static constexpr std::uint32_t DefaultTimeoutMs = 5000;

    VUSBDevicePort(const VUSBDeviceInfo& deviceInfo, std::uint32_t mode, const USBSDK::VUSBDeviceRecord& record);
    ~VUSBDevicePort() override;
    VUSBDevicePort(const VUSBDevicePort&) = delete;
    VUSBDevicePort& operator=(const VUSBDevicePort&) = delete;

    bool release() override;
    VDevicePortResult open() override;
    bool isOpen() override;
    VDevicePortResult write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& written,
                            std::uint32_t timeoutMs) override;
    VDevicePortResult read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& read,
                           std::uint32_t timeoutMs) override;
    bool reset() override;
    VDevicePortResult requestOnEndpointZero(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                            std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                            std::uint32_t& transferred, std::uint32_t timeoutMs) override;
    bool close() override;
    bool getLocalIpAddress(VString& address) override;
    bool getLocalIpAddress(std::uint32_t& ipv4Address) override;
    bool getLocalIpAddress(std::uint8_t* address, std::uint32_t length) override;

    // The record of the device the last open chose.
    const USBSDK::VUSBDeviceRecord& getActiveRecord() const noexcept { return active_; }

private:
    VDevicePortResult chooseDevice();
    void deleteDeviceObjects() noexcept;

    VUSBDeviceInfo deviceInfo_;
    std::uint32_t mode_;
    USBSDK::VUSBDeviceRecord given_;
    USBSDK::VUSBDeviceRecord active_;
    std::unique_ptr<USBSDK::VUSBDevice> device_;
    std::unique_ptr<USBSDK::VUSBDeviceControl> control_;
    std::unique_ptr<USBSDK::VUSBInterface> interface_;
};

} // namespace VeltrixFramework::Common::USB
