#include <atomic>

#include "Cmn/Common/USB/IVDevicePort.h"
#include "Cmn/Common/USB/VUSBDevicePortMaker.h"
#include "Cmn/Common/VUSBDeviceInfo.h"

// The ports of a USB record: a packet-based port over the USB device the record names, made by
// the device ports (Cmn/Common/USB) through the maker they install.

namespace VeltrixFramework::Common::USB {

namespace {
// Constant-initialised, so the device ports may install their maker from a static initialiser.
std::atomic<VUSBDevicePortMaker> portMaker{nullptr};
} // namespace

VUSBDevicePortMaker InstallUSBDevicePortMaker(VUSBDevicePortMaker maker) noexcept
{
    return portMaker.exchange(maker, std::memory_order_acq_rel);
}

IVDevicePort* VUSBDeviceInfo::createDevicePort()
{
    const VUSBDevicePortMaker maker = portMaker.load(std::memory_order_acquire);
    return maker != nullptr ? maker(*this) : nullptr;
}

void VUSBDeviceInfo::releaseDevicePort(IVDevicePort* port) { delete port; }

} // namespace VeltrixFramework::Common::USB
