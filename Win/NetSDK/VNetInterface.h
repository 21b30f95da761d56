#pragma once
// The machine's interfaces that are up, as address records, for the broadcast discovery (one
// SNMP session per interface and family) and for mapping a reply from an IPv6 link-local
// address back to its interface's global address.

#include <cstdint>
#include <vector>

#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/NetSDK/VNetResult.h"

namespace VeltrixFramework::NetSDK {

struct VNetInterface {
    VIPAddress address;          // IPv6 addresses carry scope 0
    VIPAddress netmask;          // IPv4: the netmask; IPv6: always the all-zero IPv6 address
    std::uint32_t index = 0;     // IPv6: the interface index; IPv4: 0
};

// Clears the list, appends the IPv4 interfaces and, when that worked, the IPv6 ones; answers
// the first failure (what was appended before it stays).
VNetResult GetLocalInterfaces(std::vector<VNetInterface>& out);
// Clears the list and appends only the interfaces of one family.
VNetResult GetLocalInterfaces(bool isV6, std::vector<VNetInterface>& out);
// One record per IPv4 address of an interface that is up (loopback included). SUCCESS or UNKNOWN.
VNetResult GetLocalInterfacesV4(std::vector<VNetInterface>& out);
// One record per IPv6 address of an interface that is operationally up. SUCCESS or UNKNOWN.
VNetResult GetLocalInterfacesV6(std::vector<VNetInterface>& out);

// The address of the first IPv6 record with that index that is not link-local; false, out
// unchanged, when there is none.
bool FindInterfaceByIndex(const std::vector<VNetInterface>& interfaces, std::uint32_t index, VIPAddress& out);

} // namespace VeltrixFramework::NetSDK
