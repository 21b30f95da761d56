#pragma once
// Elliptic curves y^2 = x^3 + a*x + b over a prime field: the context of the ECDSA (1062) and
// ECDH (1072) containers, the point arithmetic (Jacobian coordinates in Montgomery form), the
// signed-window recoding of scalars, single (constant-time) and double scalar multiplication,
// ECDSA and ECDH.
//
// The containers are built for curves with a 160-bit field (secp160r1): private scalars and
// nonces have 160 random bits, and keys, coordinates, signature halves and the shared value cross
// the slots as 20-octet big-endian strings. The library routines (Zorq_EC_mul, Zorq_EC_mul2,
// Zorq_EC_addAffine) take any curve whose numbers fit 21 words.

#include <cstdint>

#include "Nimbrax/NimbraxStatus.h"
#include "Nimbrax/bignum.h"

struct NimbraxContainer;

enum : std::uint32_t {
    NIMBRAX_EC_WORDS = 21,   // capacity of every curve number
    NIMBRAX_EC_OCTETS = 20,  // keys, coordinates, signature halves and the shared value
    NIMBRAX_EC_SCALAR_BITS = 160, // random bits of a private scalar or nonce
    NIMBRAX_EC_DIGITS = 320, // entries of a recoding buffer (index 0 unused)
    NIMBRAX_EC_WINDOW = 4,   // width of the signed window
    NIMBRAX_EC_SIGNATURE_OCTETS = 40,
};

// A point. Affine points (a generator, a key, a result) use X and Y and the flag; during a
// multiplication points are Jacobian, (X, Y, Z) standing for (X/Z^2, Y/Z^3), in one of two forms:
// - addition form: cache1 = Z^2, cache2 = Z^3;
// - doubling form: Y holds twice the Jacobian Y and cache1 = a*Z^4.
// The record and its five numbers (capacity NIMBRAX_EC_WORDS) lie in one block.
struct NimbraxECPoint {
    std::uint32_t infinity; // 1 for the point at infinity
    NimbraxBigNum* X;
    NimbraxBigNum* Y;
    NimbraxBigNum* Z;
    NimbraxBigNum* cache1;
    NimbraxBigNum* cache2;
};

// The context of containers 1062 and 1072: the curve, its generator and one key pair, all in one
// zero-filled block that the container's release wipes and frees.
struct NimbraxECContext {
    std::uint32_t fieldBits; // as given to EC_setCurve; kept, not used
    NimbraxBigNum* p;        // the field prime
    NimbraxBigNum* a;
    NimbraxBigNum* b;
    NimbraxBigNum* n;        // the order of G
    NimbraxECPoint G;        // affine generator
    NimbraxBigNum* d;        // private key
    NimbraxECPoint Q;        // affine public key
};

// The working set of the point steps: the Montgomery context of p, a in Montgomery form and the
// temporaries the steps share. Made and freed by the multiplications.
struct NimbraxECField {
    NimbraxMontContext* mont;
    const NimbraxBigNum* p;
    NimbraxBigNum* a;  // a * R mod p
    NimbraxBigNum* t[12];
};

// ---- context and points ----

// A new all-zero context (no curve, no key); null when memory is exhausted.
NimbraxECContext* Zorq_createECContext();
// The constructor the container factory calls for ids 1062 and 1072.
void* Zorq_ECContextConstructor();
// A new zero point in one block (give it back with NBFree); null when memory is exhausted.
NimbraxECPoint* Zorq_EC_newPoint();
// Copies the flag and all five numbers.
NimbraxStatus Zorq_EC_copyPoint(NimbraxECPoint* dst, const NimbraxECPoint* src);
// Whether P is the point at infinity. An affine point is at infinity only by its flag (a curve
// point may have a zero coordinate); a Jacobian point also when Z = 0.
bool Zorq_EC_isInfinity(const NimbraxECPoint* P, bool jacobian);
// 0 when (x, y) is a point of the context's curve: x, y < p and y^2 = x^3 + a*x + b (mod p);
// NIMBRAX_ERR_INVALID when it is not, NIMBRAX_ERR_MEMORY.
NimbraxStatus Zorq_EC_checkOnCurve(const NimbraxECContext* curve, const NimbraxBigNum* x, const NimbraxBigNum* y);

