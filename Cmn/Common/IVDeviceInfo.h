#pragma once
// The device records that a discovery fills and the search engine reads. Records are values:
// they are copied and assigned field by field, and a copy shares nothing with its origin
// (except a USB record's device record, see VUSBDeviceInfo).

#include <cstdint>

#include "Cmn/Common/VString.h"

namespace VeltrixFramework::Common {

// The byte-stream view of a device, made by a record (the USB device ports).
class IVDevicePort;

class IVDeviceInfo {
public:
    // Eight parameters that every record carries with these defaults; the system copies them
    // with the record and reads them nowhere.
    static constexpr std::uint32_t DefaultParameters[8] = {60000, 5000, 5000, 0, 60000, 1000, 2, 65536};

    IVDeviceInfo() noexcept;
    IVDeviceInfo(const IVDeviceInfo& other) noexcept;
    IVDeviceInfo& operator=(const IVDeviceInfo& other) noexcept;
    virtual ~IVDeviceInfo();

    // A new port on the device, or null when the record makes none; give it back with
    // releaseDevicePort.
    virtual IVDevicePort* createDevicePort() = 0;
    virtual void releaseDevicePort(IVDevicePort* port) = 0;
    // A new copy of the record (deleted by the caller); null here.
    virtual IVDeviceInfo* clone() const;

    std::uint32_t getParameter1() const noexcept { return parameters_[0]; }
    std::uint32_t getParameter2() const noexcept { return parameters_[1]; }
    std::uint32_t getParameter3() const noexcept { return parameters_[2]; }
    std::uint32_t getParameter4() const noexcept { return parameters_[3]; }
    std::uint32_t getParameter5() const noexcept { return parameters_[4]; }
    std::uint32_t getParameter6() const noexcept { return parameters_[5]; }
    std::uint32_t getParameter7() const noexcept { return parameters_[6]; }
    std::uint32_t getParameter8() const noexcept { return parameters_[7]; }

private:
    std::uint32_t parameters_[8];
};

// A record with a USB identity: vendor id, product id and the product's name.
class IVIdDeviceInfo : public IVDeviceInfo {
public:
    IVIdDeviceInfo(std::uint16_t vendorId, std::uint16_t productId, const VString& name);
    // Copies the base, then the identity through the other record's getters.
    IVIdDeviceInfo(const IVIdDeviceInfo& other);
    IVIdDeviceInfo& operator=(const IVIdDeviceInfo& other);
    ~IVIdDeviceInfo() override;

    virtual const VString& getName() const;
    virtual void setName(const char16_t* name);
    virtual void setName(const VString& name);
    virtual std::uint16_t getVendorId() const;
    virtual void setVendorId(std::uint16_t vendorId);
    virtual std::uint16_t getProductId() const;
    virtual void setProductId(std::uint16_t productId);

private:
    std::uint16_t vendorId_;
    std::uint16_t productId_;
    VString name_;
};

} // namespace VeltrixFramework::Common
