#pragma once
// AES (128-, 192- and 256-bit keys) as key schedules and single-block functions in the 32-bit
// T-table form. The schedules are arrays of big-endian round-key words, 4 x (rounds + 1) long;
// callers reserve AES_MAX_SCHEDULE_WORDS. No state, no checks: callers pass valid sizes.
// The stream modes, the CMAC and the random generator all build on these functions.

#include <cstdint>

constexpr int AES_BLOCK_BYTES = 16;
constexpr int AES_MAX_SCHEDULE_WORDS = 60;

// Expands a 16-, 24- or 32-byte key (keyBits 128, 192 or 256) into the encryption schedule.
// Returns the round count 10, 12 or 14, or 0 for any other keyBits (schedule incomplete).
int Zorq_setAESEncryptKey(std::uint32_t* schedule, const std::uint8_t* key, int keyBits);

// Builds the schedule of the equivalent inverse cipher: round keys in reverse order,
// InvMixColumns applied to all but the first and last. Returns the round count like the above.
int Zorq_setAESDecryptKey(std::uint32_t* schedule, const std::uint8_t* key, int keyBits);

// One 16-byte block with 10, 12 or 14 rounds; in and out may be the same block.
void Zorq_encryptAESBlock(const std::uint32_t* schedule, int rounds, const std::uint8_t* in, std::uint8_t* out);

// One 16-byte block under a decryption schedule; in and out may be the same block.
void Zorq_decryptAESBlock(const std::uint32_t* schedule, int rounds, const std::uint8_t* in, std::uint8_t* out);
