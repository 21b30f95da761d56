#pragma once
// Broadcast discovery: one SNMP request to every agent on the local links at once, each
// distinct answer handed to a user handler.
//
// The discovery opens one SNMPv1 or SNMPv2c session per address family on the any-address and
// one per local interface (IPv4 interfaces that are not loopback; IPv6 interfaces by their
// link-local address), addressed to the IPv4 limited broadcast 255.255.255.255 or to the IPv6
// all-nodes group ff02::1. Each per-interface IPv6 session sends to ff02::1 scoped with its
// interface's index, so that every link is probed and not only the one routing picks. A send
// puts the same request on every session and keeps each request open after a reply, so every
// agent that answers is heard until the request's time-out and retries are spent.
//
// Replies are told apart by their origin: the sender's address (ports take no part) and, for an
// IPv6 link-local sender, the sender exactly as received. A link-local sender is given the /64
// prefix of the first global IPv6 address of the interface it answered on. One agent answering
// on several sessions (the any-address session and its interface's session), or a retransmitted
// request answered again, reaches the handler once per send.
//
// Calling order: construct, set options, open once, sendAsync, registerSessions with a reactor,
// then pump the reactor until it reports nothing pending. The handler must outlive the pumping;
// the discovery must outlive the reactor's runs (its destructor closes the sessions). One
// discovery belongs to one thread; the handler runs on the thread that pumps the reactor.
//
// Messages go to "VF_SNMP_SDK2" at level 0.

#include <cstdint>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "Cmn/Common/VNoncopyable.h"
#include "Cmn/Common/VSP.h"
#include "Cmn/NetSDK/VEndpoint.h"
#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/SNMPSDK2/VSNMPCallback.h"
#include "Cmn/SNMPSDK2/VSNMPPDU.h"
#include "Cmn/SNMPSDK2/VSNMPResult.h"
#include "Cmn/SNMPSDK2/VSNMPSession.h"
#include "Cmn/SNMPSDK2/VSNMPSessionSettings.h"
#include "Win/NetSDK/VNetInterface.h"

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPReactor;

// Where a reply came from.
struct VDiscoveryReplyKey {
    // The sender, after a link-local IPv6 sender was given its interface's global prefix.
    NetSDK::VEndpoint remote;
    // The sender exactly as received when it is an IPv6 link-local address; otherwise the
    // any-address endpoint of the sender's family with port 0.
    NetSDK::VEndpoint scopedRemote;
};

// Orders reply keys by (remote address, scoped remote address); ports take no part, so two
// replies from one address on different ports count as one. A strict weak order: a reply from
// an agent's global address and a mapped link-local reply from the same agent count as two, as
// do two link-local replies that differ only in their scope.
struct EndpointPairLess {
    bool operator()(const VDiscoveryReplyKey& a, const VDiscoveryReplyKey& b) const noexcept;
};

// The replies of one send: origin to the local address on which the reply arrived.
using VDiscoveryReplyMap = std::map<VDiscoveryReplyKey, NetSDK::VIPAddress, EndpointPairLess>;
// One element of that map: the key, then the local address. What the user handler receives.
using VDiscoveryReplyOrigin = VDiscoveryReplyMap::value_type;

// The key of a reply from sender. An IPv6 link-local sender whose scope is the index of an
// interface with a global IPv6 address gets that address's /64 prefix, scope 0 and its own
// port as remote; any other sender stays as it is.
VDiscoveryReplyKey MakeDiscoveryReplyKey(const NetSDK::VEndpoint& sender,
                                         const std::vector<NetSDK::VNetInterface>& interfaces);

class VSNMPDiscovery : private Common::VNoncopyable {
public:
    // The user handler of distinct replies.
    class VFunctor {
    public:
        virtual ~VFunctor() = default;
        // Called once per distinct origin per send, with the reply lent for the call. True asks
        // the discovery to stop: every later reply or time-out of that send then ends its
        // request at once and reaches nobody.
        virtual bool operator()(const VDiscoveryReplyOrigin& origin, const VSNMPPDU& reply) = 0;
    };

