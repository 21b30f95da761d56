#pragma once
// The key manager's own AES (128-, 192- and 256-bit keys, single blocks) and the AES key wrap
// with which it protects wrapped records and the key file. It stands apart from the algorithm
// library so that the key store depends on nothing it protects.
//
// A schedule holds 60 round-key words, loaded from the key bytes in big-endian order, and the
// round count (10, 12 or 14). The decryption schedule is that of the equivalent inverse cipher:
// the round keys in reverse order, InvMixColumns applied to all but the first and the last.

#include <stdint.h>

enum : uint32_t {
    KMM_AES_BLOCK_BYTES = 16,
    KMM_AES_SCHEDULE_WORDS = 60,
    KMM_AES_WRAP_BLOCK_BYTES = 8,
};

struct KMMAESKey {
    uint32_t roundKeys[KMM_AES_SCHEDULE_WORDS];
    uint32_t rounds;
};

// 0, or -1 for a null key or schedule, or -2 for a size other than 128, 192 or 256 bits.
int KMM_AES_setEncryptKey(const uint8_t* key, int bits, KMMAESKey* schedule);
int KMM_AES_setDecryptKey(const uint8_t* key, int bits, KMMAESKey* schedule);
// Sets every round-key word to 0xCC and keeps the round count.
void KMM_AES_wipeKey(KMMAESKey* schedule);
// One 16-byte block; input and output may be the same block.
void KMM_AES_encryptBlock(const uint8_t* input, uint8_t* output, const KMMAESKey* schedule);
void KMM_AES_decryptBlock(const uint8_t* input, uint8_t* output, const KMMAESKey* schedule);

// AES key wrap (six passes over 8-byte blocks, the step counter XORed into the integrity value as
// a 64-bit big-endian number). initialValue null means the default of eight 0xA6 bytes.
// Wrapping: n a multiple of 8 and at least 8; writes the integrity value and the n wrapped bytes
// and gives n + 8, else -1 and writes nothing.
int KMM_AES_wrapKey(const KMMAESKey* encryptSchedule, const uint8_t* initialValue, uint8_t* output,
                    const uint8_t* input, uint32_t n);
// Unwrapping: m - 8 a multiple of 8 and at least 8, else -1. Gives m - 8 when the integrity value
// matches; otherwise fills the m - 8 output bytes with 0xCC and gives 0.
int KMM_AES_unwrapKey(const KMMAESKey* decryptSchedule, const uint8_t* initialValue, uint8_t* output,
                      const uint8_t* input, uint32_t m);

// One known-answer check of the key wrap: wraps keyData (n bytes) under the key-encryption key,
// compares with expected (n + 8 bytes), unwraps expected and compares with keyData. 1 when both
// agree, else 0.
int KMM_AES_wrapTest(const uint8_t* kek, int kekBits, const uint8_t* keyData, const uint8_t* expected, uint32_t n);
