#pragma once
// Digests, signatures, key generation, key wrapping and derivation, random bytes and the key file
// of the CrAL C interface.
//
// Digests use the session's digest mapping (MD5 16 bytes, SHA-1 20 bytes). Signatures hash the
// data with it and sign the digest with the sign mapping (RSA PSS, k bytes; ECDSA r || s, 40
// bytes) under the key given to C_SignInit; verification likewise with the verify mapping. A
// failed one-shot or final step releases the operation's container and keeps the state, so the
// operation stays active until a later step succeeds or the session is closed; the later steps
// answer CRAL_FUNCTION_FAILED and write nothing.

#include <stdint.h>

#include "CrAL/CrALResult.h"

#ifdef __cplusplus
extern "C" {
#endif

CrALResult C_DigestInit(uint32_t session);
CrALResult C_Digest(uint32_t session, const uint8_t* data, uint32_t len, uint8_t* out, uint32_t* outLen);
CrALResult C_DigestUpdate(uint32_t session, const uint8_t* data, uint32_t len);
// Adds nothing to the digest: the key is not read.
CrALResult C_DigestKey(uint32_t session, uint32_t key);
CrALResult C_DigestFinal(uint32_t session, uint8_t* out, uint32_t* outLen);

CrALResult C_SignInit(uint32_t session, uint32_t key);
// signature needs room for k bytes (RSA) or 40 (ECDSA).
CrALResult C_Sign(uint32_t session, const uint8_t* data, uint32_t len, uint8_t* signature, uint32_t* signatureLength);
CrALResult C_SignUpdate(uint32_t session, const uint8_t* data, uint32_t len);
CrALResult C_SignFinal(uint32_t session, uint8_t* signature, uint32_t* signatureLength);
CrALResult C_VerifyInit(uint32_t session, uint32_t key);
// A signature that does not match answers CRAL_FUNCTION_FAILED.
CrALResult C_Verify(uint32_t session, const uint8_t* data, uint32_t len, const uint8_t* signature,
                    uint32_t signatureLength);
CrALResult C_VerifyUpdate(uint32_t session, const uint8_t* data, uint32_t len);
CrALResult C_VerifyFinal(uint32_t session, const uint8_t* signature, uint32_t signatureLength);

// A new key of the symmetric mapping's algorithm and length; the handle goes to *key and becomes
// the session's current key. CRAL_FUNCTION_FAILED when the key manager fails (*key unchanged).
CrALResult C_GenerateKey(uint32_t session, uint32_t* key);
// A new RSA (1024 or 2048 bits), EC or ECDH (secp160r1) pair of the asymmetric mapping;
// CRAL_KEY_SIZE_INVALID when its key length gives no bits.
CrALResult C_GenerateKeyPair(uint32_t session, uint32_t* key);

// With a wrapping key: the symmetric key `key` encrypted with the RSA key wrappingKey (OAEP or
// raw by the asymmetric mapping), k bytes. With wrapping key 0: the public part of the
// asymmetric key `key` as a key record in wire form (RSA 4136 bytes, EC and ECDH 240); only the
// handle and the public values are written, so the caller clears the buffer first.
CrALResult C_WrapKey(uint32_t session, uint32_t wrappingKey, uint32_t key, uint8_t* out, uint32_t* outLen);

// An AES key from the ECDH secret of privateKey and publicKey on secp160r1: 16 bytes for
// key-length id 192, 24 for 224, 32 for 240 (the secret followed by its first bytes XORed with the
// layer's fixed IV). C_DeriveKey128 is key-length id 192.
CrALResult C_DeriveKey(uint32_t session, uint32_t privateKey, uint32_t publicKey, int keyLengthId, uint32_t* key);
CrALResult C_DeriveKey128(uint32_t session, uint32_t privateKey, uint32_t publicKey, uint32_t* key);

// Random bytes over a 16-byte seed block of their own. At most 16 seed bytes; counts below 2^29.
CrALResult C_SeedRandom(const uint8_t* seed, uint32_t len);
CrALResult C_GenerateRandom(uint8_t* out, uint32_t count);

// Save and load the whole key database (the key-file key must be set). CRAL_NOT_INITIALIZED,
// CRAL_FUNCTION_FAILED when the key file cannot be written or read.
CrALResult C_SaveKeys(uint32_t unused, const char* path);
CrALResult C_LoadKeys(uint32_t unused, const char* path);

#ifdef __cplusplus
}
#endif
