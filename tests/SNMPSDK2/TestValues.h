#pragma once
// Helpers that let the tests of the SNMP stack build string values and read a value's bytes.

#include <cstdint>
#include <vector>

#include "Cmn/SNMPSDK2/VSNMPVariable.h"

namespace snmpsdk2_test {

using Bytes = std::vector<std::uint8_t>;

// An OCTET STRING (or BIT STRING) owning a copy of the bytes.
inline VeltrixFramework::SNMPSDK2::VSNMPVariable Octets(
    const Bytes& bytes,
    VeltrixFramework::SNMPSDK2::VSNMPVariableType type = VeltrixFramework::SNMPSDK2::VSNMPVariableType::OctetString)
{
    using VeltrixFramework::SNMPSDK2::VSNMPVariable;
    VSNMPVariable borrowed;
    if (type == VeltrixFramework::SNMPSDK2::VSNMPVariableType::BitString) {
        borrowed.setBitString(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    } else {
        borrowed.setOctetString(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    return VSNMPVariable(borrowed); // an owned copy
}

// The bytes a value shows through VSNMPVariable::bytes.
inline Bytes BytesOf(const VeltrixFramework::SNMPSDK2::VSNMPVariable& variable)
{
    const VeltrixFramework::SNMPSDK2::VSNMPBytes view = variable.bytes();
    return view.data == nullptr ? Bytes() : Bytes(view.data, view.data + view.length);
}

} // namespace snmpsdk2_test
