// ECDH over the curve of an elliptic-curve context: the key-pair and shared-value slots of
// container 1072. Neither uses or changes the context's own key.

#include <cstring>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/NimbraxRand.h"
#include "Nimbrax/ec.h"
#include "Nimbrax/pk_numbers.h"
#include "Nimbrax/random.h"

namespace {
using u32 = std::uint32_t;
bool isZero(const NimbraxBigNum* n) { return Zorq_BN_compareMagnitude(n, &Zorq_BN_ZERO) == 0; }
} // namespace

NimbraxStatus Zorq_ECDH_generateKeypair(NimbraxContainer* container, std::uint8_t* privateKey, std::uint8_t* publicKey)
{
    auto* curve = static_cast<NimbraxECContext*>(NimbraxContext(container));
    if (curve == nullptr || privateKey == nullptr || publicKey == nullptr)
        return NIMBRAX_ERR_NULL;
    // Without an order of at least 2 no private key exists: refuse instead of drawing forever.
    if (Zorq_BN_compareMagnitude(curve->n, &Zorq_BN_ONE) <= 0)
        return NIMBRAX_ERR_INVALID;
    NimbraxNumberBlock<1> numbers(NIMBRAX_EC_WORDS);
    NimbraxECPoint* P = Zorq_EC_newPoint();
    if (!numbers.ok() || P == nullptr) {
        NBFree(P);
        return NIMBRAX_ERR_MEMORY;
    }
    NimbraxBigNum* key = numbers[0];
    // Seed block: the low octet of the second of two successive rand values, 16 times.
    std::uint8_t seed[X931_SEED_BYTES];
    Zorq_randSeedOctets(seed, sizeof seed);
    const u32 nBits = Zorq_BN_bitLength(curve->n);
    NimbraxStatus status;
    do {
        status = Zorq_generateX931Random(seed, NIMBRAX_EC_SCALAR_BITS, privateKey);
        if (status != NIMBRAX_OK)
            break;
        Zorq_maskScalarOctets(privateKey, NIMBRAX_EC_OCTETS, nBits, true);
        status = Zorq_BN_fromOctets(privateKey, NIMBRAX_EC_OCTETS, key);
    } while (status == NIMBRAX_OK && (isZero(key) || Zorq_BN_compareMagnitude(key, curve->n) >= 0));
    if (status == NIMBRAX_OK)
        status = Zorq_EC_mul(curve, P, &curve->G, key);
    std::uint8_t octets[2 * NIMBRAX_EC_OCTETS];
    if (status == NIMBRAX_OK)
        status = Zorq_BN_toOctetsChecked(P->X, NIMBRAX_EC_OCTETS, octets);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_toOctetsChecked(P->Y, NIMBRAX_EC_OCTETS, octets + NIMBRAX_EC_OCTETS);
    if (status == NIMBRAX_OK)
        std::memcpy(publicKey, octets, sizeof octets);
    NBWipe(seed, sizeof seed);
    NBFree(P);
    return status;
}

NimbraxStatus Zorq_ECDH_generateSharedKey(NimbraxContainer* container, const std::uint8_t* privateKey,
                                          const std::uint8_t* peerPublicKey, std::uint8_t* shared)
{
    auto* curve = static_cast<NimbraxECContext*>(NimbraxContext(container));
    if (curve == nullptr || privateKey == nullptr || peerPublicKey == nullptr || shared == nullptr)
        return NIMBRAX_ERR_NULL;
    NimbraxNumberBlock<1> numbers(NIMBRAX_EC_WORDS);
    NimbraxECPoint* peer = Zorq_EC_newPoint();
    if (!numbers.ok() || peer == nullptr) {
        NBFree(peer);
        return NIMBRAX_ERR_MEMORY;
    }
    NimbraxBigNum* key = numbers[0];
    NimbraxStatus status = Zorq_BN_fromOctets(privateKey, NIMBRAX_EC_OCTETS, key);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_fromOctets(peerPublicKey, NIMBRAX_EC_OCTETS, peer->X);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_fromOctets(peerPublicKey + NIMBRAX_EC_OCTETS, NIMBRAX_EC_OCTETS, peer->Y);
    // A peer point off the curve (an invalid-curve attack) would leak the private key bit by bit.
    if (status == NIMBRAX_OK)
        status = Zorq_EC_checkOnCurve(curve, peer->X, peer->Y);
    peer->infinity = 0;
    if (status == NIMBRAX_OK)
        status = Zorq_EC_mul(curve, peer, peer, key);
    std::uint8_t octets[NIMBRAX_EC_OCTETS];
    if (status == NIMBRAX_OK)
        status = Zorq_BN_toOctetsChecked(peer->X, NIMBRAX_EC_OCTETS, octets);
    if (status == NIMBRAX_OK)
        std::memcpy(shared, octets, sizeof octets);
    NBWipe(octets, sizeof octets);
    NBFree(peer);
    return status;
}
