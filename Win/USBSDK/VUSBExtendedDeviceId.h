#pragma once
// The extended device identifier of a found device, read by a vendor request just before the
// finder hands the record on.

#include "Cmn/USBSDK/VUSBDeviceRecord.h"
#include "Cmn/USBSDK/VUSBResult.h"

namespace VeltrixFramework::USBSDK::Inner {

// NOT_SUPPORTED (without touching the device) unless the "CMD" field of the record's IEEE 1284
// identifier lists "EXT" (ignoring case). Otherwise opens the device and a control on it and
// sends the vendor request 0xE0 (value 0x0100, index 0, 255 bytes, 250 ms); on success the reply
// up to its first zero byte, in the host code page, becomes the record's extended identifier.
// Answers the first failure or the transfer's result; no failure changes the record.
VUSBResult FillExtendedDeviceID(VUSBDeviceRecord& record);

} // namespace VeltrixFramework::USBSDK::Inner
