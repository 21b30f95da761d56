#pragma once
// The result set of the USB layer, its names, and the mapping of the host's error numbers
// (Windows numbering, see Platform/Usb.h) to it.

#include <cstdint>

namespace VeltrixFramework::USBSDK {

enum class VUSBResult : std::uint32_t {
    SUCCESS = 0,
    UNKNOWN = 1,
    MISUSE = 2,        // wrong call or state
    NOT_SUPPORTED = 3,
    ACCESS_ERROR = 4,
    TIMEOUT = 5,
    NOT_FOUND = 6,     // no such device, or the device is held by another program
    IO_ERROR = 7,
    BUSY = 8,
    PIPE = 9,          // the device stalled the request
    IO_OVERFLOW = 10,
};

// "SUCCESS", "UNKNOWN", ...; "UNDEFINED" for any other value.
const char16_t* USBResultName(VUSBResult result) noexcept;
const char16_t* USBResultName(std::uint32_t result) noexcept;

// A host error number as a result. Access denied counts as NOT_FOUND: a device that another
// program holds open cannot be told from one that is gone. 0 (no error) gives UNKNOWN: it is
// only mapped where something failed.
VUSBResult USBResultFromError(std::uint32_t error) noexcept;

} // namespace VeltrixFramework::USBSDK
