#pragma once
// Still Image: the host's list of still-image devices (scanners), each with its port name and
// descriptions. This host has no still-image library, so its service reports the library as
// absent and lists nothing; tests install a scripted one (tests/fakes/FakeStillImage.h).
//
// The USB scanner driver's device descriptor is read through the USB layer
// (Platform::Usb::Service::GetUsbscanDescriptor on a handle of the port name).

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Service.h"

namespace Platform::StillImage {

// Windows error numbers the service answers.
inline constexpr std::uint32_t Success = 0;
inline constexpr std::uint32_t ModNotFound = 126;  // ERROR_MOD_NOT_FOUND: no still-image library
inline constexpr std::uint32_t ProcNotFound = 127; // ERROR_PROC_NOT_FOUND: the library lacks its entry point

// One device of the list, as the still-image object describes it.
struct DeviceRecord {
    std::u16string portName; // e.g. \\.\Usbscan0
    std::u16string vendorDescription;
    std::u16string deviceDescription;
    std::u16string localName;
};

class Service {
public:
    virtual ~Service() = default;
    // Loads the still-image library, creates its object for the host process, asks it for its
    // device list (every type, no flags) and releases it all again. Success with *devices
    // replaced by the list; otherwise the failing step's error (ModNotFound, ProcNotFound, or
    // the object's own result) with *devices left empty.
    virtual std::uint32_t ListDevices(std::vector<DeviceRecord>* devices) = 0;
};

// The process-wide service: the host's unless something else is installed through
// Platform::InstallService<Platform::StillImage::Service>.
Service& Current() noexcept;

} // namespace Platform::StillImage
