#pragma once
// Sockets and name resolution as the framework sees them: BSD sockets of the host, with every
// failure reported as a Windows socket error number through a per-thread last error, so that
// the framework's result mappings and its log messages speak one numbering on every host.
//
// Families, socket types, levels and option names are the host's own (AF_INET6, SOL_SOCKET,
// SO_BROADCAST from <sys/socket.h>); only error numbers are translated.

#include <sys/socket.h>
#include <sys/types.h>

#include <netdb.h>

#include "Platform/Service.h"

namespace Platform {

// A socket handle; InvalidSocket when there is none.
using SocketHandle = int;
inline constexpr SocketHandle InvalidSocket = -1;

// The Windows socket error numbers the layer reports.
enum WinsockError : int {
    WSA_NO_ERROR = 0,
    WSA_NOT_ENOUGH_MEMORY = 8,
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETOOMANYREFS = 10059,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAELOOP = 10062,
    WSAENAMETOOLONG = 10063,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSAENOTEMPTY = 10066,
    WSAEUSERS = 10068,
    WSAEDQUOT = 10069,
    WSAESTALE = 10070,
    WSAEREMOTE = 10071,
    WSASYSCALLFAILURE = 10107,
    WSATYPE_NOT_FOUND = 10109,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// The calling thread's last socket error (0 until a call of this layer fails or it is set).
int GetLastSocketError() noexcept;
void SetLastSocketError(int error) noexcept;

// The Windows number of a host errno value: 0 for 0, the matching WSAE* code where one exists,
// WSASYSCALLFAILURE for an errno that has no socket meaning.
int SocketErrorFromErrno(int errnoValue) noexcept;

// The Windows number of a getaddrinfo result (EAI_*): 0 for 0; EAI_SYSTEM is read through
// errnoValue. A name without addresses (also of the family asked for) is WSAHOST_NOT_FOUND.
int SocketErrorFromAddrInfo(int addrInfoResult, int errnoValue) noexcept;

// The socket calls. Each returns what the host call returns (a handle, 0, or -1 / InvalidSocket
// on failure) and on failure sets the thread's last socket error to the mapped errno.
// Handles are opened close-on-exec, and AF_INET6 handles IPv6-only (IPV6_V6ONLY).
SocketHandle OpenSocket(int family, int type, int protocol) noexcept;
int CloseSocket(SocketHandle handle) noexcept;
int BindSocket(SocketHandle handle, const sockaddr* address, socklen_t length) noexcept;
int SetSocketOption(SocketHandle handle, int level, int name, const void* value, socklen_t length) noexcept;
int GetSocketOption(SocketHandle handle, int level, int name, void* value, socklen_t* length) noexcept;
int GetSocketName(SocketHandle handle, sockaddr* address, socklen_t* length) noexcept;

// Name resolution through getaddrinfo. Answers 0 or the Windows number of the failure, and
// stores that answer as the thread's last socket error in both cases. A list handed out must
// go back through FreeAddrInfo.
int GetAddrInfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result) noexcept;
void FreeAddrInfo(addrinfo* list) noexcept;

// The resolver as a replaceable service (Platform/Service.h): GetAddrInfo and FreeAddrInfo go
// through it. getAddrInfo answers like the host's getaddrinfo (0 or an EAI_* value, errno for
// EAI_SYSTEM); freeAddrInfo frees a list that the same service handed out.
class AddrInfoService {
public:
    virtual ~AddrInfoService() = default;
    virtual int getAddrInfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result) = 0;
    virtual void freeAddrInfo(addrinfo* list) = 0;
};

} // namespace Platform
