#pragma once
// Operation dispatch: the fifteen functions every session carries in its dispatch slots (an init,
// an update and a final for digests, symmetric ciphers, asymmetric ciphers, signatures and
// verification). Each reads the algorithm and engine of its own family's mapping word and calls
// the adapter of that algorithm.

#include <stdint.h>

#include "CrAL/CrALResult.h"

struct NimbraxContainer;

// Encryption and decryption directions of the symmetric and asymmetric families.
enum : uint32_t {
    CRAL_DIRECTION_ENCRYPT = 1,
    CRAL_DIRECTION_DECRYPT = 2,
};

// The session's five mapping words followed by its encrypt type, passed by value.
struct CrALMappingSet {
    uint32_t symmetric;
    uint32_t asymmetric;
    uint32_t digest;
    uint32_t sign;
    uint32_t verify;
    uint32_t encryptType; // 0 symmetric, 1 or 2 RSA
};

// Refilled from the mapping words before every symmetric or asymmetric Init.
struct EngineParams {
    uint32_t mode;              // symmetric word's mode field
    uint32_t padding;           // symmetric word's padding field
    const uint8_t* iv;          // always the layer's fixed initialisation vector
    uint32_t keyLengthId;       // symmetric word's key-length field
    uint32_t asymmetricPadding; // asymmetric word's padding field
};

// The ARIA engine's state: 17 round keys of 16 bytes and the round count of the key set-up.
struct AriaEngineState {
    uint8_t* roundKeys; // 272 bytes while an ARIA operation runs, else null
    uint32_t rounds;
};

struct OperationContext {
    NimbraxContainer* container;  // the running operation's container, or null
    AriaEngineState* engineState; // used by the ARIA engine only
    // A block-cipher decryption keeps the last ciphertext block seen back from every update, for
    // the final step to decrypt and check its padding: the updates of a chunked decryption
    // together decrypt everything before it.
    uint8_t heldBack[16];
    uint32_t heldBackLength;
};

// Slot types, in slot order.
typedef CrALResult (*CrALDigestInitFn)(CrALMappingSet, OperationContext*);
typedef CrALResult (*CrALDigestUpdateFn)(CrALMappingSet, OperationContext*, const uint8_t* data, uint32_t length);
typedef CrALResult (*CrALDigestFinalFn)(CrALMappingSet, OperationContext*, uint8_t* digest, uint32_t* length);
typedef CrALResult (*CrALSymmetricInitFn)(CrALMappingSet, EngineParams*, OperationContext*, const uint8_t* key,
                                          uint32_t keyLength, uint32_t direction);
// Update writes at output and sets *outLength; final writes at output + *outLength and adds to it.
typedef CrALResult (*CrALSymmetricStepFn)(CrALMappingSet, EngineParams*, OperationContext*, const uint8_t* input,
                                          uint32_t inLength, uint8_t* output, uint32_t* outLength,
                                          uint32_t direction);
typedef CrALResult (*CrALAsymmetricInitFn)(CrALMappingSet, EngineParams*, OperationContext*, uint32_t direction,
                                           uint32_t key);
// keyPart 1 public, any other value private; keyRecord is an RSA key record.
typedef CrALResult (*CrALAsymmetricUpdateFn)(CrALMappingSet, EngineParams*, OperationContext*, const uint8_t* input,
                                             uint32_t inLength, uint8_t* output, uint32_t* outLength,
                                             uint32_t direction, uint32_t keyPart, const void* keyRecord);
typedef CrALResult (*CrALAsymmetricFinalFn)(CrALMappingSet, EngineParams*, OperationContext*);
typedef CrALResult (*CrALSignInitFn)(CrALMappingSet, EngineParams*, OperationContext*, const void* keyRecord);
typedef CrALResult (*CrALSignUpdateFn)(CrALMappingSet, EngineParams*, OperationContext*, const uint8_t* data,
                                       uint32_t length, uint8_t* signature, uint32_t* signatureLength,
                                       const void* keyRecord);
