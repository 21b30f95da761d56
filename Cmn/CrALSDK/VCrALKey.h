#pragma once
// A key of the CrAL C layer, bound to the session it was imported through (both pointers are
// empty, or both are set). Releasing it, or destroying it, deletes the key in the C layer.

#include <cstdint>

#include "Cmn/Common/VNoncopyable.h"
#include "Cmn/Common/VResult.h"
#include "Cmn/Common/VSP.h"
#include "Cmn/CrALSDK/Inner/VCrALKeyInstance.h"
#include "Cmn/CrALSDK/Inner/VCrALSessionInstance.h"

namespace VeltrixFramework::CrALSDK {

class VCrALKey : public Common::VNoncopyable {
public:
    VCrALKey() noexcept = default;
    ~VCrALKey();

    // The room encrypt needs for n bytes, ((n / 16) + 1) * 16, and decrypt needs, n; 1 for
    // an empty key.
    std::uint32_t encryptedSize(std::uint32_t n) const noexcept;
    std::uint32_t decryptedSize(std::uint32_t n) const noexcept;

    // One-shot encryption or decryption on the key's session; MISUSE for an empty key. The
    // output must have the room given above.
    Common::VResult encrypt(const std::uint8_t* input, std::uint32_t inLen, std::uint8_t* output,
                            std::uint32_t* outLen);
    Common::VResult decrypt(const std::uint8_t* input, std::uint32_t inLen, std::uint8_t* output,
                            std::uint32_t* outLen);

    // Deletes the key in the C layer (its answer ignored) and unbinds.
    void release();
    // Releases, then binds to key on session when key is set.
    void assign(const Common::VSP<Inner::VCrALSessionInstance>& session,
                const Common::VSP<Inner::VCrALKeyInstance>& key);

    bool isBound() const noexcept { return static_cast<bool>(keyInstance); }

private:
    Common::VSP<Inner::VCrALSessionInstance> session;
    Common::VSP<Inner::VCrALKeyInstance> keyInstance;
};

} // namespace VeltrixFramework::CrALSDK
