#pragma once
// The wait that the reactor and a session's own exchanges share. With VSNMPGlobalLock held the
// library adds each session's socket to a read set and names the time until the session's next
// retransmission or time-out; the lock is then left for the select() on the set alone, and
// taken again to let the library read the sockets or process the time-outs. Only the stack's
// own sources include this header.

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <sys/time.h>

namespace VeltrixFramework::SNMPSDK2::Inner {

// A read set of the library's large kind, which holds descriptors of any number (a plain fd_set
// ends at 1024). Made and freed under VSNMPGlobalLock like every library call.
class VSNMPReadSet {
public:
    VSNMPReadSet();
    ~VSNMPReadSet();
    VSNMPReadSet(const VSNMPReadSet&) = delete;
    VSNMPReadSet& operator=(const VSNMPReadSet&) = delete;

    netsnmp_large_fd_set* get() noexcept { return &set_; }
    // Empties the set and the descriptor count.
    void clear() noexcept;

    // With VSNMPGlobalLock held: adds the socket of a library session and shortens wait to the
    // session's next retransmission or time-out. False when the session has no outstanding
    // request (wait is then left as it was).
    bool add(void* handle, timeval& wait);

    // Waits for a socket of the set to become readable, for at most wait; call it with
    // VSNMPGlobalLock left. The select() result; errno tells a failure.
    int select(timeval wait);

private:
    netsnmp_large_fd_set set_;
    int descriptorCount_ = 0;
};

} // namespace VeltrixFramework::SNMPSDK2::Inner
