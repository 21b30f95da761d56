#include "Cmn/NetSDK/VSocket.h"

#include <netinet/in.h>

#include "Cmn/Common/Logger.h"

namespace VeltrixFramework::NetSDK {

namespace {
constexpr const char16_t* kCategory = u"VF_NET_SDK";
}

VSocket::~VSocket()
{
    close();
}

VNetResult VSocket::create(bool isV6)
{
    if (isOpen())
        return VNetResult::MISUSE;
    return doCreate(isV6);
}

VNetResult VSocket::createSocket(bool isV6, int type, int protocol)
{
    const Handle created = Platform::OpenSocket(isV6 ? AF_INET6 : AF_INET, type, protocol);
    if (created == InvalidHandle) {
        const int error = Platform::GetLastSocketError();
        VF_LOG(kCategory, 0, u"[ERROR] NET VSocket::createSocket: socket creation error: %d", error);
        return NetResultFromSocketError(error);
    }
    attach(created);
    return VNetResult::SUCCESS;
}

VNetResult VSocket::bind(const VEndpoint& endpoint, bool reuseAddress)
{
    return bindSocket(endpoint, reuseAddress);
}

VNetResult VSocket::bindSocket(const VEndpoint& endpoint, bool reuseAddress)
{
    const bool heldBefore = isOpen();
    if (!heldBefore) {
        const VNetResult created = doCreate(endpoint.isV6());
        if (created != VNetResult::SUCCESS)
            return created;
    }
    if (reuseAddress) {
        const VNetResult set = setSockOpt(SOL_SOCKET, SO_REUSEADDR, 1);
        if (set != VNetResult::SUCCESS) {
            if (!heldBefore)
                close();
            return set;
        }
    }
    if (Platform::BindSocket(handle_, endpoint.sockAddr(), endpoint.sockAddrLength()) == 0)
        return VNetResult::SUCCESS;
    const int error = Platform::GetLastSocketError();
    if (!heldBefore)
        close();
    VF_LOG(kCategory, 0, u"[ERROR] NET VSocket::bindSocket: bind error: %d", error);
    return NetResultFromSocketError(error);
}

VNetResult VSocket::setSockOptRaw(int level, int name, const void* value, socklen_t length)
{
    if (!isOpen())
        return VNetResult::MISUSE;
    if (Platform::SetSocketOption(handle_, level, name, value, length) == 0)
        return VNetResult::SUCCESS;
    const int error = Platform::GetLastSocketError();
    VF_LOG(kCategory, 0, u"[ERROR] NET VSocket::setSockOptRaw: setsockopt error: %d", error);
    return NetResultFromSocketError(error);
}

VNetResult VSocket::setSockOpt(int level, int name, std::int32_t value)
{
    return setSockOptRaw(level, name, &value, static_cast<socklen_t>(sizeof value));
}

VNetResult VSocket::getSockOptRaw(int level, int name, void* value)
{
    if (!isOpen())
        return VNetResult::MISUSE;
    socklen_t length = 4;
    if (Platform::GetSocketOption(handle_, level, name, value, &length) == 0)
        return VNetResult::SUCCESS;
    const int error = Platform::GetLastSocketError();
    VF_LOG(kCategory, 0, u"[ERROR] NET VSocket::getSockOptRaw: getsockopt error: %d", error);
    return NetResultFromSocketError(error);
}

VNetResult VSocket::setBroadcast(bool on)
{
    return setSockOpt(SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

VNetResult VSocket::getFlagOption(int name, bool& on)
{
    std::int32_t value = 0;
    const VNetResult result = getSockOptRaw(SOL_SOCKET, name, &value);
    if (result == VNetResult::SUCCESS)
        on = value != 0;
    return result;
}

VNetResult VSocket::getBroadcast(bool& on)
{
    return getFlagOption(SO_BROADCAST, on);
}

VNetResult VSocket::getReuseAddress(bool& on)
{
    return getFlagOption(SO_REUSEADDR, on);
}

VNetResult VSocket::getLocalEndpoint(VEndpoint& out)
{
    if (!isOpen())
        return VNetResult::MISUSE;
    sockaddr_in6 buffer{};
    socklen_t length = static_cast<socklen_t>(sizeof buffer);
    if (Platform::GetSocketName(handle_, reinterpret_cast<sockaddr*>(&buffer), &length) != 0) {
        const int error = Platform::GetLastSocketError();
        VF_LOG(kCategory, 0, u"[ERROR] NET VSocket::getLocalEndpoint: getsockname error: %d", error);
        return NetResultFromSocketError(error);
    }
    if (!VEndpoint::fromSockAddr(reinterpret_cast<const sockaddr*>(&buffer), length, out))
        return VNetResult::ADDRESS_ERROR;
    return VNetResult::SUCCESS;
}

void VSocket::close() noexcept
{
    if (isOpen()) {
        Platform::CloseSocket(handle_);
        handle_ = InvalidHandle;
    }
}

VSocket::Handle VSocket::detach() noexcept
{
    const Handle handed = handle_;
    handle_ = InvalidHandle;
    return handed;
}

void VSocket::attach(Handle handle) noexcept
{
    if (isOpen() && handle_ != handle)
        Platform::CloseSocket(handle_);
    handle_ = handle;
}

VNetResult VDatagramSocket::doCreate(bool isV6)
{
    return createSocket(isV6, SOCK_DGRAM, IPPROTO_UDP);
}

} // namespace VeltrixFramework::NetSDK
