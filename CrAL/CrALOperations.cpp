#include "CrAL/CrALOperations.h"

#include <stdlib.h>
#include <string.h>

#include "CrAL/CrALAdapters.h"
#include "CrAL/CrALCurves.h"
#include "CrAL/CrALGlobal.h"
#include "CrAL/CrALHelpers.h"
#include "CrAL/CrALKeyGetters.h"
#include "CrAL/CrALKeyRecords.h"
#include "CrAL/CrALMapping.h"
#include "CrAL/CrALSession.h"
#include "CrAL/KeyManager.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/random.h"

namespace {

// Room for any digest the sign and verify calls compute.
constexpr uint32_t kDigestBufferBytes = 128;
// The largest count C_GenerateRandom takes: count * 8 bits must fit 32 bits.
constexpr uint32_t kRandomCountLimit = 1u << 29;
constexpr uint32_t kEcValueBytes = 20;

// The seed block of C_SeedRandom and C_GenerateRandom, apart from the key manager's generator.
uint8_t g_seedBlock[X931_SEED_BYTES];

CrALResult Lookup(uint32_t session, CrALSessionRecord*& record)
{
    if (!CrALGlobal().initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    record = CrALFindSession(session);
    return record == nullptr ? CRAL_SESSION_HANDLE_INVALID : CRAL_OK;
}

// Ends a one-shot or final step: a failure releases the container, and the engine state goes.
void EndStep(CrALSessionRecord& record, CrALResult result)
{
    if (result != CRAL_OK) {
        CrALReleaseContainer(*record.operationContext);
    }
    CrALFreeEngineState(*record.operationContext);
}

// Resets the operation context; false when its engine state cannot be had.
bool Reset(CrALSessionRecord& record) { return CrALResetOperationContext(*record.operationContext); }

// ---- the sign and verify families ----

struct SignatureFamily {
    bool verify;
    int32_t initState;
    int32_t updateState;
    int32_t doneState;
};

const SignatureFamily kSign = {false, CRAL_STATE_SIGN_INIT, CRAL_STATE_SIGN_UPDATE, CRAL_STATE_SIGN_DONE};
const SignatureFamily kVerify = {true, CRAL_STATE_VERIFY_INIT, CRAL_STATE_VERIFY_UPDATE, CRAL_STATE_VERIFY_DONE};

uint32_t FamilyWord(const SignatureFamily& family, const CrALSessionRecord& record)
{
    return family.verify ? record.mappings.verify : record.mappings.sign;
}

CrALResult SignatureInit(const SignatureFamily& family, uint32_t session, uint32_t key)
{
    CrALSessionRecord* record = nullptr;
    const CrALResult found = Lookup(session, record);
    if (found != CRAL_OK) {
        return found;
    }
    if (CrALOperationActive(record->state)) {
        return CRAL_OPERATION_ACTIVE;
    }
    const uint32_t algorithm = CrALAlgorithmOf(FamilyWord(family, *record));
    if ((algorithm == CRAL_ALG_EC || algorithm == CRAL_ALG_ECDH) &&
        CrALAlgorithmOf(record->mappings.digest) == CRAL_ALG_MD5) {
        return CRAL_ALGORITHM_INVALID;
    }
    if (!Reset(*record)) {
        return CRAL_FUNCTION_FAILED;
    }
    record->currentKey = key;
    const CrALResult result = record->slots.digest_init(record->mappings, record->operationContext);
    if (result == CRAL_OK) {
        record->state = family.initState;
    }
    return result;
}

// The key record of the session's current key for the family's algorithm, read public part first
// and then private part into one record, in `storage` (room for an RSA record).
CrALResult ReadSignatureKey(const SignatureFamily& family, CrALSessionRecord& record, void* storage)
{
    const uint32_t key = record.currentKey;
    switch (CrALAlgorithmOf(FamilyWord(family, record))) {
    case CRAL_ALG_RSA: {
        auto* rsa = static_cast<CrALRSAKeyRecord*>(storage);
        CrALResult result = CrALGetRSAKeyPart(record.handle, rsa, key, 1);
        return result != CRAL_OK ? result : CrALGetRSAKeyPart(record.handle, rsa, key, 2);
    }
    case CRAL_ALG_EC:
    case CRAL_ALG_ECDH: {
        auto* ec = static_cast<CrALECKeyRecord*>(storage);
        const bool ecdh = CrALAlgorithmOf(FamilyWord(family, record)) == CRAL_ALG_ECDH;
        auto read = ecdh ? CrALGetECDHKeyPart : CrALGetECKeyPart;
        CrALResult result = read(record.handle, ec, key, 1);
        return result != CRAL_OK ? result : read(record.handle, ec, key, 2);
    }
    default:
        return CRAL_ALGORITHM_INVALID;
    }
}

// From the digest's final on: the signature of the digest, or its check.
CrALResult SignDigest(const SignatureFamily& family, CrALSessionRecord& record, uint8_t* signature,
                      uint32_t* signatureLength, const uint8_t* givenSignature, uint32_t givenLength)
{
    uint8_t* digest = static_cast<uint8_t*>(calloc(1, kDigestBufferBytes));
    auto* key = static_cast<CrALRSAKeyRecord*>(calloc(1, sizeof(CrALRSAKeyRecord)));
    CrALResult result = digest == nullptr || key == nullptr ? CRAL_FUNCTION_FAILED : CRAL_OK;
    uint32_t digestLength = 0;
    if (result == CRAL_OK) {
        result = record.slots.digest_final(record.mappings, record.operationContext, digest, &digestLength);
    }
    if (result == CRAL_OK) {
        result = ReadSignatureKey(family, record, key);
    }
    if (result == CRAL_OK && !family.verify) {
        result = record.slots.sign_init(record.mappings, record.engineParams, record.operationContext, key);
        if (result == CRAL_OK) {
            result = record.slots.sign_update(record.mappings, record.engineParams, record.operationContext, digest,
                                              digestLength, signature, signatureLength, key);
        }
        if (result == CRAL_OK) {
            result = record.slots.sign_final(record.mappings, record.operationContext);
        }
    } else if (result == CRAL_OK) {
        result = record.slots.verify_init(record.mappings, record.engineParams, record.operationContext, key);
        if (result == CRAL_OK) {
            result = record.slots.verify_update(record.mappings, record.engineParams, record.operationContext,
                                                digest, digestLength, givenSignature, givenLength, 0, key);
        }
        if (result == CRAL_OK) {
            result = record.slots.verify_final(record.mappings, record.operationContext);
        }
    }
    if (digest != nullptr) {
        CrALWipe(digest, kDigestBufferBytes);
        free(digest);
    }
    if (key != nullptr) {
        CrALWipe(key, sizeof(CrALRSAKeyRecord));
        free(key);
    }
    EndStep(record, result);
    if (result == CRAL_OK) {
        record.state = family.doneState;
    }
    return result;
}

// The one-shot and final steps of both families: 400, 416 at once, 179, 145 unless `state`.
// With data, the digest is brought up to date over it first.
CrALResult SignatureClose(const SignatureFamily& family, uint32_t session, int32_t state, const uint8_t* data,
                          uint32_t len, bool withData, uint8_t* signature, uint32_t* signatureLength,
                          const uint8_t* givenSignature, uint32_t givenLength)
{
    if (!CrALGlobal().initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    const bool badData = withData && (data == nullptr || len == 0);
    const bool badSignature = family.verify ? (givenSignature == nullptr || givenLength == 0)
                                            : (signature == nullptr || signatureLength == nullptr);
    if (badData || badSignature) {
        return CRAL_INVALID_PARAMETER;
    }
    CrALSessionRecord* record = CrALFindSession(session);
    if (record == nullptr) {
        return CRAL_SESSION_HANDLE_INVALID;
    }
    if (record->state != state) {
        return CRAL_OPERATION_NOT_INITIALIZED;
    }
    if (withData) {
        const CrALResult updated = record->slots.digest_update(record->mappings, record->operationContext, data, len);
        if (updated != CRAL_OK) {
            EndStep(*record, updated);
            return updated;
        }
    }
    return SignDigest(family, *record, signature, signatureLength, givenSignature, givenLength);
}

CrALResult SignatureUpdate(const SignatureFamily& family, uint32_t session, const uint8_t* data, uint32_t len)
{
    if (!CrALGlobal().initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    if (data == nullptr || len == 0) {
        return CRAL_INVALID_PARAMETER;
    }
    CrALSessionRecord* record = CrALFindSession(session);
    if (record == nullptr) {
        return CRAL_SESSION_HANDLE_INVALID;
    }
    if (record->state != family.initState && record->state != family.updateState) {
        return CRAL_OPERATION_NOT_INITIALIZED;
    }
    const CrALResult result = record->slots.digest_update(record->mappings, record->operationContext, data, len);
    if (result == CRAL_OK) {
        record->state = family.updateState;
    }
    return result;
}

// ---- key generation ----

uint32_t SymmetricAttributes(uint32_t algorithm)
{
    switch (algorithm) {
    case CRAL_ALG_AES: return 0x90;
    case CRAL_ALG_ARIA: return 0x110;
    case CRAL_ALG_DES: return 0x210;
    case CRAL_ALG_TDES: return 0x410;
    case CRAL_ALG_RC4: return 0x810;
    default: return 0;
    }
}

uint32_t PairAttributes(uint32_t algorithm)
{
    switch (algorithm) {
    case CRAL_ALG_RSA: return 0x4018;
    case CRAL_ALG_EC: return 0x8018;
    case CRAL_ALG_ECDH: return 0x10018;
    default: return 0;
    }
}

// Any non-zero answer of the key manager is a failure; *key and the current key then stay.
CrALResult Generate(CrALSessionRecord& record, uint32_t attributes, uint32_t bits, uint32_t* key)
{
    uint32_t handle = 0;
    if (key == nullptr ||
        KMM_generateKey(record.handle, CrALGlobal().keyDatabase, attributes, bits, &handle) != KMM_OK) {
        return CRAL_FUNCTION_FAILED;
    }
    *key = handle;
    record.currentKey = handle;
    return CRAL_OK;
}

// ---- wrapping ----

CrALResult WrapSymmetricKey(CrALSessionRecord& record, uint32_t wrappingKey, uint32_t key, uint8_t* out,
                            uint32_t* outLen)
{
    record.currentKey = wrappingKey;
    uint8_t* keyBytes = static_cast<uint8_t*>(calloc(1, CRAL_SYMMETRIC_KEY_MAX_BYTES));
    if (keyBytes == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    auto* rsa = static_cast<CrALRSAKeyRecord*>(calloc(1, sizeof(CrALRSAKeyRecord)));
    uint32_t keyLength = 0;
    CrALResult result = rsa == nullptr ? CRAL_FUNCTION_FAILED
                                       : CrALGetSymmetricKeyBytes(record.handle, key, keyBytes, &keyLength);
    if (result != CRAL_OK && result != CRAL_FUNCTION_FAILED) {
        result = CRAL_KMM_INVALID;
    }
    if (result == CRAL_OK && keyLength * 8 != KeyBitsForId(CrALKeyLengthIdOf(record.mappings.symmetric))) {
        result = CRAL_KEY_INVALID;
    }
    if (result == CRAL_OK && CrALAlgorithmOf(record.mappings.asymmetric) != CRAL_ALG_RSA) {
        result = CRAL_ALGORITHM_INVALID;
    }
    if (result == CRAL_OK) {
        result = CrALGetRSAKeyPart(record.handle, rsa, wrappingKey, 1);
    }
    if (result == CRAL_OK) {
        CrALFillEngineParams(record);
        result = Reset(record) ? CRAL_OK : CRAL_FUNCTION_FAILED;
    }
    if (result == CRAL_OK) {
        result = record.slots.asymmetric_init(record.mappings, record.engineParams, record.operationContext,
                                              CRAL_DIRECTION_ENCRYPT, wrappingKey);
    }
    if (result == CRAL_OK) {
        result = record.slots.asymmetric_update(record.mappings, record.engineParams, record.operationContext,
                                                keyBytes, keyLength, out, outLen, CRAL_DIRECTION_ENCRYPT, 1, rsa);
    }
    if (result == CRAL_OK) {
        result = record.slots.asymmetric_final(record.mappings, record.engineParams, record.operationContext);
    }
    CrALReleaseContainer(*record.operationContext);
    CrALWipe(keyBytes, CRAL_SYMMETRIC_KEY_MAX_BYTES);
    free(keyBytes);
    free(rsa);
    return result;
}

// The public part of an asymmetric key into the caller's record, converted to the wire form.
CrALResult ExportPublicPart(CrALSessionRecord& record, uint32_t key, uint8_t* out, uint32_t* outLen)
{
    const uint32_t algorithm = CrALAlgorithmOf(record.mappings.asymmetric);
    CrALResult result = CRAL_OK;
    if (algorithm == CRAL_ALG_RSA) {
        auto* rsa = static_cast<CrALRSAKeyRecord*>(malloc(sizeof(CrALRSAKeyRecord)));
        if (rsa == nullptr) {
            return CRAL_FUNCTION_FAILED;
        }
        // The caller's buffer need not be aligned for the record: it is filled through a copy.
        memcpy(rsa, out, sizeof *rsa);
        result = CrALGetRSAKeyPart(record.handle, rsa, key, 1);
        CrALRSAKeyRecordToWire(rsa);
        memcpy(out, rsa, sizeof *rsa);
        free(rsa);
        *outLen = sizeof(CrALRSAKeyRecord);
    } else if (algorithm == CRAL_ALG_EC || algorithm == CRAL_ALG_ECDH) {
        CrALECKeyRecord ec;
        memcpy(&ec, out, sizeof ec);
        result = algorithm == CRAL_ALG_EC ? CrALGetECKeyPart(record.handle, &ec, key, 1)
                                          : CrALGetECDHKeyPart(record.handle, &ec, key, 1);
        CrALECKeyRecordToWire(&ec);
        memcpy(out, &ec, sizeof ec);
        *outLen = sizeof(CrALECKeyRecord);
    } else {
        return CRAL_ALGORITHM_INVALID;
    }
    return result;
}

// ---- derivation ----

// value left-padded to `width` bytes at out; false when it is longer.
bool LeftPadded(const CrALECKeyValue& value, uint8_t* out, uint32_t width)
{
    if (value.length > width || value.length > CRAL_EC_VALUE_BYTES) {
        return false;
    }
    memset(out, 0, width - value.length);
    memcpy(out + (width - value.length), value.bytes, value.length);
    return true;
}

uint32_t DerivedKeyBytes(int keyLengthId)
{
    switch (keyLengthId) {
    case 192: return 16;
    case 224: return 24;
    case 240: return 32;
    default: return 0;
    }
}

CrALResult ComputeSecret(const CrALECKeyRecord& own, const CrALECKeyRecord& peer, uint8_t* secret)
{
    uint8_t privateValue[kEcValueBytes];
    uint8_t publicValue[2 * kEcValueBytes];
    CrALResult result = CRAL_FUNCTION_FAILED;
    if (LeftPadded(own.d, privateValue, kEcValueBytes) && LeftPadded(peer.x, publicValue, kEcValueBytes) &&
        LeftPadded(peer.y, publicValue + kEcValueBytes, kEcValueBytes)) {
        NimbraxContainer* container = create_NimbraxContainer(NIMBRAX_ID_ECDH);
        if (container != nullptr && CrALSetUpCurve(container, CRAL_CURVE_SECP160R1)) {
            result = generate_ECDH_secret(CRAL_ENGINE_LIBRARY, container, publicValue, privateValue, secret,
                                          kEcValueBytes) == CRAL_OK
                         ? CRAL_OK
                         : CRAL_FUNCTION_FAILED;
        }
        release_NimbraxContainer(container);
    }
    CrALWipe(privateValue, sizeof privateValue);
    return result;
}

} // namespace

// ---- digests ----

extern "C" CrALResult C_DigestInit(uint32_t session)
{
    CrALSessionRecord* record = nullptr;
    const CrALResult found = Lookup(session, record);
    if (found != CRAL_OK) {
        return found;
    }
    if (CrALOperationActive(record->state)) {
        return CRAL_OPERATION_ACTIVE;
    }
    if (!Reset(*record)) {
        return CRAL_FUNCTION_FAILED;
    }
    const CrALResult result = record->slots.digest_init(record->mappings, record->operationContext);
    if (result == CRAL_OK) {
        record->state = CRAL_STATE_DIGEST_INIT;
    }
    return result;
}

// The final of a digest into out and *outLen; a failure releases the container.
static CrALResult FinishDigest(CrALSessionRecord& record, uint8_t* out, uint32_t* outLen)
{
    const CrALResult result = record.slots.digest_final(record.mappings, record.operationContext, out, outLen);
    EndStep(record, result);
    if (result == CRAL_OK) {
        record.state = CRAL_STATE_DIGEST_DONE;
    }
    return result;
}

extern "C" CrALResult C_Digest(uint32_t session, const uint8_t* data, uint32_t len, uint8_t* out, uint32_t* outLen)
{
    CrALSessionRecord* record = nullptr;
    const CrALResult found = Lookup(session, record);
    if (found != CRAL_OK) {
        return found;
    }
    const bool badArgument = data == nullptr || len == 0 || out == nullptr || outLen == nullptr;
    if (record->state != CRAL_STATE_DIGEST_INIT) {
        return CRAL_OPERATION_NOT_INITIALIZED;
    }
    if (badArgument) {
        return CRAL_INVALID_PARAMETER;
    }
    const CrALResult updated = record->slots.digest_update(record->mappings, record->operationContext, data, len);
    if (updated != CRAL_OK) {
        EndStep(*record, updated);
        return updated;
    }
    return FinishDigest(*record, out, outLen);
}

extern "C" CrALResult C_DigestUpdate(uint32_t session, const uint8_t* data, uint32_t len)
{
    CrALSessionRecord* record = nullptr;
    const CrALResult found = Lookup(session, record);
    if (found != CRAL_OK) {
        return found;
    }
    const bool badArgument = data == nullptr || len == 0;
    if (record->state != CRAL_STATE_DIGEST_INIT && record->state != CRAL_STATE_DIGEST_UPDATE) {
        return CRAL_OPERATION_NOT_INITIALIZED;
    }
    if (badArgument) {
        return CRAL_INVALID_PARAMETER;
    }
    const CrALResult result = record->slots.digest_update(record->mappings, record->operationContext, data, len);
    if (result == CRAL_OK) {
        record->state = CRAL_STATE_DIGEST_UPDATE;
    }
    return result;
}

extern "C" CrALResult C_DigestKey(uint32_t session, uint32_t)
{
    CrALSessionRecord* record = nullptr;
    const CrALResult found = Lookup(session, record);
    if (found != CRAL_OK) {
        return found;
    }
    if (record->state != CRAL_STATE_DIGEST_INIT) {
        return CRAL_OPERATION_NOT_INITIALIZED;
    }
    const CrALResult result = record->slots.digest_update(record->mappings, record->operationContext, nullptr, 0);
    if (result == CRAL_OK) {
        record->state = CRAL_STATE_DIGEST_UPDATE;
    }
    return result;
}

extern "C" CrALResult C_DigestFinal(uint32_t session, uint8_t* out, uint32_t* outLen)
{
    if (!CrALGlobal().initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    if (out == nullptr || outLen == nullptr) {
        return CRAL_INVALID_PARAMETER;
    }
    CrALSessionRecord* record = CrALFindSession(session);
    if (record == nullptr) {
        return CRAL_SESSION_HANDLE_INVALID;
    }
    if (record->state != CRAL_STATE_DIGEST_UPDATE) {
        return CRAL_OPERATION_NOT_INITIALIZED;
    }
    return FinishDigest(*record, out, outLen);
}

// ---- signatures ----

extern "C" CrALResult C_SignInit(uint32_t session, uint32_t key) { return SignatureInit(kSign, session, key); }

extern "C" CrALResult C_Sign(uint32_t session, const uint8_t* data, uint32_t len, uint8_t* signature,
                             uint32_t* signatureLength)
{
    return SignatureClose(kSign, session, kSign.initState, data, len, true, signature, signatureLength, nullptr, 0);
}

extern "C" CrALResult C_SignUpdate(uint32_t session, const uint8_t* data, uint32_t len)
{
    return SignatureUpdate(kSign, session, data, len);
}

extern "C" CrALResult C_SignFinal(uint32_t session, uint8_t* signature, uint32_t* signatureLength)
{
    return SignatureClose(kSign, session, kSign.updateState, nullptr, 0, false, signature, signatureLength, nullptr,
                          0);
}

extern "C" CrALResult C_VerifyInit(uint32_t session, uint32_t key) { return SignatureInit(kVerify, session, key); }

extern "C" CrALResult C_Verify(uint32_t session, const uint8_t* data, uint32_t len, const uint8_t* signature,
                               uint32_t signatureLength)
{
    return SignatureClose(kVerify, session, kVerify.initState, data, len, true, nullptr, nullptr, signature,
                          signatureLength);
}

extern "C" CrALResult C_VerifyUpdate(uint32_t session, const uint8_t* data, uint32_t len)
{
    return SignatureUpdate(kVerify, session, data, len);
}

extern "C" CrALResult C_VerifyFinal(uint32_t session, const uint8_t* signature, uint32_t signatureLength)
{
    return SignatureClose(kVerify, session, kVerify.updateState, nullptr, 0, false, nullptr, nullptr, signature,
                          signatureLength);
}

// ---- key generation ----

extern "C" CrALResult C_GenerateKey(uint32_t session, uint32_t* key)
{
    CrALSessionRecord* record = nullptr;
    const CrALResult found = Lookup(session, record);
    if (found != CRAL_OK) {
        return found;
    }
    const uint32_t word = record->mappings.symmetric;
    return Generate(*record, SymmetricAttributes(CrALAlgorithmOf(word)), KeyBitsForId(CrALKeyLengthIdOf(word)), key);
}

extern "C" CrALResult C_GenerateKeyPair(uint32_t session, uint32_t* key)
{
    CrALSessionRecord* record = nullptr;
    const CrALResult found = Lookup(session, record);
    if (found != CRAL_OK) {
        return found;
    }
    const uint32_t word = record->mappings.asymmetric;
    const uint32_t bits = KeyBitsForId(CrALKeyLengthIdOf(word));
    if (bits == 0) {
        return CRAL_KEY_SIZE_INVALID;
    }
    return Generate(*record, PairAttributes(CrALAlgorithmOf(word)), bits, key);
}

// ---- wrapping ----

extern "C" CrALResult C_WrapKey(uint32_t session, uint32_t wrappingKey, uint32_t key, uint8_t* out, uint32_t* outLen)
{
    if (!CrALGlobal().initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    if (out == nullptr || outLen == nullptr) {
        return CRAL_INVALID_PARAMETER;
    }
    CrALSessionRecord* record = CrALFindSession(session);
    if (record == nullptr) {
        return CRAL_SESSION_HANDLE_INVALID;
    }
    return wrappingKey != 0 ? WrapSymmetricKey(*record, wrappingKey, key, out, outLen)
                            : ExportPublicPart(*record, key, out, outLen);
}

// ---- derivation ----

extern "C" CrALResult C_DeriveKey(uint32_t session, uint32_t privateKey, uint32_t publicKey, int keyLengthId,
                                  uint32_t* key)
{
    if (key == nullptr || privateKey == 0 || publicKey == 0) {
        return CRAL_INVALID_PARAMETER;
    }
    if (!CrALGlobal().initialized || CrALFindSession(session) == nullptr) {
        return CRAL_SESSION_HANDLE_INVALID;
    }
    const uint32_t keyBytes = DerivedKeyBytes(keyLengthId);
    if (keyBytes == 0) {
        return CRAL_KEY_SIZE_INVALID;
    }
    auto* own = static_cast<CrALECKeyRecord*>(calloc(1, sizeof(CrALECKeyRecord)));
    auto* peer = static_cast<CrALECKeyRecord*>(calloc(1, sizeof(CrALECKeyRecord)));
    CrALResult result = own == nullptr || peer == nullptr ? CRAL_FUNCTION_FAILED : CRAL_OK;
    if (result == CRAL_OK && (CrALGetECDHKeyPart(session, own, privateKey, 2) != CRAL_OK ||
                              CrALGetECDHKeyPart(session, peer, publicKey, 1) != CRAL_OK)) {
        result = CRAL_KMM_INVALID;
    }
    uint8_t secret[kEcValueBytes];
    uint8_t derived[32];
    if (result == CRAL_OK) {
        result = ComputeSecret(*own, *peer, secret);
    }
    if (result == CRAL_OK) {
        if (keyBytes == 16) {
            memcpy(derived, secret, 16);
        } else {
            memcpy(derived, secret, kEcValueBytes);
            for (uint32_t i = 0; i < keyBytes - kEcValueBytes; ++i) {
                derived[kEcValueBytes + i] = secret[i] ^ CRAL_FIXED_IV[i];
            }
        }
        uint32_t handle = 0;
        result = KMM_importKey(session, CRAL_ALG_AES, derived, keyBytes, &handle) == CRAL_OK ? CRAL_OK
                                                                                            : CRAL_FUNCTION_FAILED;
        if (result == CRAL_OK) {
            *key = handle;
        }
    }
    CrALWipe(secret, sizeof secret);
    CrALWipe(derived, sizeof derived);
    if (own != nullptr) {
        CrALWipe(own, sizeof *own);
    }
    free(own);
    free(peer);
    return result;
}

extern "C" CrALResult C_DeriveKey128(uint32_t session, uint32_t privateKey, uint32_t publicKey, uint32_t* key)
{
    return C_DeriveKey(session, privateKey, publicKey, 192, key);
}

// ---- random bytes ----

extern "C" CrALResult C_SeedRandom(const uint8_t* seed, uint32_t len)
{
    if (seed == nullptr || len == 0) {
        return CRAL_INVALID_PARAMETER;
    }
    if (len > sizeof g_seedBlock) {
        return CRAL_FUNCTION_FAILED;
    }
    CrALScopedLock hold;
    memset(g_seedBlock, 0, sizeof g_seedBlock);
    memcpy(g_seedBlock, seed, len);
    return CRAL_OK;
}

extern "C" CrALResult C_GenerateRandom(uint8_t* out, uint32_t count)
{
    if (out == nullptr || count == 0 || count >= kRandomCountLimit) {
        return CRAL_INVALID_PARAMETER;
    }
    CrALScopedLock hold;
    return Zorq_generateX931Random(g_seedBlock, count * 8, out) == NIMBRAX_OK ? CRAL_OK : CRAL_FUNCTION_FAILED;
}

// ---- key file ----

extern "C" CrALResult C_SaveKeys(uint32_t, const char* path)
{
    if (!CrALGlobal().initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    return KMM_saveKeyFile(0, path) == CRAL_OK ? CRAL_OK : CRAL_FUNCTION_FAILED;
}

extern "C" CrALResult C_LoadKeys(uint32_t, const char* path)
{
    if (!CrALGlobal().initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    return KMM_loadKeyFile(0, path) == CRAL_OK ? CRAL_OK : CRAL_FUNCTION_FAILED;
}
