#include "Cmn/NetSDK/VResolver.h"

#include <netinet/in.h>

#include <map>

#include "Cmn/Common/Logger.h"
#include "Cmn/Common/VNarrowString.h"
#include "Platform/Winsock.h"

namespace VeltrixFramework::NetSDK {

namespace Inner {

void VAddrInfoHolder::reset(addrinfo* list) noexcept
{
    if (list_ != nullptr && list_ != list)
        Platform::FreeAddrInfo(list_);
    list_ = list;
}

} // namespace Inner

namespace {

constexpr const char16_t* kCategory = u"VF_NET_SDK";

bool KindOfProtocol(int protocol, std::uint32_t& kind) noexcept
{
    switch (protocol) {
    case 0: kind = ProtocolAny; return true;
    case IPPROTO_TCP: kind = ProtocolTCP; return true;
    case IPPROTO_UDP: kind = ProtocolUDP; return true;
    default: return false;
    }
}

} // namespace

VNetResult ResolveInternal(bool isV6, bool familyRestricted, std::uint32_t protocolKind,
                           const Common::VString& host, const Common::VString& service, bool numericHost,
                           bool numericService, Inner::VAddrInfoHolder& holder)
{
    const bool hasHost = !host.isEmpty();
    const bool hasService = !service.isEmpty();
    if (!hasHost && !hasService) {
        VF_LOG(kCategory, 0, u"[ERROR] NET ResolveInternal: either host_name or service_name must be specified");
        return VNetResult::MISUSE;
    }

    addrinfo hints{};
    if (hasHost && numericHost)
        hints.ai_flags |= AI_NUMERICHOST;
    if (hasService && numericService)
        hints.ai_flags |= AI_NUMERICSERV;
    hints.ai_family = familyRestricted ? (isV6 ? AF_INET6 : AF_INET) : AF_UNSPEC;
    if (protocolKind == ProtocolTCP) {
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
    } else if (protocolKind == ProtocolUDP) {
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_protocol = IPPROTO_UDP;
    }

    Common::VNarrowString narrowHost, narrowService;
    if ((hasHost && !narrowHost.assignFromWide(host.data())) ||
        (hasService && !narrowService.assignFromWide(service.data()))) {
        // A name the host code page cannot carry cannot be looked up.
        VF_LOG(kCategory, 0, u"[ERROR] NET ResolveInternal: name cannot be converted: '%ts'",
               hasHost ? host.data() : service.data());
        return VNetResult::ADDRESS_ERROR;
    }

    addrinfo* list = nullptr;
    const int error = Platform::GetAddrInfo(hasHost ? narrowHost.data() : nullptr,
                                            hasService ? narrowService.data() : nullptr, &hints, &list);
    if (error != 0) {
        VF_LOG(kCategory, 0, u"[ERROR] NET ResolveInternal: getaddrinfo error: %d", error);
        return NetResultFromResolverError(error);
    }
    holder.reset(list);
    return VNetResult::SUCCESS;
}

VNetResult VResolver::resolve(const Common::VString& host, std::vector<VResolvedEndpoint>& out) const
{
    out.clear();
    if (host.isEmpty())
        return VNetResult::MISUSE;

    VIPAddress literal;
    const bool isLiteral = familyRestricted_ != 0 ? VIPAddress::parse(host, isV6_ != 0, literal)
                                                  : VIPAddress::parse(host, literal);
    if (isLiteral) {
        out.push_back(VResolvedEndpoint{VEndpoint(literal, 0), protocolKind_});
        return VNetResult::SUCCESS;
    }

    Inner::VAddrInfoHolder holder;
    const VNetResult resolved = ResolveInternal(isV6_ != 0, familyRestricted_ != 0, protocolKind_, host,
                                                Common::VString(), false, false, holder);
    if (resolved != VNetResult::SUCCESS)
        return resolved;

    // Ordered by endpoint alone: the same address reached by several protocols is one entry.
    std::map<VEndpoint, std::uint32_t> found;
    for (const addrinfo* element = holder.get(); element != nullptr; element = element->ai_next) {
        if (element->ai_addr == nullptr || element->ai_addrlen == 0)
            continue;
        std::uint32_t kind = ProtocolAny;
        if (!KindOfProtocol(element->ai_protocol, kind))
            continue;
        if (protocolKind_ != ProtocolAny && kind != ProtocolAny && kind != protocolKind_)
            continue;
        VEndpoint endpoint;
        if (!VEndpoint::fromSockAddr(element->ai_addr, element->ai_addrlen, endpoint))
            continue;
        const auto [entry, inserted] = found.emplace(endpoint, kind);
        if (inserted) {
            if (kind == ProtocolAny && protocolKind_ != ProtocolAny)
                entry->second = protocolKind_;
        } else if (protocolKind_ == ProtocolAny && !(kind != ProtocolAny && kind == entry->second)) {
            entry->second = ProtocolAny;
        }
    }

    out.reserve(found.size());
    for (const auto& [endpoint, kind] : found)
        out.push_back(VResolvedEndpoint{endpoint, kind});
    return out.empty() ? VNetResult::ADDRESS_ERROR : VNetResult::SUCCESS;
}

VNetResult VResolver::resolveFirst(const Common::VString& host, VResolvedEndpoint& out) const
{
    std::vector<VResolvedEndpoint> all;
    const VNetResult result = resolve(host, all);
    if (result != VNetResult::SUCCESS)
        return result;
    out = all.front();
    return VNetResult::SUCCESS;
}

} // namespace VeltrixFramework::NetSDK
