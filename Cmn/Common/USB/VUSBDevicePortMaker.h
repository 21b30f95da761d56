#pragma once
// How a USB device record comes to its port without the framework library depending on the USB
// layer: the device ports install their maker when they are linked into a program (their
// library is an object library, so its start-up code is always linked), and
// VUSBDeviceInfo::createDevicePort calls it. Without the device ports a record makes no port.

#include <cstdint>

namespace VeltrixFramework::Common {
class IVDevicePort;
}

namespace VeltrixFramework::Common::USB {

class VUSBDeviceInfo;

using VUSBDevicePortMaker = IVDevicePort* (*)(const VUSBDeviceInfo& deviceInfo);

// Installs the maker (null: none) and answers the one installed before.
VUSBDevicePortMaker InstallUSBDevicePortMaker(VUSBDevicePortMaker maker) noexcept;

} // namespace VeltrixFramework::Common::USB
