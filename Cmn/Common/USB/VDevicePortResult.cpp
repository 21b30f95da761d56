#include "Cmn/Common/USB/VDevicePortResult.h"

namespace VeltrixFramework::Common::USB {

using USBSDK::VUSBResult;

const char16_t* DevicePortResultName(VDevicePortResult result) noexcept
{
    switch (result) {
    case VDevicePortResult::SUCCESS: return u"SUCCESS";
    case VDevicePortResult::UNKNOWN: return u"UNKNOWN";
    case VDevicePortResult::MISUSE: return u"MISUSE";
    case VDevicePortResult::NOT_SUPPORTED: return u"NOT_SUPPORTED";
    case VDevicePortResult::UNREACHABLE: return u"UNREACHABLE";
    case VDevicePortResult::TIMEOUT: return u"TIMEOUT";
    case VDevicePortResult::IO_ERROR: return u"IO_ERROR";
    case VDevicePortResult::TRANSFER_ERROR: return u"TRANSFER_ERROR";
    }
    return u"UNDEFINED";
}

namespace {

// The two columns differ only where a transfer meets a device that is gone or a stalled pipe.
VDevicePortResult Map(VUSBResult result, bool transfer) noexcept
{
    switch (result) {
    case VUSBResult::SUCCESS: return VDevicePortResult::SUCCESS;
    case VUSBResult::MISUSE: return VDevicePortResult::MISUSE;
    case VUSBResult::NOT_SUPPORTED: return VDevicePortResult::NOT_SUPPORTED;
    case VUSBResult::ACCESS_ERROR:
    case VUSBResult::BUSY: return VDevicePortResult::UNREACHABLE;
    case VUSBResult::NOT_FOUND: return transfer ? VDevicePortResult::TRANSFER_ERROR : VDevicePortResult::UNREACHABLE;
    case VUSBResult::TIMEOUT: return VDevicePortResult::TIMEOUT;
    case VUSBResult::IO_ERROR:
    case VUSBResult::IO_OVERFLOW: return VDevicePortResult::IO_ERROR;
    case VUSBResult::PIPE: return transfer ? VDevicePortResult::TRANSFER_ERROR : VDevicePortResult::IO_ERROR;
    case VUSBResult::UNKNOWN: break;
    }
    return VDevicePortResult::UNKNOWN;
}

} // namespace

VDevicePortResult OpenResultFromUSB(VUSBResult result) noexcept { return Map(result, false); }

VDevicePortResult TransferResultFromUSB(VUSBResult result) noexcept { return Map(result, true); }

} // namespace VeltrixFramework::Common::USB
