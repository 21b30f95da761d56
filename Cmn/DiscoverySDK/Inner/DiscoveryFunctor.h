#pragma once
// The broadcast search's handler of printer answers and the per-host sessions it runs.
//
// Every distinct agent answering the broadcast reaches DiscoveryFunctor. A printer gets a
// unicast session of its own at once when the reactor has room for it, else it waits in the
// queue with copies of its reply; the drain between reactor slices erases finished hosts and
// starts waiting ones. A host session's SessionCallback feeds its filler and hands the device
// to the sink once nothing is outstanding.
#include <cstdint>
#include <list>

#include "Cmn/Common/VNetDeviceInfo.h"
#include "Cmn/Common/VNoncopyable.h"
#include "Cmn/Common/VSP.h"
#include "Cmn/DiscoverySDK/Inner/VNetDeviceInfoFiller.h"
#include "Cmn/DiscoverySDK/VNetDiscovery.h"
#include "Cmn/SNMPSDK2/VSNMPCallback.h"
#include "Cmn/SNMPSDK2/VSNMPDiscovery.h"
#include "Cmn/SNMPSDK2/VSNMPPDU.h"
#include "Cmn/SNMPSDK2/VSNMPReactor.h"
#include "Cmn/SNMPSDK2/VSNMPSession.h"

namespace VeltrixFramework::DiscoverySDK::Inner {

// Host sessions that run at once beside the broadcast sessions.
inline constexpr std::size_t kMaxHostSessions = 10;

// The session callback of one host: every answer and failure of its requests goes to the
// host's filler; the device goes to the sink once nothing is outstanding.
class SessionCallback : public SNMPSDK2::VSNMPCallback, private Common::VNoncopyable {
public:
    // stopFlag: set when the sink asks to stop (also by this callback); while it is set every
    // answer ends its request at once. The filler is built from the remaining arguments.
    SessionCallback(IVNetSearchFunctor* sink, bool* stopFlag, const std::uint32_t& kindMask, std::uint32_t infoMask,
                    const Common::Net::VNetDeviceInfo& prototype, bool printerCheck);

    bool operator()(SNMPSDK2::VSNMPResult result, SNMPSDK2::VSNMPSession* session, std::uint32_t requestId,
                    const SNMPSDK2::VSNMPPDU& reply) override;

    VNetDeviceInfoFiller& filler() noexcept { return filler_; }
    // True once the host is finished: delivered, refused, or the search stopped.
    bool isDone() const noexcept { return done_; }

private:
    IVNetSearchFunctor* sink_;
    bool* stopFlag_;
    VNetDeviceInfoFiller filler_;
    bool done_ = false;
};

// A printer that answered while the reactor had no room: where the answer came from, and a
// copy of it.
struct PendingHost {
    SNMPSDK2::VDiscoveryReplyOrigin origin;
    SNMPSDK2::VSNMPPDU reply;
};

// One host in progress; copies share the session and the callback.
struct DiscoverySessionEntry {
    Common::VSP<SNMPSDK2::VSNMPSession> session;
    Common::VSP<SessionCallback> callback;
};

// Settings: VSNMPv1SessionSettings or VSNMPv2cSessionSettings, the settings of every host
// session.
template <class Settings>
class DiscoveryFunctor : public SNMPSDK2::VSNMPDiscovery::VFunctor, private Common::VNoncopyable {
public:
    DiscoveryFunctor(std::uint32_t kindMask, std::uint32_t infoMask, const Settings& settings,
                     SNMPSDK2::VSNMPReactor* reactor, IVNetSearchFunctor* sink);
    // Closes the host sessions and drops the queued hosts.
    ~DiscoveryFunctor() override;

    // One distinct answering agent. True stops the broadcast.
    bool operator()(const SNMPSDK2::VDiscoveryReplyOrigin& origin, const SNMPSDK2::VSNMPPDU& reply) override;

    // Between reactor slices: erases finished hosts, then starts queued ones while there is room.
    void drain();

    // The reactor's sessions once the broadcast sessions are registered.
    void setBaseSessions(std::uint32_t count) noexcept { baseSessions_ = count; }
    bool isStopped() const noexcept { return stopped_; }
    bool hasQueuedHosts() const noexcept { return !queuedHosts_.empty(); }

private:
    // Room for one more host session: at most kMaxHostSessions beside the broadcast sessions,
    // and never more than the reactor can hold.
    bool hasRoom() const noexcept;
    // Opens the host's session and sends its first requests. True when the search is stopped.
    // A host the reactor refuses goes back to the head of the queue and requeued is set.
    bool processHost(const SNMPSDK2::VDiscoveryReplyOrigin& origin, const SNMPSDK2::VSNMPPDU& reply, bool& requeued);

    std::uint32_t baseSessions_ = 0;
    std::uint32_t kindMask_;
    std::uint32_t infoMask_;
    Settings settings_;
    SNMPSDK2::VSNMPReactor* reactor_;
    IVNetSearchFunctor* sink_;
    bool stopped_ = false;
    std::list<PendingHost> queuedHosts_;
    std::list<DiscoverySessionEntry> hostSessions_;
};

} // namespace VeltrixFramework::DiscoverySDK::Inner
