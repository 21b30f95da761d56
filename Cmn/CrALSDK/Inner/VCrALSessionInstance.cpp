#include "Cmn/CrALSDK/Inner/VCrALSessionInstance.h"

#include <cstring>
#include <new>
#include <vector>

#include "Cmn/Common/Logger.h"
#include "Cmn/Common/VScopedLock.h"
#include "Cmn/CrALSDK/CrALSDKLock.h"
#include "Cmn/CrALSDK/ToVResult.h"
#include "CrAL/CrALResultName.h"
#include "CrAL/CrALSession.h"
#include "CrAL/CrALSymmetric.h"

namespace VeltrixFramework::CrALSDK::Inner {

using Common::VResult;

namespace {

constexpr const char16_t* kCategory = u"VF_CRAL_SDK";

// Runs one C call under the CrALSDK lock.
template <class Call>
CrALResult Locked(Call call)
{
    Common::VScopedLock guard(CrALSDKLock());
    return call();
}

} // namespace

VCrALSessionInstance::~VCrALSessionInstance()
{
    close();
}

VResult VCrALSessionInstance::open()
{
    if (handle != 0) {
        return VResult::MISUSE;
    }
    std::uint32_t opened = 0;
    const CrALResult result = Locked([&] { return C_OpenSession(&opened); });
    if (result != CRAL_OK) {
        VF_LOG(kCategory, 4, u"VCrALSessionInstance::open: C_OpenSession failed: %ts", CrALResultName(result));
        return ToVResult(result);
    }
    handle = opened;
    return VResult::SUCCESS;
}

void VCrALSessionInstance::close()
{
    if (handle == 0) {
        return;
    }
    const std::uint32_t closing = handle;
    handle = 0;
    const CrALResult result = Locked([&] { return C_CloseSession(closing); });
    if (result != CRAL_OK) {
        VF_LOG(kCategory, 4, u"VCrALSessionInstance::close: C_CloseSession failed: %ts", CrALResultName(result));
    }
}

VResult VCrALSessionInstance::deleteKey(std::uint32_t keyHandle)
{
    if (handle == 0) {
        return VResult::MISUSE;
    }
    const CrALResult result = Locked([&] { return C_DeleteKey(handle, keyHandle); });
    if (result != CRAL_OK) {
        VF_LOG(kCategory, 1, u"VCrALSessionInstance::deleteKey: C_DeleteKey failed: %ts", CrALResultName(result));
    }
    return ToVResult(result);
}

VResult VCrALSessionInstance::changeEncryptType(std::uint32_t type)
{
    if (handle == 0) {
        return VResult::MISUSE;
    }
    const CrALResult result = Locked([&] { return C_ChangeEncryptType(handle, static_cast<int>(type)); });
    if (result != CRAL_OK) {
        VF_LOG(kCategory, 1, u"VCrALSessionInstance::changeEncryptType: C_ChangeEncryptType failed: %ts",
               CrALResultName(result));
    }
    return ToVResult(result);
}

VResult VCrALSessionInstance::changeCryptoMapping(const CryptoMapping& mapping)
{
    if (handle == 0) {
        return VResult::MISUSE;
    }
    const CrALResult result = Locked([&] {
        return C_ChangeCryptoMapping(handle, static_cast<int>(mapping.mappingType), static_cast<int>(mapping.algorithm),
                                     static_cast<int>(mapping.mode), static_cast<int>(mapping.padding),
                                     static_cast<int>(mapping.keyLengthId), static_cast<int>(mapping.engine));
    });
    if (result != CRAL_OK) {
        VF_LOG(kCategory, 1, u"VCrALSessionInstance::changeCryptoMapping: C_ChangeCryptoMapping failed: %ts",
               CrALResultName(result));
    }
    return ToVResult(result);
}

VResult VCrALSessionInstance::symmetricEncrypt(const VCrALKeyInstance& key, const std::uint8_t* input,
                                               std::uint32_t inLen, std::uint8_t* output, std::uint32_t* outLen)
{
    if (handle == 0) {
        return VResult::MISUSE;
    }
    if (key.mapping.mappingType != kMappingSymmetric) {
        return VResult::INVALID_PARAMETER;
    }
    VResult step = changeEncryptType(0);
    if (step != VResult::SUCCESS) {
        VF_LOG(kCategory, 1, u"VCrALSessionInstance::symmetricEncrypt: unable to change encrypt type");
        return step;
    }
    step = changeCryptoMapping(key.mapping);
    if (step != VResult::SUCCESS) {
        VF_LOG(kCategory, 1, u"VCrALSessionInstance::symmetricEncrypt: unable to change crypto mapping");
        return step;
    }
    CrALResult result = Locked([&] { return C_EncryptInit(handle, key.keyHandle); });
    if (result != CRAL_OK) {
        VF_LOG(kCategory, 1, u"VCrALSessionInstance::symmetricEncrypt: C_EncryptInit failed: %ts",
               CrALResultName(result));
        return ToVResult(result);
    }
    std::uint32_t produced = 0;
    result = Locked([&] { return C_Encrypt(handle, input, inLen, output, &produced); });
    if (outLen != nullptr) {
        *outLen = produced;
    }
    if (result != CRAL_OK) {
        VF_LOG(kCategory, 1, u"VCrALSessionInstance::symmetricEncrypt: C_Encrypt failed: %ts",
               CrALResultName(result));
        return ToVResult(result);
    }
    return produced > ((inLen / 16) + 1) * 16 ? VResult::UNKNOWN : VResult::SUCCESS;
}

VResult VCrALSessionInstance::symmetricDecrypt(const VCrALKeyInstance& key, const std::uint8_t* input,
                                               std::uint32_t inLen, std::uint8_t* output, std::uint32_t* outLen)
{
    if (handle == 0) {
        return VResult::MISUSE;
    }
    if (key.mapping.mappingType != kMappingSymmetric) {
        return VResult::INVALID_PARAMETER;
    }
    VResult step = changeEncryptType(0);
    if (step != VResult::SUCCESS) {
        VF_LOG(kCategory, 1, u"VCrALSessionInstance::symmetricDecrypt: unable to change encrypt type");
        return step;
    }
    step = changeCryptoMapping(key.mapping);
    if (step != VResult::SUCCESS) {
        VF_LOG(kCategory, 1, u"VCrALSessionInstance::symmetricDecrypt: unable to change crypto mapping");
        return step;
    }
    CrALResult result = Locked([&] { return C_DecryptInit(handle, key.keyHandle); });
    if (result != CRAL_OK) {
        VF_LOG(kCategory, 1, u"VCrALSessionInstance::symmetricDecrypt: C_DecryptInit failed: %ts",
               CrALResultName(result));
        return ToVResult(result);
    }
    std::uint32_t produced = 0;
    result = Locked([&] { return C_Decrypt(handle, input, inLen, output, &produced); });
    if (outLen != nullptr) {
        *outLen = produced;
    }
    if (result != CRAL_OK) {
        VF_LOG(kCategory, 1, u"VCrALSessionInstance::symmetricDecrypt: C_Decrypt failed: %ts",
               CrALResultName(result));
        return ToVResult(result);
    }
    return produced > inLen ? VResult::UNKNOWN : VResult::SUCCESS;
}

VResult VCrALSessionInstance::unwrapKey(const CryptoMapping& mapping, const std::uint8_t* keyBytes,
                                        std::uint32_t length, Common::VSP<VCrALKeyInstance>& out)
{
    if (handle == 0) {
        return VResult::MISUSE;
    }
    VResult step = VResult::SUCCESS;
    if (mapping.mappingType == kMappingAsymmetric) {
        step = changeEncryptType(1);
    } else if (mapping.mappingType == kMappingSymmetric) {
        step = changeEncryptType(0);
    }
    if (step != VResult::SUCCESS) {
        VF_LOG(kCategory, 1, u"VCrALSessionInstance::unwrapKey: unable to change encrypt type");
        return step;
    }
    step = changeCryptoMapping(mapping);
    if (step != VResult::SUCCESS) {
        VF_LOG(kCategory, 1, u"VCrALSessionInstance::unwrapKey: unable to change crypto mapping");
        return step;
    }

    // The C layer may rewrite a key record in place (the public-key records), so it works on a
    // copy of the caller's bytes, which is wiped afterwards.
    std::vector<std::uint8_t> copy;
    if (keyBytes != nullptr && length != 0) {
        try {
            copy.assign(keyBytes, keyBytes + length);
        } catch (const std::bad_alloc&) {
            return VResult::UNKNOWN;
        }
    }
    std::uint32_t newKey = 0;
    const CrALResult result = Locked([&] {
        return C_UnwrapKey(handle, 0, copy.empty() ? nullptr : copy.data(), static_cast<std::uint32_t>(copy.size()),
                           &newKey);
    });
    if (!copy.empty()) {
        explicit_bzero(copy.data(), copy.size());
    }
    if (result != CRAL_OK) {
        VF_LOG(kCategory, 1, u"VCrALSessionInstance::unwrapKey: C_UnwrapKey failed: %ts", CrALResultName(result));
        return ToVResult(result);
    }
    Common::VSP<VCrALKeyInstance> key(new (std::nothrow) VCrALKeyInstance(newKey, mapping));
    if (!key) {
        // The record cannot be kept, so the key would be unreachable: give it back.
        Locked([&] { return C_DeleteKey(handle, newKey); });
        return VResult::UNKNOWN;
    }
    out = key;
    return VResult::SUCCESS;
}

} // namespace VeltrixFramework::CrALSDK::Inner
