#pragma once
// A CrAL session as the crypto provider holds it: empty until open succeeds. Keys imported
// through it share its session instance. Destroying the session closes it in the C layer at
// once, whoever still shares the instance, so a holder destroys its keys first.

#include <cstdint>

#include "Cmn/Common/VNoncopyable.h"
#include "Cmn/Common/VResult.h"
#include "Cmn/Common/VSP.h"
#include "Cmn/CrALSDK/Inner/VCrALSessionInstance.h"

namespace VeltrixFramework::CrALSDK {

class VCrALKey;

class VCrALSession : public Common::VNoncopyable {
public:
    VCrALSession() noexcept = default;
    ~VCrALSession();

    // Opens a session. MISUSE when one is held; UNKNOWN when the instance cannot be made; else
    // the C layer's answer.
    Common::VResult open();

    // Imports length bytes as an AES key for CBC with PKCS #7 padding and binds out to it.
    // keySizeSelector 0 asks for a 128-bit key, 1 for 256 bits, anything else for 40 bits
    // (refused by the C layer's mapping check). MISUSE without a session.
    Common::VResult unwrapKey(const std::uint8_t* keyBytes, std::uint32_t length, std::int32_t keySizeSelector,
                              VCrALKey& out);

    bool isOpen() const noexcept { return static_cast<bool>(instance); }

private:
    Common::VSP<Inner::VCrALSessionInstance> instance;
};

} // namespace VeltrixFramework::CrALSDK
