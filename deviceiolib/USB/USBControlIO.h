#pragma once
// Control-transfer access to the USB device behind a printer port name (USB001, ...): the
// device finder lists every USB device, each device's interface path gives its port pair
// (GetUSBPortFromRegistry), and the device whose pair equals the port name is kept for one
// fixed vendor request that reads its 8-byte status block.
//
// Order of use: construct, Initialize, then SendControlRequest only when Initialize said true.

#include <cstdint>
#include <vector>

#include "Cmn/Common/VString.h"
#include "Cmn/USBSDK/VUSBDeviceRecord.h"

namespace DeviceIOLib {

class USBControlIO {
public:
    // portName: USB001 gives base name USB and number 1; USB1234 base name USB1 and number 234.
    USBControlIO(const VeltrixFramework::Common::VString& portName, std::int32_t timeoutMs);
    ~USBControlIO();
    USBControlIO(const USBControlIO&) = delete;
    USBControlIO& operator=(const USBControlIO&) = delete;

    // True when a device whose port pair equals the object's was found (of several, the last
    // in the finder's order is kept).
    bool Initialize();
    // Request type 0xC1, request 2, value 0, index 0, 8 bytes. On success the reply holds
    // exactly the bytes transferred; on failure both outputs stay as they were.
    bool SendControlRequest(std::vector<std::uint8_t>& reply, std::uint16_t& transferred);

    std::int32_t portNumber() const noexcept { return portNumber_; }
    const VeltrixFramework::Common::VString& baseName() const noexcept { return baseName_; }
    const VeltrixFramework::USBSDK::VUSBDeviceRecord& record() const noexcept { return record_; }

private:
    std::int32_t portNumber_ = -1;
    VeltrixFramework::Common::VString baseName_;
    std::int32_t timeout_;
    VeltrixFramework::USBSDK::VUSBDeviceRecord record_;
};

} // namespace DeviceIOLib
