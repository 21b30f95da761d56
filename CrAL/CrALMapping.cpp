#include "CrAL/CrALMapping.h"

uint32_t KeyBitsForId(uint32_t keyLengthId)
{
    if (keyLengthId >= 16 && keyLengthId <= 192 && keyLengthId % 16 == 0) {
        return 32 + keyLengthId / 2;
    }
    switch (keyLengthId) {
    case 208: return 160;
    case 224: return 192;
    case 240: return 256;
    case 256: return 512;
    case 272: return 1024;
    case 288: return 2048;
    default: return 0;
    }
}

uint32_t KeyIdForBits(uint32_t bits)
{
    if (bits >= 40 && bits <= 128 && bits % 8 == 0) {
        return (bits - 32) * 2;
    }
    switch (bits) {
    case 160: return 208;
    case 192: return 224;
    case 256: return 240;
    case 512: return 256;
    case 1024: return 272;
    case 2048: return 288;
    default: return 0;
    }
}

uint32_t CurveIdForKeyId(uint32_t keyLengthId)
{
    return keyLengthId == 208 ? 709 : 0;
}

namespace {

bool IsAsymmetricType(int32_t mappingType)
{
    return mappingType == CRAL_MAPPING_ASYMMETRIC || mappingType == CRAL_MAPPING_SIGN ||
           mappingType == CRAL_MAPPING_VERIFY;
}

bool IsPublicKeyAlgorithm(int32_t algorithm)
{
    return algorithm == CRAL_ALG_RSA || algorithm == CRAL_ALG_EC || algorithm == CRAL_ALG_ECDH;
}

} // namespace

bool CrALSymmetricKeyLengthAllowed(int32_t algorithm, int32_t keyLengthId, int32_t engine)
{
    switch (algorithm) {
    case CRAL_ALG_AES:
        if (engine == CRAL_ENGINE_LIBRARY) {
            return keyLengthId == 192 || keyLengthId == 224 || keyLengthId == 240;
        }
        return keyLengthId >= 192 && keyLengthId <= 240;
    case CRAL_ALG_ARIA:
        // 208 (160 bits) is admitted here although ARIA has no 160-bit key: the engine's key
        // set-up refuses it when an operation starts.
        return keyLengthId >= 192 && keyLengthId <= 240;
    case CRAL_ALG_DES:
        return keyLengthId == 64;
    case CRAL_ALG_TDES:
        return keyLengthId == 192 || keyLengthId == 224;
    case CRAL_ALG_RC4:
        return keyLengthId >= 16 && keyLengthId <= 192 && keyLengthId % 16 == 0;
    default:
        return true;
    }
}

CrALResult CrALValidateMapping(int32_t mappingType, int32_t algorithm, int32_t mode, int32_t padding,
                               int32_t keyLengthId, int32_t engine)
{
    // 1. Engine and algorithm pairing: the ARIA engine runs ARIA only, and ARIA runs nowhere else.
    if (engine == 1 || (algorithm == CRAL_ALG_ARIA) != (engine == CRAL_ENGINE_ARIA)) {
        return CRAL_ALGORITHM_INVALID;
    }

    // 2. Algorithm for the mapping type (values compare as signed numbers).
    if (IsAsymmetricType(mappingType)) {
        if (!IsPublicKeyAlgorithm(algorithm)) {
            return CRAL_ALGORITHM_INVALID;
        }
    } else if (mappingType == CRAL_MAPPING_SYMMETRIC) {
        if (algorithm > CRAL_ALG_RC4) {
            return CRAL_ALGORITHM_INVALID;
        }
    } else if (mappingType == CRAL_MAPPING_DIGEST) {
        if (algorithm < CRAL_ALG_MD5) {
            return CRAL_ALGORITHM_INVALID;
        }
    } else {
        return CRAL_MAPPING_TABLE_INVALID;
    }

    // 3. Mode, for symmetric mappings only.
    if (mappingType == CRAL_MAPPING_SYMMETRIC && (mode < CRAL_MODE_ECB || mode > CRAL_MODE_CTR)) {
        return CRAL_SYMMETRIC_MODE_INVALID;
    }

    // 4. Key length.
    if (IsAsymmetricType(mappingType)) {
        const bool allowed = algorithm == CRAL_ALG_RSA
                                 ? (keyLengthId == 256 || keyLengthId == 272 || keyLengthId == 288)
                                 : keyLengthId == 208;
        if (!allowed) {
            return CRAL_KEY_SIZE_INVALID;
        }
    } else if (mappingType == CRAL_MAPPING_SYMMETRIC &&
               !CrALSymmetricKeyLengthAllowed(algorithm, keyLengthId, engine)) {
        return CRAL_KEY_SIZE_INVALID;
    }

    // 5. Padding.
    if (IsAsymmetricType(mappingType)) {
        if (algorithm == CRAL_ALG_RSA && (padding == 0 || padding == CRAL_PADDING_PKCS7)) {
            return CRAL_PADDING_INVALID;
        }
    } else if (mappingType == CRAL_MAPPING_SYMMETRIC) {
        if (algorithm < CRAL_ALG_AES || algorithm > CRAL_ALG_RC4) {
            return CRAL_ALGORITHM_INVALID;
        }
        if (padding >= 0x3000000) {
            return CRAL_PADDING_INVALID;
        }
    }
    return CRAL_OK;
}
