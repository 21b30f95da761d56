#include "Cmn/Common/VUSBDeviceInfo.h"

#include <new>

namespace VeltrixFramework::Common::USB {

VUSBDeviceInfo::VUSBDeviceInfo() : IVIdDeviceInfo(0, 0, VString()) {}

VUSBDeviceInfo::VUSBDeviceInfo(std::uint16_t vendorId, std::uint16_t productId, const VString& name)
    : IVIdDeviceInfo(vendorId, productId, name)
{
}

VUSBDeviceInfo::VUSBDeviceInfo(const VUSBDeviceInfo& other)
    : IVIdDeviceInfo(other),
      devicePath_(other.devicePath_),
      serialNumber_(other.serialNumber_),
      manufacturer_(other.manufacturer_),
      portMode_(other.portMode_),
      spareNumber_(other.spareNumber_),
      deviceId_(other.deviceId_),
      spareText_(other.spareText_)
{
}

VUSBDeviceInfo& VUSBDeviceInfo::operator=(const VUSBDeviceInfo& other)
{
    if (this != &other) {
        IVIdDeviceInfo::operator=(other);
        devicePath_ = other.devicePath_;
        serialNumber_ = other.serialNumber_;
        manufacturer_ = other.manufacturer_;
        portMode_ = other.portMode_;
        spareNumber_ = other.spareNumber_;
        deviceId_ = other.deviceId_;
        spareText_ = other.spareText_;
    }
    return *this;
}

VUSBDeviceInfo::~VUSBDeviceInfo() = default;

IVDeviceInfo* VUSBDeviceInfo::clone() const { return new (std::nothrow) VUSBDeviceInfo(*this); }

void VUSBDeviceInfo::setName(const char16_t* name)
{
    resetDeviceRecord();
    IVIdDeviceInfo::setName(name);
}

void VUSBDeviceInfo::setName(const VString& name)
{
    resetDeviceRecord();
    IVIdDeviceInfo::setName(name);
}

void VUSBDeviceInfo::setVendorId(std::uint16_t vendorId)
{
    resetDeviceRecord();
    IVIdDeviceInfo::setVendorId(vendorId);
}

void VUSBDeviceInfo::setProductId(std::uint16_t productId)
{
    resetDeviceRecord();
    IVIdDeviceInfo::setProductId(productId);
}

// The shared device record is the USB layer's; without it there is nothing to reset.
void VUSBDeviceInfo::resetDeviceRecord() {}

} // namespace VeltrixFramework::Common::USB
