#include "Cmn/DiscoverySDK/Inner/DiscoveryFunctor.h"

#include <utility>
#include <vector>

#include "Cmn/Common/Logger.h"
#include "Cmn/NetSDK/VEndpoint.h"
#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/SNMPSDK2/VSNMPStaticOIDs.h"
#include "Cmn/SNMPSDK2/VSNMPVarBindList.h"

namespace VeltrixFramework::DiscoverySDK::Inner {

using Common::VString;
using Common::Net::VNetDeviceInfo;
using NetSDK::VEndpoint;
using NetSDK::VIPAddress;
using namespace SNMPSDK2;

namespace {

constexpr const char16_t* kCategory = u"VF_DISCOVERY_SDK";

// A printer answers hrPrinterStatus with an entry of that column.
bool IsPrinterReply(const VSNMPPDU& reply)
{
    if (reply.errorStatus() != VSNMPErrorStatus::NoError) {
        return false;
    }
    const VSNMPVarBindList& bindings = reply.varBindList();
    if (bindings.empty()) {
        return false;
    }
    VSNMPVarBindList::iterator first = bindings.begin();
    const VSNMPVarBind& binding = *first;
    return binding.name.startsWith(VSNMPStaticOIDs::HrPrinterStatus) && !binding.value.isException();
}

VString TextUnlessAny(const VIPAddress& address)
{
    return address.isAny() ? VString() : address.toString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SessionCallback

SessionCallback::SessionCallback(IVNetSearchFunctor* sink, bool* stopFlag, const std::uint32_t& kindMask,
                                 std::uint32_t infoMask, const VNetDeviceInfo& prototype, bool printerCheck)
    : sink_(sink), stopFlag_(stopFlag), filler_(kindMask, infoMask, prototype, printerCheck)
{
}

bool SessionCallback::operator()(VSNMPResult result, VSNMPSession* session, std::uint32_t requestId,
                                 const VSNMPPDU& reply)
{
    if (*stopFlag_) {
        done_ = true;
        return true;
    }
    if (result != VSNMPResult::SUCCESS) {
        filler_.requestFailed(requestId);
    } else {
        std::vector<VSNMPPDU> next;
        filler_.processResponse(reply, next);
        for (const VSNMPPDU& pdu : next) {
            const VSNMPResult sent = session->sendAsync(pdu, this);
            if (sent != VSNMPResult::SUCCESS) {
                VF_LOG(kCategory, 0, u"DiscoverySDK SessionCallback: unable to send PDU to %ts: %ts",
                       session->peer().toString().data(), SNMPResultName(sent));
                filler_.requestFailed(pdu.requestId());
            }
        }
    }
    if (!filler_.isComplete()) {
        return true;
    }
    VNetDeviceInfo device;
    if (filler_.getDeviceInfo(device) && (*sink_)(device)) {
        *stopFlag_ = true;
    }
    done_ = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// DiscoveryFunctor

template <class Settings>
DiscoveryFunctor<Settings>::DiscoveryFunctor(std::uint32_t kindMask, std::uint32_t infoMask, const Settings& settings,
                                             VSNMPReactor* reactor, IVNetSearchFunctor* sink)
    : kindMask_(kindMask), infoMask_(infoMask), settings_(settings), reactor_(reactor), sink_(sink)
{
}

template <class Settings>
DiscoveryFunctor<Settings>::~DiscoveryFunctor()
{
    // The reactor outlives the functor; it must not keep sessions that are about to go.
    for (const DiscoverySessionEntry& entry : hostSessions_) {
        reactor_->removeSession(entry.session.get());
    }
}

template <class Settings>
bool DiscoveryFunctor<Settings>::hasRoom() const noexcept
{
    const std::size_t size = reactor_->size();
    return size >= baseSessions_ && size - baseSessions_ < kMaxHostSessions && size < VSNMPReactor::capacity();
}

template <class Settings>
bool DiscoveryFunctor<Settings>::operator()(const VDiscoveryReplyOrigin& origin, const VSNMPPDU& reply)
{
    if (baseSessions_ >= VSNMPReactor::capacity()) {
        VF_LOG(kCategory, 3, u"DiscoverySDK DiscoveryFunctor: Too many sessions on the reactor !!!");
        return true;
    }
    if (stopped_) {
        return true;
    }
    if (!IsPrinterReply(reply)) {
        VF_LOG(kCategory, 3, u"DiscoverySDK DiscoveryFunctor: not a printer");
        return false;
    }
    if (hasRoom()) {
        bool requeued = false;
        return processHost(origin, reply, requeued);
    }
    queuedHosts_.push_back(PendingHost{origin, reply});
    return false;
}

template <class Settings>
bool DiscoveryFunctor<Settings>::processHost(const VDiscoveryReplyOrigin& origin, const VSNMPPDU& reply,
                                             bool& requeued)
{
    requeued = false;
    if (stopped_) {
        return true;
    }
    VNetDeviceInfo device;
    device.setAddress(TextUnlessAny(origin.first.remote.address()));
    device.setLinkLocalAddress(TextUnlessAny(origin.first.scopedRemote.address()));
    device.setLocalAddress(TextUnlessAny(origin.second));

    DiscoverySessionEntry entry{Common::VSP<VSNMPSession>(new VSNMPSession()),
                                Common::VSP<SessionCallback>(
                                    new SessionCallback(sink_, &stopped_, kindMask_, infoMask_, device, false))};
    hostSessions_.push_back(entry);
    const auto dropEntry = [this] { hostSessions_.pop_back(); };

    const VEndpoint& remote = origin.first.remote;
    const VSNMPResult opened = entry.session->open(settings_, remote, VIPAddress(), false);
    if (opened != VSNMPResult::SUCCESS) {
        VF_LOG(kCategory, 0, u"DiscoverySDK DiscoveryFunctor: unable to open session to %ts: %ts",
               remote.toString().data(), SNMPResultName(opened));
        dropEntry();
        return false;
    }

    VNetDeviceInfoFiller& filler = entry.callback->filler();
    std::vector<VSNMPPDU> requests;
    filler.setup(requests);
    for (const VSNMPPDU& pdu : requests) {
        const VSNMPResult sent = entry.session->sendAsync(pdu, entry.callback.get());
        if (sent != VSNMPResult::SUCCESS) {
            VF_LOG(kCategory, 0, u"DiscoverySDK DiscoveryFunctor: unable to send PDU to %ts: %ts",
                   remote.toString().data(), SNMPResultName(sent));
            filler.requestFailed(pdu.requestId());
        }
    }

    if (filler.isComplete()) {
        dropEntry();
        // Nothing was asked (information mask 0): the address texts are the whole device. A
        // host whose requests all ended already (a failed send, or a failure the session
        // reported to the callback inside the send) is not delivered.
        if (requests.empty() && (*sink_)(device)) {
            stopped_ = true;
        }
        return false;
    }
    if (!reactor_->addSession(entry.session.get())) {
        // The reactor is full after all: the requests sent would never be pumped. The host
        // starts again once a session slot frees.
        entry.session->close();
        dropEntry();
        queuedHosts_.push_front(PendingHost{origin, reply});
        requeued = true;
    }
    return false;
}

template <class Settings>
void DiscoveryFunctor<Settings>::drain()
{
    for (auto it = hostSessions_.begin(); it != hostSessions_.end();) {
        if (it->callback->isDone()) {
            reactor_->removeSession(it->session.get());
            it = hostSessions_.erase(it);
        } else {
            ++it;
        }
    }
    while (!queuedHosts_.empty() && hasRoom()) {
        PendingHost host = std::move(queuedHosts_.front());
        queuedHosts_.pop_front();
        if (stopped_) {
            continue;
        }
        bool requeued = false;
        processHost(host.origin, host.reply, requeued);
        if (requeued) {
            break;
        }
    }
}

template class DiscoveryFunctor<VSNMPv1SessionSettings>;
template class DiscoveryFunctor<VSNMPv2cSessionSettings>;

} // namespace VeltrixFramework::DiscoverySDK::Inner
