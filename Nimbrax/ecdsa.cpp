// ECDSA over the curve of an elliptic-curve context: signing with the context's d, verification
// with its Q, and the sign and verify slots of container 1062.

#include <cstring>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/NimbraxRand.h"
#include "Nimbrax/ec.h"
#include "Nimbrax/pk_numbers.h"
#include "Nimbrax/random.h"

namespace {

using u32 = std::uint32_t;

// A signature attempt restarts when r or s comes out 0, which a real key meets with probability
// about 2/n. Degenerate set-ups (d = 0 with a hash that is 0 mod n, a generator of small order)
// would restart forever, so the attempts are bounded.
constexpr u32 kSignatureAttempts = 32;

bool isZero(const NimbraxBigNum* n) { return Zorq_BN_compareMagnitude(n, &Zorq_BN_ZERO) == 0; }

// 1 <= v <= n - 1
bool inOrderRange(const NimbraxBigNum* v, const NimbraxBigNum* n)
{
    return !isZero(v) && v->negative == 0 && Zorq_BN_compareMagnitude(v, n) < 0;
}

} // namespace

NimbraxStatus Zorq_ECDSA_sign(NimbraxECContext* curve, std::uint8_t* signature, const std::uint8_t* hash,
                              std::uint32_t hashLength)
{
    if (curve == nullptr || signature == nullptr || hash == nullptr)
        return NIMBRAX_ERR_NULL;
    // Without an order of at least 2 no nonce exists: refuse instead of drawing forever.
    if (Zorq_BN_compareMagnitude(curve->n, &Zorq_BN_ONE) <= 0)
        return NIMBRAX_ERR_INVALID;
    NimbraxNumberBlock<4> numbers(NIMBRAX_EC_WORDS);
    NimbraxECPoint* R = Zorq_EC_newPoint();
    if (!numbers.ok() || R == nullptr) {
        NBFree(R);
        return NIMBRAX_ERR_MEMORY;
    }
    NimbraxBigNum *k = numbers[0], *r = numbers[1], *s = numbers[2], *e = numbers[3];
    const NimbraxBigNum* n = curve->n;
    const u32 nBits = Zorq_BN_bitLength(n);
    std::uint8_t seed[X931_SEED_BYTES];
    std::uint8_t octets[NIMBRAX_EC_SIGNATURE_OCTETS];
    Zorq_randSeedWords(seed);

    NimbraxStatus status = Zorq_hashToNumber(hash, hashLength, nBits, e);
    bool signed_ = false;
    for (u32 attempt = 0; status == NIMBRAX_OK && attempt < kSignatureAttempts && !signed_; ++attempt) {
        // k: 160 random bits as a big-endian number, drawn again until 1 <= k <= n - 1.
        do {
            status = Zorq_generateX931Random(seed, NIMBRAX_EC_SCALAR_BITS, octets);
            if (status != NIMBRAX_OK)
                break;
            Zorq_maskScalarOctets(octets, NIMBRAX_EC_OCTETS, nBits, true);
            status = Zorq_BN_fromOctets(octets, NIMBRAX_EC_OCTETS, k);
        } while (status == NIMBRAX_OK && !inOrderRange(k, n));
        if (status != NIMBRAX_OK)
            break;
        status = Zorq_EC_mul(curve, R, &curve->G, k);
        if (status == NIMBRAX_OK)
            status = Zorq_BN_mod(r, R->X, n);
        if (status != NIMBRAX_OK || isZero(r))
            continue;
        // s = k^-1 ((e + d r) mod n) mod n
        status = Zorq_signatureHalf(s, k, curve->d, e, r, n);
        if (status != NIMBRAX_OK)
            break;
        if (!isZero(s))
            signed_ = true;
    }
    if (status == NIMBRAX_OK && !signed_)
        status = NIMBRAX_ERR_FAILED;
    if (status == NIMBRAX_OK)
        status = Zorq_BN_toOctetsChecked(r, NIMBRAX_EC_OCTETS, octets);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_toOctetsChecked(s, NIMBRAX_EC_OCTETS, octets + NIMBRAX_EC_OCTETS);
    if (status == NIMBRAX_OK)
        std::memcpy(signature, octets, NIMBRAX_EC_SIGNATURE_OCTETS);
    NBWipe(seed, sizeof seed);
    NBWipe(octets, sizeof octets);
    NBFree(R);
    return status;
}

