#include "Cmn/SNMPSDK2/VSNMPSessionCreate.h"

#include "Cmn/Common/Logger.h"
#include "Cmn/NetSDK/VEndpoint.h"

namespace VeltrixFramework::SNMPSDK2 {

using NetSDK::VEndpoint;
using NetSDK::VIPAddress;

namespace {

constexpr const char16_t* kCategory = u"VF_SNMP_SDK2";

// From the IPv4 any-address, port 0, to the remote's default SNMP port (port 0 leaves it to the
// library: 161).
template <class Settings>
VSNMPResult OpenFromStore(VSNMPSession& session, const Settings& settings, const VIPAddress& remote)
{
    return session.open(settings, VEndpoint(remote, 0), VIPAddress(false), remote.isBroadcast());
}

} // namespace

template <class Settings>
VSNMPResult CreateSessionT(VSNMPSession& session, const VIPAddress& remote, VSNMPConfigStorage& storage,
                           std::int32_t timeout, std::int32_t retries)
{
    Settings settings;
    const VSNMPResult read = storage.getSNMPSettings(settings);
    if (read != VSNMPResult::SUCCESS) {
        VF_LOG(kCategory, 4, u"VSNMPSession::Create: cannot read session settings!");
        return read;
    }
    settings.timeout = timeout;
    settings.retries = retries;
    return OpenFromStore(session, settings, remote);
}

template VSNMPResult CreateSessionT<VSNMPv1SessionSettings>(VSNMPSession&, const VIPAddress&, VSNMPConfigStorage&,
                                                            std::int32_t, std::int32_t);
template VSNMPResult CreateSessionT<VSNMPv2cSessionSettings>(VSNMPSession&, const VIPAddress&, VSNMPConfigStorage&,
                                                             std::int32_t, std::int32_t);
template VSNMPResult CreateSessionT<VSNMPv3USMSessionSettings>(VSNMPSession&, const VIPAddress&,
                                                               VSNMPConfigStorage&, std::int32_t, std::int32_t);

VSNMPResult VSNMPSessionCreate(VSNMPSession& session, const VIPAddress& remote,
                               const Common::VSP<VSNMPConfigStorage>& storage, std::int32_t timeout,
                               std::int32_t retries, bool saveDefaults)
{
    if (!storage) {
        VF_LOG(kCategory, 4, u"VSNMPSession::Create: configurator is Null!");
        return VSNMPResult::MISUSE;
    }

    VSNMPResult result = VSNMPResult::UNKNOWN;
    const std::uint32_t version = storage->getSNMPVersion();
    switch (version) {
    case 1:
        result = CreateSessionT<VSNMPv1SessionSettings>(session, remote, *storage, timeout, retries);
        break;
    case 2:
        result = CreateSessionT<VSNMPv2cSessionSettings>(session, remote, *storage, timeout, retries);
        break;
    case 3:
        result = CreateSessionT<VSNMPv3USMSessionSettings>(session, remote, *storage, timeout, retries);
        break;
    case 0: {
        // Nothing stored yet: SNMPv1 with the default community.
        const VSNMPv1SessionSettings defaults(Common::VString(u"public"), timeout, retries);
        result = OpenFromStore(session, defaults, remote);
        if (saveDefaults) {
            const VSNMPResult saved = storage->setSNMPSettings(defaults);
            if (saved != VSNMPResult::SUCCESS) {
                VF_LOG(kCategory, 4, u"VSNMPSession::Create: cannot save parameters, %ts!", SNMPResultName(saved));
            }
        }
        break;
    }
    default:
        VF_LOG(kCategory, 4, u"VSNMPSession::Create: unsupported SNMP version %d!", static_cast<int>(version));
        result = VSNMPResult::UNKNOWN;
        break;
    }

    if (result == VSNMPResult::SUCCESS) {
        VF_LOG(kCategory, 2, u"VSNMPSession::Create: SUCCESS!");
    } else {
        VF_LOG(kCategory, 4, u"VSNMPSession::Create: cannot open session, err = '%ts'!", SNMPResultName(result));
    }
    return result;
}

VSNMPResult VSNMPSession::Create(const VIPAddress& remote, const Common::VSP<VSNMPConfigStorage>& storage,
                                 std::int32_t timeout, std::int32_t retries, bool saveDefaults)
{
    return VSNMPSessionCreate(*this, remote, storage, timeout, retries, saveDefaults);
}

} // namespace VeltrixFramework::SNMPSDK2
