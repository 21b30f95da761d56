#pragma once
// The result set of the framework's network primitives, its names, and the two mappings from
// the host's socket and resolver errors (in Windows socket numbering, see Platform/Winsock.h).

#include <cstdint>

namespace VeltrixFramework::NetSDK {

enum class VNetResult : std::uint32_t {
    SUCCESS = 0,
    UNKNOWN = 1,       // any failure without a closer code
    MISUSE = 2,        // wrong call or state: empty host, socket already open or not open, bad argument
    NOT_SUPPORTED = 3, // protocol, option or family not supported
    ADDRESS_ERROR = 4, // address in use, not available, unresolvable, or of an unexpected family
    NO_CONNECTION = 5, // network or host unreachable, connection refused, reset, aborted or shut down
    TIMEOUT = 6,
};

// "SUCCESS", "UNKNOWN", ...; "UNDEFINED" for any other value.
const char16_t* NetResultName(VNetResult result) noexcept;
const char16_t* NetResultName(std::uint32_t result) noexcept;

// A socket call's error number (Windows numbering) as a result.
VNetResult NetResultFromSocketError(int error) noexcept;
// A name resolution's error number (Windows numbering) as a result.
VNetResult NetResultFromResolverError(int error) noexcept;

} // namespace VeltrixFramework::NetSDK
