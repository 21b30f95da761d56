#pragma once
// Name resolution: a host text (literal address or host name) to a sorted list of endpoints,
// over the host's getaddrinfo (through Platform/Winsock.h, which tests can replace).

#include <netdb.h>

#include <cstdint>
#include <vector>

#include "Cmn/Common/VNoncopyable.h"
#include "Cmn/Common/VString.h"
#include "Cmn/NetSDK/VEndpoint.h"
#include "Cmn/NetSDK/VNetResult.h"

namespace VeltrixFramework::NetSDK {

// Protocol kinds of a resolver and of its results.
inline constexpr std::uint32_t ProtocolAny = 0;
inline constexpr std::uint32_t ProtocolTCP = 1;
inline constexpr std::uint32_t ProtocolUDP = 2;

struct VResolvedEndpoint {
    VEndpoint endpoint;
    std::uint32_t protocolKind = ProtocolAny;
};

namespace Inner {

// Owns the list getaddrinfo handed out and frees it when released or given a new list.
class VAddrInfoHolder : private Common::VNoncopyable {
public:
    VAddrInfoHolder() noexcept = default;
    ~VAddrInfoHolder() { reset(nullptr); }
    void reset(addrinfo* list) noexcept;
    const addrinfo* get() const noexcept { return list_; }

private:
    addrinfo* list_ = nullptr;
};

} // namespace Inner

class VResolver {
public:
    // Any family; protocolKind is ProtocolAny, ProtocolTCP or ProtocolUDP.
    explicit VResolver(std::uint32_t protocolKind = ProtocolAny) noexcept
        : isV6_(0), familyRestricted_(0), protocolKind_(protocolKind)
    {
    }

    // Only addresses of one family from now on.
    void restrictFamily(bool isV6) noexcept
    {
        isV6_ = isV6 ? 1u : 0u;
        familyRestricted_ = 1;
    }

    // Clears out. MISUSE for an empty host. A literal address gives one entry with port 0
    // without asking the resolver. A host name gives its endpoints in endpoint order (IPv4
    // first, ascending), one entry per address: an address reached by several protocols has
    // kind ProtocolAny. ADDRESS_ERROR when nothing usable remains; the resolver's failure
    // otherwise.
    VNetResult resolve(const Common::VString& host, std::vector<VResolvedEndpoint>& out) const;
    // The lowest entry of resolve.
    VNetResult resolveFirst(const Common::VString& host, VResolvedEndpoint& out) const;

private:
    std::uint32_t isV6_;
    std::uint32_t familyRestricted_;
    std::uint32_t protocolKind_;
};

// One getaddrinfo call: hints from the family restriction, protocol kind and numeric flags;
// an empty host or service is passed as none. MISUSE when both are empty. On success holder
// keeps the list (freeing one it held before).
VNetResult ResolveInternal(bool isV6, bool familyRestricted, std::uint32_t protocolKind,
                           const Common::VString& host, const Common::VString& service, bool numericHost,
                           bool numericService, Inner::VAddrInfoHolder& holder);

} // namespace VeltrixFramework::NetSDK
