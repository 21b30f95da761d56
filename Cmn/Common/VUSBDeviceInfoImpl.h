#pragma once
// The USB layer's record of one found device. The host-controller and hub walk creates a
// VUSBDeviceInfoImpl for every USB printing device it finds and fills it; afterwards only a
// reset changes it. Everything else holds it through a VUSBDeviceRecord, a small value whose
// copies share one implementation object, so a reset made through one copy is seen by all.
//
// These types live with the common records because VUSBDeviceInfo carries a record by value;
// they need nothing but strings and counted pointers.

#include <cstdint>
#include <map>

#include "Cmn/Common/VSP.h"
#include "Cmn/Common/VString.h"

namespace VeltrixFramework::USBSDK {

// One value of a device's misc info map: a registry value of its printing interface, or the
// service name of its host controller.
struct VUSBMiscInfoValue {
    static constexpr std::uint32_t Number32 = 0; // REG_DWORD, REG_DWORD_BIG_ENDIAN
    static constexpr std::uint32_t Number64 = 1; // REG_QWORD
    static constexpr std::uint32_t Text = 2;     // REG_SZ, REG_EXPAND_SZ, "Host controller"

    std::uint32_t kind = Number32;
    std::uint64_t number = 0; // a 32-bit value zero-extended; 0 for a text
    Common::VString text;     // empty for a number
};

// Ordinal order of code units (VString::compare without ignoring case).
struct VUSBMiscInfoNameLess {
    bool operator()(const Common::VString& a, const Common::VString& b) const noexcept { return a.compare(b) < 0; }
};

// Holds at most "Port Number", "Base Name" and "Host controller".
using VUSBMiscInfoMap = std::map<Common::VString, VUSBMiscInfoValue, VUSBMiscInfoNameLess>;

namespace Inner {

class VUSBDeviceInfoImpl {
public:
    VUSBDeviceInfoImpl() = default;

    std::uint16_t vendorId = 0;        // idVendor of the device descriptor
    std::uint16_t productId = 0;       // idProduct
    Common::VString serialNumber;      // the string named by iSerialNumber
    Common::VString product;           // the string named by iProduct
    Common::VString manufacturer;      // the string named by iManufacturer
    std::uint8_t configurationCount = 0; // bNumConfigurations
    Common::VString ieee1284Id;        // the identifier read through the printing interface
    bool found = false;                // true in every object the walk creates
    Common::VString devicePath;        // the printing interface's path; empty: cannot be opened
    VUSBMiscInfoMap miscInfo;
};

} // namespace Inner

class VUSBDeviceRecord {
public:
    // A new, empty implementation object of its own (found flag false).
    VUSBDeviceRecord();
    // Shares the given object (which may be empty); the extended identifier starts empty.
    explicit VUSBDeviceRecord(const Common::VSP<Inner::VUSBDeviceInfoImpl>& impl);
    // Copies share the implementation and copy the extended identifier.
    VUSBDeviceRecord(const VUSBDeviceRecord& other);
    VUSBDeviceRecord& operator=(const VUSBDeviceRecord& other);
    ~VUSBDeviceRecord();

    // The implementation object, or an empty constant when there is none: the accessors never fail.
    const Inner::VUSBDeviceInfoImpl& getDeviceInfo() const noexcept;
    // An implementation object whose device path is not empty.
    bool isOperable() const noexcept;
    const Common::VString& getIEEE1284Id() const noexcept;
    const Common::VString& getDevicePath() const noexcept;
    const VUSBMiscInfoMap& getMiscInfo() const noexcept;
    bool isFound() const noexcept;

    // Empties the shared object's identity (device path, ids, texts, configuration count,
    // identifier, found flag) so a port made afterwards searches for the device by the values
    // its caller holds. The misc info map and this record's extended identifier stay.
    void reset() noexcept;

    // The shared implementation (may be empty), for the USB device classes.
    const Common::VSP<Inner::VUSBDeviceInfoImpl>& getImpl() const noexcept { return impl_; }

    // The device's extended identifier: empty until FillExtendedDeviceID succeeds on this record.
    Common::VString extendedDeviceId;

private:
    Common::VSP<Inner::VUSBDeviceInfoImpl> impl_;
};

} // namespace VeltrixFramework::USBSDK