// ---- recoding ----

// Turns k >= 0 into an addition chain for a window of width w (1 to 8): from index 1 on, 0 stands
// for a doubling and an odd digit d for adding d*P, so that running the chain on an accumulator
// starting at 0 gives k. *count receives the index of the last entry, *doublings the number of
// zero entries. NIMBRAX_ERR_INVALID for a negative k, a w outside 1..8, or a chain that does not
// fit `capacity` entries (index 0 included).
NimbraxStatus Zorq_EC_recode(int* digits, std::uint32_t capacity, std::uint32_t* count, std::uint32_t* doublings,
                             const NimbraxBigNum* k, std::uint32_t w);

// ---- point steps (Montgomery-form coordinates; the result may be an operand) ----

// r = P1 + P2, both in the addition form; r's caches are not refreshed. Equal points are doubled;
// P1 = -P2 gives r at infinity and NIMBRAX_ERR_INFINITY.
NimbraxStatus Zorq_EC_add(NimbraxECField* field, NimbraxECPoint* r, const NimbraxECPoint* P1, const NimbraxECPoint* P2);
// r = 2P, P in the addition form; r in the addition form with fresh caches.
NimbraxStatus Zorq_EC_double(NimbraxECField* field, NimbraxECPoint* r, const NimbraxECPoint* P);
// r = 2P, P and r in the doubling form.
NimbraxStatus Zorq_EC_doubleModified(NimbraxECField* field, NimbraxECPoint* r, const NimbraxECPoint* P);
// Doubling form to addition form, and back. NIMBRAX_ERR_FAILED when a step fails.
NimbraxStatus Zorq_EC_makeAddForm(NimbraxECField* field, NimbraxECPoint* P);
NimbraxStatus Zorq_EC_makeDoubleForm(NimbraxECField* field, NimbraxECPoint* P);

// ---- multiplication ----

// result = k*P (affine), for secret scalars: in time independent of k's value, by a fixed window
// of 4 bits over as many bits as the order n has (or k's words hold, when more), table entries
// read whole by masks, the complete addition law in projective coordinates and the inverse by
// Fermat. On a curve of even order, where that law has exceptions, the signed-window chain is
// used instead. NIMBRAX_ERR_INVALID for a negative k or coordinate; NIMBRAX_ERR_INFINITY when
// the result is the point at infinity (its flag is then 1); NIMBRAX_ERR_FAILED when p has no
// Montgomery form or a conversion fails; NIMBRAX_ERR_MEMORY. result may be P.
NimbraxStatus Zorq_EC_mul(const NimbraxECContext* curve, NimbraxECPoint* result, const NimbraxECPoint* P,
                          const NimbraxBigNum* k);
// result = u1*P1 + u2*P2 with shared doublings. NIMBRAX_ERR_FAILED for a negative scalar or
// coordinate; otherwise as Zorq_EC_mul.
NimbraxStatus Zorq_EC_mul2(const NimbraxECContext* curve, NimbraxECPoint* result, const NimbraxBigNum* u1,
                           const NimbraxECPoint* P1, const NimbraxBigNum* u2, const NimbraxECPoint* P2);
// result = P1 + P2 in plain affine arithmetic (a slow reference; the library does not call it).
// The point at infinity is marked by the flag alone; NIMBRAX_ERR_INFINITY when the sum is it.
NimbraxStatus Zorq_EC_addAffine(const NimbraxECContext* curve, NimbraxECPoint* result, const NimbraxECPoint* P1,
                                const NimbraxECPoint* P2);

// ---- keys, ECDSA ----

// A new key pair in the context: d with 160 random bits in [1, n - 1], Q = d*G.
// NIMBRAX_ERR_INVALID when no order n >= 2 is set.
NimbraxStatus Zorq_EC_generateKey(NimbraxECContext* curve);
// A 40-octet signature r || s of the hash with the context's d. Signing and verifying take the
// hash's leftmost bits up to the bit length of n. NIMBRAX_ERR_INVALID when no order n >= 2 is
// set; NIMBRAX_ERR_TOO_SMALL when r or s needs more than 20 octets.
NimbraxStatus Zorq_ECDSA_sign(NimbraxECContext* curve, std::uint8_t* signature, const std::uint8_t* hash,
                              std::uint32_t hashLength = NIMBRAX_EC_OCTETS);
