#include "CrAL/CrALSymmetric.h"

#include <stdlib.h>
#include <string.h>

#include "CrAL/CrALGlobal.h"
#include "CrAL/CrALKeyGetters.h"
#include "CrAL/CrALKeyRecords.h"
#include "CrAL/CrALMapping.h"
#include "CrAL/CrALSession.h"
#include "CrAL/KeyManager.h"

namespace {

// The shortest input a one-shot decryption accepts, whatever the algorithm.
constexpr uint32_t kMinimumDecryptInput = 16;

// The shortest chunk the streaming decryption steps accept: one block of DES and triple DES, so
// that a ciphertext can be fed block by block; 16 bytes for the others.
uint32_t MinimumDecryptChunk(const CrALSessionRecord& record)
{
    const uint32_t algorithm = CrALAlgorithmOf(record.mappings.symmetric);
    return algorithm == CRAL_ALG_DES || algorithm == CRAL_ALG_TDES ? 8 : kMinimumDecryptInput;
}

// Looks the session up after the initialisation check: 400, then 179.
CrALResult Lookup(uint32_t session, CrALSessionRecord*& record)
{
    if (!CrALGlobal().initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    record = CrALFindSession(session);
    return record == nullptr ? CRAL_SESSION_HANDLE_INVALID : CRAL_OK;
}

// The RSA key record of a key, public part first and then the private part into one record;
// null with *result set when it cannot be allocated or read. Give it back with FreeRsaRecord.
CrALRSAKeyRecord* ReadRsaRecord(uint32_t session, uint32_t key, CrALResult* result)
{
    auto* rsa = static_cast<CrALRSAKeyRecord*>(calloc(1, sizeof(CrALRSAKeyRecord)));
    if (rsa == nullptr) {
        *result = CRAL_FUNCTION_FAILED;
        return nullptr;
    }
    *result = CrALGetRSAKeyPart(session, rsa, key, 1);
    if (*result == CRAL_OK) {
        *result = CrALGetRSAKeyPart(session, rsa, key, 2);
    }
    if (*result != CRAL_OK) {
        CrALWipe(rsa, sizeof *rsa);
        free(rsa);
        return nullptr;
    }
    return rsa;
}

void FreeRsaRecord(CrALRSAKeyRecord* rsa)
{
    if (rsa != nullptr) {
        CrALWipe(rsa, sizeof *rsa);
        free(rsa);
    }
}

// The RSA path's Init: the asymmetric mapping must be RSA; the container is made by its key length.
CrALResult RsaInit(CrALSessionRecord& record, uint32_t key, uint32_t direction, int32_t initState)
{
    if (CrALAlgorithmOf(record.mappings.asymmetric) != CRAL_ALG_RSA) {
        return CRAL_ALGORITHM_INVALID;
    }
    CrALFillEngineParams(record);
    if (!CrALResetOperationContext(*record.operationContext)) {
        return CRAL_FUNCTION_FAILED;
    }
    record.currentKey = key;
    CrALResult result = CRAL_OK;
    CrALRSAKeyRecord* rsa = ReadRsaRecord(record.handle, key, &result);
    if (result == CRAL_OK) {
        result = record.slots.asymmetric_init(record.mappings, record.engineParams, record.operationContext,
                                              direction, key);
    }
    FreeRsaRecord(rsa);
    if (result == CRAL_OK) {
        record.state = initState;
    }
    return result;
}

// One RSA operation over the whole input with the current key: the public part encrypts, the
// private part decrypts. Every update is a complete operation of its own.
CrALResult RsaUpdate(CrALSessionRecord& record, const uint8_t* input, uint32_t inLen, uint8_t* output,
                     uint32_t* outLen, uint32_t direction)
{
    CrALResult result = CRAL_OK;
    CrALRSAKeyRecord* rsa = ReadRsaRecord(record.handle, record.currentKey, &result);
    if (result == CRAL_OK) {
        result = record.slots.asymmetric_update(record.mappings, record.engineParams, record.operationContext, input,
                                                inLen, output, outLen, direction,
                                                direction == CRAL_DIRECTION_ENCRYPT ? 1 : 2, rsa);
    }
    FreeRsaRecord(rsa);
    return result;
}

CrALResult RsaFinal(CrALSessionRecord& record)
{
    return record.slots.asymmetric_final(record.mappings, record.engineParams, record.operationContext);
}

CrALResult SymmetricInit(uint32_t session, uint32_t key, uint32_t direction, int32_t initState,
                         CrALResult noKeyLength)
{
    CrALSessionRecord* record = nullptr;
    const CrALResult found = Lookup(session, record);
    if (found != CRAL_OK) {
        return found;
    }
    if (CrALOperationActive(record->state)) {
        return CRAL_OPERATION_ACTIVE;
    }
    if (record->mappings.encryptType != 0) {
        return RsaInit(*record, key, direction, initState);
    }
    CrALFillEngineParams(*record);
    if (!CrALResetOperationContext(*record->operationContext)) {
        return CRAL_FUNCTION_FAILED;
    }
    const uint32_t bits = KeyBitsForId(CrALKeyLengthIdOf(record->mappings.symmetric));
    if (bits == 0) {
        return noKeyLength;
    }
    // The key manager copies the stored key whole, so the buffer has room for the longest.
    uint8_t* keyBytes = static_cast<uint8_t*>(calloc(1, CRAL_SYMMETRIC_KEY_MAX_BYTES));
    if (keyBytes == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    record->currentKey = key;
    uint32_t keyLength = 0;
    CrALResult result = CrALGetSymmetricKeyBytes(session, key, keyBytes, &keyLength);
    if (result == CRAL_OK && keyLength != bits / 8) {
        result = CRAL_KEY_INVALID;
    }
    if (result == CRAL_OK) {
        result = record->slots.symmetric_init(record->mappings, record->engineParams, record->operationContext,
                                              keyBytes, keyLength, direction);
    }
    CrALWipe(keyBytes, CRAL_SYMMETRIC_KEY_MAX_BYTES);
    free(keyBytes);
    if (result == CRAL_OK) {
        record->state = initState;
    }
    return result;
}

// Ends the operation's resources after a one-shot or final step: a failure releases the
// container (and forgets it, so that no later step can reach it), and the engine state goes in
// every case.
void EndOperation(CrALSessionRecord& record, CrALResult result)
{
    if (result != CRAL_OK) {
        CrALReleaseContainer(*record.operationContext);
    }
    CrALFreeEngineState(*record.operationContext);
}

// A one-shot or final step: 400, 179, the noted 416, then 145 unless the state is
// `allowedState`; in that state a noted 416 skips the work and still ends the operation as a
// failure. `work` runs the symmetric slots, `rsaWork` the RSA path's, over the session's record.
template <class Work, class RsaWork>
CrALResult ClosingStep(uint32_t session, const uint8_t* input, uint32_t inLen, const uint8_t* output,
                       const uint32_t* outLen, uint32_t minimumInput, int32_t allowedState, int32_t doneState,
                       Work work, RsaWork rsaWork)
{
    CrALSessionRecord* record = nullptr;
    const CrALResult found = Lookup(session, record);
    if (found != CRAL_OK) {
        return found;
    }
    const bool badArgument = input == nullptr || inLen == 0 || output == nullptr || outLen == nullptr ||
                             inLen < minimumInput;
    if (record->state != allowedState) {
        return CRAL_OPERATION_NOT_INITIALIZED;
    }
    const bool rsa = record->mappings.encryptType != 0;
    const CrALResult result = badArgument ? CRAL_INVALID_PARAMETER : rsa ? rsaWork(*record) : work(*record);
    EndOperation(*record, result);
    if (result == CRAL_OK) {
        record->state = doneState;
    }
    return result;
}

CrALResult OneShot(uint32_t session, const uint8_t* input, uint32_t inLen, uint8_t* output, uint32_t* outLen,
                   uint32_t direction, int32_t initState, int32_t doneState, uint32_t minimumInput)
{
    return ClosingStep(session, input, inLen, output, outLen, minimumInput, initState, doneState,
                       [&](CrALSessionRecord& record) {
                           CrALResult result = record.slots.symmetric_update(
                               record.mappings, record.engineParams, record.operationContext, input, inLen, output,
                               outLen, direction);
                           if (result == CRAL_OK) {
                               result = record.slots.symmetric_final(record.mappings, record.engineParams,
                                                                     record.operationContext, input, inLen, output,
                                                                     outLen, direction);
                           }
                           return result;
                       },
                       [&](CrALSessionRecord& record) {
                           const CrALResult result = RsaUpdate(record, input, inLen, output, outLen, direction);
                           return result == CRAL_OK ? RsaFinal(record) : result;
                       });
}

CrALResult Update(CrALSessionRecord& record, const uint8_t* input, uint32_t inLen, uint8_t* output,
                  uint32_t* outLen, uint32_t direction, int32_t initState, int32_t updateState)
{
    if (record.state != initState && record.state != updateState) {
        return CRAL_OPERATION_NOT_INITIALIZED;
    }
    const CrALResult result =
        record.mappings.encryptType != 0
            ? RsaUpdate(record, input, inLen, output, outLen, direction)
            : record.slots.symmetric_update(record.mappings, record.engineParams, record.operationContext, input,
                                            inLen, output, outLen, direction);
    if (result == CRAL_OK) {
        record.state = updateState;
    }
    return result;
}

CrALResult Final(uint32_t session, const uint8_t* input, uint32_t inLen, uint8_t* output, uint32_t* outLen,
                 uint32_t direction, int32_t updateState, int32_t doneState, uint32_t minimumInput)
{
    return ClosingStep(session, input, inLen, output, outLen, minimumInput, updateState, doneState,
                       [&](CrALSessionRecord& record) {
                           return record.slots.symmetric_final(record.mappings, record.engineParams,
                                                               record.operationContext, input, inLen, output, outLen,
                                                               direction);
                       },
                       [&](CrALSessionRecord& record) { return RsaFinal(record); });
}

// Whether a plain key of `length` bytes suits the session's symmetric algorithm on its engine.
bool PlainKeyLengthAllowed(uint32_t symmetricWord, uint32_t length)
{
    const uint64_t bits = static_cast<uint64_t>(length) * 8;
    if (bits > UINT32_MAX) {
        return false;
    }
    const uint32_t id = KeyIdForBits(static_cast<uint32_t>(bits));
    return id != 0 && CrALSymmetricKeyLengthAllowed(static_cast<int32_t>(CrALAlgorithmOf(symmetricWord)),
                                                    static_cast<int32_t>(id),
                                                    static_cast<int32_t>(CrALEngineOf(symmetricWord)));
}

// Imports an RSA, EC or ECDH key record given in wire form.
CrALResult ImportKeyRecord(CrALSessionRecord& record, uint8_t* data, uint32_t length, uint32_t* key)
{
    const uint32_t algorithm = CrALAlgorithmOf(record.mappings.asymmetric);
    // The caller's buffer need not be aligned for the record: it is converted through a copy.
    if (algorithm == CRAL_ALG_RSA) {
        if (length != sizeof(CrALRSAKeyRecord)) {
            return CRAL_KEY_SIZE_INVALID;
        }
        CrALRSAKeyRecord converted;
        memcpy(&converted, data, sizeof converted);
        CrALRSAKeyRecordFromWire(&converted);
        memcpy(data, &converted, sizeof converted);
        CrALWipe(&converted, sizeof converted);
    } else if (algorithm == CRAL_ALG_EC || algorithm == CRAL_ALG_ECDH) {
        if (length != sizeof(CrALECKeyRecord)) {
            return CRAL_KEY_SIZE_INVALID;
        }
        CrALECKeyRecord converted;
        memcpy(&converted, data, sizeof converted);
        CrALECKeyRecordFromWire(&converted);
        memcpy(data, &converted, sizeof converted);
        CrALWipe(&converted, sizeof converted);
    } else {
        return CRAL_ALGORITHM_INVALID;
    }
    uint32_t handle = 0;
    if (KMM_importKey(record.handle, algorithm, data, length, &handle) != CRAL_OK) {
        return CRAL_FUNCTION_FAILED;
    }
    *key = handle;
    return CRAL_OK;
}

// Decrypts a symmetric key with the RSA key unwrappingKey and imports it as a key of the session's
// symmetric algorithm.
CrALResult RsaUnwrap(CrALSessionRecord& record, uint32_t unwrappingKey, const uint8_t* data, uint32_t length,
                     uint32_t* key)
{
    record.currentKey = unwrappingKey;
    if (CrALAlgorithmOf(record.mappings.asymmetric) != CRAL_ALG_RSA) {
        return CRAL_ALGORITHM_INVALID;
    }
    CrALResult result = CRAL_OK;
    CrALRSAKeyRecord* rsa = ReadRsaRecord(record.handle, unwrappingKey, &result);
    if (result != CRAL_OK) {
        return result;
    }
    CrALFillEngineParams(record);
    if (!CrALResetOperationContext(*record.operationContext)) {
        FreeRsaRecord(rsa);
        return CRAL_FUNCTION_FAILED;
    }
    constexpr uint32_t kPlainRoom = 256;
    uint8_t* plain = static_cast<uint8_t*>(calloc(1, kPlainRoom));
    uint32_t plainLength = 0;
    result = plain == nullptr ? CRAL_FUNCTION_FAILED
                              : record.slots.asymmetric_init(record.mappings, record.engineParams,
                                                             record.operationContext, CRAL_DIRECTION_DECRYPT,
                                                             unwrappingKey);
    if (result == CRAL_OK) {
        result = record.slots.asymmetric_update(record.mappings, record.engineParams, record.operationContext, data,
                                                length, plain, &plainLength, CRAL_DIRECTION_DECRYPT, 2, rsa);
    }
    if (result == CRAL_OK) {
        result = RsaFinal(record);
    }
    CrALReleaseContainer(*record.operationContext);
    FreeRsaRecord(rsa);
    const uint32_t symmetricWord = record.mappings.symmetric;
    if (result == CRAL_OK && !PlainKeyLengthAllowed(symmetricWord, plainLength)) {
        result = CRAL_KEY_SIZE_INVALID;
    }
    if (result == CRAL_OK) {
        uint32_t handle = 0;
        result = KMM_importKey(record.handle, CrALAlgorithmOf(symmetricWord), plain, plainLength, &handle) == CRAL_OK
                     ? CRAL_OK
                     : CRAL_FUNCTION_FAILED;
        if (result == CRAL_OK) {
            *key = handle;
        }
    }
    if (plain != nullptr) {
        CrALWipe(plain, kPlainRoom);
        free(plain);
    }
    return result;
}

} // namespace

extern "C" CrALResult C_EncryptInit(uint32_t session, uint32_t key)
{
    return SymmetricInit(session, key, CRAL_DIRECTION_ENCRYPT, CRAL_STATE_ENCRYPT_INIT, CRAL_KEY_SIZE_INVALID);
}

extern "C" CrALResult C_Encrypt(uint32_t session, const uint8_t* input, uint32_t inLen, uint8_t* output,
                                uint32_t* outLen)
{
    return OneShot(session, input, inLen, output, outLen, CRAL_DIRECTION_ENCRYPT, CRAL_STATE_ENCRYPT_INIT,
                   CRAL_STATE_ENCRYPT_DONE, 0);
}

extern "C" CrALResult C_EncryptUpdate(uint32_t session, const uint8_t* input, uint32_t inLen, uint8_t* output,
                                      uint32_t* outLen)
{
    if (!CrALGlobal().initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    if (input == nullptr || inLen == 0 || output == nullptr || outLen == nullptr) {
        return CRAL_INVALID_PARAMETER;
    }
    CrALSessionRecord* record = CrALFindSession(session);
    if (record == nullptr) {
        return CRAL_SESSION_HANDLE_INVALID;
    }
    return Update(*record, input, inLen, output, outLen, CRAL_DIRECTION_ENCRYPT, CRAL_STATE_ENCRYPT_INIT,
                  CRAL_STATE_ENCRYPT_UPDATE);
}

extern "C" CrALResult C_EncryptFinal(uint32_t session, const uint8_t* input, uint32_t inLen, uint8_t* output,
                                     uint32_t* outLen)
{
    return Final(session, input, inLen, output, outLen, CRAL_DIRECTION_ENCRYPT, CRAL_STATE_ENCRYPT_UPDATE,
                 CRAL_STATE_ENCRYPT_DONE, 0);
}

extern "C" CrALResult C_DecryptInit(uint32_t session, uint32_t key)
{
    return SymmetricInit(session, key, CRAL_DIRECTION_DECRYPT, CRAL_STATE_DECRYPT_INIT, CRAL_FUNCTION_FAILED);
}

extern "C" CrALResult C_Decrypt(uint32_t session, const uint8_t* input, uint32_t inLen, uint8_t* output,
                                uint32_t* outLen)
{
    return OneShot(session, input, inLen, output, outLen, CRAL_DIRECTION_DECRYPT, CRAL_STATE_DECRYPT_INIT,
                   CRAL_STATE_DECRYPT_DONE, kMinimumDecryptInput);
}

extern "C" CrALResult C_DecryptUpdate(uint32_t session, const uint8_t* input, uint32_t inLen, uint8_t* output,
                                      uint32_t* outLen)
{
    CrALSessionRecord* record = nullptr;
    const CrALResult found = Lookup(session, record);
    if (found != CRAL_OK) {
        return found;
    }
    const bool badArgument =
        input == nullptr || output == nullptr || outLen == nullptr || inLen < MinimumDecryptChunk(*record);
    if (record->state != CRAL_STATE_DECRYPT_INIT && record->state != CRAL_STATE_DECRYPT_UPDATE) {
        return CRAL_OPERATION_NOT_INITIALIZED;
    }
    if (badArgument) {
        return CRAL_INVALID_PARAMETER;
    }
    return Update(*record, input, inLen, output, outLen, CRAL_DIRECTION_DECRYPT, CRAL_STATE_DECRYPT_INIT,
                  CRAL_STATE_DECRYPT_UPDATE);
}

extern "C" CrALResult C_DecryptFinal(uint32_t session, const uint8_t* input, uint32_t inLen, uint8_t* output,
                                     uint32_t* outLen)
{
    CrALSessionRecord* record = nullptr;
    const uint32_t minimum = Lookup(session, record) == CRAL_OK ? MinimumDecryptChunk(*record) : kMinimumDecryptInput;
    return Final(session, input, inLen, output, outLen, CRAL_DIRECTION_DECRYPT, CRAL_STATE_DECRYPT_UPDATE,
                 CRAL_STATE_DECRYPT_DONE, minimum);
}

extern "C" CrALResult C_UnwrapKey(uint32_t session, uint32_t unwrappingKey, uint8_t* data, uint32_t length,
                                  uint32_t* key)
{
    if (!CrALGlobal().initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    if (data == nullptr || length == 0 || key == nullptr) {
        return CRAL_INVALID_PARAMETER;
    }
    CrALSessionRecord* record = CrALFindSession(session);
    if (record == nullptr) {
        return CRAL_SESSION_HANDLE_INVALID;
    }
    const uint32_t symmetricWord = record->mappings.symmetric;
    if (record->mappings.encryptType == 0) {
        if (!PlainKeyLengthAllowed(symmetricWord, length)) {
            return CRAL_KEY_SIZE_INVALID;
        }
        if (unwrappingKey != 0) {
            // No symmetric unwrapping exists: the key is only remembered.
            record->currentKey = unwrappingKey;
            return CRAL_KEY_INVALID;
        }
        uint32_t handle = 0;
        if (KMM_importKey(session, CrALAlgorithmOf(symmetricWord), data, length, &handle) != CRAL_OK) {
            return CRAL_FUNCTION_FAILED;
        }
        *key = handle;
        return CRAL_OK;
    }
    if (unwrappingKey == 0) {
        return ImportKeyRecord(*record, data, length, key);
    }
    return RsaUnwrap(*record, unwrappingKey, data, length, key);
}

extern "C" CrALResult C_DeleteKey(uint32_t session, uint32_t key)
{
    CrALSessionRecord* record = nullptr;
    const CrALResult found = Lookup(session, record);
    if (found != CRAL_OK) {
        return found;
    }
    return KMM_removeKey(session, key);
}
