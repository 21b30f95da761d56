#include "CrAL/CrALDispatch.h"

#include <stdio.h>

#include "CrAL/CrALAdapters.h"
#include "CrAL/CrALMapping.h"

namespace {

constexpr CrALResult kEngineInvalid = CRAL_ENGINE_INVALID;

// The engine gates between dispatch and the library adapters: only engine 2 runs them.
bool LibraryEngine(uint32_t word)
{
    return CrALEngineOf(word) == CRAL_ENGINE_LIBRARY;
}

bool AriaEngine(uint32_t word)
{
    return CrALEngineOf(word) == CRAL_ENGINE_ARIA;
}

AriaEngineState* AriaStateOf(OperationContext* context)
{
    return context == nullptr ? nullptr : context->engineState;
}

} // namespace

// ---- digests ----

CrALResult digest_init(CrALMappingSet mappings, OperationContext* context)
{
    switch (CrALAlgorithmOf(mappings.digest)) {
    case CRAL_ALG_MD5: return LibraryEngine(mappings.digest) ? md5_init(context) : kEngineInvalid;
    case CRAL_ALG_SHA1: return LibraryEngine(mappings.digest) ? sha1_init(context) : kEngineInvalid;
    default: return CRAL_ALGORITHM_INVALID;
    }
}

CrALResult digest_update(CrALMappingSet mappings, OperationContext* context, const uint8_t* data, uint32_t length)
{
    switch (CrALAlgorithmOf(mappings.digest)) {
    case CRAL_ALG_MD5:
        return LibraryEngine(mappings.digest) ? md5_update(context, data, length) : kEngineInvalid;
    case CRAL_ALG_SHA1:
        return LibraryEngine(mappings.digest) ? sha1_update(context, data, length) : kEngineInvalid;
    default: return CRAL_ALGORITHM_INVALID;
    }
}

CrALResult digest_final(CrALMappingSet mappings, OperationContext* context, uint8_t* digest, uint32_t* length)
{
    switch (CrALAlgorithmOf(mappings.digest)) {
    case CRAL_ALG_MD5:
        return LibraryEngine(mappings.digest) ? md5_final(context, digest, length) : kEngineInvalid;
    case CRAL_ALG_SHA1:
        return LibraryEngine(mappings.digest) ? sha1_final(context, digest, length) : kEngineInvalid;
    default: return CRAL_ALGORITHM_INVALID;
    }
}

// ---- symmetric ciphers ----

CrALResult symmetric_init(CrALMappingSet mappings, EngineParams* params, OperationContext* context,
                          const uint8_t* key, uint32_t keyLength, uint32_t direction)
{
    const uint32_t word = mappings.symmetric;
    if (static_cast<uint64_t>(keyLength) * 8 != KeyBitsForId(CrALKeyLengthIdOf(word))) {
        printf("Key Invalid. can't init operation.\n");
        return CRAL_KEY_INVALID;
    }
    switch (CrALAlgorithmOf(word)) {
    case CRAL_ALG_AES:
        return LibraryEngine(word) ? aes_init(params, context, key, direction) : kEngineInvalid;
    case CRAL_ALG_DES:
        return LibraryEngine(word) ? des_init(params, context, key, direction) : kEngineInvalid;
    case CRAL_ALG_TDES:
        return LibraryEngine(word) ? tdes_init(params, context, key, direction) : kEngineInvalid;
    case CRAL_ALG_RC4:
        return LibraryEngine(word) ? rc4_init(params, context, key, keyLength) : kEngineInvalid;
    case CRAL_ALG_ARIA:
        return AriaEngine(word) ? aria_init(params, AriaStateOf(context), key, direction) : kEngineInvalid;
    default:
        return CRAL_ALGORITHM_INVALID;
    }
}

