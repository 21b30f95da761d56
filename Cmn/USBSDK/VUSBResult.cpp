#include "Cmn/USBSDK/VUSBResult.h"

namespace VeltrixFramework::USBSDK {

const char16_t* USBResultName(VUSBResult result) noexcept { return USBResultName(static_cast<std::uint32_t>(result)); }

const char16_t* USBResultName(std::uint32_t result) noexcept
{
    switch (result) {
    case 0: return u"SUCCESS";
    case 1: return u"UNKNOWN";
    case 2: return u"MISUSE";
    case 3: return u"NOT_SUPPORTED";
    case 4: return u"ACCESS_ERROR";
    case 5: return u"TIMEOUT";
    case 6: return u"NOT_FOUND";
    case 7: return u"IO_ERROR";
    case 8: return u"BUSY";
    case 9: return u"PIPE";
    case 10: return u"IO_OVERFLOW";
    default: return u"UNDEFINED";
    }
}

VUSBResult USBResultFromError(std::uint32_t error) noexcept
{
    switch (error) {
    case 2:   // ERROR_FILE_NOT_FOUND
    case 3:   // ERROR_PATH_NOT_FOUND
    case 5:   // ERROR_ACCESS_DENIED
    case 123: // ERROR_INVALID_NAME
    case 161: // ERROR_BAD_PATHNAME
        return VUSBResult::NOT_FOUND;
    case 23: // ERROR_CRC
        return VUSBResult::PIPE;
    case 31:  // ERROR_GEN_FAILURE
    case 995: // ERROR_OPERATION_ABORTED
        return VUSBResult::IO_ERROR;
    case 170: // ERROR_BUSY
    case 231: // ERROR_PIPE_BUSY
        return VUSBResult::BUSY;
    default:
        return VUSBResult::UNKNOWN;
    }
}

} // namespace VeltrixFramework::USBSDK
