#pragma once
// Crypto mappings: how a session performs one kind of operation. Each mapping is one packed word
// whose fields keep their place (read by masking, never by shifting), so every code below is
// given in its positioned form.
//
//   bits 0-3   engine          bits 12-15  mode           bits 24-27  padding
//   bits 4-11  key-length id   bits 16-23  algorithm

#include <stdint.h>

#include "CrAL/CrALResult.h"

enum : uint32_t {
    CRAL_FIELD_ENGINE = 0xF,
    CRAL_FIELD_KEY_LENGTH = 0xFF0,
    CRAL_FIELD_MODE = 0xF000,
    CRAL_FIELD_ALGORITHM = 0xFF0000,
    CRAL_FIELD_PADDING = 0xF000000,
};

enum : int32_t {
    CRAL_ALG_AES = 0x10000,
    CRAL_ALG_ARIA = 0x20000,
    CRAL_ALG_DES = 0x30000,
    CRAL_ALG_TDES = 0x40000,
    CRAL_ALG_RC4 = 0x50000,
    CRAL_ALG_RSA = 0x60000,
    CRAL_ALG_EC = 0x80000,
    CRAL_ALG_ECDH = 0x90000,
    CRAL_ALG_MD5 = 0xA0000,
    CRAL_ALG_SHA1 = 0xB0000,

    CRAL_MODE_ECB = 0x1000,
    CRAL_MODE_CBC = 0x2000,
    CRAL_MODE_CFB = 0x3000,
    CRAL_MODE_OFB = 0x4000,
    CRAL_MODE_CTR = 0x5000,

    // Symmetric padding. 0 is the library's default, which pads like PKCS #7.
    CRAL_PADDING_DEFAULT = 0,
    CRAL_PADDING_NONE = 0x1000000, // the input must be a whole number of blocks
    CRAL_PADDING_PKCS7 = 0x2000000,
    // RSA padding. Signatures always use PSS.
    CRAL_PADDING_RSA_RAW = 0x1000000,
    CRAL_PADDING_RSA_OAEP = 0x3000000,

    CRAL_ENGINE_LIBRARY = 2, // the crypto algorithm library
    CRAL_ENGINE_ARIA = 3,    // the ARIA engine
};

// The mapping types of C_ChangeCryptoMapping.
enum : int32_t {
    CRAL_MAPPING_ASYMMETRIC = 0,
    CRAL_MAPPING_SYMMETRIC = 1,
    CRAL_MAPPING_DIGEST = 2,
    CRAL_MAPPING_SIGN = 3,
    CRAL_MAPPING_VERIFY = 4,
};

// The words C_OpenSession installs.
enum : uint32_t {
    CRAL_DEFAULT_SYMMETRIC_WORD = 0x010120C2,  // AES, CBC, padding none, 128-bit key, engine 2
    CRAL_DEFAULT_ASYMMETRIC_WORD = 0x03060112, // RSA, OAEP, 1024-bit key, engine 2
    CRAL_DEFAULT_DIGEST_WORD = 0x000B0002,     // SHA-1, engine 2
};

inline uint32_t CrALEngineOf(uint32_t word) { return word & CRAL_FIELD_ENGINE; }
inline uint32_t CrALKeyLengthIdOf(uint32_t word) { return word & CRAL_FIELD_KEY_LENGTH; }
inline uint32_t CrALModeOf(uint32_t word) { return word & CRAL_FIELD_MODE; }
inline uint32_t CrALAlgorithmOf(uint32_t word) { return word & CRAL_FIELD_ALGORITHM; }
inline uint32_t CrALPaddingOf(uint32_t word) { return word & CRAL_FIELD_PADDING; }

// Key length in bits of a key-length id: 16..192 (steps of 16) give 40..128 (steps of 8),
// 208 160, 224 192, 240 256, 256 512, 272 1024, 288 2048; any other id 0.
uint32_t KeyBitsForId(uint32_t keyLengthId);
// The reverse: exactly those bit counts give their id, any other count 0.
uint32_t KeyIdForBits(uint32_t bits);
// Curve id 709 (secp160r1) for key-length id 208, 0 otherwise.
uint32_t CurveIdForKeyId(uint32_t keyLengthId);

// The checks of C_ChangeCryptoMapping, in their order: engine pairing (8), algorithm for the
// mapping type (8, or 12 for an unknown type), symmetric mode (10), key length (11), padding
// (7, or 8 for a symmetric algorithm out of range). CRAL_OK when the mapping is valid.
CrALResult CrALValidateMapping(int32_t mappingType, int32_t algorithm, int32_t mode, int32_t padding,
                               int32_t keyLengthId, int32_t engine);

// Whether a key-length id suits a symmetric algorithm on an engine, by the key-length rule of
// the mapping check (algorithms the rule does not cover pass).
bool CrALSymmetricKeyLengthAllowed(int32_t algorithm, int32_t keyLengthId, int32_t engine);
