#pragma once
// The type tag of an SNMP value. Tags 2 to 4 are the exception markers that SNMPv2c and
// SNMPv3 agents answer in place of a value; a value is present only for tags above 4.

#include <cstdint>

namespace VeltrixFramework::SNMPSDK2 {

enum class VSNMPVariableType : std::uint32_t {
    Empty = 0,            // no value; also every wire type the stack does not map
    Null = 1,             // NULL, as carried by requests
    NoSuchObject = 2,     // exception
    NoSuchInstance = 3,   // exception
    EndOfMibView = 4,     // exception
    Integer = 5,          // signed 32-bit
    Gauge32 = 6,          // unsigned 32-bit
    Counter32 = 7,        // unsigned 32-bit
    Counter64 = 8,        // unsigned 64-bit
    OctetString = 9,      // bytes
    BitString = 10,       // bytes
    ObjectIdentifier = 11,// bytes: the sub-identifiers as u32 in host order
    IpAddress = 12,       // unsigned 32-bit, first octet in the most significant byte
    TimeTicks = 13,       // unsigned 32-bit
};

} // namespace VeltrixFramework::SNMPSDK2
