/*
 * Gives the program Winsock-style socket calls on top of the host's own. A wrapper runs the system
 * call, and on failure turns errno into a WSA number, keeps it in a per-thread variable and
 * answers -1 or InvalidSocket; GetLastSocketError then reads that number on the same thread. The
 * plain socket wrappers leave the stored number alone when they succeed, so it means something
 * only after a failure. Name lookup differs: it goes through a replaceable service, answers the
 * error itself and stores 0 on success.
 */
#include "Platform/Winsock.h"

#include <cerrno>

#include <netinet/in.h>
#include <unistd.h>

namespace Platform {

namespace {

thread_local int lastSocketError = 0;

// Answering -1 lets a wrapper end in one conditional expression. The caller passes errno directly,
// so no other call may come between the failing one and this.
int Fail(int errnoValue) noexcept
{
    lastSocketError = SocketErrorFromErrno(errnoValue);
    return -1;
}

class HostAddrInfo final : public AddrInfoService {
public:
    int getAddrInfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result) override
    {
        return ::getaddrinfo(host, service, hints, result);
    }
    void freeAddrInfo(addrinfo* list) override { ::freeaddrinfo(list); }
};

ServiceSlot<AddrInfoService>& Resolver()
{
    return HostServiceSlot<AddrInfoService, HostAddrInfo>();
}

} // namespace

template <>
AddrInfoService* InstallService<AddrInfoService>(AddrInfoService* replacement) noexcept
{
    return Resolver().install(replacement);
}

int GetLastSocketError() noexcept
{
    return lastSocketError;
}

void SetLastSocketError(int error) noexcept
{
    lastSocketError = error;
}

// A pure mapping that leaves the stored error alone. Host codes that Winsock does not tell apart
// share a result, such as EMFILE and ENFILE, and a code without a counterpart becomes
// WSASYSCALLFAILURE, so a nonzero errno is not reported as success.
int SocketErrorFromErrno(int errnoValue) noexcept
{
    switch (errnoValue) {
    case 0: return WSA_NO_ERROR;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK; // EWOULDBLOCK is the same value
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP; // ENOTSUP is the same value
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN:
    case EPIPE: return WSAESHUTDOWN; // writing after shutdown
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    default: return WSASYSCALLFAILURE;
    }
}

// errnoValue counts only for EAI_SYSTEM, where getaddrinfo leaves the real reason in errno; the
// other results ignore it.
int SocketErrorFromAddrInfo(int addrInfoResult, int errnoValue) noexcept
{
    switch (addrInfoResult) {
    case 0: return WSA_NO_ERROR;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_MEMORY: return WSA_NOT_ENOUGH_MEMORY;
    case EAI_NONAME:
#ifdef EAI_NODATA
    // Not every C library configuration defines these two codes, hence the preprocessor guards;
    // both mean that the name gave no usable address.
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return WSAHOST_NOT_FOUND;
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_OVERFLOW: return WSAEFAULT;
    case EAI_SYSTEM: {
        // EAI_SYSTEM with errno 0 would map to WSA_NO_ERROR and make a failed lookup look
        // successful, so that case becomes WSASYSCALLFAILURE.
        const int mapped = SocketErrorFromErrno(errnoValue);
        return mapped == WSA_NO_ERROR ? WSASYSCALLFAILURE : mapped;
    }
    default: return WSANO_RECOVERY;
    }
}

SocketHandle OpenSocket(int family, int type, int protocol) noexcept
{
    // SOCK_CLOEXEC sets the flag in the same step that makes the socket, so a program started from
    // another thread cannot inherit it in between.
    const int handle = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (handle < 0) {
        Fail(errno);
        return InvalidSocket;
    }
    // An IPv6 socket carries IPv6 only, whatever net.ipv6.bindv6only says: an IPv4 socket and an
    // IPv6 socket can then hold the same port, as the sessions of each family expect.
    const int on = 1;
    if (family == AF_INET6 && ::setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
        // errno is recorded before the close, which could overwrite it.
        Fail(errno);
        ::close(handle);
        return InvalidSocket;
    }
    return handle;
}

int CloseSocket(SocketHandle handle) noexcept
{
    return ::close(handle) == 0 ? 0 : Fail(errno);
}

int BindSocket(SocketHandle handle, const sockaddr* address, socklen_t length) noexcept
{
    return ::bind(handle, address, length) == 0 ? 0 : Fail(errno);
}

int SetSocketOption(SocketHandle handle, int level, int name, const void* value, socklen_t length) noexcept
{
    return ::setsockopt(handle, level, name, value, length) == 0 ? 0 : Fail(errno);
}

int GetSocketOption(SocketHandle handle, int level, int name, void* value, socklen_t* length) noexcept
{
    return ::getsockopt(handle, level, name, value, length) == 0 ? 0 : Fail(errno);
}

// length holds the buffer's size on entry and the address's size on return. After a bind to port 0
// this is how a caller learns the port that the system chose.
int GetSocketName(SocketHandle handle, sockaddr* address, socklen_t* length) noexcept
{
    return ::getsockname(handle, address, length) == 0 ? 0 : Fail(errno);
}

int GetAddrInfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result) noexcept
{
    *result = nullptr;
    // Cleared so that an EAI_SYSTEM answer from a service that leaves errno untouched is not
    // explained by an older, unrelated failure.
    errno = 0;
    const int answer = Resolver().get().getAddrInfo(host, service, hints, result);
    const int error = SocketErrorFromAddrInfo(answer, errno);
    // Stored on success too, so a successful lookup resets the thread's last error to 0.
    lastSocketError = error;
    if (error != 0)
        *result = nullptr;
    return error;
}

void FreeAddrInfo(addrinfo* list) noexcept
{
    // A failed GetAddrInfo leaves a null list, which may be passed here without harm. Any other
    // list goes to the service installed at this moment, so it has to be freed before the service
    // that made it is replaced.
    if (list != nullptr)
        Resolver().get().freeAddrInfo(list);
}

} // namespace Platform
