#pragma once
// SHA-256, SHA-384 and SHA-512 (FIPS 180-4): the digest cores, which HMAC and the public-key
// encodings call directly, and the four hash slots of containers 1023, 1024 and 1025.

#include <cstdint>

#include "Nimbrax/NimbraxStatus.h"

struct NimbraxContainer;

enum : std::uint32_t {
    SHA256_DIGEST_LENGTH_BYTES = 32,
    SHA256_BLOCK_LENGTH_BYTES = 64,
    SHA384_DIGEST_LENGTH_BYTES = 48,
    SHA512_DIGEST_LENGTH_BYTES = 64,
    SHA512_BLOCK_LENGTH_BYTES = 128,
};

// The compressed-byte count is 64 bits wide, so the length field of the padding is exact for
// messages of any size a caller can feed.
struct Sha256Context {
    std::uint64_t compressedBytes;
    std::uint32_t waitingBytes;
    std::uint8_t buffer[2 * SHA256_BLOCK_LENGTH_BYTES];
    std::uint32_t state[8];
};

// SHA-384 uses the same record with its own initial values; its digest is the first six words.
struct Sha512Context {
    std::uint64_t compressedBytes;
    std::uint32_t waitingBytes;
    std::uint8_t buffer[2 * SHA512_BLOCK_LENGTH_BYTES];
    std::uint64_t state[8];
};

// The cores. Each returns NIMBRAX_OK; the caller passes a valid context. The contexts keep their
// last values after the final, until the next init.
NimbraxStatus Zorq_SHA256Init(Sha256Context* context);
NimbraxStatus Zorq_SHA256Update(Sha256Context* context, const std::uint8_t* data, std::uint32_t length);
NimbraxStatus Zorq_SHA256Final(Sha256Context* context, std::uint8_t* digest);

NimbraxStatus Zorq_SHA384Init(Sha512Context* context);
NimbraxStatus Zorq_SHA384Update(Sha512Context* context, const std::uint8_t* data, std::uint32_t length);
NimbraxStatus Zorq_SHA384Final(Sha512Context* context, std::uint8_t* digest);

NimbraxStatus Zorq_SHA512Init(Sha512Context* context);
NimbraxStatus Zorq_SHA512Update(Sha512Context* context, const std::uint8_t* data, std::uint32_t length);
NimbraxStatus Zorq_SHA512Final(Sha512Context* context, std::uint8_t* digest);

// Container slots (1023 SHA-256, 1024 SHA-384, 1025 SHA-512): -3002 for a missing container, cell,
// context or digest output.
NimbraxStatus Zorq_sha256HashInit(NimbraxContainer* container);
NimbraxStatus Zorq_sha256HashUpdate(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t length);
NimbraxStatus Zorq_sha256HashFinal(NimbraxContainer* container, std::uint8_t* digest);
NimbraxStatus Zorq_sha256HashDigest(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t length,
                                    std::uint8_t* digest);

NimbraxStatus Zorq_sha384HashInit(NimbraxContainer* container);
NimbraxStatus Zorq_sha384HashUpdate(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t length);
NimbraxStatus Zorq_sha384HashFinal(NimbraxContainer* container, std::uint8_t* digest);
NimbraxStatus Zorq_sha384HashDigest(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t length,
                                    std::uint8_t* digest);

NimbraxStatus Zorq_sha512HashInit(NimbraxContainer* container);
NimbraxStatus Zorq_sha512HashUpdate(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t length);
NimbraxStatus Zorq_sha512HashFinal(NimbraxContainer* container, std::uint8_t* digest);
NimbraxStatus Zorq_sha512HashDigest(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t length,
                                    std::uint8_t* digest);

// Fill the four hash slots of containers 1023, 1024 and 1025.
void Zorq_fillSHA256Slots(NimbraxContainer& container);
void Zorq_fillSHA384Slots(NimbraxContainer& container);
void Zorq_fillSHA512Slots(NimbraxContainer& container);
