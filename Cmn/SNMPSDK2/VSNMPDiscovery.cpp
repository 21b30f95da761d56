#include "Cmn/SNMPSDK2/VSNMPDiscovery.h"

#include <new>

#include "Cmn/Common/Logger.h"
#include "Cmn/SNMPSDK2/VSNMPReactor.h"

namespace VeltrixFramework::SNMPSDK2 {

using NetSDK::VEndpoint;
using NetSDK::VIPAddress;
using NetSDK::VNetInterface;
using NetSDK::VNetResult;

namespace {

constexpr const char16_t* kCategory = u"VF_SNMP_SDK2";

// ff02::1, the IPv6 all-nodes group, with the scope of the link it is sent on (0: the link
// routing picks).
VIPAddress AllNodes(std::uint32_t scopeId)
{
    return VIPAddress(1, 0xff02000000000000ULL, scopeId);
}

VIPAddress Target(bool isV6)
{
    return isV6 ? AllNodes(0) : VIPAddress::Broadcast();
}

void ReadInterfaces(bool bothFamilies, bool isV6, std::vector<VNetInterface>& out)
{
    const VNetResult result = bothFamilies ? NetSDK::GetLocalInterfaces(out) : NetSDK::GetLocalInterfaces(isV6, out);
    if (result != VNetResult::SUCCESS) {
        VF_LOG(kCategory, 0, u"[ERROR] VSNMPDiscovery::openInternal error: can't GetLocalInterfaces");
    }
}

// Opens one session to (target, remotePort) from (local, localPort); broadcast for IPv4.
template <class Settings>
VSNMPResult OpenSession(const Settings& settings, const VIPAddress& target, std::uint16_t remotePort,
                        const VIPAddress& local, std::uint16_t localPort, Common::VSP<VSNMPSession>& out)
{
    Common::VSP<VSNMPSession> session(new (std::nothrow) VSNMPSession());
    if (!session) {
        return VSNMPResult::UNKNOWN;
    }
    const VSNMPResult result =
        session->open(settings, VEndpoint(target, remotePort), VEndpoint(local, localPort), !target.isV6());
    if (result == VSNMPResult::SUCCESS) {
        out = session;
    }
    return result;
}

} // namespace

bool EndpointPairLess::operator()(const VDiscoveryReplyKey& a, const VDiscoveryReplyKey& b) const noexcept
{
    const VIPAddress remoteA = a.remote.address();
    const VIPAddress remoteB = b.remote.address();
    if (remoteA < remoteB) {
        return true;
    }
    if (remoteB < remoteA) {
        return false;
    }
    return a.scopedRemote.address() < b.scopedRemote.address();
}

VDiscoveryReplyKey MakeDiscoveryReplyKey(const VEndpoint& sender, const std::vector<VNetInterface>& interfaces)
{
    VDiscoveryReplyKey key{sender, VEndpoint(0, sender.isV6())};
    VIPAddress address = sender.address();
    if (address.isV6() && address.isLinkLocal()) {
        key.scopedRemote = sender;
        VIPAddress global;
        if (NetSDK::FindInterfaceByIndex(interfaces, address.scopeId(), global)) {
            address.copyPrefix64(global);
            address.setScopeId(0);
            key.remote = VEndpoint(address, sender.port());
        }
    }
    return key;
}

bool VSNMPDiscovery::VDiscoveryCallback::operator()(VSNMPResult result, VSNMPSession* session, std::uint32_t,
                                                    const VSNMPPDU& reply)
{
    if (*stopped_) {
        return true;
    }
    if (result == VSNMPResult::TIMEOUT) {
        return true;
    }
    VEndpoint sender;
    if (!reply.getRemoteEndpoint(sender)) {
        VF_LOG(kCategory, 0, u"VSNMPDiscovery::VDiscoveryCallback can't get pdu remote endpoint");
        if (result != VSNMPResult::SUCCESS) {
            VF_LOG(kCategory, 0, u"VSNMPDiscovery::VDiscoveryCallback operation result: %ts", SNMPResultName(result));
        }
        return false;
    }
    const VEndpoint local = session != nullptr ? session->getLocalEndpoint() : VEndpoint();
    VF_LOG(kCategory, 0, u"VSNMPDiscovery::VDiscoveryCallback pdu from %ts to %ts", sender.toString().data(),
           local.toString().data());
    if (result != VSNMPResult::SUCCESS) {
        VF_LOG(kCategory, 0, u"VSNMPDiscovery::VDiscoveryCallback operation result: %ts", SNMPResultName(result));
        return false;
    }

    std::pair<VDiscoveryReplyMap::iterator, bool> inserted;
    try {
        inserted = replies_->emplace(MakeDiscoveryReplyKey(sender, *interfaces_), local.address());
    } catch (const std::bad_alloc&) {
        // This runs inside the library's callback: nothing may leave it by an exception.
        VF_LOG(kCategory, 0, u"[ERROR] VSNMPDiscovery::VDiscoveryCallback: no memory for the reply from %ts",
               sender.toString().data());
        return false;
    }
    if (!inserted.second) {
        // Heard already: a retransmission answered again, or the agent answering on another
        // session or interface.
        return false;
    }
    const bool stop = (*handler_)(*inserted.first, reply);
    if (stop) {
        *stopped_ = true;
        VF_LOG(kCategory, 0, u"VSNMPDiscovery::VDiscoveryCallback: stopping discovery");
    }
    return stop;
}

VSNMPDiscovery::VSNMPDiscovery() = default;

VSNMPDiscovery::~VSNMPDiscovery()
{
    // The sessions go first: closing them drops their pending requests, whose callbacks point
    // into the send records and at the interfaces.
    clear();
}

void VSNMPDiscovery::clear() noexcept
{
    sessions_.clear();
    sendRecords_.clear();
    interfaces_.clear();
}

VSNMPResult VSNMPDiscovery::setProtocol(std::int32_t protocol)
{
    if (open_) {
        return VSNMPResult::MISUSE;
    }
    protocol_ = protocol;
    return VSNMPResult::SUCCESS;
}

VSNMPResult VSNMPDiscovery::setLocalPort(std::uint16_t port)
{
    if (open_) {
        return VSNMPResult::MISUSE;
    }
    localPort_ = port;
    return VSNMPResult::SUCCESS;
}

VSNMPResult VSNMPDiscovery::setRemotePort(std::uint16_t port)
{
    if (open_) {
        return VSNMPResult::MISUSE;
    }
    remotePort_ = port;
    return VSNMPResult::SUCCESS;
}

VSNMPResult VSNMPDiscovery::open(const VSNMPv1SessionSettings& settings, std::int32_t mode)
{
    return openInternal(settings, mode);
}

VSNMPResult VSNMPDiscovery::open(const VSNMPv2cSessionSettings& settings, std::int32_t mode)
{
    return openInternal(settings, mode);
}

template <class Settings>
VSNMPResult VSNMPDiscovery::openInternal(const Settings& settings, std::int32_t mode)
{
    if (open_) {
        return VSNMPResult::MISUSE;
    }

    VSNMPResult result = VSNMPResult::UNKNOWN;
    if (mode == 1) {
        ReadInterfaces(false, localAddress_.isV6(), interfaces_);
        result = addSession(settings, Target(localAddress_.isV6()), localAddress_);
    } else {
        if (protocol_ < 0 || protocol_ > 2) {
            return VSNMPResult::UNKNOWN;
        }
        ReadInterfaces(protocol_ == 2, protocol_ == 1, interfaces_);
        auto part = [&](bool isV6) {
            return mode == 0 ? addSession(settings, Target(isV6), VIPAddress(isV6)) : addSessions(settings, isV6);
        };
        if (protocol_ == 2) {
            const VSNMPResult v4 = part(false);
            const VSNMPResult v6 = part(true);
            result = (v4 == VSNMPResult::SUCCESS || v6 == VSNMPResult::SUCCESS) ? VSNMPResult::SUCCESS : v4;
        } else {
            result = part(protocol_ == 1);
        }
    }

    if (result == VSNMPResult::SUCCESS) {
        open_ = true;
        return result;
    }
    clear();
    return result;
}

template <class Settings>
VSNMPResult VSNMPDiscovery::addSession(const Settings& settings, const VIPAddress& target, const VIPAddress& local)
{
    Common::VSP<VSNMPSession> session;
    const VSNMPResult result = OpenSession(settings, target, remotePort_, local, localPort_, session);
    if (result == VSNMPResult::SUCCESS) {
        sessions_.push_back(session);
    } else {
        VF_LOG(kCategory, 0, u"[ERROR] VSNMPDiscovery::addSessions error: can't open session to %ts on interface %ts",
               target.toString().data(), local.toString().data());
    }
    return result;
}

template <class Settings>
VSNMPResult VSNMPDiscovery::addSessions(const Settings& settings, bool isV6)
{
    VSNMPResult result = addSession(settings, Target(isV6), VIPAddress(isV6));
    for (const VNetInterface& candidate : interfaces_) {
        const VIPAddress& address = candidate.address;
        if (address.isLoopback() || address.isV6() != isV6 || (isV6 && !address.isLinkLocal())) {
            continue;
        }
        VIPAddress target = Target(isV6);
        if (isV6) {
            // A session from a link-local address is not bound to its link; the target's scope
            // sends the request out on this interface instead of the one routing would pick.
            target.setScopeId(candidate.index);
        }
        Common::VSP<VSNMPSession> session;
        const VSNMPResult opened = OpenSession(settings, target, remotePort_, address, localPort_, session);
        if (opened == VSNMPResult::SUCCESS) {
            sessions_.push_back(session);
            result = VSNMPResult::SUCCESS;
        } else {
            VF_LOG(kCategory, 0,
                   u"[ERROR] VSNMPDiscovery::addSessions error: can't open session to %ts on interface %ts: %ts",
                   target.toString().data(), address.toString().data(), SNMPResultName(opened));
        }
    }
    return result;
}

VSNMPResult VSNMPDiscovery::registerSessions(VSNMPReactor& reactor)
{
    if (!open_) {
        return VSNMPResult::MISUSE;
    }
    std::uint32_t leftOut = 0;
    for (const Common::VSP<VSNMPSession>& session : sessions_) {
        if (!reactor.addSession(session.get())) {
            ++leftOut;
        }
    }
    if (leftOut != 0) {
        VF_LOG(kCategory, 0,
               u"[ERROR] VSNMPDiscovery::registerSessions: the reactor took no more sessions, %u of %u left out",
               leftOut, static_cast<std::uint32_t>(sessions_.size()));
        return VSNMPResult::UNKNOWN;
    }
    return VSNMPResult::SUCCESS;
}

VSNMPResult VSNMPDiscovery::sendAsync(const VSNMPPDU& request, VFunctor& handler)
{
    if (!open_) {
        return VSNMPResult::MISUSE;
    }
    sendRecords_.emplace_back();
    VDiscoverySendRecord& record = sendRecords_.back();
    // Filled before the first send: the sessions keep pointers to these callbacks.
    record.callbacks.reserve(sessions_.size());
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
        record.callbacks.emplace_back(&handler, &record.stopped, &interfaces_, &record.replies);
    }

    bool sent = false;
    VSNMPResult last = VSNMPResult::UNKNOWN;
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
        VSNMPSession& session = *sessions_[i];
        last = session.sendAsync(request, &record.callbacks[i]);
        if (last == VSNMPResult::SUCCESS) {
            sent = true;
            VF_LOG(kCategory, 0, u"VSNMPDiscovery::sendAsync: sending PDU to %ts on %ts",
                   session.peer().address().toString().data(), session.getLocalEndpoint().toString().data());
        } else {
            VF_LOG(kCategory, 0, u"VSNMPDiscovery::sendAsync: error sending PDU to %ts on %ts: %ts",
                   session.peer().address().toString().data(), session.getLocalEndpoint().toString().data(),
                   SNMPResultName(last));
        }
    }
    if (!sent) {
        // No session holds a callback of this record.
        sendRecords_.pop_back();
        return last;
    }
    return VSNMPResult::SUCCESS;
}

} // namespace VeltrixFramework::SNMPSDK2
