#pragma once
// The SNMPv3 user of a search by address: security level, protocols and pass phrases. A plain
// copyable value; copies are deep.
#include <cstdint>

#include "Cmn/Common/VString.h"

namespace VeltrixFramework::DiscoverySDK {

class VSNMPv3Credentials {
public:
    // Values of state.
    static constexpr std::uint32_t NoAuthNoPriv = 0;
    static constexpr std::uint32_t AuthNoPriv = 1;
    static constexpr std::uint32_t AuthPriv = 2;

    // Every number 0, every text empty.
    VSNMPv3Credentials() = default;
    // What the search engine builds from its settings: authPriv.
    VSNMPv3Credentials(const Common::VString& userName_, std::uint32_t authProtocol_, std::uint32_t privProtocol_,
                       const Common::VString& authPassphrase_, const Common::VString& privPassphrase_)
        : state(AuthPriv),
          authProtocol(authProtocol_),
          privProtocol(privProtocol_),
          userName(userName_),
          privPassphrase(privPassphrase_),
          authPassphrase(authPassphrase_)
    {
    }

    std::uint32_t state = NoAuthNoPriv; // 0 noAuthNoPriv, 1 authNoPriv, 2 authPriv
    std::uint32_t authProtocol = 0;     // 0 MD5, 1 SHA1
    std::uint32_t privProtocol = 0;     // 0 DES, 1 AES
    Common::VString userName;           // the USM security name
    Common::VString privPassphrase;
    Common::VString authPassphrase;
};

} // namespace VeltrixFramework::DiscoverySDK
