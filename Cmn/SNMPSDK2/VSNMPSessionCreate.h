#pragma once
// Opening a session with the settings that an SNMP settings store holds.
//
// VSNMPSessionCreate opens session towards UDP port 161 of remote with the stored version and
// settings and the given time-out (milliseconds) and retries. When nothing is stored it opens
// SNMPv1 with community "public" and, with saveDefaults, stores those settings (whatever the
// outcome of the open). MISUSE for an empty store or an open session, UNKNOWN for a stored
// version the stack does not know; otherwise the open's result. A remote of 255.255.255.255
// opens for broadcast. Messages go to "VF_SNMP_SDK2".
//
// Stored SNMPv3 settings always read back with privacy (authPriv), which the sessions refuse
// (SECURITY_ERROR).

#include <cstdint>

#include "Cmn/Common/VSP.h"
#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/SNMPSDK2/VSNMPConfigStorage.h"
#include "Cmn/SNMPSDK2/VSNMPResult.h"
#include "Cmn/SNMPSDK2/VSNMPSession.h"

namespace VeltrixFramework::SNMPSDK2 {

VSNMPResult VSNMPSessionCreate(VSNMPSession& session, const NetSDK::VIPAddress& remote,
                               const Common::VSP<VSNMPConfigStorage>& storage, std::int32_t timeout,
                               std::int32_t retries, bool saveDefaults);

// One version's open from the store: Settings is VSNMPv1SessionSettings,
// VSNMPv2cSessionSettings or VSNMPv3USMSessionSettings. The store fills the version's default
// settings; the given time-out and retries replace the stored ones. A failing store read is
// logged ("VSNMPSession::Create: cannot read session settings!") and its result answered.
template <class Settings>
VSNMPResult CreateSessionT(VSNMPSession& session, const NetSDK::VIPAddress& remote, VSNMPConfigStorage& storage,
                           std::int32_t timeout, std::int32_t retries);

extern template VSNMPResult CreateSessionT<VSNMPv1SessionSettings>(VSNMPSession&, const NetSDK::VIPAddress&,
                                                                   VSNMPConfigStorage&, std::int32_t, std::int32_t);
extern template VSNMPResult CreateSessionT<VSNMPv2cSessionSettings>(VSNMPSession&, const NetSDK::VIPAddress&,
                                                                    VSNMPConfigStorage&, std::int32_t, std::int32_t);
extern template VSNMPResult CreateSessionT<VSNMPv3USMSessionSettings>(VSNMPSession&, const NetSDK::VIPAddress&,
                                                                      VSNMPConfigStorage&, std::int32_t,
                                                                      std::int32_t);

} // namespace VeltrixFramework::SNMPSDK2