CrALResult symmetric_update(CrALMappingSet mappings, EngineParams* params, OperationContext* context,
                            const uint8_t* input, uint32_t inLength, uint8_t* output, uint32_t* outLength,
                            uint32_t direction)
{
    const uint32_t word = mappings.symmetric;
    switch (CrALAlgorithmOf(word)) {
    case CRAL_ALG_AES:
        return LibraryEngine(word) ? aes_update(params, context, input, inLength, output, outLength, direction)
                                   : kEngineInvalid;
    case CRAL_ALG_DES:
        return LibraryEngine(word) ? des_update(params, context, input, inLength, output, outLength, direction)
                                   : kEngineInvalid;
    case CRAL_ALG_TDES:
        return LibraryEngine(word) ? tdes_update(params, context, input, inLength, output, outLength, direction)
                                   : kEngineInvalid;
    case CRAL_ALG_RC4:
        return LibraryEngine(word) ? rc4_update(params, context, input, inLength, output, outLength)
                                   : kEngineInvalid;
    case CRAL_ALG_ARIA:
        return AriaEngine(word)
                   ? aria_update(params, AriaStateOf(context), input, inLength, output, outLength, direction)
                   : kEngineInvalid;
    default:
        return CRAL_ALGORITHM_INVALID;
    }
}

CrALResult symmetric_final(CrALMappingSet mappings, EngineParams* params, OperationContext* context,
                           const uint8_t* input, uint32_t inLength, uint8_t* output, uint32_t* outLength,
                           uint32_t direction)
{
    const uint32_t word = mappings.symmetric;
    switch (CrALAlgorithmOf(word)) {
    case CRAL_ALG_AES:
        return LibraryEngine(word) ? aes_final(params, context, input, inLength, output, outLength, direction)
                                   : kEngineInvalid;
    case CRAL_ALG_DES:
        return LibraryEngine(word) ? des_final(params, context, input, inLength, output, outLength, direction)
                                   : kEngineInvalid;
    case CRAL_ALG_TDES:
        return LibraryEngine(word) ? tdes_final(params, context, input, inLength, output, outLength, direction)
                                   : kEngineInvalid;
    case CRAL_ALG_RC4:
        return LibraryEngine(word) ? rc4_final(params, context) : kEngineInvalid;
    case CRAL_ALG_ARIA:
        return AriaEngine(word) ? aria_final(params, AriaStateOf(context)) : kEngineInvalid;
    default:
        return CRAL_ALGORITHM_INVALID;
    }
}

// ---- asymmetric ciphers, signatures, verification ----

CrALResult asymmetric_init(CrALMappingSet mappings, EngineParams*, OperationContext* context, uint32_t, uint32_t)
{
    const uint32_t word = mappings.asymmetric;
    if (CrALAlgorithmOf(word) != CRAL_ALG_RSA) {
        return CRAL_ALGORITHM_INVALID;
    }
    return LibraryEngine(word) ? rsa_cipher_init(CrALKeyLengthIdOf(word), context) : kEngineInvalid;
}

CrALResult asymmetric_update(CrALMappingSet mappings, EngineParams* params, OperationContext* context,
                             const uint8_t* input, uint32_t inLength, uint8_t* output, uint32_t* outLength,
                             uint32_t direction, uint32_t keyPart, const void* keyRecord)
{
    const uint32_t word = mappings.asymmetric;
    if (CrALAlgorithmOf(word) != CRAL_ALG_RSA) {
        return CRAL_ALGORITHM_INVALID;
    }
    return LibraryEngine(word) ? rsa_cipher_update(params, context, input, inLength, output, outLength, direction,
                                                   keyPart, static_cast<const CrALRSAKeyRecord*>(keyRecord))
                               : kEngineInvalid;
}

CrALResult asymmetric_final(CrALMappingSet mappings, EngineParams*, OperationContext* context)
{
    const uint32_t word = mappings.asymmetric;
    if (CrALAlgorithmOf(word) != CRAL_ALG_RSA) {
        return CRAL_ALGORITHM_INVALID;
    }
    return LibraryEngine(word) ? rsa_cipher_final(context) : kEngineInvalid;
}