    // The session callback of one send on one session. Its answer goes back to the session:
    // false keeps the request open for further agents' replies.
    class VDiscoveryCallback : public VSNMPCallback {
    public:
        VDiscoveryCallback(VFunctor* handler, bool* stopped, const std::vector<NetSDK::VNetInterface>* interfaces,
                           VDiscoveryReplyMap* replies) noexcept
            : handler_(handler), stopped_(stopped), interfaces_(interfaces), replies_(replies)
        {
        }

        // True (end the request) once the send was stopped and for the final TIMEOUT; false
        // for a reply that cannot be used (no sender, an error result) or one already heard;
        // otherwise the handler's answer.
        bool operator()(VSNMPResult result, VSNMPSession* session, std::uint32_t requestId,
                        const VSNMPPDU& reply) override;

    private:
        VFunctor* handler_;
        bool* stopped_;
        const std::vector<NetSDK::VNetInterface>* interfaces_;
        VDiscoveryReplyMap* replies_;
    };

    // What one send keeps: whether its handler asked to stop, the origins heard, and one
    // callback per session (index i serving session i).
    struct VDiscoverySendRecord {
        bool stopped = false;
        VDiscoveryReplyMap replies;
        std::vector<VDiscoveryCallback> callbacks;
    };

    // Both families, both ports 0 (the remote port then is 161), closed.
    VSNMPDiscovery();
    // Closes the sessions (dropping their pending requests), then forgets the sends and the
    // interfaces.
    ~VSNMPDiscovery();

    // 0 IPv4 only, 1 IPv6 only, 2 both. MISUSE while open. Any other value is stored and makes
    // the next open in a mode other than 1 fail with UNKNOWN.
    VSNMPResult setProtocol(std::int32_t protocol);
    // MISUSE while open.
    VSNMPResult setLocalPort(std::uint16_t port);
    VSNMPResult setRemotePort(std::uint16_t port);

    // Opens the sessions. mode 0: one session on the any-address of each requested family;
    // mode 1: one session from the configured local address (always the IPv4 any-address);
    // any other mode: the any-address session and one per interface for each family. SUCCESS
    // when at least one session opened (for both families: for either); MISUSE when open
    // already; UNKNOWN for an unknown protocol. A failed open leaves the discovery closed.
    VSNMPResult open(const VSNMPv1SessionSettings& settings, std::int32_t mode);
    VSNMPResult open(const VSNMPv2cSessionSettings& settings, std::int32_t mode);

    // Hands every session to the reactor, in the order they were opened. SUCCESS when the
    // reactor holds them all; UNKNOWN, with a message telling how many were left out, when it
    // took not all of them (it was full); MISUSE while closed.
    VSNMPResult registerSessions(VSNMPReactor& reactor);

    // Sends request on every session; the distinct replies go to handler. SUCCESS when it went
    // out on at least one session, else the last session's result; MISUSE while closed.
    VSNMPResult sendAsync(const VSNMPPDU& request, VFunctor& handler);

    bool isOpen() const noexcept { return open_; }
    std::int32_t protocol() const noexcept { return protocol_; }
    std::uint16_t localPort() const noexcept { return localPort_; }
    std::uint16_t remotePort() const noexcept { return remotePort_; }
    // The interfaces the last open read, and the sessions it opened, in order.
    const std::vector<NetSDK::VNetInterface>& interfaces() const noexcept { return interfaces_; }
    const std::vector<Common::VSP<VSNMPSession>>& sessions() const noexcept { return sessions_; }

private:
    template <class Settings>
    VSNMPResult openInternal(const Settings& settings, std::int32_t mode);
    // One session to target from local; appended on success.
    template <class Settings>
    VSNMPResult addSession(const Settings& settings, const NetSDK::VIPAddress& target, const NetSDK::VIPAddress& local);
    // The any-address session of the family, then one per fitting interface.
    template <class Settings>
    VSNMPResult addSessions(const Settings& settings, bool isV6);
    void clear() noexcept;

    std::int32_t protocol_ = 2;
    std::uint16_t localPort_ = 0;
    std::uint16_t remotePort_ = 0;
    NetSDK::VIPAddress localAddress_;
    std::vector<NetSDK::VNetInterface> interfaces_;
    // List elements never move, so the callbacks' pointers into a record stay valid.
    std::list<VDiscoverySendRecord> sendRecords_;
    std::vector<Common::VSP<VSNMPSession>> sessions_;
    bool open_ = false;
};

} // namespace VeltrixFramework::SNMPSDK2
