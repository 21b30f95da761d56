#pragma once
// MD5 (RFC 1321): the digest core, which HMAC and the public-key encodings call directly,
// and the four hash slots of container 1021.

#include <cstdint>

#include "Nimbrax/NimbraxStatus.h"

struct NimbraxContainer;

enum : std::uint32_t { MD5_DIGEST_LENGTH_BYTES = 16, MD5_BLOCK_LENGTH_BYTES = 64 };

struct Md5Context {
    std::uint32_t state[4];    // chaining words A, B, C, D
    std::uint32_t bitCount[2]; // low half, then high half
    std::uint8_t buffer[64];   // the block being filled
};

// The core. Each returns NIMBRAX_OK; the caller passes a valid context.
// The final writes 16 digest bytes and then wipes the whole context.
NimbraxStatus Zorq_MD5Init(Md5Context* context);
NimbraxStatus Zorq_MD5Update(Md5Context* context, const std::uint8_t* data, std::uint32_t length);
NimbraxStatus Zorq_MD5Final(Md5Context* context, std::uint8_t* digest);

// Container 1021 slots: -3002 for a missing container, cell, context or digest output.
NimbraxStatus Zorq_md5HashInit(NimbraxContainer* container);
NimbraxStatus Zorq_md5HashUpdate(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t length);
NimbraxStatus Zorq_md5HashFinal(NimbraxContainer* container, std::uint8_t* digest);
NimbraxStatus Zorq_md5HashDigest(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t length,
                                 std::uint8_t* digest);

// Diagnostic hex dumps: "%02x" per byte, a blank after every fourth byte except the last, no line end.
// They return the byte count.
int print_hex(const std::uint8_t* data, int length);
int print_hex16(const std::uint8_t* data);

// Fills the four hash slots of container 1021.
void Zorq_fillMD5Slots(NimbraxContainer& container);
