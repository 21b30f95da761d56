#pragma once
// The result of every operation of the SNMP stack, and the first argument of every
// asynchronous reply handler. 0 is success in this set as in every other set of the framework.

#include <cstdint>

namespace VeltrixFramework::SNMPSDK2 {

enum class VSNMPResult : std::uint32_t {
    SUCCESS = 0,        // done
    UNKNOWN = 1,        // any failure without a closer code
    MISUSE = 2,         // wrong call, state or argument
    TIMEOUT = 3,        // no answer within the time-out and retries
    ADDRESS_ERROR = 4,  // bad or unusable address
    BAD_PDU = 5,        // PDU cannot be built or sent as given
    IO_ERROR = 6,       // sending failed, or the local socket could not be prepared
    PROTOCOL_ERROR = 7, // unexpected or unparsable protocol data
    SECURITY_ERROR = 8, // SNMPv3 security failure or unsupported security feature
};

// The name of a result ("SUCCESS", "TIMEOUT", ...) for log messages; "UNDEFINED" for any
// value outside the set. Never null.
const char16_t* SNMPResultName(VSNMPResult result) noexcept;

} // namespace VeltrixFramework::SNMPSDK2
