#pragma once
// The result of every operation of a device protocol, handed unchanged to the callers of the
// exported data functions: the public header's DEVICEPROTOCOL_RESULT, so that the library and
// its exports share one definition.

#include "include/talvex.h"

namespace DeviceIOLib {

using ::DEVICEPROTOCOL_RESULT;
using ::DEVICEPROTOCOL_SUCCESS;     // the operation delivered its output
using ::DEVICEPROTOCOL_FAILED;      // failure without a time-out
using ::DEVICEPROTOCOL_TIMEOUT;     // no answer: time-out, device off line or unreachable, request not made
using ::DEVICEPROTOCOL_INVALID_DATA; // the device answered without a usable value

// "DEVICEPROTOCOL_SUCCESS", ...; "DEVICEPROTOCOL_UNKNOWN" for any other value.
const char* DeviceProtocolResultName(DEVICEPROTOCOL_RESULT result) noexcept;

} // namespace DeviceIOLib
