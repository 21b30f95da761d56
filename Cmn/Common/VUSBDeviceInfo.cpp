#include "Cmn/Common/VUSBDeviceInfo.h"

#include <new>

namespace VeltrixFramework::Common::USB {

VUSBDeviceInfo::VUSBDeviceInfo() : IVIdDeviceInfo(0, 0, VString()) {}

VUSBDeviceInfo::VUSBDeviceInfo(std::uint16_t vendorId, std::uint16_t productId, const VString& name)
    : IVIdDeviceInfo(vendorId, productId, name)
{
}

VUSBDeviceInfo::VUSBDeviceInfo(const USBSDK::VUSBDeviceRecord& record)
    : IVIdDeviceInfo(record.getDeviceInfo().vendorId, record.getDeviceInfo().productId,
                     record.getDeviceInfo().product),
      devicePath_(record.getDevicePath()),
      serialNumber_(record.getDeviceInfo().serialNumber),
      manufacturer_(record.getDeviceInfo().manufacturer),
      portMode_(0),
      spareNumber_(1),
      deviceId_(record.getIEEE1284Id()),
      record_(record)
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
      record_(other.record_),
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
        record_ = other.record_;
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

// Resets the shared implementation: every copy of this record sees it.
void VUSBDeviceInfo::resetDeviceRecord() { record_.reset(); }

} // namespace VeltrixFramework::Common::USB