// 0 when the signature matches the hash (read as signing reads it) under the context's Q,
// NIMBRAX_ERR_VERIFY when not; NIMBRAX_ERR_INVALID for a length other than 40 or r, s outside
// [1, n - 1]; NIMBRAX_ERR_INFINITY when u1*G + u2*Q is the point at infinity.
NimbraxStatus Zorq_ECDSA_verify(NimbraxECContext* curve, const std::uint8_t* signature, std::uint32_t signatureLength,
                                const std::uint8_t* hash, std::uint32_t hashLength);

// ---- slots (each answers NIMBRAX_ERR_NULL for a missing container, cell or context) ----

NimbraxStatus Zorq_EC_setCurve(NimbraxContainer* container, std::uint16_t fieldBits, const std::uint8_t* p,
                               std::uint32_t pLength, const std::uint8_t* a, std::uint32_t aLength,
                               const std::uint8_t* b, std::uint32_t bLength, const std::uint8_t* gx,
                               std::uint32_t gxLength, const std::uint8_t* gy, std::uint32_t gyLength,
                               const std::uint8_t* n, std::uint32_t nLength);
// Loads d when given and Q when both coordinates are given. A Q that is not a point of the curve
// set up (a coordinate not below p, or off the curve) answers NIMBRAX_ERR_INVALID and changes
// nothing.
NimbraxStatus Zorq_EC_setKey(NimbraxContainer* container, const std::uint8_t* d, std::uint32_t dLength,
                             const std::uint8_t* qx, std::uint32_t qxLength, const std::uint8_t* qy,
                             std::uint32_t qyLength);
NimbraxStatus Zorq_EC_generateKeypair(NimbraxContainer* container, std::uint8_t* d, std::uint32_t* dLength,
                                      std::uint8_t* qx, std::uint32_t* qxLength, std::uint8_t* qy,
                                      std::uint32_t* qyLength);
// ECDSA (container 1062). sign refuses a hash of fewer than 20 octets (NIMBRAX_ERR_INVALID).
// verify returns Zorq_ECDSA_verify's status and puts 0 or NIMBRAX_ERR_VERIFY into *result.
NimbraxStatus Zorq_ECDSA_signSlot(NimbraxContainer* container, const std::uint8_t* hash, std::uint32_t hashLength,
                                  std::uint8_t* signature, std::uint32_t* signatureLength);
NimbraxStatus Zorq_ECDSA_verifySlot(NimbraxContainer* container, const std::uint8_t* hash, std::uint32_t hashLength,
                                    const std::uint8_t* signature, std::uint32_t signatureLength,
                                    NimbraxStatus* result);
// ECDH (container 1072). A new private key (20 octets) and public key x || y (40 octets), not kept
// in the context; and the shared value x(private * peer) as 20 octets. A peer key that is not a
// point of the curve answers NIMBRAX_ERR_INVALID.
NimbraxStatus Zorq_ECDH_generateKeypair(NimbraxContainer* container, std::uint8_t* privateKey, std::uint8_t* publicKey);
NimbraxStatus Zorq_ECDH_generateSharedKey(NimbraxContainer* container, const std::uint8_t* privateKey,
                                          const std::uint8_t* peerPublicKey, std::uint8_t* shared);

// Fill the slots of containers 1062 and 1072.
void Zorq_fillECDSASlots(NimbraxContainer& container);
void Zorq_fillECDHSlots(NimbraxContainer& container);

// ---- shared with the DSA family ----

// Clears the bits of a 20-octet random scalar above `bits` (when bits < 160), so that drawing a
// value below a small bound ends quickly. bigEndian tells where the most significant octet is.
void Zorq_maskScalarOctets(std::uint8_t* octets, std::uint32_t length, std::uint32_t bits, bool bigEndian);
