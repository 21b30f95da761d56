#pragma once
// The host's network interfaces and their addresses, one record per address.
// Families and flags are the host's own (AF_INET, AF_INET6; IFF_UP, IFF_RUNNING).

#include <sys/socket.h>

#include <string>
#include <vector>

#include "Platform/Service.h"

namespace Platform {

struct InterfaceAddress {
    std::string name;           // the interface's name, e.g. eth0
    unsigned index = 0;         // the interface index (IPv6 scope of its link-local addresses)
    unsigned flags = 0;         // IFF_* flags of the interface
    sockaddr_storage address{}; // ss_family AF_UNSPEC when the record has no address
    sockaddr_storage netmask{}; // ss_family AF_UNSPEC when the record has no netmask
};

// Appends one record per address of every interface of the calling thread's network
// namespace (link-layer records are left out). Answers 0, or the Windows socket error number
// of the failure, which is also stored as the thread's last socket error; on failure nothing
// is appended.
int ListInterfaceAddresses(std::vector<InterfaceAddress>& out);

// The listing as a replaceable service (Platform/Service.h): ListInterfaceAddresses goes
// through it, and its answer and failures are those described there.
class InterfaceListService {
public:
    virtual ~InterfaceListService() = default;
    virtual int listInterfaceAddresses(std::vector<InterfaceAddress>& out) = 0;
};

} // namespace Platform
