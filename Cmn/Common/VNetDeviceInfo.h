#pragma once
// The record of a printer found on the network. A new record holds empty texts and zeros; the
// discovery fills it through the setters and the search engine reads it through the getters.

#include <cstdint>

#include "Cmn/Common/IVDeviceInfo.h"
#include "Cmn/Common/VString.h"

namespace VeltrixFramework::Common::Net {

class VNetDeviceInfo : public IVDeviceInfo {
public:
    VNetDeviceInfo() = default;
    VNetDeviceInfo(const VNetDeviceInfo& other) = default;
    VNetDeviceInfo& operator=(const VNetDeviceInfo& other);
    ~VNetDeviceInfo() override;

    // A network record makes no port.
    IVDevicePort* createDevicePort() override;
    void releaseDevicePort(IVDevicePort* port) override;
    IVDeviceInfo* clone() const override;

    const VString& getAddress() const noexcept { return address_; }
    void setAddress(const VString& value) { address_ = value; }
    const VString& getLinkLocalAddress() const noexcept { return linkLocalAddress_; }
    void setLinkLocalAddress(const VString& value) { linkLocalAddress_ = value; }
    const VString& getLocalAddress() const noexcept { return localAddress_; }
    void setLocalAddress(const VString& value) { localAddress_ = value; }
    const VString& getSpareText() const noexcept { return spareText_; }
    std::uint16_t getSpareNumber() const noexcept { return spareNumber_; }
    const VString& getModel() const noexcept { return model_; }
    void setModel(const VString& value) { model_ = value; }
    const VString& getManufacturer() const noexcept { return manufacturer_; }
    void setManufacturer(const VString& value) { manufacturer_ = value; }
    const VString& getSerialNumber() const noexcept { return serialNumber_; }
    void setSerialNumber(const VString& value) { serialNumber_ = value; }
    const VString& getSystemDescription() const noexcept { return systemDescription_; }
    void setSystemDescription(const VString& value) { systemDescription_ = value; }
    const VString& getDeviceId() const noexcept { return deviceId_; }
    void setDeviceId(const VString& value) { deviceId_ = value; }
    const VString& getLocation() const noexcept { return location_; }
    void setLocation(const VString& value) { location_ = value; }
    const VString& getSystemName() const noexcept { return systemName_; }
    void setSystemName(const VString& value) { systemName_ = value; }
    std::uint32_t getInterfaceCount() const noexcept { return interfaceCount_; }
    void setInterfaceCount(std::uint32_t value) noexcept { interfaceCount_ = value; }
    const VString& getMacAddress() const noexcept { return macAddress_; }
    void setMacAddress(const VString& value) { macAddress_ = value; }
    const VString& getExtendedDeviceId() const noexcept { return extendedDeviceId_; }
    void setExtendedDeviceId(const VString& value) { extendedDeviceId_ = value; }

private:
    VString address_; // the device's address as text (with a scope for IPv6); empty when unknown
    VString linkLocalAddress_; // for a device answering from an IPv6 link-local address: that address with its scope
    VString localAddress_; // the local address on which the device's broadcast answer arrived; empty for a search by address
    VString spareText_; // empty; nothing sets or reads it
    std::uint16_t spareNumber_ = 0; // 0; nothing sets or reads it
    VString model_; // the model (MDL field of the IEEE 1284 identifier)
    VString manufacturer_; // the manufacturer (MFG field, normalised)
    VString serialNumber_; // the serial number
    VString systemDescription_; // sysDescr
    VString deviceId_; // the IEEE 1284 device identifier
    VString location_; // sysLocation
    VString systemName_; // sysName
    std::uint32_t interfaceCount_ = 0; // ifNumber
    VString macAddress_; // the MAC address text
    VString extendedDeviceId_; // the value of the maker's extended identifier object
};

} // namespace VeltrixFramework::Common::Net
