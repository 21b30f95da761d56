#include "Cmn/SNMPSDK2/VSNMPReactor.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <sys/select.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "Cmn/Common/Logger.h"
#include "Cmn/Common/VScopedLock.h"
#include "Cmn/SNMPSDK2/NetSNMPAdapter.h"
#include "Cmn/SNMPSDK2/VSNMPGlobalLock.h"
#include "Cmn/SNMPSDK2/VSNMPReactorWait.h"
#include "Cmn/SNMPSDK2/VSNMPSession.h"
#include "Cmn/SNMPSDK2/VTickTimer.h"
#include "Platform/Winsock.h"

namespace VeltrixFramework::SNMPSDK2 {

namespace Inner {

class VSNMPReactorImpl {
public:
    std::set<VSNMPSession*> sessions;

    bool run(std::uint32_t ms);
};

using Common::VScopedLock;

namespace {

bool Shorter(const timeval& a, const timeval& b) noexcept
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

} // namespace

VSNMPReadSet::VSNMPReadSet()
{
    VScopedLock lock(VSNMPGlobalLock);
    netsnmp_large_fd_set_init(&set_, FD_SETSIZE);
}

VSNMPReadSet::~VSNMPReadSet()
{
    VScopedLock lock(VSNMPGlobalLock);
    netsnmp_large_fd_set_cleanup(&set_);
}

void VSNMPReadSet::clear() noexcept
{
    NETSNMP_LARGE_FD_ZERO(&set_);
    descriptorCount_ = 0;
}

bool VSNMPReadSet::add(void* handle, timeval& wait)
{
    timeval next = wait;
    int block = 0;
    snmp_sess_select_info2_flags(handle, &descriptorCount_, &set_, &next, &block, NETSNMP_SELECT_NOALARMS);
    if (block != 0) {
        return false;
    }
    if (Shorter(next, wait)) {
        wait = next;
    }
    return true;
}

int VSNMPReadSet::select(timeval wait)
{
    // Sockets only: the library is not called while waiting, so the lock stays free.
    return ::select(descriptorCount_, set_.lfs_setptr, nullptr, nullptr, &wait);
}

bool VSNMPReactorImpl::run(std::uint32_t ms)
{
    const VTickTimer timer;
    std::uint32_t remaining = ms;
    VSNMPReadSet readSet;

    for (;;) {
        timeval wait{};
        wait.tv_sec = static_cast<time_t>(remaining / 1000);
        wait.tv_usec = static_cast<suseconds_t>((remaining % 1000) * 1000);
        readSet.clear();

        std::size_t idle = 0;
        {
            VScopedLock lock(VSNMPGlobalLock);
            InitNetSNMP();
            for (VSNMPSession* session : sessions) {
                void* handle = session->libraryHandle();
                if (handle == nullptr) {
                    ++idle;
                } else if (!readSet.add(handle, wait)) {
                    // Nothing outstanding: the library can no longer call back for any of the
                    // session's earlier requests.
                    session->forgetRequests();
                    ++idle;
                }
            }
        }
        if (idle == sessions.size()) {
            return false;
        }

        const int ready = readSet.select(wait);
        if (ready < 0) {
            const int error = errno;
            if (error != EINTR) {
                VF_LOG(u"VF_SNMP_SDK2", 0, u"[ERROR] Inner::VSNMPReactorImpl::run: select error: %d",
                       Platform::SocketErrorFromErrno(error));
                const std::uint32_t elapsed = timer.elapsed();
                if (elapsed < ms) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms - elapsed));
                }
                return true;
            }
        } else {
            const std::vector<VSNMPSession*> pass(sessions.begin(), sessions.end());
            VScopedLock lock(VSNMPGlobalLock);
            InitNetSNMP();
            for (VSNMPSession* session : pass) {
                void* handle = session->libraryHandle();
                if (handle == nullptr) {
                    continue;
                }
                if (ready > 0) {
                    snmp_sess_read2(handle, readSet.get());
                } else {
                    snmp_sess_timeout(handle);
                }
                session->finishDeferredClose();
            }
        }

        const std::uint32_t elapsed = timer.elapsed();
        if (elapsed >= ms) {
            return true;
        }
        remaining = ms - elapsed;
    }
}

} // namespace Inner

VSNMPReactor::VSNMPReactor() : impl_(new (std::nothrow) Inner::VSNMPReactorImpl) {}

VSNMPReactor::~VSNMPReactor() = default;

std::size_t VSNMPReactor::size() const noexcept
{
    return impl_ ? impl_->sessions.size() : 0;
}

bool VSNMPReactor::addSession(VSNMPSession* session)
{
    if (!impl_ || session == nullptr) {
        return false;
    }
    if (impl_->sessions.count(session) != 0) {
        return true;
    }
    if (impl_->sessions.size() >= capacity()) {
        return false;
    }
    impl_->sessions.insert(session);
    return true;
}

bool VSNMPReactor::removeSession(VSNMPSession* session)
{
    return impl_ && impl_->sessions.erase(session) != 0;
}

bool VSNMPReactor::run(std::uint32_t ms)
{
    return impl_ ? impl_->run(ms) : false;
}

} // namespace VeltrixFramework::SNMPSDK2
