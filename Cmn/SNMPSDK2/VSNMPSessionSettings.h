#pragma once
// What opening an SNMP session needs besides the addresses, one class per protocol version.
// They are plain copyable values; the version is told by the type, so SNMPv1 and SNMPv2c
// settings with the same community stay apart. Opening a session copies what it needs, so the
// settings may be destroyed right after the open.

#include <cstdint>

#include "Cmn/Common/VString.h"
#include "Cmn/SNMPSDK2/VSNMPUSMUser.h"

namespace VeltrixFramework::SNMPSDK2 {

// The time-out and retries every caller uses unless it says otherwise.
inline constexpr std::int32_t kDefaultSNMPTimeoutMs = 1000;
inline constexpr std::int32_t kDefaultSNMPRetries = 5;

class VSNMPSessionSettings {
public:
    VSNMPSessionSettings(std::int32_t timeout_, std::int32_t retries_) : timeout(timeout_), retries(retries_) {}
    VSNMPSessionSettings(const VSNMPSessionSettings&) = default;
    VSNMPSessionSettings& operator=(const VSNMPSessionSettings&) = default;
    virtual ~VSNMPSessionSettings() = default;

    std::int32_t timeout; // time-out of one attempt, in milliseconds
    std::int32_t retries; // retries after the first attempt
};

class VSNMPv1SessionSettings : public VSNMPSessionSettings {
public:
    VSNMPv1SessionSettings() : VSNMPSessionSettings(kDefaultSNMPTimeoutMs, kDefaultSNMPRetries) {}
    VSNMPv1SessionSettings(const Common::VString& community_, std::int32_t timeout_, std::int32_t retries_)
        : VSNMPSessionSettings(timeout_, retries_), community(community_)
    {
    }

    Common::VString community;
};

class VSNMPv2cSessionSettings : public VSNMPSessionSettings {
public:
    VSNMPv2cSessionSettings() : VSNMPSessionSettings(kDefaultSNMPTimeoutMs, kDefaultSNMPRetries) {}
    VSNMPv2cSessionSettings(const Common::VString& community_, std::int32_t timeout_, std::int32_t retries_)
        : VSNMPSessionSettings(timeout_, retries_), community(community_)
    {
    }

    Common::VString community;
};

class VSNMPv3USMSessionSettings : public VSNMPSessionSettings {
public:
    VSNMPv3USMSessionSettings() : VSNMPSessionSettings(kDefaultSNMPTimeoutMs, kDefaultSNMPRetries) {}

    std::uint32_t engineBoots = 0;    // the authoritative engine's boot count
    std::uint32_t engineTime = 0;     // the authoritative engine's time
    Common::VString securityEngineId; // empty, or 5 to 32 characters
    Common::VString contextEngineId;  // empty, or 5 to 32 characters
    Common::VString contextName;      // may be empty
    VSNMPUSMUser user;
};

} // namespace VeltrixFramework::SNMPSDK2
