#pragma once
// The record of a device attached by USB: its USB identity (vendor id, product id and product
// string, in the IVIdDeviceInfo base), the path of its USB printing interface, its serial
// number, manufacturer and IEEE 1284 identifier, and how a port made from it talks to the
// device.
//
// It carries the USB layer's device record it was made from (the found device behind it, shared
// with every copy): a change of name or ids resets that record, so a port made afterwards looks
// for the device afresh. The ports made from a record are built in VUSBDeviceInfoPort.cpp.

#include <cstdint>

#include "Cmn/Common/IVDeviceInfo.h"
#include "Cmn/Common/VUSBDeviceInfoImpl.h"
#include "Cmn/Common/VString.h"

namespace VeltrixFramework::Common::USB {

class VUSBDeviceInfo : public IVIdDeviceInfo {
public:
    VUSBDeviceInfo();
    VUSBDeviceInfo(std::uint16_t vendorId, std::uint16_t productId, const VString& name);
    // The record of a found device: its ids and product string, path, serial number,
    // manufacturer and identifier, port mode 0, and a copy of the record (sharing its
    // implementation, its extended identifier copied).
    explicit VUSBDeviceInfo(const USBSDK::VUSBDeviceRecord& record);
    VUSBDeviceInfo(const VUSBDeviceInfo& other);
    VUSBDeviceInfo& operator=(const VUSBDeviceInfo& other);
    ~VUSBDeviceInfo() override;

    IVDevicePort* createDevicePort() override;
    void releaseDevicePort(IVDevicePort* port) override;
    IVDeviceInfo* clone() const override;

    // A change of identity resets the shared device record first, so a port made afterwards
    // looks for the device afresh.
    void setName(const char16_t* name) override;
    void setName(const VString& name) override;
    void setVendorId(std::uint16_t vendorId) override;
    void setProductId(std::uint16_t productId) override;

    const VString& getDevicePath() const noexcept { return devicePath_; }
    void setDevicePath(const VString& value) { devicePath_ = value; }
    const VString& getSerialNumber() const noexcept { return serialNumber_; }
    void setSerialNumber(const VString& value) { serialNumber_ = value; }
    const VString& getManufacturer() const noexcept { return manufacturer_; }
    void setManufacturer(const VString& value) { manufacturer_ = value; }
    // How a port talks to the device: 0 bulk pipes only ("OnlyPipes", every record the
    // discovery makes), 1 the control endpoint only ("OnlyEPZ"), 2 both ("PipesAndEPZ").
    std::uint32_t getPortMode() const noexcept { return portMode_; }
    void setPortMode(std::uint32_t value) noexcept { portMode_ = value; }
    std::uint32_t getSpareNumber() const noexcept { return spareNumber_; }
    const VString& getDeviceId() const noexcept { return deviceId_; }
    void setDeviceId(const VString& value) { deviceId_ = value; }
    const VString& getSpareText() const noexcept { return spareText_; }
    const USBSDK::VUSBDeviceRecord& getRecord() const noexcept { return record_; }

private:
    void resetDeviceRecord();

    VString devicePath_;   // the path of the device's USB printing interface
    VString serialNumber_; // the device's serial-number string
    VString manufacturer_; // the device's manufacturer string
    std::uint32_t portMode_ = 0;
    std::uint32_t spareNumber_ = 0; // 1 in a record made from a device record; nothing reads it
    VString deviceId_;              // the IEEE 1284 device identifier
    USBSDK::VUSBDeviceRecord record_; // the device record it was made from
    VString spareText_; // empty; nothing reads it
};

} // namespace VeltrixFramework::Common::USB
