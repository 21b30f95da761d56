#pragma once
// The walk that finds the USB printing devices attached to the computer: the host controllers,
// their root hubs, and every hub port by port, external hubs recursively. Every connected device
// that is not a hub is asked for its ids, its strings and its port's driver key; the driver key
// leads to the device's USB printing interface (VUSBPrintingInterface.h), and only a device with
// such an interface becomes a record.
//
// The single steps are free functions, each making one control and answering 0 (SUCCESS) or 1
// (UNKNOWN). Everything logs under "VF_USB_SDK". Order for a search: GetUSBHostControllers
// once, then getUSBDevices of each controller.

#include <cstdint>
#include <vector>

#include "Cmn/Common/VSP.h"
#include "Cmn/Common/VString.h"
#include "Cmn/USBSDK/VUSBDeviceRecord.h"
#include "Cmn/USBSDK/VUSBResult.h"
#include "Platform/Usb.h"

namespace VeltrixFramework::USBSDK::Inner {

using VUSBDeviceInfoList = std::vector<Common::VSP<VUSBDeviceInfoImpl>>;

class VUSBHostController {
public:
    VUSBHostController() = default;
    VUSBHostController(const Common::VString& interfacePath, const Common::VString& serviceName)
        : interfacePath(interfacePath), serviceName(serviceName)
    {
    }

    // Appends every present host controller. A controller whose device entry or service name
    // cannot be read is listed with an empty service name; any other failure ends the listing
    // with UNKNOWN (controllers listed before stay in the output).
    static VUSBResult GetUSBHostControllers(std::vector<VUSBHostController>& controllers);

    // Appends the printing devices of this controller. On failure the output may hold devices
    // found before it; the caller drops them.
    VUSBResult getUSBDevices(VUSBDeviceInfoList& devices) const;

    // Appends the printing devices of one hub of this controller and of the hubs below it. A
    // failing external hub fails this hub too.
    VUSBResult enumerateHub(const Common::VString& hubName, VUSBDeviceInfoList& devices) const;

    Common::VString interfacePath; // the controller's device interface path
    Common::VString serviceName;   // its driver service name; empty when it could not be read
};

std::uint32_t GetRootHubName(Platform::Usb::Handle controller, Common::VString& name);
std::uint32_t GetExternalHubName(Platform::Usb::Handle hub, std::uint32_t port, Common::VString& name);
// The connection header of a port, by the extended control, else by the older one.
std::uint32_t GetPortConnectionInfo(Platform::Usb::Handle hub, std::uint32_t port,
                                    Platform::Usb::ConnectionInfo& info);
// The first language of the device's language table, 0 when it has none; always 0.
std::uint32_t GetLanguageId(Platform::Usb::Handle hub, std::uint32_t port, std::uint16_t& languageId);
std::uint32_t GetStringDescriptor(Platform::Usb::Handle hub, std::uint32_t port, std::uint8_t index,
                                  std::uint16_t languageId, Common::VString& text);
// The driver key of the device at a port. A key whose reported length cannot hold the reply's
// header and terminator, or exceeds the reply buffer, fails like a failing control.
std::uint32_t GetPortDriverKeyName(Platform::Usb::Handle hub, std::uint32_t port, Common::VString& driverKey);

} // namespace VeltrixFramework::USBSDK::Inner
