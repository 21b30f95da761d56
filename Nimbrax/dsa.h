#pragma once
// DSA with a 160-bit q (container 1061): parameter generation from a 160-bit SEED with SHA-1,
// key pairs, and signatures r || s of 40 octets.

#include <cstdint>

#include "Nimbrax/NimbraxStatus.h"
#include "Nimbrax/bignum.h"

struct NimbraxContainer;

enum : std::uint32_t {
    NIMBRAX_DSA_WORDS = 65,            // capacity of every DSA number
    NIMBRAX_DSA_Q_OCTETS = 20,         // q, x, r and s
    NIMBRAX_DSA_SIGNATURE_OCTETS = 40, // r || s
    NIMBRAX_DSA_SEED_OCTETS = 20,      // the SEED of parameter generation
    NIMBRAX_DSA_MAX_SIZE_INDEX = 8,    // L = 512 + 64 * index bits, 512 to 1024
    NIMBRAX_DSA_NONCE_BITS = 160,
};

// The context of container 1061: five numbers of NIMBRAX_DSA_WORDS words in one zero-filled block
// with the record, which the container's release wipes and frees.
struct NimbraxDSAContext {
    NimbraxBigNum* p; // the prime modulus
    NimbraxBigNum* q; // the prime divisor of p - 1
    NimbraxBigNum* g; // the generator
    NimbraxBigNum* y; // the public key
    NimbraxBigNum* x; // the private key
};

// The seed block from which every signature's nonce generator starts. The generator's date-time
// vector (clock values and kernel random bytes) makes each nonce new.
extern const std::uint8_t ZORQ_DSA_NONCE_SEED[16];

// A new all-zero context; null when memory is exhausted.
NimbraxDSAContext* Zorq_createDSAContext();
// The constructor the container factory calls for id 1061.
void* Zorq_DSAContextConstructor();
// Fills the six DSA slots of a container.
void Zorq_fillDSASlots(NimbraxContainer& container);

// SEED arithmetic of parameter generation.
// Adds 1 with octet 0 as the least significant end (the carry runs to octet 1, 2, ...).
void Zorq_DSA_seedIncrement(std::uint8_t* seed, std::uint32_t length);
// Adds a to the little-endian word in the last four octets (the first of them the lowest); a carry
// out of it increases the octets before them, from the nearest, until one does not wrap.
void Zorq_seedAdd(std::uint8_t* seed, std::uint32_t length, std::uint32_t a);

// ---- slots (each answers -3002 for a missing container, cell or context) ----

// p, q and g are all required (-3002); -3015 for a value beyond a number's capacity.
NimbraxStatus Zorq_DSA_setParams(NimbraxContainer* container, const std::uint8_t* p, std::uint32_t pLength,
                                 const std::uint8_t* q, std::uint32_t qLength, const std::uint8_t* g,
                                 std::uint32_t gLength);
// Loads the parts given (either may be null).
NimbraxStatus Zorq_DSA_setKey(NimbraxContainer* container, const std::uint8_t* y, std::uint32_t yLength,
                              const std::uint8_t* x, std::uint32_t xLength);
// New p, q and g for L = 512 + 64 * sizeIndex bits (index 0 to 8, else -3003). p is written as L/8
// octets, q as 20 and g as 4 * (its words) to the outputs that are not null, and their lengths to
// the length outs that are not null. Its working block comes first, so -3001 precedes -3002.
NimbraxStatus Zorq_DSA_generateParams(NimbraxContainer* container, std::uint32_t sizeIndex, std::uint8_t* p,
                                      std::uint32_t* pLength, std::uint8_t* q, std::uint32_t* qLength,
                                      std::uint8_t* g, std::uint32_t* gLength);
// New x in [1, q - 1] and y = g^x mod p, kept in the context and written as 4 * (used words)
// octets each. -3003 when no q >= 2 is set.
NimbraxStatus Zorq_DSA_generateKeypair(NimbraxContainer* container, std::uint8_t* y, std::uint32_t* yLength,
                                       std::uint8_t* x, std::uint32_t* xLength);
// The 40-octet signature of the hash with the context's x; 40 to the length out. Signing and
// verifying read the hash the same way: its leftmost bits up to the bit length of q. -3003 when no
// q >= 2 is set or the hash is shorter than 20 octets; -3015 when r or s needs more than 20 octets.
NimbraxStatus Zorq_DSA_sign(NimbraxContainer* container, const std::uint8_t* hash, std::uint32_t hashLength,
                            std::uint8_t* signature, std::uint32_t* signatureLength);
// Checks a signature against the leftmost bits of the hash (as signing reads them) with y. Returns 0 once the
// check has run and puts 0 (valid) or -3011 into *result. Refused calls put -3011 there as well:
// -3003 for a signature length other than 40 or a hash shorter than 20 octets, -3000 for r or s
// outside (0, q).
NimbraxStatus Zorq_DSA_verify(NimbraxContainer* container, const std::uint8_t* hash, std::uint32_t hashLength,
                              const std::uint8_t* signature, std::uint32_t signatureLength, NimbraxStatus* result);
