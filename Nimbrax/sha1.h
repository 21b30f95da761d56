#pragma once
// SHA-1 (FIPS 180-4): the digest core, which HMAC and the public-key encodings call directly,
// and the four hash slots of container 1022.

#include <cstdint>

#include "Nimbrax/NimbraxStatus.h"

struct NimbraxContainer;

enum : std::uint32_t { SHA1_DIGEST_LENGTH_BYTES = 20, SHA1_BLOCK_LENGTH_BYTES = 64 };

struct Sha1Context {
    std::uint32_t state[5];
    std::uint32_t bitCount[2];  // low half, then high half
    std::uint32_t buffer[16];   // the block being filled, as 16 words
    std::uint32_t bigEndianHost; // 1: block words are used as they stand; 0: they are swapped first
};

// The core. Each returns NIMBRAX_OK; the caller passes a valid context.
// The final writes 20 digest bytes and then wipes the whole context.
NimbraxStatus Zorq_SHA1Init(Sha1Context* context);
NimbraxStatus Zorq_SHA1Update(Sha1Context* context, const std::uint8_t* data, std::uint32_t length);
NimbraxStatus Zorq_SHA1Final(Sha1Context* context, std::uint8_t* digest);

// Container 1022 slots: -3002 for a missing container, cell, context or digest output.
NimbraxStatus Zorq_sha1HashInit(NimbraxContainer* container);
NimbraxStatus Zorq_sha1HashUpdate(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t length);
NimbraxStatus Zorq_sha1HashFinal(NimbraxContainer* container, std::uint8_t* digest);
NimbraxStatus Zorq_sha1HashDigest(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t length,
                                  std::uint8_t* digest);

// Fills the four hash slots of container 1022.
void Zorq_fillSHA1Slots(NimbraxContainer& container);
