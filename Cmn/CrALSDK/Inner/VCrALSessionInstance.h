#pragma once
// The counted object behind VCrALSession and VCrALKey: one CrAL session handle (0: none). It is
// the only class that calls the CrAL C interface, each call under the CrALSDK lock (one C call
// per lock hold), and it logs every failing call under "VF_CRAL_SDK" with the C layer's name of
// the code: open and close at level 4, every other call at level 1. Dropping the last
// reference closes the session.

#include <cstdint>

#include "Cmn/Common/VNoncopyable.h"
#include "Cmn/Common/VResult.h"
#include "Cmn/Common/VSP.h"
#include "Cmn/CrALSDK/CryptoMapping.h"
#include "Cmn/CrALSDK/Inner/VCrALKeyInstance.h"

namespace VeltrixFramework::CrALSDK::Inner {

class VCrALSessionInstance : public Common::VNoncopyable {
public:
    VCrALSessionInstance() noexcept = default;
    ~VCrALSessionInstance();

    // Opens a CrAL session. MISUSE when one is held already.
    Common::VResult open();
    // Closes the session; the handle is cleared even when the C layer refuses. Nothing without
    // a session.
    void close();
    bool isOpen() const noexcept { return handle != 0; }
    std::uint32_t sessionHandle() const noexcept { return handle; }

    // Each answers MISUSE without a session.
    Common::VResult deleteKey(std::uint32_t keyHandle);
    Common::VResult changeEncryptType(std::uint32_t type);
    Common::VResult changeCryptoMapping(const CryptoMapping& mapping);

    // Encrypts or decrypts inLen bytes with the key, in one shot; *outLen receives what the C
    // layer produced. The output needs room for ((inLen / 16) + 1) * 16 bytes when encrypting
    // and inLen bytes when decrypting: the C layer does not know its size. INVALID_PARAMETER for
    // a key that is not symmetric. A failed call leaves the session's operation active, so
    // every later operation on it fails (UNKNOWN).
    Common::VResult symmetricEncrypt(const VCrALKeyInstance& key, const std::uint8_t* input, std::uint32_t inLen,
                                     std::uint8_t* output, std::uint32_t* outLen);
    Common::VResult symmetricDecrypt(const VCrALKeyInstance& key, const std::uint8_t* input, std::uint32_t inLen,
                                     std::uint8_t* output, std::uint32_t* outLen);

    // Imports length plain key bytes under the mapping into a new key of the C layer.
    Common::VResult unwrapKey(const CryptoMapping& mapping, const std::uint8_t* keyBytes, std::uint32_t length,
                              Common::VSP<VCrALKeyInstance>& out);

private:
    std::uint32_t handle = 0;
};

} // namespace VeltrixFramework::CrALSDK::Inner
