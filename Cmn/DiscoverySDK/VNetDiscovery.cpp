#include "Cmn/DiscoverySDK/VNetDiscovery.h"

#include <atomic>
#include <optional>
#include <vector>

#include "Cmn/Common/Logger.h"
#include "Cmn/DiscoverySDK/Inner/DiscoveryFunctor.h"
#include "Cmn/NetSDK/VEndpoint.h"
#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/NetSDK/VResolver.h"
#include "Cmn/SNMPSDK2/VSNMPDiscovery.h"
#include "Cmn/SNMPSDK2/VSNMPPDU.h"
#include "Cmn/SNMPSDK2/VSNMPReactor.h"
#include "Cmn/SNMPSDK2/VSNMPSession.h"
#include "Cmn/SNMPSDK2/VSNMPStaticOIDs.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"
#include "Cmn/SNMPSDK2/VTickTimer.h"

namespace VeltrixFramework::DiscoverySDK {

using Common::VString;
using Common::Net::VNetDeviceInfo;
using NetSDK::VEndpoint;
using NetSDK::VIPAddress;
using namespace SNMPSDK2;

namespace {

constexpr const char16_t* kCategory = u"VF_DISCOVERY_SDK";

// Each request lives timeout milliseconds in all: three tries of a third each.
constexpr std::int32_t kRetries = 2;

std::int32_t TryTimeout(std::uint32_t timeout)
{
    return static_cast<std::int32_t>(timeout / 3);
}

// The discovery protocol of a family setting: 0 IPv4, 1 IPv6, anything else both.
std::int32_t DiscoveryProtocol(std::uint32_t family)
{
    return family == 0 ? 0 : family == 1 ? 1 : 2;
}

std::atomic<IVNetDiscoveryWatcher*> watcher{nullptr};

void SearchStarts(const VNetDiscovery& discovery)
{
    if (IVNetDiscoveryWatcher* w = watcher.load(std::memory_order_acquire)) {
        w->searchStarts(discovery);
    }
}

} // namespace

IVNetDiscoveryWatcher* VNetDiscovery::SetWatcher(IVNetDiscoveryWatcher* replacement) noexcept
{
    return watcher.exchange(replacement, std::memory_order_acq_rel);
}

bool VNetDiscovery::goOn()
{
    if (IVNetDiscoveryWatcher* w = watcher.load(std::memory_order_acquire)) {
        w->askingCallback(*this);
    }
    return (*callback_)();
}

bool DelegatingNetSearchFunctor::operator()(const VNetDeviceInfo& device)
{
    (*sink_)(device);
    return false;
}

bool AssigningNetSearchFunctor::operator()(const VNetDeviceInfo& device)
{
    *target_ = device;
    return true;
}

VNetDiscovery::VNetDiscovery(std::uint32_t kindMask, const char16_t* community, std::uint32_t family)
    : kindMask_(kindMask), community_(community), family_(family)
{
}

Common::IVCallback* VNetDiscovery::setCallback(Common::IVCallback* callback, std::uint32_t intervalMs) noexcept
{
    Common::IVCallback* previous = callback_;
    callback_ = callback;
    callbackInterval_ = intervalMs;
    return previous;
}

void VNetDiscovery::forEachDevice(IVNetForEachFunctor& sink, std::uint32_t, std::uint32_t infoMask)
{
    SearchStarts(*this);
    DelegatingNetSearchFunctor delegating(&sink);
    switch (version_) {
    case SNMPv1:
        findDevicesInternal<VSNMPv1SessionSettings>(delegating, infoMask, timeout_);
        break;
    case SNMPv2c:
        findDevicesInternal<VSNMPv2cSessionSettings>(delegating, infoMask, timeout_);
        break;
    case SNMPv3:
        VF_LOG(kCategory, 0, u"[ERROR] VNetDiscovery::forEachDevice: SNMPv3 does not support broadcast discovery");
        break;
    default:
        break;
    }
}

bool VNetDiscovery::makeSettings(VSNMPv1SessionSettings& out, std::uint32_t timeout) const
{
    out = VSNMPv1SessionSettings(community_, TryTimeout(timeout), kRetries);
    return true;
}

bool VNetDiscovery::makeSettings(VSNMPv2cSessionSettings& out, std::uint32_t timeout) const
{
    out = VSNMPv2cSessionSettings(community_, TryTimeout(timeout), kRetries);
    return true;
}

bool VNetDiscovery::makeSettings(VSNMPv3USMSessionSettings& out, std::uint32_t timeout) const
{
    if (!fillSettings(out, timeout)) {
        VF_LOG(kCategory, 0, u"VNetDiscovery::findDevicesInternal: cannot fill settings");
        return false;
    }
    return true;
}

template <class Settings>
bool VNetDiscovery::findDevicesInternal(IVNetSearchFunctor& sink, std::uint32_t infoMask, std::uint32_t timeout)
{
    // Declared so that they go in the reverse order: the request, the broadcast sessions, the
    // host sessions and queued hosts, and last the reactor that pumped them.
    VSNMPReactor reactor;
    Settings settings;
    makeSettings(settings, timeout);
    Inner::DiscoveryFunctor<Settings> functor(kindMask_, infoMask, settings, &reactor, &sink);
    VSNMPDiscovery discovery;

    const VSNMPResult protocolSet = discovery.setProtocol(DiscoveryProtocol(family_));
    const VSNMPResult portSet = discovery.setLocalPort(localPort_);
    if (protocolSet != VSNMPResult::SUCCESS || portSet != VSNMPResult::SUCCESS) {
        VF_LOG(kCategory, 0, u"VNetDiscovery::findDevicesInternal: cannot set discovery protocol: %ts; or port : %d",
               SNMPResultName(protocolSet), static_cast<int>(localPort_));
        return false;
    }
    if (discovery.setRemotePort(remotePort_) != VSNMPResult::SUCCESS) {
        VF_LOG(kCategory, 0, u"VNetDiscovery::findDevicesInternal: cannot set remote port: %d",
               static_cast<int>(remotePort_));
        return false;
    }
    // Mode 2: the any-address sessions and one per interface.
    const VSNMPResult opened = discovery.open(settings, 2);
    if (opened != VSNMPResult::SUCCESS) {
        VF_LOG(kCategory, 0, u"VNetDiscovery::findDevicesInternal: cannot start discovery: %ts",
               SNMPResultName(opened));
        return false;
    }
    VSNMPPDU request(VSNMPCommand::GetNext);
    request.addVarBind(VSNMPStaticOIDs::HrPrinterStatus, VSNMPVariable(VSNMPVariableType::Null));
    const VSNMPResult sent = discovery.sendAsync(request, functor);
    if (sent != VSNMPResult::SUCCESS) {
        VF_LOG(kCategory, 0, u"VNetDiscovery::findDevicesInternal: cannot send PDU: %ts", SNMPResultName(sent));
        return false;
    }
    discovery.registerSessions(reactor);
    functor.setBaseSessions(static_cast<std::uint32_t>(reactor.size()));

    const std::uint32_t slice = callback_ != nullptr ? callbackInterval_ : 250;
    for (;;) {
        const bool busy = reactor.run(slice);
        if (!busy && (functor.isStopped() || !functor.hasQueuedHosts())) {
            break;
        }
        if (callback_ != nullptr && !goOn()) {
            break;
        }
        functor.drain();
    }
    return functor.isStopped();
}

bool VNetDiscovery::findDeviceByIP(const char16_t* address, VNetDeviceInfo& device, std::uint32_t infoMask)
{
    SearchStarts(*this);
    switch (version_) {
    case SNMPv1:
        return findDeviceByIPInternal<VSNMPv1SessionSettings>(address, device, infoMask);
    case SNMPv2c:
        return findDeviceByIPInternal<VSNMPv2cSessionSettings>(address, device, infoMask);
    case SNMPv3:
        return findDeviceByIPInternal<VSNMPv3USMSessionSettings>(address, device, infoMask);
    default:
        return false;
    }
}

template <class Settings>
bool VNetDiscovery::findDeviceByIPInternal(const char16_t* address, VNetDeviceInfo& device, std::uint32_t infoMask)
{
    const VString text(address);
    NetSDK::VResolvedEndpoint resolved;
    if (NetSDK::VResolver(NetSDK::ProtocolAny).resolveFirst(text, resolved) != NetSDK::VNetResult::SUCCESS) {
        VF_LOG(u"VF_SNMP_SDK", 0, u"VNetDiscovery::findDeviceByIP: can't convert '%ts' to IP address", text.data());
        return false;
    }
    const VIPAddress remote = resolved.endpoint.address();

    Settings settings;
    if (!makeSettings(settings, timeout_)) {
        return false;
    }

    // The callback outlives the session, whose close drops the requests still pointing at it.
    bool result = false;
    AssigningNetSearchFunctor assigning(&device);
    std::optional<Inner::SessionCallback> callback;
    VSNMPSession session;
    const VSNMPResult opened = session.open(settings, VEndpoint(remote, remotePort_), VIPAddress(), false);
    const VString remoteText = remote.toString();
    if (opened != VSNMPResult::SUCCESS) {
        VF_LOG(kCategory, 0, u"VNetDiscovery::findDeviceByIP: cannot open session to %ts: %ts", remoteText.data(),
               SNMPResultName(opened));
        return false;
    }
    device.setAddress(remoteText);
    if (remote.isV6() && remote.isLinkLocal()) {
        device.setLinkLocalAddress(remoteText);
    }

    callback.emplace(&assigning, &result, kindMask_, infoMask, device, true);
    Inner::VNetDeviceInfoFiller& filler = callback->filler();
    std::vector<VSNMPPDU> requests;
    filler.setup(requests);
    for (const VSNMPPDU& pdu : requests) {
        const VSNMPResult sent = session.sendAsync(pdu, &*callback);
        if (sent != VSNMPResult::SUCCESS) {
            VF_LOG(kCategory, 0, u"VNetDiscovery::findDeviceByIP: cannot send PDU to %ts: %ts", remoteText.data(),
                   SNMPResultName(sent));
            return false;
        }
    }
    if (filler.isComplete()) {
        return false;
    }

    VSNMPReactor reactor;
    reactor.addSession(&session);
    if (callback_ != nullptr) {
        if (reactor.run(callbackInterval_)) {
            while (goOn() && reactor.run(callbackInterval_)) {
            }
        }
    } else {
        while (reactor.run(timeout_)) {
        }
    }
    return result;
}

bool VNetDiscovery::fillSettings(VSNMPv3USMSessionSettings& out, std::uint32_t timeout) const
{
    std::int32_t authProtocol = VSNMPUSMUser::kAuthMD5;
    if (credentials_.authProtocol == 1) {
        authProtocol = VSNMPUSMUser::kAuthSHA1;
    } else if (credentials_.authProtocol != 0) {
        VF_LOG(kCategory, 0, u"[ERROR] VNetDiscovery::fillSettings: Wrong Authentication protocol");
    }
    std::int32_t privProtocol = VSNMPUSMUser::kPrivAES;
    if (credentials_.privProtocol == 0) {
        privProtocol = VSNMPUSMUser::kPrivDES;
    } else if (credentials_.privProtocol != 1) {
        VF_LOG(kCategory, 0, u"[ERROR] VNetDiscovery::fillSettings: Wrong Private protocol");
    }

    // Pass phrases, never keys; what a level does not use stays 0 or empty.
    VSNMPUSMUser user;
    user.securityName = credentials_.userName;
    switch (credentials_.state) {
    case VSNMPv3Credentials::NoAuthNoPriv:
        user.securityLevel = VSNMPUSMUser::kNoAuthNoPriv;
        break;
    case VSNMPv3Credentials::AuthNoPriv:
        user.securityLevel = VSNMPUSMUser::kAuthNoPriv;
        user.authProtocol = authProtocol;
        user.authPassphrase = credentials_.authPassphrase;
        break;
    case VSNMPv3Credentials::AuthPriv:
        user.securityLevel = VSNMPUSMUser::kAuthPriv;
        user.authProtocol = authProtocol;
        user.privProtocol = privProtocol;
        user.authPassphrase = credentials_.authPassphrase;
        user.privPassphrase = credentials_.privPassphrase;
        break;
    default:
        VF_LOG(kCategory, 0, u"[ERROR] VNetDiscovery::fillSettings: Wrong state of DiscoverySDK::VSNMPv3Credentials object");
        return false;
    }

    VSNMPv3USMSessionSettings settings;
    settings.timeout = TryTimeout(timeout);
    settings.retries = kRetries;
    settings.engineBoots = 0;
    settings.engineTime = 0;
    settings.user = user;
    out = settings;
    return true;
}

} // namespace VeltrixFramework::DiscoverySDK
