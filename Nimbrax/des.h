#pragma once
// DES and triple DES (EDE, two or three keys) as key schedules and single-block functions.
// A DES schedule is 32 words, two per round in the order the block function uses them; the
// order alone decides whether the block function encrypts or decrypts. A triple-DES schedule
// is three DES schedules (96 words) applied in turn. No state, no checks.

#include <cstdint>

constexpr int DES_BLOCK_BYTES = 8;
constexpr int DES_SCHEDULE_WORDS = 32;
constexpr int TDES_SCHEDULE_WORDS = 3 * DES_SCHEDULE_WORDS;

// Builds the 16 round subkeys of an 8-byte key; round r (0..15) goes to pair firstIndex +
// r * step. Encryption: firstIndex 0, step +1; decryption: 15, -1. Parity bits are ignored
// and weak keys are not refused. Returns 0.
int Zorq_setDESKey(std::uint32_t* schedule, const std::uint8_t* key, int firstIndex, int step);

// One 8-byte block; in and out may be the same block. Returns 0.
int Zorq_cryptDESBlock(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out);

// The three schedules of two-key (keyBytes 16: K1, K2, K1) or three-key (24: K1, K2, K3) EDE,
// for encryption (direction +1: E K1, D K2, E K3) or decryption (-1: D K3, E K2, D K1). Returns 0.
int Zorq_setTDESKey(std::uint32_t* schedule, const std::uint8_t* key, int keyBytes, int direction);

// One 8-byte block through the three schedules; in and out may be the same block. Returns 0.
int Zorq_cryptTDESBlock(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out);
