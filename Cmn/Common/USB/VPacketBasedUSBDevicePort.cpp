#include "Cmn/Common/USB/VPacketBasedUSBDevicePort.h"

#include <new>

#include "Cmn/Common/USB/VUSBDevicePortMaker.h"

namespace VeltrixFramework::Common::USB {

VPacketBasedUSBDevicePort::VPacketBasedUSBDevicePort(const VUSBDeviceInfo& deviceInfo, std::uint32_t mode,
                                                     const USBSDK::VUSBDeviceRecord& record)
    : deviceInfo_(deviceInfo), port_(deviceInfo, mode, record)
{
    setInnerPort(&port_);
    setPacketSize(PacketSize);
}

VPacketBasedUSBDevicePort::~VPacketBasedUSBDevicePort()
{
    VPacketBasedDevicePort::close();
    setInnerPort(nullptr);
}

bool VPacketBasedUSBDevicePort::release()
{
    const bool closed = close();
    // The record deletes this port, its own copy of the device information included.
    VUSBDeviceInfo owner(deviceInfo_);
    owner.releaseDevicePort(this);
    return closed;
}

namespace {

IVDevicePort* MakePort(const VUSBDeviceInfo& deviceInfo)
{
    return new (std::nothrow) VPacketBasedUSBDevicePort(deviceInfo, deviceInfo.getPortMode(), deviceInfo.getRecord());
}

[[maybe_unused]] const bool installed = (InstallUSBDevicePortMaker(&MakePort), true);

} // namespace

} // namespace VeltrixFramework::Common::USB
