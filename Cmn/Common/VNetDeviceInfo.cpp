#include "Cmn/Common/VNetDeviceInfo.h"

#include <new>

namespace VeltrixFramework::Common::Net {

VNetDeviceInfo& VNetDeviceInfo::operator=(const VNetDeviceInfo& other)
{
    if (this != &other) {
        IVDeviceInfo::operator=(other);
        address_ = other.address_;
        linkLocalAddress_ = other.linkLocalAddress_;
        localAddress_ = other.localAddress_;
        spareText_ = other.spareText_;
        spareNumber_ = other.spareNumber_;
        model_ = other.model_;
        manufacturer_ = other.manufacturer_;
        serialNumber_ = other.serialNumber_;
        systemDescription_ = other.systemDescription_;
        deviceId_ = other.deviceId_;
        location_ = other.location_;
        systemName_ = other.systemName_;
        interfaceCount_ = other.interfaceCount_;
        macAddress_ = other.macAddress_;
        extendedDeviceId_ = other.extendedDeviceId_;
    }
    return *this;
}

VNetDeviceInfo::~VNetDeviceInfo() = default;

IVDevicePort* VNetDeviceInfo::createDevicePort() { return nullptr; }

void VNetDeviceInfo::releaseDevicePort(IVDevicePort*) {}

IVDeviceInfo* VNetDeviceInfo::clone() const { return new (std::nothrow) VNetDeviceInfo(*this); }

} // namespace VeltrixFramework::Common::Net
