#pragma once
// The results of the USB device classes as a port's results: one mapping for open, one for the
// transfers (where a device that is gone or a stalled pipe counts as a transfer error).

#include "Cmn/Common/USB/IVDevicePort.h"
#include "Cmn/USBSDK/VUSBResult.h"

namespace VeltrixFramework::Common::USB {

// "SUCCESS", "UNKNOWN", ...; "UNDEFINED" for any other value.
const char16_t* DevicePortResultName(VDevicePortResult result) noexcept;

VDevicePortResult OpenResultFromUSB(USBSDK::VUSBResult result) noexcept;
VDevicePortResult TransferResultFromUSB(USBSDK::VUSBResult result) noexcept;

} // namespace VeltrixFramework::Common::USB
