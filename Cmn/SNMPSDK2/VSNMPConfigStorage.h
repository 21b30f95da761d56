#pragma once
// The SNMP settings store: which SNMP version to use towards devices, and its credentials (the
// community for SNMPv1 and SNMPv2c; user name, pass phrases and algorithms for SNMPv3), kept
// per product key word. This is the abstract store; VVeltrixSNMPConfigStorage keeps the
// values in the current user's registry, and VSNMPConfigStorageFactory::CreateDefault builds
// that one. Sessions read a store to open towards a device with the stored settings.
//
// A store is held through VSP<VSNMPConfigStorage>. It has no lock of its own.

#include <cstdint>

#include "Cmn/Common/VNoncopyable.h"
#include "Cmn/SNMPSDK2/VSNMPResult.h"
#include "Cmn/SNMPSDK2/VSNMPSessionSettings.h"

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPConfigStorage : public Common::VNoncopyable {
public:
    VSNMPConfigStorage() = default;
    virtual ~VSNMPConfigStorage();

    // The stored version: 1 (SNMPv1), 2 (SNMPv2c) or 3 (SNMPv3); 0 when none is stored or the
    // stored value is none of them.
    virtual std::uint32_t getSNMPVersion() = 0;

    // Fill the settings of one version from the store. Fields the store does not keep (time-out,
    // retries, engine data, context) stay as the caller left them.
    virtual VSNMPResult getSNMPSettings(VSNMPv3USMSessionSettings& settings) = 0;
    virtual VSNMPResult getSNMPSettings(VSNMPv2cSessionSettings& settings) = 0;
    virtual VSNMPResult getSNMPSettings(VSNMPv1SessionSettings& settings) = 0;

    // Store the settings of one version; it becomes the stored version.
    virtual VSNMPResult setSNMPSettings(const VSNMPv3USMSessionSettings& settings) = 0;
    virtual VSNMPResult setSNMPSettings(const VSNMPv2cSessionSettings& settings) = 0;
    virtual VSNMPResult setSNMPSettings(const VSNMPv1SessionSettings& settings) = 0;
};

} // namespace VeltrixFramework::SNMPSDK2
