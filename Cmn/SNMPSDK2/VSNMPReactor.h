#pragma once
// Pumps asynchronous SNMP sessions on the caller's thread: waits for their sockets and lets
// the library deliver replies, retransmissions and time-outs to the sessions' callbacks.
//
// A reactor holds up to 64 sessions (not owned: it neither closes nor destroys them; a held
// session must stay alive while it is held). One thread runs a reactor; several reactors may
// run on several threads, serialised on VSNMPGlobalLock around the library calls only. The
// lock is not held while the reactor waits for the sockets, nor while a user callback runs, so
// callbacks may send again and add or remove sessions (which then take part from the next
// pass).

#include <cstddef>
#include <cstdint>
#include <memory>

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPSession;

namespace Inner {
class VSNMPReactorImpl;
}

class VSNMPReactor {
public:
    VSNMPReactor();
    ~VSNMPReactor();
    VSNMPReactor(const VSNMPReactor&) = delete;
    VSNMPReactor& operator=(const VSNMPReactor&) = delete;

    // 64.
    static constexpr std::size_t capacity() noexcept { return 64; }
    // The number of sessions held; 0 without an implementation.
    std::size_t size() const noexcept;

    // Holds the session. True when it is held afterwards (also when it was held already);
    // false for a null session, a full reactor (the size stays 64) or a missing
    // implementation.
    bool addSession(VSNMPSession* session);
    // True when the session was held and is removed.
    bool removeSession(VSNMPSession* session);

    // Pumps the held sessions for at most ms milliseconds. True when the time slice is used
    // up with requests still pending (or the wait failed); false as soon as no held session
    // has an outstanding request (at once for an empty reactor).
    bool run(std::uint32_t ms);

private:
    std::unique_ptr<Inner::VSNMPReactorImpl> impl_;
};

} // namespace VeltrixFramework::SNMPSDK2
