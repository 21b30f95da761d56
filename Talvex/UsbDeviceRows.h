#pragma once
// What the search engine reads of local devices directly: the still-image scanners with their
// USB ids (to give a USB row its scanner port), and a USB printer port's IEEE 1284 identifier,
// extended identifier and status through the printing interface's controls. Every failure
// yields nothing (an empty text, ids 0, no record); nothing is logged.

#include <cstdint>
#include <list>
#include <string>

#include "Cmn/Common/VUSBDeviceInfo.h"
#include "Talvex/DeviceListEntry.h"

// One still-image scanner.
struct STIScannerRecord {
    std::u16string portName; // e.g. a path ending in Usbscan0
    std::u16string vendorDescription;
    std::u16string deviceDescription;
    std::u16string localName;
    std::uint32_t vendorId = 0;  // 0 when the descriptor cannot be read
    std::uint32_t productId = 0;
};

// What GetUSBPortInfo answers.
using USBPortInfoType = std::int32_t;
inline constexpr USBPortInfoType USBPORT_DEVICE_ID = 0;
inline constexpr USBPortInfoType USBPORT_EXT_DEVICE_ID = 2;
inline constexpr USBPortInfoType USBPORT_STATUS = 5;

// Whether the record carries the "Base Name" and "Port Number" of its port (usblp's node on
// this host). A record without them makes no row: its address would lack the port's name and
// pass for a network address.
bool HasUSBPortName(const VeltrixFramework::Common::USB::VUSBDeviceInfo& device);

// "0x" and the four characters after the first key in text (case-sensitive), fewer at the
// text's end; empty without the key.
std::u16string FormatPathId(const std::u16string& text, const std::u16string& key);
// The row's scannerport: the port of the first scanner whose "0x%04x" ids equal the row's vid
// and pid; empty when none does.
void FormatUSBIds(DeviceListEntry& row);
// Appends every still-image device whose port name holds "Usbscan", with its USB ids.
void ProbeSTIScanner(std::list<STIScannerRecord>& records);
// The vendor and product ids of the scanner driver's device descriptor; 0 when unreadable.
void GetUsbscanDeviceDescriptor(const std::u16string& portName, std::uint32_t* vendorId, std::uint32_t* productId);
// The port's IEEE 1284 identifier (type 0), extended identifier (2) or status text (5); the
// identifier is read first in every case, with the port opened exclusively.
std::u16string GetUSBPortInfo(const std::u16string& devicePath, USBPortInfoType type);
// The vendor command E0 01 00, as code-page text up to its first zero byte. True when the reply
// had a byte.
bool GetUSBPortExtDeviceID(const std::u16string& devicePath, std::u16string* out);
// The vendor command 02 00 00: the low four bits of the first byte as a value, 1 "Normal",
// 2 "Warning", 4 "Error"; any other value leaves *out as it was. True when the reply had a byte.
bool GetUSBPortStatus(const std::u16string& devicePath, std::u16string* out);