typedef CrALResult (*CrALOperationFinalFn)(CrALMappingSet, OperationContext*);
typedef CrALResult (*CrALVerifyUpdateFn)(CrALMappingSet, EngineParams*, OperationContext*, const uint8_t* data,
                                         uint32_t length, const uint8_t* signature, uint32_t signatureLength,
                                         int32_t unused, const void* keyRecord);

struct CrALDispatchTable {
    CrALDigestInitFn digest_init;
    CrALDigestUpdateFn digest_update;
    CrALDigestFinalFn digest_final;
    CrALSymmetricInitFn symmetric_init;
    CrALSymmetricStepFn symmetric_update;
    CrALSymmetricStepFn symmetric_final;
    CrALAsymmetricInitFn asymmetric_init;
    CrALAsymmetricUpdateFn asymmetric_update;
    CrALAsymmetricFinalFn asymmetric_final;
    CrALSignInitFn sign_init;
    CrALSignUpdateFn sign_update;
    CrALOperationFinalFn sign_final;
    CrALSignInitFn verify_init;
    CrALVerifyUpdateFn verify_update;
    CrALOperationFinalFn verify_final;
};

// The table C_OpenSession installs in every session.
const CrALDispatchTable& CrALDefaultDispatchTable();

// Digests: MD5 and SHA-1 on engine 2 (9 for another engine); any other algorithm 8.
CrALResult digest_init(CrALMappingSet mappings, OperationContext* context);
CrALResult digest_update(CrALMappingSet mappings, OperationContext* context, const uint8_t* data, uint32_t length);
CrALResult digest_final(CrALMappingSet mappings, OperationContext* context, uint8_t* digest, uint32_t* length);

// Symmetric ciphers: AES, DES, triple DES and RC4 on engine 2, ARIA on engine 3 (9 for another
// engine); any other algorithm 8. Init first refuses with 14 a key whose length is not the
// mapping's key length.
CrALResult symmetric_init(CrALMappingSet mappings, EngineParams* params, OperationContext* context,
                          const uint8_t* key, uint32_t keyLength, uint32_t direction);
CrALResult symmetric_update(CrALMappingSet mappings, EngineParams* params, OperationContext* context,
                            const uint8_t* input, uint32_t inLength, uint8_t* output, uint32_t* outLength,
                            uint32_t direction);
CrALResult symmetric_final(CrALMappingSet mappings, EngineParams* params, OperationContext* context,
                           const uint8_t* input, uint32_t inLength, uint8_t* output, uint32_t* outLength,
                           uint32_t direction);

// Asymmetric ciphers: RSA on engine 2 (9 for another engine); any other algorithm 8. Signatures and
// verification: RSA and EC (ECDSA) on engine 2; any other algorithm, ECDH included, 8. Key records
// are RSA key records for RSA and EC key records for EC.
CrALResult asymmetric_init(CrALMappingSet, EngineParams*, OperationContext*, uint32_t direction, uint32_t key);
CrALResult asymmetric_update(CrALMappingSet, EngineParams*, OperationContext*, const uint8_t* input,
                             uint32_t inLength, uint8_t* output, uint32_t* outLength, uint32_t direction,
                             uint32_t keyPart, const void* keyRecord);
CrALResult asymmetric_final(CrALMappingSet, EngineParams*, OperationContext*);
CrALResult sign_init(CrALMappingSet, EngineParams*, OperationContext*, const void* keyRecord);
CrALResult sign_update(CrALMappingSet, EngineParams*, OperationContext*, const uint8_t* data, uint32_t length,
                       uint8_t* signature, uint32_t* signatureLength, const void* keyRecord);
CrALResult sign_final(CrALMappingSet, OperationContext*);
CrALResult verify_init(CrALMappingSet, EngineParams*, OperationContext*, const void* keyRecord);
CrALResult verify_update(CrALMappingSet, EngineParams*, OperationContext*, const uint8_t* data, uint32_t length,
                         const uint8_t* signature, uint32_t signatureLength, int32_t unused, const void* keyRecord);
CrALResult verify_final(CrALMappingSet, OperationContext*);
