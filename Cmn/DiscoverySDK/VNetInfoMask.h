#pragma once
// Which data a network search reads of each device, as a bit set. 507 (every bit but 0x4) asks
// for everything the search can read; 0 for nothing beyond the address texts.
#include <cstdint>

namespace VeltrixFramework::DiscoverySDK {

enum VNetInfoMask : std::uint32_t {
    NetInfoDeviceId = 0x1,           // IEEE 1284 device id, with the model and manufacturer read from it
    NetInfoSystemDescription = 0x2,  // sysDescr
    NetInfoNone = 0x4,               // reads nothing
    NetInfoSerialNumber = 0x8,       // the first of three serial-number objects that answers
    NetInfoSystemName = 0x10,        // sysName
    NetInfoLocation = 0x20,          // sysLocation
    NetInfoInterfaceCount = 0x40,    // ifNumber
    NetInfoMacAddress = 0x80,        // the first hardware address of the interface table
    NetInfoExtendedDeviceId = 0x100, // the maker's extended device id
    NetInfoAll = 507,
};

} // namespace VeltrixFramework::DiscoverySDK
