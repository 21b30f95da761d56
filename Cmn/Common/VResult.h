#pragma once
// The result set of the framework's common parts, and the name of each value for messages.

#include <cstdint>

namespace VeltrixFramework::Common {

enum class VResult : std::uint32_t {
    SUCCESS = 0,
    UNKNOWN = 1,           // a failure without a closer code
    MISUSE = 2,            // a call in the wrong state, or on an object that is not open
    NOT_SUPPORTED = 3,
    INVALID_PARAMETER = 4,
};

// "SUCCESS", "UNKNOWN", "MISUSE", "NOT_SUPPORTED", "INVALID_PARAMETER"; "UNDEFINED" for any
// other value.
const char16_t* ResultName(VResult result) noexcept;

} // namespace VeltrixFramework::Common
