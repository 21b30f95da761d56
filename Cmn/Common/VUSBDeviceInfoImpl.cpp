#include "Cmn/Common/VUSBDeviceInfoImpl.h"

#include <new>

namespace VeltrixFramework::USBSDK {

using Common::VSP;
using Common::VString;
using Inner::VUSBDeviceInfoImpl;

namespace {

// What a record without an implementation object answers. Made on first use and kept until
// the process ends, so a reference handed out never dangles.
const VUSBDeviceInfoImpl& EmptyInfo() noexcept
{
    static const VUSBDeviceInfoImpl empty;
    return empty;
}

const VString& EmptyText() noexcept
{
    static const VString empty;
    return empty;
}

const VUSBMiscInfoMap& EmptyMap() noexcept
{
    static const VUSBMiscInfoMap empty;
    return empty;
}

} // namespace

VUSBDeviceRecord::VUSBDeviceRecord() : impl_(new (std::nothrow) VUSBDeviceInfoImpl()) {}

VUSBDeviceRecord::VUSBDeviceRecord(const VSP<VUSBDeviceInfoImpl>& impl) : impl_(impl) {}

VUSBDeviceRecord::VUSBDeviceRecord(const VUSBDeviceRecord& other)
    : extendedDeviceId(other.extendedDeviceId), impl_(other.impl_)
{
}

VUSBDeviceRecord& VUSBDeviceRecord::operator=(const VUSBDeviceRecord& other)
{
    if (this != &other) {
        impl_ = other.impl_;
        extendedDeviceId = other.extendedDeviceId;
    }
    return *this;
}

VUSBDeviceRecord::~VUSBDeviceRecord() { extendedDeviceId.clear(); }

const VUSBDeviceInfoImpl& VUSBDeviceRecord::getDeviceInfo() const noexcept
{
    return impl_ ? *impl_ : EmptyInfo();
}

bool VUSBDeviceRecord::isOperable() const noexcept { return impl_ && !impl_->devicePath.isEmpty(); }

const VString& VUSBDeviceRecord::getIEEE1284Id() const noexcept
{
    return impl_ ? impl_->ieee1284Id : EmptyText();
}

const VString& VUSBDeviceRecord::getDevicePath() const noexcept
{
    return impl_ ? impl_->devicePath : EmptyText();
}

const VUSBMiscInfoMap& VUSBDeviceRecord::getMiscInfo() const noexcept
{
    return impl_ ? impl_->miscInfo : EmptyMap();
}

bool VUSBDeviceRecord::isFound() const noexcept { return impl_ && impl_->found; }

void VUSBDeviceRecord::reset() noexcept
{
    if (!impl_) {
        return;
    }
    VUSBDeviceInfoImpl& info = *impl_;
    info.devicePath.clear();
    info.vendorId = 0;
    info.productId = 0;
    info.serialNumber.clear();
    info.product.clear();
    info.manufacturer.clear();
    info.configurationCount = 0;
    info.ieee1284Id.clear();
    info.found = false;
}

} // namespace VeltrixFramework::USBSDK
