#pragma once
// The ARIA block cipher (128-bit blocks; 128-, 192- and 256-bit keys). It has no container: the
// crypto layer's ARIA engine calls these three functions directly and runs ECB over them.

#include <cstdint>

enum : std::uint32_t {
    ARIA_BLOCK_BYTES = 16,
    ARIA_MAX_ROUND_KEYS = 17,
    ARIA_ROUND_KEY_BUFFER_BYTES = ARIA_MAX_ROUND_KEYS * ARIA_BLOCK_BYTES, // 272
};

// Build the encryption or decryption round keys (up to 17 keys of 16 bytes, in the caller's
// buffer of ARIA_ROUND_KEY_BUFFER_BYTES) for keyBits 128, 192 or 256 and return the round count
// 12, 14 or 16. Any other keyBits returns 0 and writes nothing: the key is not read past its end.
int ARIA_setupEncryptKey(const std::uint8_t* key, std::uint8_t* roundKeys, int keyBits);
int ARIA_setupDecryptKey(const std::uint8_t* key, std::uint8_t* roundKeys, int keyBits);

// One 16-byte block; the round keys decide the direction. in and out may be the same block.
void ARIA_processBlock(const std::uint8_t* in, int rounds, const std::uint8_t* roundKeys, std::uint8_t* out);
