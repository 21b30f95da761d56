#pragma once
// A socket address (IPv4 or IPv6 address and port) in the host's own socket-address form, so it
// can be handed to bind, sendto and the SNMP library as it stands.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "Cmn/Common/VString.h"
#include "Cmn/NetSDK/VIPAddress.h"

namespace VeltrixFramework::NetSDK {

class VEndpoint {
public:
    // 0.0.0.0 port 0.
    VEndpoint() noexcept : VEndpoint(0, false) {}
    // The any-address endpoint of the family (IPv4 unless isV6) with the port (host order).
    explicit VEndpoint(std::uint16_t port, bool isV6 = false) noexcept;
    // The address (IPv6 with its scope as the scope id) and the port (host order).
    VEndpoint(const VIPAddress& address, std::uint16_t port) noexcept;

    // Accepts a 16-byte AF_INET or a 28-byte AF_INET6 socket address; anything else answers
    // false and leaves out unchanged.
    static bool fromSockAddr(const sockaddr* address, std::size_t length, VEndpoint& out) noexcept;

    // Any family other than AF_INET6 counts as IPv4.
    bool isV6() const noexcept { return storage_.ss_family == AF_INET6; }
    VIPAddress address() const noexcept;
    std::uint16_t port() const noexcept;
    const sockaddr* sockAddr() const noexcept { return reinterpret_cast<const sockaddr*>(&storage_); }
    // 28 for IPv6, 16 otherwise.
    socklen_t sockAddrLength() const noexcept
    {
        return isV6() ? static_cast<socklen_t>(sizeof(sockaddr_in6)) : static_cast<socklen_t>(sizeof(sockaddr_in));
    }

    // By address, then by port.
    bool operator<(const VEndpoint& other) const noexcept;

    // 10.0.0.5:161, [fe80::1%4]:161; the ":port" only when the port is not 0.
    Common::VString toString() const;

private:
    sockaddr_storage storage_;
};

} // namespace VeltrixFramework::NetSDK
