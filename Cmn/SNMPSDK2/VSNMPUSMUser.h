#pragma once
// One SNMPv3 USM user: name, security level, protocols and keys. A plain value: copies are
// deep, each object owns its texts and key bytes. The session reads the fields when it opens.

#include <cstdint>
#include <vector>

#include "Cmn/Common/VString.h"

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPUSMUser {
public:
    // Values of securityLevel.
    static constexpr std::int32_t kNoAuthNoPriv = 0;
    static constexpr std::int32_t kAuthNoPriv = 1;
    static constexpr std::int32_t kAuthPriv = 2;
    // Values of authProtocol.
    static constexpr std::int32_t kAuthMD5 = 0;
    static constexpr std::int32_t kAuthSHA1 = 1;
    // Values of privProtocol.
    static constexpr std::int32_t kPrivDES = 0;
    static constexpr std::int32_t kPrivAES = 1;
    // Values of authKeyKind and privKeyKind: how the key is given.
    static constexpr std::int32_t kPassphrase = 0;
    static constexpr std::int32_t kMasterKey = 1;
    static constexpr std::int32_t kLocalizedKey = 2;

    // Empty name and texts, every number 0 (noAuthNoPriv, MD5, DES, pass phrases), no keys.
    VSNMPUSMUser() = default;

    Common::VString securityName;
    std::int32_t securityLevel = kNoAuthNoPriv;
    std::int32_t authProtocol = kAuthMD5;
    std::int32_t privProtocol = kPrivDES;
    std::int32_t authKeyKind = kPassphrase;
    std::int32_t privKeyKind = kPassphrase;
    Common::VString authPassphrase; // used when authKeyKind is kPassphrase
    Common::VString privPassphrase; // used when privKeyKind is kPassphrase
    std::vector<std::uint8_t> authKey; // the master or localized authentication key
    std::vector<std::uint8_t> privKey; // the master or localized privacy key
};

} // namespace VeltrixFramework::SNMPSDK2
