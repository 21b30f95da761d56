#include "Win/NetSDK/VNetInterface.h"

#include <net/if.h>
#include <netinet/in.h>

#include "Cmn/Common/Logger.h"
#include "Cmn/NetSDK/VEndpoint.h"
#include "Platform/InterfaceList.h"

namespace VeltrixFramework::NetSDK {

namespace {

constexpr const char16_t* kCategory = u"VF_NET_SDK";

bool AsEndpoint(const sockaddr_storage& address, std::size_t length, VEndpoint& out)
{
    return VEndpoint::fromSockAddr(reinterpret_cast<const sockaddr*>(&address), length, out);
}

} // namespace

VNetResult GetLocalInterfacesV4(std::vector<VNetInterface>& out)
{
    std::vector<Platform::InterfaceAddress> records;
    if (Platform::ListInterfaceAddresses(records) != 0)
        return VNetResult::UNKNOWN;
    for (const Platform::InterfaceAddress& record : records) {
        if ((record.flags & IFF_UP) == 0)
            continue;
        VEndpoint address, netmask;
        if (!AsEndpoint(record.address, sizeof(sockaddr_in), address) ||
            !AsEndpoint(record.netmask, sizeof(sockaddr_in), netmask))
            continue;
        out.push_back(VNetInterface{address.address(), netmask.address(), 0});
    }
    return VNetResult::SUCCESS;
}

VNetResult GetLocalInterfacesV6(std::vector<VNetInterface>& out)
{
    std::vector<Platform::InterfaceAddress> records;
    const int error = Platform::ListInterfaceAddresses(records);
    if (error != 0) {
        VF_LOG(kCategory, 0, u"[ERROR] NET GetLocalInterfacesV6: GetAdaptersAddresses failed with %d", error);
        return VNetResult::UNKNOWN;
    }
    for (const Platform::InterfaceAddress& record : records) {
        // Operationally up: administratively up with its link running.
        if ((record.flags & IFF_UP) == 0 || (record.flags & IFF_RUNNING) == 0)
            continue;
        if (record.address.ss_family != AF_INET6)
            continue;
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&record.address);
        VIPAddress address(true);
        VIPAddress::fromBytes(reinterpret_cast<const std::uint8_t*>(&v6->sin6_addr), 16, address);
        out.push_back(VNetInterface{address, VIPAddress(true), record.index});
    }
    return VNetResult::SUCCESS;
}

VNetResult GetLocalInterfaces(std::vector<VNetInterface>& out)
{
    out.clear();
    const VNetResult v4 = GetLocalInterfacesV4(out);
    if (v4 != VNetResult::SUCCESS)
        return v4;
    return GetLocalInterfacesV6(out);
}

VNetResult GetLocalInterfaces(bool isV6, std::vector<VNetInterface>& out)
{
    out.clear();
    return isV6 ? GetLocalInterfacesV6(out) : GetLocalInterfacesV4(out);
}

bool FindInterfaceByIndex(const std::vector<VNetInterface>& interfaces, std::uint32_t index, VIPAddress& out)
{
    for (const VNetInterface& candidate : interfaces) {
        if (candidate.address.isV6() && candidate.index == index && !candidate.address.isLinkLocal()) {
            out = candidate.address;
            return true;
        }
    }
    return false;
}

} // namespace VeltrixFramework::NetSDK
