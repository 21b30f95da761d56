#include "Nimbrax/dsa.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/NimbraxRand.h"
#include "Nimbrax/ec.h"
#include "Nimbrax/pk_numbers.h"
#include "Nimbrax/random.h"
#include "Nimbrax/sha1.h"

const std::uint8_t ZORQ_DSA_NONCE_SEED[16] = {0x5a, 0x3c, 0x96, 0x0f, 0xe1, 0x47, 0xb2, 0x68,
                                              0xd9, 0x13, 0x7e, 0xa4, 0x2b, 0xc5, 0x80, 0x6d};

namespace {

using u32 = std::uint32_t;

// Primality rounds for q and for p.
constexpr u32 kQRounds = 18;
constexpr u32 kPRounds = 5;
constexpr u32 kCounters = 4096;

// A signature attempt restarts when r or s comes out 0, which a real key meets with probability
// about 2/q. Degenerate set-ups (g = 0, or x = 0 with a hash that is 0 mod q) would restart
// forever, so the attempts are bounded.
constexpr u32 kSignatureAttempts = 32;

bool isZero(const NimbraxBigNum* n) { return Zorq_BN_compareMagnitude(n, &Zorq_BN_ZERO) == 0; }

// 0 < v < bound
bool inOpenRange(const NimbraxBigNum* v, const NimbraxBigNum* bound)
{
    return !isZero(v) && v->negative == 0 && Zorq_BN_compareMagnitude(v, bound) < 0;
}

void sha1(const std::uint8_t* data, u32 length, std::uint8_t* digest)
{
    Sha1Context context;
    Zorq_SHA1Init(&context);
    Zorq_SHA1Update(&context, data, length);
    Zorq_SHA1Final(&context, digest);
}

// Writes 4 * (used words) octets of n to out when out is not null, and their count to length.
NimbraxStatus writeWords(const NimbraxBigNum* n, std::uint8_t* out, std::uint32_t* length)
{
    const u32 octets = 4 * ((Zorq_BN_bitLength(n) + 31) / 32);
    if (out != nullptr)
        NIMBRAX_TRY(Zorq_BN_toOctets(n, octets, out));
    if (length != nullptr)
        *length = octets;
    return NIMBRAX_OK;
}

// A random value in (0, bound) from 160 generator bits as a big-endian number; the bits above the
// bound's length are cleared first, so that a small bound does not take endless draws.
NimbraxStatus drawBelow(NimbraxBigNum* v, std::uint8_t* seed, const NimbraxBigNum* bound)
{
    std::uint8_t octets[NIMBRAX_DSA_Q_OCTETS];
    const u32 bits = Zorq_BN_bitLength(bound);
    NimbraxStatus status;
    do {
        status = Zorq_generateX931Random(seed, NIMBRAX_DSA_NONCE_BITS, octets);
        if (status != NIMBRAX_OK)
            break;
        Zorq_maskScalarOctets(octets, sizeof octets, bits, true);
        status = Zorq_BN_fromOctets(octets, sizeof octets, v);
    } while (status == NIMBRAX_OK && !inOpenRange(v, bound));
    NBWipe(octets, sizeof octets);
    return status;
}

// The outcome of a primality test: composite (or not a candidate) is not an error.
bool isPrime(const NimbraxBigNum* n, u32 rounds, NimbraxStatus* status)
{
    const NimbraxStatus result = Zorq_BN_isProbablePrime(n, rounds);
    if (result == NIMBRAX_ERR_MEMORY)
        *status = result;
    return result == NIMBRAX_OK;
}

} // namespace

NimbraxDSAContext* Zorq_createDSAContext()
{
    auto* block = static_cast<unsigned char*>(NBMalloc(
        static_cast<std::int32_t>(Zorq_recordBlockBytes(sizeof(NimbraxDSAContext), NIMBRAX_DSA_WORDS, 5))));
    if (block == nullptr)
        return nullptr;
    auto* context = new (block) NimbraxDSAContext{};
    Zorq_placeNumbers(block + Zorq_recordHeaderBytes(sizeof(NimbraxDSAContext)), NIMBRAX_DSA_WORDS,
                      {&context->p, &context->q, &context->g, &context->y, &context->x});
    return context;
}

