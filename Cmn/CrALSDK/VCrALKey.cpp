#include "Cmn/CrALSDK/VCrALKey.h"

namespace VeltrixFramework::CrALSDK {

using Common::VResult;

VCrALKey::~VCrALKey()
{
    release();
}

std::uint32_t VCrALKey::encryptedSize(std::uint32_t n) const noexcept
{
    return keyInstance ? ((n / 16) + 1) * 16 : 1;
}

std::uint32_t VCrALKey::decryptedSize(std::uint32_t n) const noexcept
{
    return keyInstance ? n : 1;
}

VResult VCrALKey::encrypt(const std::uint8_t* input, std::uint32_t inLen, std::uint8_t* output,
                          std::uint32_t* outLen)
{
    if (!keyInstance || !session) {
        return VResult::MISUSE;
    }
    return session->symmetricEncrypt(*keyInstance, input, inLen, output, outLen);
}

VResult VCrALKey::decrypt(const std::uint8_t* input, std::uint32_t inLen, std::uint8_t* output,
                          std::uint32_t* outLen)
{
    if (!keyInstance || !session) {
        return VResult::MISUSE;
    }
    return session->symmetricDecrypt(*keyInstance, input, inLen, output, outLen);
}

void VCrALKey::release()
{
    if (keyInstance && session) {
        session->deleteKey(keyInstance->keyHandle);
    }
    session.reset();
    keyInstance.reset();
}

void VCrALKey::assign(const Common::VSP<Inner::VCrALSessionInstance>& session_,
                      const Common::VSP<Inner::VCrALKeyInstance>& key_)
{
    release();
    if (key_) {
        session = session_;
        keyInstance = key_;
    }
}

} // namespace VeltrixFramework::CrALSDK
