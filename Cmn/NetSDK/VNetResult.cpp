#include "Cmn/NetSDK/VNetResult.h"

#include "Platform/Winsock.h"

namespace VeltrixFramework::NetSDK {

const char16_t* NetResultName(VNetResult result) noexcept
{
    return NetResultName(static_cast<std::uint32_t>(result));
}

const char16_t* NetResultName(std::uint32_t result) noexcept
{
    switch (result) {
    case 0: return u"SUCCESS";
    case 1: return u"UNKNOWN";
    case 2: return u"MISUSE";
    case 3: return u"NOT_SUPPORTED";
    case 4: return u"ADDRESS_ERROR";
    case 5: return u"NO_CONNECTION";
    case 6: return u"TIMEOUT";
    default: return u"UNDEFINED";
    }
}

VNetResult NetResultFromSocketError(int error) noexcept
{
    using namespace Platform;
    switch (error) {
    case WSA_NO_ERROR: return VNetResult::SUCCESS;
    case WSAEFAULT:
    case WSAEINVAL:
    case WSAEMSGSIZE:
    case WSAEISCONN: return VNetResult::MISUSE;
    case WSAENOPROTOOPT:
    case WSAEPROTONOSUPPORT:
    case WSAESOCKTNOSUPPORT:
    case WSAEOPNOTSUPP:
    case WSAEAFNOSUPPORT: return VNetResult::NOT_SUPPORTED;
    case WSAEADDRINUSE:
    case WSAEADDRNOTAVAIL: return VNetResult::ADDRESS_ERROR;
    case WSAENETUNREACH:
    case WSAENETRESET:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
    case WSAECONNREFUSED:
    case WSAEHOSTDOWN:
    case WSAEHOSTUNREACH: return VNetResult::NO_CONNECTION;
    case WSAETIMEDOUT: return VNetResult::TIMEOUT;
    default: return VNetResult::UNKNOWN;
    }
}

VNetResult NetResultFromResolverError(int error) noexcept
{
    using namespace Platform;
    switch (error) {
    case WSA_NO_ERROR: return VNetResult::SUCCESS;
    case WSAEINVAL: return VNetResult::MISUSE;
    case WSAESOCKTNOSUPPORT:
    case WSAEAFNOSUPPORT: return VNetResult::NOT_SUPPORTED;
    case WSATYPE_NOT_FOUND:
    case WSAHOST_NOT_FOUND: return VNetResult::ADDRESS_ERROR;
    default: return VNetResult::UNKNOWN;
    }
}

} // namespace VeltrixFramework::NetSDK
