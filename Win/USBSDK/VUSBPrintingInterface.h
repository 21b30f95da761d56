#pragma once
// From the driver key that a hub reports for a port to what a device record needs: the device
// instance carrying that driver key, its USB printing interface (on the device itself or on a
// child interface of a composite device), the interface's "Port Number" and "Base Name" registry
// values, and the IEEE 1284 identifier read through the interface. Each step answers 0 for
// success and 1 for failure and logs why it failed under "VF_USB_SDK".
//
// Order within the walk of one port: GetDeviceInstanceId, GetChildDevicePath (which fills the
// misc info map), then GetDeviceId when an interface path was found.

#include <cstdint>

#include "Cmn/Common/VString.h"
#include "Cmn/USBSDK/VUSBDeviceRecord.h"
#include "Platform/Usb.h"

namespace VeltrixFramework::USBSDK::Inner {

// The instance id of the first present device whose driver key equals driverKey exactly.
std::uint32_t GetDeviceInstanceId(const Common::VString& driverKey, Common::VString& instanceId);

// The path of the first printing interface whose device, or whose device's parent, has the
// instance id; its registry values go into miscInfo.
std::uint32_t GetChildDevicePath(const Common::VString& instanceId, Common::VString& interfacePath,
                                 VUSBMiscInfoMap& miscInfo);

// Adds "Port Number" and "Base Name" of the interface's registry key to miscInfo; a key that
// does not open leaves the map as it is.
void FillMiscInfoMap(Platform::Usb::DeviceList list, const Platform::Usb::InterfaceInfo& interfaceInfo,
                     VUSBMiscInfoMap& miscInfo);

// Adds the value called name of key to miscInfo: texts (REG_SZ, REG_EXPAND_SZ) up to their first
// zero unit, 32-bit numbers (REG_DWORD, REG_DWORD_BIG_ENDIAN byte-swapped), 64-bit numbers
// (REG_QWORD); other types add nothing. A value that keeps growing between the size query and
// the read is given up after three tries. An entry already present is kept.
void AddMiscInfoEntry(Platform::Usb::Key key, const char16_t* name, VUSBMiscInfoMap& miscInfo);

// The IEEE 1284 identifier of the printing interface at interfacePath, without the two-byte
// length that the device puts before it, decoded from UTF-8 up to a zero byte or the reply's end
// (empty when no control answers or the text is not UTF-8). 1 only when the interface does not
// open.
std::uint32_t GetDeviceId(const Common::VString& interfacePath, Common::VString& identifier);

} // namespace VeltrixFramework::USBSDK::Inner