void* Zorq_DSAContextConstructor() { return Zorq_createDSAContext(); }

void Zorq_fillDSASlots(NimbraxContainer& container)
{
    container.DSA_generateParams = Zorq_DSA_generateParams;
    container.DSA_setParams = Zorq_DSA_setParams;
    container.DSA_generateKeypair = Zorq_DSA_generateKeypair;
    container.DSA_setKey = Zorq_DSA_setKey;
    container.sign = Zorq_DSA_sign;
    container.verify = Zorq_DSA_verify;
}

void Zorq_DSA_seedIncrement(std::uint8_t* seed, std::uint32_t length)
{
    for (u32 i = 0; i < length; ++i)
        if (++seed[i] != 0)
            break;
}

void Zorq_seedAdd(std::uint8_t* seed, std::uint32_t length, std::uint32_t a)
{
    if (length < 4)
        return;
    std::uint8_t* low = seed + length - 4;
    const u32 word = static_cast<u32>(low[0]) | static_cast<u32>(low[1]) << 8 | static_cast<u32>(low[2]) << 16 |
                     static_cast<u32>(low[3]) << 24;
    const u32 sum = word + a;
    for (u32 i = 0; i < 4; ++i)
        low[i] = static_cast<std::uint8_t>(sum >> (8 * i));
    if (sum < word)
        for (u32 i = length - 4; i-- > 0;)
            if (++seed[i] != 0)
                break;
}

// ---- slots -----------------------------------------------------------------------------------

NimbraxStatus Zorq_DSA_setParams(NimbraxContainer* container, const std::uint8_t* p, std::uint32_t pLength,
                                 const std::uint8_t* q, std::uint32_t qLength, const std::uint8_t* g,
                                 std::uint32_t gLength)
{
    auto* dsa = static_cast<NimbraxDSAContext*>(NimbraxContext(container));
    if (dsa == nullptr || p == nullptr || q == nullptr || g == nullptr)
        return NIMBRAX_ERR_NULL;
    NIMBRAX_TRY(Zorq_BN_fromOctets(p, pLength, dsa->p));
    NIMBRAX_TRY(Zorq_BN_fromOctets(q, qLength, dsa->q));
    return Zorq_BN_fromOctets(g, gLength, dsa->g);
}

