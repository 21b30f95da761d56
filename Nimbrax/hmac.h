#pragma once
// HMAC over MD5, SHA-1, SHA-256, SHA-384 and SHA-512 as containers 1032 to 1036. One context
// record serves all five; the id copied at init picks the hash.

#include <cstdint>

#include "Nimbrax/NimbraxStatus.h"
#include "Nimbrax/md5.h"
#include "Nimbrax/sha1.h"
#include "Nimbrax/sha2.h"

struct NimbraxContainer;

struct HmacContext {
    std::uint32_t algorithmId; // a copy of the container id, set by init
    Sha1Context* sha1;         // the inner hash state; only the one of the id's kind is allocated
    Sha256Context* sha256;
    Sha512Context* sha384;
    Sha512Context* sha512;
    Md5Context* md5;
    std::uint32_t blockLength; // 64 or 128
    std::uint8_t* keyBlock;    // the prepared key K0, blockLength bytes
};

// The MAC slots. The order is init, any number of updates, final; after a final a new init is
// needed. An update or final without a live init answers -3002, and a second init releases what
// the first one held. The key block and the inner state are wiped before they are freed.
NimbraxStatus Zorq_hmacInit(NimbraxContainer* container, const std::uint8_t* key, std::uint32_t keyLength);
NimbraxStatus Zorq_hmacUpdate(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t length);
NimbraxStatus Zorq_hmacFinal(NimbraxContainer* container, std::uint8_t* mac, std::uint32_t* macLength);
NimbraxStatus Zorq_hmacCompute(NimbraxContainer* container, const std::uint8_t* key, std::uint32_t keyLength,
                               const std::uint8_t* data, std::uint32_t length, std::uint8_t* mac,
                               std::uint32_t* macLength);

// Wipes and frees what an init left in the context (a MAC that was never finished). The final
// does this itself; a caller that gives up on a MAC before its final calls it before the release.
void Zorq_hmacReleaseContext(HmacContext* context);

// Fills the four MAC slots of an HMAC container.
void Zorq_fillHmacSlots(NimbraxContainer& container);
