#include "Cmn/NetSDK/VEndpoint.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace VeltrixFramework::NetSDK {

static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr_in6) == 28,
              "endpoints rely on the usual socket-address sizes");

VEndpoint::VEndpoint(std::uint16_t port, bool isV6) noexcept : storage_{}
{
    if (isV6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage_);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage_);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
    }
}

VEndpoint::VEndpoint(const VIPAddress& address, std::uint16_t port) noexcept : VEndpoint(port, address.isV6())
{
    if (address.isV6()) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage_);
        std::memcpy(&v6->sin6_addr, address.bytes(), 16);
        v6->sin6_scope_id = address.scopeId();
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage_);
        std::memcpy(&v4->sin_addr, address.bytes(), 4);
    }
}

bool VEndpoint::fromSockAddr(const sockaddr* address, std::size_t length, VEndpoint& out) noexcept
{
    if (address == nullptr)
        return false;
    const bool v4 = length == sizeof(sockaddr_in) && address->sa_family == AF_INET;
    const bool v6 = length == sizeof(sockaddr_in6) && address->sa_family == AF_INET6;
    if (!v4 && !v6)
        return false;
    std::memset(&out.storage_, 0, sizeof out.storage_);
    std::memcpy(&out.storage_, address, length);
    return true;
}

VIPAddress VEndpoint::address() const noexcept
{
    VIPAddress result(isV6());
    if (isV6()) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage_);
        VIPAddress::fromBytes(reinterpret_cast<const std::uint8_t*>(&v6->sin6_addr), 16, v6->sin6_scope_id, result);
    } else {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage_);
        VIPAddress::fromBytes(reinterpret_cast<const std::uint8_t*>(&v4->sin_addr), 4, result);
    }
    return result;
}

std::uint16_t VEndpoint::port() const noexcept
{
    if (isV6())
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
}

bool VEndpoint::operator<(const VEndpoint& other) const noexcept
{
    const VIPAddress mine = address();
    const VIPAddress theirs = other.address();
    if (mine < theirs)
        return true;
    if (theirs < mine)
        return false;
    return port() < other.port();
}

Common::VString VEndpoint::toString() const
{
    Common::VString out;
    const Common::VString text = address().toString(true);
    if (isV6()) {
        out.append(u"[");
        out.append(text);
        out.append(u"]");
    } else {
        out.append(text);
    }
    if (port() != 0) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, ":%u", static_cast<unsigned>(port()));
        char16_t wide[16];
        std::size_t i = 0;
        for (; buffer[i] != 0; ++i)
            wide[i] = static_cast<char16_t>(buffer[i]);
        wide[i] = 0;
        out.append(wide);
    }
    return out;
}

} // namespace VeltrixFramework::NetSDK
