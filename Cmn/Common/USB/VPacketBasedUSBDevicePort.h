#pragma once
// The port a USB device record makes: packets of 1024 bytes over an embedded VUSBDevicePort.

#include <cstdint>

#include "Cmn/Common/USB/VPacketBasedDevicePort.h"
#include "Cmn/Common/USB/VUSBDevicePort.h"
#include "Cmn/Common/VUSBDeviceInfo.h"

namespace VeltrixFramework::Common::USB {

class VPacketBasedUSBDevicePort : public VPacketBasedDevicePort {
public:
    static constexpr std::uint32_t PacketSize = 1024;

    VPacketBasedUSBDevicePort(const VUSBDeviceInfo& deviceInfo, std::uint32_t mode,
                              const USBSDK::VUSBDeviceRecord& record);
    ~VPacketBasedUSBDevicePort() override;
    VPacketBasedUSBDevicePort(const VPacketBasedUSBDevicePort&) = delete;
    VPacketBasedUSBDevicePort& operator=(const VPacketBasedUSBDevicePort&) = delete;

    // Closes the port and gives it back to the record type that made it, which deletes it.
    bool release() override;

    VUSBDevicePort& usbPort() noexcept { return port_; }

private:
    VUSBDeviceInfo deviceInfo_;
    VUSBDevicePort port_;
};

} // namespace VeltrixFramework::Common::USB
