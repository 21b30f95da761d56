#include "Cmn/Common/VUSBDeviceInfo.h"

// The ports of a USB record: a packet-based port over the USB device the record names. They
// belong to the USB layer's device ports; until those exist a record makes no port.

namespace VeltrixFramework::Common::USB {

IVDevicePort* VUSBDeviceInfo::createDevicePort() { return nullptr; }

void VUSBDeviceInfo::releaseDevicePort(IVDevicePort*) {}

} // namespace VeltrixFramework::Common::USB