CrALResult sign_init(CrALMappingSet mappings, EngineParams*, OperationContext* context, const void*)
{
    const uint32_t word = mappings.sign;
    switch (CrALAlgorithmOf(word)) {
    case CRAL_ALG_RSA: return LibraryEngine(word) ? rsa_sign_init(CrALKeyLengthIdOf(word), context) : kEngineInvalid;
    case CRAL_ALG_EC: return LibraryEngine(word) ? ecdsa_sign_init(context) : kEngineInvalid;
    default: return CRAL_ALGORITHM_INVALID;
    }
}

CrALResult sign_update(CrALMappingSet mappings, EngineParams*, OperationContext* context, const uint8_t* data,
                       uint32_t length, uint8_t* signature, uint32_t* signatureLength, const void* keyRecord)
{
    const uint32_t word = mappings.sign;
    switch (CrALAlgorithmOf(word)) {
    case CRAL_ALG_RSA:
        return LibraryEngine(word) ? rsa_sign_update(context, data, length, signature, signatureLength,
                                                     static_cast<const CrALRSAKeyRecord*>(keyRecord))
                                   : kEngineInvalid;
    case CRAL_ALG_EC:
        return LibraryEngine(word) ? ecdsa_sign_update(context, data, length, signature, signatureLength,
                                                       static_cast<const CrALECKeyRecord*>(keyRecord))
                                   : kEngineInvalid;
    default: return CRAL_ALGORITHM_INVALID;
    }
}

CrALResult sign_final(CrALMappingSet mappings, OperationContext* context)
{
    const uint32_t word = mappings.sign;
    switch (CrALAlgorithmOf(word)) {
    case CRAL_ALG_RSA: return LibraryEngine(word) ? rsa_sign_final(context) : kEngineInvalid;
    case CRAL_ALG_EC: return LibraryEngine(word) ? ecdsa_sign_final(context) : kEngineInvalid;
    default: return CRAL_ALGORITHM_INVALID;
    }
}

CrALResult verify_init(CrALMappingSet mappings, EngineParams*, OperationContext* context, const void*)
{
    const uint32_t word = mappings.verify;
    switch (CrALAlgorithmOf(word)) {
    case CRAL_ALG_RSA:
        return LibraryEngine(word) ? rsa_verify_init(CrALKeyLengthIdOf(word), context) : kEngineInvalid;
    case CRAL_ALG_EC: return LibraryEngine(word) ? ecdsa_verify_init(context) : kEngineInvalid;
    default: return CRAL_ALGORITHM_INVALID;
    }
}

CrALResult verify_update(CrALMappingSet mappings, EngineParams*, OperationContext* context, const uint8_t* data,
                         uint32_t length, const uint8_t* signature, uint32_t signatureLength, int32_t,
                         const void* keyRecord)
{
    const uint32_t word = mappings.verify;
    switch (CrALAlgorithmOf(word)) {
    case CRAL_ALG_RSA:
        return LibraryEngine(word) ? rsa_verify_update(context, data, length, signature, signatureLength,
                                                       static_cast<const CrALRSAKeyRecord*>(keyRecord))
                                   : kEngineInvalid;
    case CRAL_ALG_EC:
        return LibraryEngine(word) ? ecdsa_verify_update(context, data, length, signature, signatureLength,
                                                         static_cast<const CrALECKeyRecord*>(keyRecord))
                                   : kEngineInvalid;
    default: return CRAL_ALGORITHM_INVALID;
    }
}

CrALResult verify_final(CrALMappingSet mappings, OperationContext* context)
{
    const uint32_t word = mappings.verify;
    switch (CrALAlgorithmOf(word)) {
    case CRAL_ALG_RSA: return LibraryEngine(word) ? rsa_verify_final(context) : kEngineInvalid;
    case CRAL_ALG_EC: return LibraryEngine(word) ? ecdsa_verify_final(context) : kEngineInvalid;
    default: return CRAL_ALGORITHM_INVALID;
    }
}

const CrALDispatchTable& CrALDefaultDispatchTable()
{
    static const CrALDispatchTable table = {
        digest_init,      digest_update,     digest_final,     symmetric_init, symmetric_update,
        symmetric_final,  asymmetric_init,   asymmetric_update, asymmetric_final, sign_init,
        sign_update,      sign_final,        verify_init,      verify_update,  verify_final,
    };
    return table;
}
