#pragma once
// Direct access to a USB printer through the USB printing driver, addressed by the port name
// the printing system gave it (USB001, USB002, ...): the IEEE 1284 device identifier, vendor
// requests on the control pipe and the serial-number request. Every call goes through the USB
// layer's service (Platform/Usb.h) and runs synchronously on the caller's thread.
//
// The port pair of a printing interface is its registry values "Port Number" (32 bits) and
// "Base Name" (text, as a rule "USB"); its port name is the base name followed by the number
// written with at least three digits.

#include <cstdint>
#include <vector>

#include "Cmn/Common/VString.h"
#include "Platform/Usb.h"

namespace DeviceIOLib {

// Results of FindUSBPrintDevicePath besides 0 (the Win32 codes with the top bit set).
inline constexpr std::int32_t kNoInterfaceList = static_cast<std::int32_t>(0x80000006u);   // 6
inline constexpr std::int32_t kNoSuchPort = static_cast<std::int32_t>(0x800010DFu);        // 4319
inline constexpr std::int32_t kNoInterfaceDetail = static_cast<std::int32_t>(0x8000065Bu); // 1627
inline constexpr std::int32_t kNoMemory = static_cast<std::int32_t>(0x8000000Eu);          // 14

class USBPrintDevice {
public:
    explicit USBPrintDevice(VeltrixFramework::Common::VString portName);
    ~USBPrintDevice();
    USBPrintDevice(const USBPrintDevice&) = delete;
    USBPrintDevice& operator=(const USBPrintDevice&) = delete;

    // Finds the port's printing interface and opens it for reading and writing.
    bool Open();
    // Closes the interface when it is open (the device's driver allows one opener at a time).
    void Close();
    bool IsOpen() const noexcept { return handle_ != Platform::Usb::NoHandle; }

    // The IEEE 1284 identifier with its two length bytes in front ("*J..." for a length of
    // 0x004A: a 0 length byte reads as '*'); empty when the device gives none.
    void GetDeviceID(VeltrixFramework::Common::VString& deviceId);
    // A device-to-host request: type 0xC1 as a vendor request, 0xA1 as the identifier control;
    // any other type fails without a request. On success the reply holds exactly the bytes
    // returned; on failure both outputs stay as they were.
    bool VendorRequest(std::uint16_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       std::vector<std::uint8_t>& reply, std::uint16_t length, std::uint16_t& transferred);
    // The serial number (vendor request 0x49, value 1); empty on any failure.
    VeltrixFramework::Common::VString GetSerialNumber();

    const VeltrixFramework::Common::VString& devicePath() const noexcept { return devicePath_; }

private:
    bool Vendor(const std::uint8_t block[5], std::uint8_t* out, std::uint32_t length, std::uint32_t* returned);

    Platform::Usb::Handle handle_ = Platform::Usb::NoHandle;
    VeltrixFramework::Common::VString portName_;
    VeltrixFramework::Common::VString devicePath_;
};

// The interface path of the port's printing interface: 0 when found, else one of the negative
// results above.
std::int32_t FindUSBPrintDevicePath(const VeltrixFramework::Common::VString& portName,
                                    VeltrixFramework::Common::VString& interfacePath);

// The port pair of an interface path, read from its "Device Parameters" key below
// SYSTEM\ControlSet001\Control\DeviceClasses: answers the port number (-1 when the key or the
// value cannot be read) and sets baseName when its value was read.
std::int32_t GetUSBPortFromRegistry(const VeltrixFramework::Common::VString& devicePath,
                                    VeltrixFramework::Common::VString& baseName);

// The key below HKEY_LOCAL_MACHINE that holds an interface path's port pair.
std::u16string USBPortKeyPath(const std::u16string& devicePath);

// text with every occurrence of search, scanning from the left, replaced by replacement.
std::u16string ReplaceAll(std::u16string text, const std::u16string& search, const std::u16string& replacement);

// A port name split into its base name (all but its last three characters) and its number
// (those three read as a signed decimal number: leading blanks, a sign, digits up to the first
// other character, 0 without digits). A name shorter than three characters gives an empty base
// name and -1, which no port carries.
void SplitPortName(const VeltrixFramework::Common::VString& portName, VeltrixFramework::Common::VString& baseName,
                   std::int32_t& portNumber);

} // namespace DeviceIOLib
