#pragma once
// Algorithm adapters: each creates the algorithm library's container for its algorithm, loads the
// key and drives the container's slots. A failing library step is printed to standard output
// with its status, and the adapter answers CRAL_FUNCTION_FAILED; a status is never passed up.
//
// Update and final steps whose operation has no container any more (a one-shot or final call
// failed, or the mapping was changed to another algorithm while the operation ran) answer
// CRAL_FUNCTION_FAILED and write neither output nor length; so do the ARIA steps without round
// keys.

#include <stdint.h>

#include "CrAL/CrALDispatch.h"
#include "CrAL/CrALKeyRecords.h"

// Block ciphers. Init creates the container (AES by key length: 1041, 1047, 1048; DES 1042;
// triple DES 1043) and sets mode, padding, key and IV. Update checks whole blocks under padding
// none (7); on decryption it holds the last block back, which final decrypts from the end of
// the whole input and appends at output + *outLength. A successful final releases the container.
CrALResult aes_init(EngineParams* params, OperationContext* context, const uint8_t* key, uint32_t direction);
CrALResult aes_update(EngineParams* params, OperationContext* context, const uint8_t* input, uint32_t inLength,
                      uint8_t* output, uint32_t* outLength, uint32_t direction);
CrALResult aes_final(EngineParams* params, OperationContext* context, const uint8_t* input, uint32_t inLength,
                     uint8_t* output, uint32_t* outLength, uint32_t direction);
CrALResult des_init(EngineParams* params, OperationContext* context, const uint8_t* key, uint32_t direction);
CrALResult des_update(EngineParams* params, OperationContext* context, const uint8_t* input, uint32_t inLength,
                      uint8_t* output, uint32_t* outLength, uint32_t direction);
CrALResult des_final(EngineParams* params, OperationContext* context, const uint8_t* input, uint32_t inLength,
                     uint8_t* output, uint32_t* outLength, uint32_t direction);
CrALResult tdes_init(EngineParams* params, OperationContext* context, const uint8_t* key, uint32_t direction);
CrALResult tdes_update(EngineParams* params, OperationContext* context, const uint8_t* input, uint32_t inLength,
                       uint8_t* output, uint32_t* outLength, uint32_t direction);
CrALResult tdes_final(EngineParams* params, OperationContext* context, const uint8_t* input, uint32_t inLength,
                      uint8_t* output, uint32_t* outLength, uint32_t direction);

// RC4 (container 1045): one keystream, the same in both directions; final only releases.
CrALResult rc4_init(EngineParams* params, OperationContext* context, const uint8_t* key, uint32_t keyLength);
CrALResult rc4_update(EngineParams* params, OperationContext* context, const uint8_t* input, uint32_t inLength,
                      uint8_t* output, uint32_t* outLength);
CrALResult rc4_final(EngineParams* params, OperationContext* context);

// The ARIA engine: no container; ECB over the round keys in the context's engine state, with no
// padding (input that is not whole 16-byte blocks answers CRAL_PADDING_INVALID and writes
// nothing). Init answers CRAL_FUNCTION_FAILED when the key set-up gives no rounds (a key length
// ARIA does not have). Final wipes and frees the round keys.
CrALResult aria_init(EngineParams* params, AriaEngineState* state, const uint8_t* key, uint32_t direction);
CrALResult aria_update(EngineParams* params, AriaEngineState* state, const uint8_t* input, uint32_t inLength,
                       uint8_t* output, uint32_t* outLength, uint32_t direction);
CrALResult aria_final(EngineParams* params, AriaEngineState* state);

// Digests (MD5 container 1021, SHA-1 1022). Final stores the digest length (16 or 20) whatever
// the status and releases the container on success.
CrALResult md5_init(OperationContext* context);
CrALResult md5_update(OperationContext* context, const uint8_t* data, uint32_t length);
CrALResult md5_final(OperationContext* context, uint8_t* digest, uint32_t* length);
CrALResult sha1_init(OperationContext* context);
CrALResult sha1_update(OperationContext* context, const uint8_t* data, uint32_t length);
CrALResult sha1_final(OperationContext* context, uint8_t* digest, uint32_t* length);

// RSA (containers 1054, 1055, 1057 by the key-length id 272, 288, 256 of the family's mapping
// word). The cipher takes its encoding from the asymmetric padding (OAEP 1132, raw 1204, else
// CRAL_PADDING_INVALID); signatures always use PSS with SHA-1 (1138) over a 20-byte digest.
// Encryption and signatures are written as k bytes (the modulus length), left-padded with zeros.
// The finals release the container.
CrALResult rsa_cipher_init(uint32_t keyLengthId, OperationContext* context);
CrALResult rsa_cipher_update(EngineParams* params, OperationContext* context, const uint8_t* input,
                             uint32_t inLength, uint8_t* output, uint32_t* outLength, uint32_t direction,
                             uint32_t keyPart, const CrALRSAKeyRecord* key);
CrALResult rsa_cipher_final(OperationContext* context);
CrALResult rsa_sign_init(uint32_t keyLengthId, OperationContext* context);
CrALResult rsa_sign_update(OperationContext* context, const uint8_t* data, uint32_t length, uint8_t* signature,
                           uint32_t* signatureLength, const CrALRSAKeyRecord* key);
CrALResult rsa_sign_final(OperationContext* context);
CrALResult rsa_verify_init(uint32_t keyLengthId, OperationContext* context);
CrALResult rsa_verify_update(OperationContext* context, const uint8_t* data, uint32_t length,
                             const uint8_t* signature, uint32_t signatureLength, const CrALRSAKeyRecord* key);
CrALResult rsa_verify_final(OperationContext* context);

// ECDSA (container 1062) on the key record's curve; only curve 709 (secp160r1) is carried out,
// any other id answers CRAL_FUNCTION_FAILED. Signatures are r || s, 40 bytes.
CrALResult ecdsa_sign_init(OperationContext* context);
CrALResult ecdsa_sign_update(OperationContext* context, const uint8_t* data, uint32_t length, uint8_t* signature,
                             uint32_t* signatureLength, const CrALECKeyRecord* key);
CrALResult ecdsa_sign_final(OperationContext* context);
CrALResult ecdsa_verify_init(OperationContext* context);
CrALResult ecdsa_verify_update(OperationContext* context, const uint8_t* data, uint32_t length,
                               const uint8_t* signature, uint32_t signatureLength, const CrALECKeyRecord* key);
CrALResult ecdsa_verify_final(OperationContext* context);

// Sets secp160r1 up on an EC or ECDH container with the field and value sizes every curve set-up
// of the layer uses; false (after "Nimbrax EC_setCurve is failed.\n" when the library refuses)
// for another curve id.
bool CrALSetUpCurve(NimbraxContainer* container, uint32_t curveId);
