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
