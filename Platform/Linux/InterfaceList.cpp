/*
 * Lists the host's IPv4 and IPv6 interface addresses through getifaddrs, one record per address.
 * Calls go through a service slot, whose host implementation does the listing; InstallService
 * hands a replacement to that same slot. The host listing appends to the caller's vector and
 * reports a failure both as its return value and as the last socket error.
 */
#include "Platform/InterfaceList.h"

#include "Platform/Winsock.h"

#include <cerrno>
#include <cstring>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace Platform {

namespace {

void CopyAddress(const sockaddr* from, sockaddr_storage& to)
{
    // A null or non-IP source leaves all zeros, so the family reads AF_UNSPEC; an entry without a
    // netmask ends up this way.
    std::memset(&to, 0, sizeof to);
    if (from == nullptr)
        return;
    if (from->sa_family == AF_INET)
        std::memcpy(&to, from, sizeof(sockaddr_in));
    else if (from->sa_family == AF_INET6)
        std::memcpy(&to, from, sizeof(sockaddr_in6));
}

int HostListInterfaceAddresses(std::vector<InterfaceAddress>& out)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        const int error = SocketErrorFromErrno(errno);
        SetLastSocketError(error);
        return error;
    }
    // Records gather here first, so an exception while building them leaves out untouched.
    std::vector<InterfaceAddress> found;
    try {
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr ||
                (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6))
                continue;
            InterfaceAddress record;
            record.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
            // Index 0 means no interface: if_nametoindex also returns it when the name no longer
            // resolves.
            record.index = entry->ifa_name != nullptr ? ::if_nametoindex(entry->ifa_name) : 0;
            record.flags = entry->ifa_flags;
            CopyAddress(entry->ifa_addr, record.address);
            CopyAddress(entry->ifa_netmask, record.netmask);
            found.push_back(std::move(record));
        }
        out.insert(out.end(), found.begin(), found.end());
    } catch (...) {
        ::freeifaddrs(list);
        SetLastSocketError(WSAENOBUFS);
        return WSAENOBUFS;
    }
    ::freeifaddrs(list);
    return 0;
}

class HostInterfaceList final : public InterfaceListService {
public:
    int listInterfaceAddresses(std::vector<InterfaceAddress>& out) override { return HostListInterfaceAddresses(out); }
};

ServiceSlot<InterfaceListService>& Slot()
{
    return HostServiceSlot<InterfaceListService, HostInterfaceList>();
}

} // namespace

template <>
InterfaceListService* InstallService<InterfaceListService>(InterfaceListService* replacement) noexcept
{
    return Slot().install(replacement);
}

int ListInterfaceAddresses(std::vector<InterfaceAddress>& out)
{
    return Slot().get().listInterfaceAddresses(out);
}

} // namespace Platform
