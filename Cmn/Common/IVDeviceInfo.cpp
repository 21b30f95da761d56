#include "Cmn/Common/IVDeviceInfo.h"

namespace VeltrixFramework::Common {

IVDeviceInfo::IVDeviceInfo() noexcept
{
    for (int i = 0; i < 8; ++i) {
        parameters_[i] = DefaultParameters[i];
    }
}

IVDeviceInfo::IVDeviceInfo(const IVDeviceInfo& other) noexcept
{
    for (int i = 0; i < 8; ++i) {
        parameters_[i] = other.parameters_[i];
    }
}

IVDeviceInfo& IVDeviceInfo::operator=(const IVDeviceInfo& other) noexcept
{
    if (this != &other) {
        for (int i = 0; i < 8; ++i) {
            parameters_[i] = other.parameters_[i];
        }
    }
    return *this;
}

IVDeviceInfo::~IVDeviceInfo() = default;

IVDeviceInfo* IVDeviceInfo::clone() const { return nullptr; }

IVIdDeviceInfo::IVIdDeviceInfo(std::uint16_t vendorId, std::uint16_t productId, const VString& name)
    : vendorId_(vendorId), productId_(productId), name_(name)
{
}

IVIdDeviceInfo::IVIdDeviceInfo(const IVIdDeviceInfo& other)
    : IVDeviceInfo(other), vendorId_(other.getVendorId()), productId_(other.getProductId()), name_(other.getName())
{
}

IVIdDeviceInfo& IVIdDeviceInfo::operator=(const IVIdDeviceInfo& other)
{
    if (this != &other) {
        IVDeviceInfo::operator=(other);
        // Stored directly, not through the setters: a derived record's setters have side
        // effects (a USB record resets its device record) that a copy must not trigger.
        vendorId_ = other.getVendorId();
        productId_ = other.getProductId();
        name_ = other.getName();
    }
    return *this;
}

IVIdDeviceInfo::~IVIdDeviceInfo() = default;

const VString& IVIdDeviceInfo::getName() const { return name_; }
void IVIdDeviceInfo::setName(const char16_t* name) { name_.assign(name); }
void IVIdDeviceInfo::setName(const VString& name) { name_ = name; }
std::uint16_t IVIdDeviceInfo::getVendorId() const { return vendorId_; }
void IVIdDeviceInfo::setVendorId(std::uint16_t vendorId) { vendorId_ = vendorId; }
std::uint16_t IVIdDeviceInfo::getProductId() const { return productId_; }
void IVIdDeviceInfo::setProductId(std::uint16_t productId) { productId_ = productId; }

} // namespace VeltrixFramework::Common