NimbraxStatus Zorq_DSA_setKey(NimbraxContainer* container, const std::uint8_t* y, std::uint32_t yLength,
                              const std::uint8_t* x, std::uint32_t xLength)
{
    auto* dsa = static_cast<NimbraxDSAContext*>(NimbraxContext(container));
    if (dsa == nullptr)
        return NIMBRAX_ERR_NULL;
    if (y != nullptr)
        NIMBRAX_TRY(Zorq_BN_fromOctets(y, yLength, dsa->y));
    if (x != nullptr)
        NIMBRAX_TRY(Zorq_BN_fromOctets(x, xLength, dsa->x));
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_DSA_generateParams(NimbraxContainer* container, std::uint32_t sizeIndex, std::uint8_t* pOut,
                                      std::uint32_t* pLength, std::uint8_t* qOut, std::uint32_t* qLength,
                                      std::uint8_t* gOut, std::uint32_t* gLength)
{
    NimbraxNumberBlock<8> numbers(NIMBRAX_DSA_WORDS);
    if (!numbers.ok())
        return NIMBRAX_ERR_MEMORY;
    auto* dsa = static_cast<NimbraxDSAContext*>(NimbraxContext(container));
    if (dsa == nullptr)
        return NIMBRAX_ERR_NULL;
    if (sizeIndex > NIMBRAX_DSA_MAX_SIZE_INDEX)
        return NIMBRAX_ERR_INVALID;
    NimbraxBigNum *q = numbers[0], *X = numbers[1], *twoQ = numbers[2], *c = numbers[3], *p = numbers[4],
                  *e = numbers[5], *h = numbers[6], *g = numbers[7];
    const u32 L = 512 + 64 * sizeIndex;
    const u32 n = (L - 1) / 160;
    const u32 rowOctets = SHA1_DIGEST_LENGTH_BYTES * (n + 1);
    std::uint8_t seed[NIMBRAX_DSA_SEED_OCTETS];
    std::uint8_t u[SHA1_DIGEST_LENGTH_BYTES];
    std::uint8_t digest[SHA1_DIGEST_LENGTH_BYTES];
    std::uint8_t row[SHA1_DIGEST_LENGTH_BYTES * 7]; // n + 1 <= 7 digests for L <= 1024
    NimbraxStatus status = NIMBRAX_OK;

    bool found = false;
    while (!found && status == NIMBRAX_OK) {
        Zorq_randSeedOctets(seed, sizeof seed);
        seed[0] |= 0x80;
        seed[NIMBRAX_DSA_SEED_OCTETS - 1] |= 0x01;
        // U = SHA-1(SEED) ^ SHA-1(SEED + 1), q = U with its top and bottom bits set.
        sha1(seed, sizeof seed, u);
        Zorq_DSA_seedIncrement(seed, sizeof seed);
        sha1(seed, sizeof seed, digest);
        for (u32 i = 0; i < sizeof u; ++i)
            u[i] ^= digest[i];
        u[0] |= 0x80;
        u[sizeof u - 1] |= 0x01;
        status = Zorq_BN_fromOctets(u, sizeof u, q);
        if (status != NIMBRAX_OK || !isPrime(q, kQRounds, &status))
            continue;
        Zorq_DSA_seedIncrement(seed, sizeof seed);
        if ((status = Zorq_BN_add(twoQ, q, q)) != NIMBRAX_OK)
            break;
        for (u32 counter = 0; counter < kCounters && status == NIMBRAX_OK; ++counter) {
            // W = V_0 + V_1 2^160 + ... + V_n 2^(160 n): V_n first in the row, V_0 last.
            for (u32 k = 0; k <= n; ++k) {
                sha1(seed, sizeof seed, row + SHA1_DIGEST_LENGTH_BYTES * (n - k));
                Zorq_seedAdd(seed, sizeof seed, n + 2);
            }
            std::uint8_t* x = row + rowOctets - L / 8;
            x[0] |= 0x80; // 2^(L-1) <= X < 2^L
            // p = X - (X mod 2q) + 1
            status = Zorq_BN_fromOctets(x, L / 8, X);
            if (status == NIMBRAX_OK)
                status = Zorq_BN_mod(c, X, twoQ);
            if (status == NIMBRAX_OK)
                status = Zorq_BN_sub(p, X, c);
            if (status == NIMBRAX_OK)
                status = Zorq_BN_add(p, p, &Zorq_BN_ONE);
            if (status != NIMBRAX_OK || Zorq_BN_bitLength(p) < L)
                continue;
            // A composite candidate starts over with a new SEED, not with the next counter.
            found = isPrime(p, kPRounds, &status);
            break;
        }
    }
    // g = h^((p - 1) / q) mod p for a random 2 <= h < p, drawn again while g = 1.
    if (status == NIMBRAX_OK)
        status = Zorq_BN_sub(c, p, &Zorq_BN_ONE);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_div(e, nullptr, c, q);
    while (status == NIMBRAX_OK) {
        status = Zorq_generateX931Random(seed, L, row);
        if (status == NIMBRAX_OK)
            status = Zorq_BN_fromOctets(row, L / 8, h);
        if (status != NIMBRAX_OK)
            break;
        if (Zorq_BN_compareMagnitude(h, p) >= 0 || Zorq_BN_compareMagnitude(h, &Zorq_BN_ONE) <= 0)
            continue;
        status = Zorq_BN_modExp(g, h, e, p);
        if (status == NIMBRAX_OK && Zorq_BN_compareMagnitude(g, &Zorq_BN_ONE) != 0)
            break;
    }
    if (status == NIMBRAX_OK)
        status = Zorq_BN_copy(dsa->p, p);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_copy(dsa->q, q);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_copy(dsa->g, g);
    if (status == NIMBRAX_OK) {
        if (pOut != nullptr)
            Zorq_BN_toOctets(p, L / 8, pOut);
        if (pLength != nullptr)
            *pLength = L / 8;
        if (qOut != nullptr)
            Zorq_BN_toOctets(q, NIMBRAX_DSA_Q_OCTETS, qOut);
        if (qLength != nullptr)
            *qLength = NIMBRAX_DSA_Q_OCTETS;
        status = writeWords(g, gOut, gLength);
    }
    return status;
}

NimbraxStatus Zorq_DSA_generateKeypair(NimbraxContainer* container, std::uint8_t* yOut, std::uint32_t* yLength,
                                       std::uint8_t* xOut, std::uint32_t* xLength)
{
    auto* dsa = static_cast<NimbraxDSAContext*>(NimbraxContext(container));
    if (dsa == nullptr)
        return NIMBRAX_ERR_NULL;
    // Without a q of at least 2 no private key exists: refuse instead of drawing forever.
    if (Zorq_BN_compareMagnitude(dsa->q, &Zorq_BN_ONE) <= 0)
        return NIMBRAX_ERR_INVALID;
    NimbraxNumberBlock<2> numbers(NIMBRAX_DSA_WORDS);
    if (!numbers.ok())
        return NIMBRAX_ERR_MEMORY;
    NimbraxBigNum *x = numbers[0], *y = numbers[1];
    std::uint8_t seed[X931_SEED_BYTES];
    Zorq_randSeedWords(seed);
    NimbraxStatus status = drawBelow(x, seed, dsa->q);
    NBWipe(seed, sizeof seed);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_modExpSecret(y, dsa->g, x, Zorq_BN_bitLength(dsa->q), dsa->p);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_copy(dsa->x, x);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_copy(dsa->y, y);
    if (status == NIMBRAX_OK)
        status = writeWords(y, yOut, yLength);
    if (status == NIMBRAX_OK)
        status = writeWords(x, xOut, xLength);
    return status;
}

NimbraxStatus Zorq_DSA_sign(NimbraxContainer* container, const std::uint8_t* hash, std::uint32_t hashLength,
                            std::uint8_t* signature, std::uint32_t* signatureLength)
{
    NimbraxNumberBlock<4> numbers(NIMBRAX_DSA_WORDS);
    if (!numbers.ok())
        return NIMBRAX_ERR_MEMORY;
    auto* dsa = static_cast<NimbraxDSAContext*>(NimbraxContext(container));
    if (dsa == nullptr || hash == nullptr || signature == nullptr)
        return NIMBRAX_ERR_NULL;
    // Without a q of at least 2 no nonce exists: refuse instead of drawing forever.
    if (Zorq_BN_compareMagnitude(dsa->q, &Zorq_BN_ONE) <= 0)
        return NIMBRAX_ERR_INVALID;
    NimbraxBigNum *k = numbers[0], *r = numbers[1], *s = numbers[2], *H = numbers[3];
    const NimbraxBigNum* q = dsa->q;
    // Signing and verifying read the same hash bits; the check reads 20 octets at least.
    if (hashLength < NIMBRAX_DSA_Q_OCTETS)
        return NIMBRAX_ERR_INVALID;
    NimbraxStatus status = Zorq_hashToNumber(hash, hashLength, Zorq_BN_bitLength(q), H);
    std::uint8_t seed[sizeof ZORQ_DSA_NONCE_SEED];
    std::memcpy(seed, ZORQ_DSA_NONCE_SEED, sizeof seed);
    bool signed_ = false;
    for (u32 attempt = 0; status == NIMBRAX_OK && attempt < kSignatureAttempts && !signed_; ++attempt) {
        // k in (0, q): k = 0 or k = q would give r = 0 or no inverse.
        status = drawBelow(k, seed, q);
        // r = (g^k mod p) mod q
        if (status == NIMBRAX_OK)
            status = Zorq_BN_modExpSecret(r, dsa->g, k, Zorq_BN_bitLength(q), dsa->p);
        if (status == NIMBRAX_OK)
            status = Zorq_BN_mod(r, r, q);
        if (status != NIMBRAX_OK || isZero(r))
            continue;
        // s = k^-1 ((H + x r) mod q) mod q
        status = Zorq_signatureHalf(s, k, dsa->x, H, r, q);
        if (status != NIMBRAX_OK)
            break;
        if (!isZero(s))
            signed_ = true;
    }
    NBWipe(seed, sizeof seed);
    if (status == NIMBRAX_OK && !signed_)
        status = NIMBRAX_ERR_FAILED;
    std::uint8_t octets[NIMBRAX_DSA_SIGNATURE_OCTETS];
    if (status == NIMBRAX_OK)
        status = Zorq_BN_toOctetsChecked(r, NIMBRAX_DSA_Q_OCTETS, octets);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_toOctetsChecked(s, NIMBRAX_DSA_Q_OCTETS, octets + NIMBRAX_DSA_Q_OCTETS);
    if (status == NIMBRAX_OK) {
        std::memcpy(signature, octets, sizeof octets);
        if (signatureLength != nullptr)
            *signatureLength = NIMBRAX_DSA_SIGNATURE_OCTETS;
    }
    return status;
}

NimbraxStatus Zorq_DSA_verify(NimbraxContainer* container, const std::uint8_t* hash, std::uint32_t hashLength,
                              const std::uint8_t* signature, std::uint32_t signatureLength, NimbraxStatus* result)
{
    NimbraxNumberBlock<7> numbers(NIMBRAX_DSA_WORDS);
    if (!numbers.ok())
        return NIMBRAX_ERR_MEMORY;
    auto* dsa = static_cast<NimbraxDSAContext*>(NimbraxContext(container));
    if (dsa == nullptr || hash == nullptr || signature == nullptr || result == nullptr)
        return NIMBRAX_ERR_NULL;
    // Until the check has run and matched, the signature counts as not verified.
    *result = NIMBRAX_ERR_VERIFY;
    if (signatureLength != NIMBRAX_DSA_SIGNATURE_OCTETS)
        return NIMBRAX_ERR_INVALID;
    // Hashes of fewer than 20 octets are refused, in signing too.
    if (hashLength < NIMBRAX_DSA_Q_OCTETS)
        return NIMBRAX_ERR_INVALID;
    NimbraxBigNum *r = numbers[0], *s = numbers[1], *H = numbers[2], *w = numbers[3], *u1 = numbers[4],
                  *u2 = numbers[5], *v = numbers[6];
    const NimbraxBigNum* q = dsa->q;
    NIMBRAX_TRY(Zorq_BN_fromOctets(signature, NIMBRAX_DSA_Q_OCTETS, r));
    NIMBRAX_TRY(Zorq_BN_fromOctets(signature + NIMBRAX_DSA_Q_OCTETS, NIMBRAX_DSA_Q_OCTETS, s));
    if (!inOpenRange(r, q) || !inOpenRange(s, q))
        return NIMBRAX_ERR_FAILED;
    NIMBRAX_TRY(Zorq_hashToNumber(hash, hashLength, Zorq_BN_bitLength(q), H));
    // w = s^-1, u1 = H w, u2 = r w (mod q); v = ((g^u1 y^u2) mod p) mod q
    NIMBRAX_TRY(Zorq_BN_modInverse(w, s, q));
    NIMBRAX_TRY(Zorq_BN_modMul(u1, H, w, q));
    NIMBRAX_TRY(Zorq_BN_modMul(u2, r, w, q));
    NIMBRAX_TRY(Zorq_BN_modExp(v, dsa->g, u1, dsa->p));
    NIMBRAX_TRY(Zorq_BN_modExp(w, dsa->y, u2, dsa->p));
    NIMBRAX_TRY(Zorq_BN_modMul(v, v, w, dsa->p));
    NIMBRAX_TRY(Zorq_BN_mod(v, v, q));
    *result = Zorq_BN_compareMagnitude(v, r) == 0 ? NIMBRAX_OK : NIMBRAX_ERR_VERIFY;
    return NIMBRAX_OK;
}
