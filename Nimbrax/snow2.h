#pragma once
// SNOW 2.0 as container 1046: the word-oriented stream cipher with a 128- or 256-bit key and a
// 128-bit IV, one continuous keystream over any number of cipherUpdate calls.

#include <cstdint>

#include "Nimbrax/NimbraxStatus.h"

struct NimbraxContainer;

struct SNOWState {
    std::uint32_t s[16];    // the LFSR words, a circular buffer
    std::uint32_t R1;
    std::uint32_t R2;
    std::uint32_t position; // the index in s of the word that is currently s0
};

// Loads a 16- or 32-byte key and the 16-byte IV and runs the 32 initialisation clocks.
// The caller passes keyBytes 16 or 32. Returns 0.
NimbraxStatus Zorq_loadSNOWKey(SNOWState* state, const std::uint8_t* key, std::uint32_t keyBytes,
                               const std::uint8_t* iv);
// Sixteen keystream words into words[0..15], in order. Returns 0.
NimbraxStatus Zorq_snowKeystream16(SNOWState* state, std::uint32_t* words);
// One keystream word. Returns 0.
NimbraxStatus Zorq_snowKeystreamWord(SNOWState* state, std::uint32_t* word);

// Container slots. modeId and paddingId are ignored; the key must be 16 or 32 bytes (-3003), the
// IV 16 bytes.
NimbraxStatus Zorq_snowCipherInit(NimbraxContainer* container, std::uint32_t modeId, std::int32_t paddingId,
                                  const std::uint8_t* key, std::int32_t keyLength, const std::uint8_t* iv);
// XORs the keystream into the input, each word most significant byte first. inLength must be a
// multiple of 4 (-3003). outLength, when given, receives inLength.
NimbraxStatus Zorq_snowCipherUpdate(NimbraxContainer* container, const std::uint8_t* in, std::uint32_t inLength,
                                    std::uint8_t* out, std::uint32_t* outLength);

// Fills cipherInit and cipherUpdate, the only slots of the stream containers.
void Zorq_fillSNOW2Slots(NimbraxContainer& container);