NimbraxStatus Zorq_ECDSA_verify(NimbraxECContext* curve, const std::uint8_t* signature, std::uint32_t signatureLength,
                                const std::uint8_t* hash, std::uint32_t hashLength)
{
    if (curve == nullptr || signature == nullptr || hash == nullptr)
        return NIMBRAX_ERR_NULL;
    if (signatureLength != NIMBRAX_EC_SIGNATURE_OCTETS)
        return NIMBRAX_ERR_INVALID;
    NimbraxNumberBlock<6> numbers(NIMBRAX_EC_WORDS);
    NimbraxECPoint* X = Zorq_EC_newPoint();
    if (!numbers.ok() || X == nullptr) {
        NBFree(X);
        return NIMBRAX_ERR_MEMORY;
    }
    NimbraxBigNum *r = numbers[0], *s = numbers[1], *e = numbers[2], *w = numbers[3], *u1 = numbers[4],
                  *u2 = numbers[5];
    const NimbraxBigNum* n = curve->n;
    NimbraxStatus status = Zorq_BN_fromOctets(signature, NIMBRAX_EC_OCTETS, r);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_fromOctets(signature + NIMBRAX_EC_OCTETS, NIMBRAX_EC_OCTETS, s);
    if (status == NIMBRAX_OK && (!inOrderRange(r, n) || !inOrderRange(s, n)))
        status = NIMBRAX_ERR_INVALID;
    if (status == NIMBRAX_OK)
        status = Zorq_hashToNumber(hash, hashLength, Zorq_BN_bitLength(n), e);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_modInverse(w, s, n);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_modMul(u1, e, w, n);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_modMul(u2, r, w, n);
    if (status == NIMBRAX_OK)
        status = Zorq_EC_mul2(curve, X, u1, &curve->G, u2, &curve->Q);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_mod(w, X->X, n);
    if (status == NIMBRAX_OK && Zorq_BN_compareMagnitude(w, r) != 0)
        status = NIMBRAX_ERR_VERIFY;
    NBFree(X);
    return status;
}

NimbraxStatus Zorq_ECDSA_signSlot(NimbraxContainer* container, const std::uint8_t* hash, std::uint32_t hashLength,
                                  std::uint8_t* signature, std::uint32_t* signatureLength)
{
    auto* curve = static_cast<NimbraxECContext*>(NimbraxContext(container));
    if (curve == nullptr || hash == nullptr || signature == nullptr)
        return NIMBRAX_ERR_NULL;
    // The hashes of the layer above have 20 octets at least.
    if (hashLength < NIMBRAX_EC_OCTETS)
        return NIMBRAX_ERR_INVALID;
    if (signatureLength != nullptr)
        *signatureLength = NIMBRAX_EC_SIGNATURE_OCTETS;
    return Zorq_ECDSA_sign(curve, signature, hash, hashLength);
}

NimbraxStatus Zorq_ECDSA_verifySlot(NimbraxContainer* container, const std::uint8_t* hash, std::uint32_t hashLength,
                                    const std::uint8_t* signature, std::uint32_t signatureLength,
                                    NimbraxStatus* result)
{
    auto* curve = static_cast<NimbraxECContext*>(NimbraxContext(container));
    if (curve == nullptr || hash == nullptr || signature == nullptr || result == nullptr)
        return NIMBRAX_ERR_NULL;
    // Every failure is also a signature that did not verify.
    const NimbraxStatus status = Zorq_ECDSA_verify(curve, signature, signatureLength, hash, hashLength);
    *result = status == NIMBRAX_OK ? NIMBRAX_OK : NIMBRAX_ERR_VERIFY;
    return status;
}
