#pragma once
// One IPv4 or IPv6 address with its IPv6 scope (zone) index: the address value of the
// framework's network primitives. A plain value: no allocation, no lock, no logging.

#include <cstddef>
#include <cstdint>

#include "Cmn/Common/VString.h"

namespace VeltrixFramework::NetSDK {

class VIPAddress {
public:
    // 0.0.0.0.
    VIPAddress() noexcept : VIPAddress(false) {}
    // The unspecified address of the family (0.0.0.0 or ::), scope 0.
    explicit VIPAddress(bool isV6) noexcept;
    // An IPv6 address from two host-order halves: high gives bytes 0 to 7, low bytes 8 to 15,
    // each most significant byte first (ff02::1 is high 0xff02000000000000, low 1).
    VIPAddress(std::uint64_t low, std::uint64_t high, std::uint32_t scopeId) noexcept;

    // 255.255.255.255.
    static VIPAddress Broadcast() noexcept;

    // Length 4 gives IPv4, length 16 IPv6 with scope 0; any other length answers false and
    // leaves out unchanged.
    static bool fromBytes(const std::uint8_t* bytes, std::size_t length, VIPAddress& out) noexcept;
    // IPv6 with the given scope; false unless length is 16.
    static bool fromBytes(const std::uint8_t* bytes, std::size_t length, std::uint32_t scopeId,
                          VIPAddress& out) noexcept;

    bool isV6() const noexcept { return isV6_ != 0; }
    std::uint32_t scopeId() const noexcept { return scopeId_; }
    // IPv6 only: an IPv4 address carries no scope (false, unchanged).
    bool setScopeId(std::uint32_t scopeId) noexcept;
    const std::uint8_t* bytes() const noexcept { return bytes_; }
    // 4 or 16: the bytes every comparison, copy and text form uses.
    std::size_t size() const noexcept { return isV6() ? 16 : 4; }

    bool isAny() const noexcept;
    // Only IPv4 255.255.255.255; IPv6 has no broadcast.
    bool isBroadcast() const noexcept;
    // 127.0.0.0/8, or exactly ::1.
    bool isLoopback() const noexcept;
    // 169.254.0.0/16, or fe80::/10.
    bool isLinkLocal() const noexcept;
    // Every IPv4 address; IPv6 ::a.b.c.d other than :: and ::1.
    bool isV4Compatible() const noexcept;
    // The IPv4 value in host order, for IPv4, ::ffff:a.b.c.d and ::a.b.c.d; false otherwise.
    bool toV4(std::uint32_t& out) const noexcept;
    // Both IPv6: takes the other's /64 prefix (bytes 0 to 7), keeps the interface part and the
    // scope, and answers true. Otherwise false and no change.
    bool copyPrefix64(const VIPAddress& other) noexcept;

    // Same family, scope and address bytes.
    bool operator==(const VIPAddress& other) const noexcept;
    bool operator!=(const VIPAddress& other) const noexcept { return !(*this == other); }
    // IPv4 before IPv6; then the address bytes as unsigned numbers; then the scope.
    bool operator<(const VIPAddress& other) const noexcept;

    // Strict dotted-quad IPv4 first, then IPv6 with optional brackets and a %zone suffix. The
    // zone is the scope index in decimal (any 32-bit value, as toString writes it); a zone that
    // is no such number, an interface name for instance, gives scope 0.
    // On success out is replaced and the answer is true; otherwise out is unchanged.
    static bool parse(const char16_t* text, VIPAddress& out) noexcept;
    static bool parse(const Common::VString& text, VIPAddress& out) noexcept;
    // Only the given family's grammar.
    static bool parse(const char16_t* text, bool isV6, VIPAddress& out) noexcept;
    static bool parse(const Common::VString& text, bool isV6, VIPAddress& out) noexcept;

    // A literal address, or else the lowest address the host name resolves to (IPv4 before
    // IPv6). False, out unchanged, when neither works.
    static bool resolve(const Common::VString& text, VIPAddress& out);

    // IPv4 dotted; IPv6 in its shortest form, with "%" and the scope when withScope is set
    // and the scope is not 0.
    Common::VString toString(bool withScope = true) const;

private:
    std::uint32_t isV6_;
    std::uint8_t bytes_[16];
    std::uint32_t scopeId_;
};

} // namespace VeltrixFramework::NetSDK
