#pragma once
// The result of every operation of a device protocol, handed unchanged to the callers of the
// exported data functions.

#include <cstdint>

namespace DeviceIOLib {

enum DEVICEPROTOCOL_RESULT : std::uint32_t {
    DEVICEPROTOCOL_SUCCESS = 0,      // the operation delivered its output
    DEVICEPROTOCOL_FAILED = 1,       // failure without a time-out
    DEVICEPROTOCOL_TIMEOUT = 2,      // no answer: time-out, device off line or unreachable, request not made
    DEVICEPROTOCOL_INVALID_DATA = 3, // the device answered without a usable value
};

// "DEVICEPROTOCOL_SUCCESS", ...; "DEVICEPROTOCOL_UNKNOWN" for any other value.
const char* DeviceProtocolResultName(DEVICEPROTOCOL_RESULT result) noexcept;

} // namespace DeviceIOLib
