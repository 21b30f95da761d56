// The RSA message encodings with SHA-1: EME-PKCS1-v1_5, EME-OAEP, EMSA-PKCS1-v1_5, EMSA-PSS and
// the mask generation function MGF1. Encoded messages cross as numbers; the work is done on octet
// strings in zero-filled scratch blocks that are wiped before they go back, since they hold
// messages and masks.

#include "Nimbrax/rsa.h"

#include <cstring>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxRand.h"
#include "Nimbrax/pk_numbers.h"
#include "Nimbrax/random.h"
#include "Nimbrax/sha1.h"

namespace {

constexpr std::uint32_t kHashLength = SHA1_DIGEST_LENGTH_BYTES; // 20
constexpr std::uint32_t kSaltLength = 20;

// The SHA-1 DigestInfo prefix of EMSA-PKCS1-v1_5.
const std::uint8_t kSha1DigestInfo[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                          0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
constexpr std::uint32_t kDigestInfoLength = sizeof(kSha1DigestInfo) + kHashLength; // 35

// SHA-1 of the empty string: the label hash of OAEP with an empty label.
const std::uint8_t kEmptyLabelHash[kHashLength] = {0xDA, 0x39, 0xA3, 0xEE, 0x5E, 0x6B, 0x4B, 0x0D, 0x32, 0x55,
                                                   0xBF, 0xEF, 0x95, 0x60, 0x18, 0x90, 0xAF, 0xD8, 0x07, 0x09};

using Octets = NimbraxOctets;

std::uint32_t SignificantOctets(const NimbraxBigNum* value) { return Zorq_significantOctets(value); }

// count random octets from the generator over a fresh seed block.
NimbraxStatus RandomOctets(std::uint8_t* out, std::uint32_t count)
{
    std::uint8_t seedBlock[X931_SEED_BYTES];
    // The generator mixes the clocks and the kernel's random source into every call, so the
    // block only has to vary its state.
    Zorq_randSeedOctets(seedBlock, sizeof seedBlock);
    NimbraxStatus status = Zorq_generateX931Random(seedBlock, 8 * count, out);
    NBWipe(seedBlock, sizeof(seedBlock));
    return status;
}

void XorInto(std::uint8_t* target, const std::uint8_t* mask, std::uint32_t length)
{
    for (std::uint32_t i = 0; i < length; ++i)
        target[i] ^= mask[i];
}

// H = SHA-1(eight zero octets || hash || salt), the PSS message digest.
void PssDigest(const std::uint8_t* hash, const std::uint8_t* salt, std::uint32_t saltLength, std::uint8_t* out)
{
    static const std::uint8_t kZeros[8] = {};
    Sha1Context sha;
    Zorq_SHA1Init(&sha);
    Zorq_SHA1Update(&sha, kZeros, sizeof(kZeros));
    Zorq_SHA1Update(&sha, hash, kHashLength);
    Zorq_SHA1Update(&sha, salt, saltLength);
    Zorq_SHA1Final(&sha, out);
}

bool SameOctets(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length)
{
    std::uint8_t difference = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

NimbraxStatus Zorq_MGF1(std::uint8_t* mask, const std::uint8_t* seed, std::uint32_t seedLength,
                        std::uint32_t maskLength)
{
    if ((mask == nullptr && maskLength != 0) || (seed == nullptr && seedLength != 0))
        return NIMBRAX_ERR_NULL;
    if (maskLength != 0)
        std::memset(mask, 0, maskLength);
    Octets input(static_cast<std::uint64_t>(seedLength) + 4);
    if (!input.ok())
        return NIMBRAX_ERR_MEMORY;
    if (seedLength != 0)
        std::memcpy(input.get(), seed, seedLength);
    std::uint8_t digest[kHashLength];
    for (std::uint32_t counter = 0; static_cast<std::uint64_t>(counter) * kHashLength < maskLength; ++counter) {
        std::uint8_t* c = input.get() + seedLength;
        c[0] = static_cast<std::uint8_t>(counter >> 24);
        c[1] = static_cast<std::uint8_t>(counter >> 16);
        c[2] = static_cast<std::uint8_t>(counter >> 8);
        c[3] = static_cast<std::uint8_t>(counter);
        Sha1Context sha;
        Zorq_SHA1Init(&sha);
        Zorq_SHA1Update(&sha, input.get(), seedLength + 4);
        Zorq_SHA1Final(&sha, digest);
        const std::uint32_t offset = counter * kHashLength;
        const std::uint32_t take = maskLength - offset < kHashLength ? maskLength - offset : kHashLength;
        std::memcpy(mask + offset, digest, take);
    }
    NBWipe(digest, sizeof(digest));
    return NIMBRAX_OK;
}

namespace {

// ---- constant-time helpers -------------------------------------------------------------------

// The decoders of the two encryption encodings see the private key's output: they look at every
// octet whatever it holds and decide once, at the end, so that their time tells nothing of where
// a block went wrong. Masks are all ones for true and zero for false.
std::uint32_t MaskIfZero(std::uint32_t x) { return static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) - 1) >> 63) * 0xFFFFFFFFu; }
std::uint32_t MaskIfEqual(std::uint32_t a, std::uint32_t b) { return MaskIfZero(a ^ b); }
// a < b for values below 2^31.
std::uint32_t MaskIfLess(std::uint32_t a, std::uint32_t b) { return (0u - ((a - b) >> 31)); }
std::uint32_t Select(std::uint32_t mask, std::uint32_t a, std::uint32_t b) { return (mask & a) | (~mask & b); }

// Copies the last `length` octets of the `size` octets at `from` to `to`, reading every octet
// of the block in the same order whatever the length, so that no cache line gives it away.
void CopyTail(std::uint8_t* to, const std::uint8_t* from, std::uint32_t size, std::uint32_t length, std::uint32_t good)
{
    // out[j] = from[size - length + j] for j < length; the loop runs over every j and i.
    for (std::uint32_t j = 0; j < size; ++j) {
        std::uint32_t value = 0;
        const std::uint32_t wanted = size - length + j;
        for (std::uint32_t i = 0; i < size; ++i)
            value |= MaskIfEqual(i, wanted) & from[i];
        to[j] = static_cast<std::uint8_t>(Select(good & MaskIfLess(j, length), value, to[j]));
    }
}

} // namespace

// ---- EME-PKCS1-v1_5 --------------------------------------------------------------------------

NimbraxStatus Zorq_EME_PKCS1_v15(std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* in,
                                 std::uint32_t inLength, std::uint32_t direction, std::uint32_t k)
{
    if (out == nullptr || outLength == nullptr || (in == nullptr && inLength != 0))
        return NIMBRAX_ERR_NULL;
    if (direction == NIMBRAX_ENCODE) {
        const std::uint32_t mLen = inLength;
        // A message of exactly k - 11 octets is refused as well.
        if (static_cast<std::uint64_t>(mLen) + 11 >= k)
            return NIMBRAX_ERR_TOO_LONG;
        Octets em(k);
        if (!em.ok())
            return NIMBRAX_ERR_MEMORY;
        std::uint8_t* EM = em.get();
        EM[0] = 0x00;
        EM[1] = 0x02;
        const std::uint32_t psLength = k - mLen - 3;
        NimbraxStatus status = RandomOctets(EM + 2, psLength);
        if (status != NIMBRAX_OK)
            return status;
        // PS holds no zero octet: a zero at position p becomes p(p - 1) mod 256, and where that is
        // zero too (p = 256 and 257) 0x01.
        for (std::uint32_t p = 2; p < 2 + psLength; ++p) {
            if (EM[p] == 0) {
                const std::uint8_t replacement = static_cast<std::uint8_t>(p * (p - 1));
                EM[p] = replacement != 0 ? replacement : 0x01;
            }
        }
        EM[k - mLen - 1] = 0x00;
        if (mLen != 0)
            std::memcpy(EM + k - mLen, in, mLen);
        std::memcpy(out, EM, k);
        *outLength = k;
        return NIMBRAX_OK;
    }
    if (direction == NIMBRAX_DECODE) {
        // EM = 00 02 PS 00 M with at least eight octets of PS, none of them zero.
        if (inLength != k || k < 11)
            return NIMBRAX_ERR_INVALID;
        const std::uint8_t* EM = in;
        std::uint32_t good = MaskIfZero(EM[0]) & MaskIfEqual(EM[1], 0x02);
        std::uint32_t looking = 0xFFFFFFFFu;
        std::uint32_t separator = 0;
        for (std::uint32_t i = 2; i < k; ++i) {
            const std::uint32_t zero = MaskIfZero(EM[i]);
            separator = Select(looking & zero, i, separator);
            looking &= ~zero;
        }
        good &= ~looking;
        good &= ~MaskIfLess(separator, 2 + 8);
        const std::uint32_t mLen = k - 1 - separator; // meaningful only when good
        CopyTail(out, EM, k, Select(good, mLen, 0), good);
        if (good == 0)
            return NIMBRAX_ERR_INVALID;
        *outLength = mLen;
        return NIMBRAX_OK;
    }
    return NIMBRAX_OK;
}

// ---- EME-OAEP --------------------------------------------------------------------------------

NimbraxStatus Zorq_EME_OAEP(std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* in,
                            std::uint32_t inLength, std::uint32_t direction, std::uint32_t k)
{
    if (out == nullptr || outLength == nullptr || (in == nullptr && inLength != 0))
        return NIMBRAX_ERR_NULL;
    if (direction != NIMBRAX_ENCODE && direction != NIMBRAX_DECODE)
        return NIMBRAX_OK;
    if (direction == NIMBRAX_ENCODE && static_cast<std::uint64_t>(inLength) + 42 >= k)
        return NIMBRAX_ERR_TOO_LONG; // k - 42 octets are refused as well
    if (direction == NIMBRAX_DECODE && (k < 2 * kHashLength + 2 || inLength != k))
        return NIMBRAX_ERR_INVALID;

    const std::uint32_t dbLength = k - kHashLength - 1;
    // EM (k octets), then a mask of DB's length.
    Octets work(2 * static_cast<std::uint64_t>(k));
    if (!work.ok())
        return NIMBRAX_ERR_MEMORY;
    std::uint8_t* EM = work.get();
    std::uint8_t* maskedSeed = EM + 1;
    std::uint8_t* maskedDB = EM + 1 + kHashLength;
    std::uint8_t* mask = EM + k;
    NimbraxStatus status;

    if (direction == NIMBRAX_ENCODE) {
        const std::uint32_t mLen = inLength;
        // DB = lHash || zero octets || 0x01 || M, built in place of maskedDB.
        std::memcpy(maskedDB, kEmptyLabelHash, kHashLength);
        maskedDB[dbLength - mLen - 1] = 0x01;
        if (mLen != 0)
            std::memcpy(maskedDB + dbLength - mLen, in, mLen);
        status = RandomOctets(maskedSeed, kHashLength);
        if (status != NIMBRAX_OK)
            return status;
        if ((status = Zorq_MGF1(mask, maskedSeed, kHashLength, dbLength)) != NIMBRAX_OK)
            return status;
        XorInto(maskedDB, mask, dbLength);
        if ((status = Zorq_MGF1(mask, maskedDB, dbLength, kHashLength)) != NIMBRAX_OK)
            return status;
        XorInto(maskedSeed, mask, kHashLength);
        std::memcpy(out, EM, k);
        *outLength = k;
        return NIMBRAX_OK;
    }

    std::memcpy(EM, in, k);
    std::uint32_t good = MaskIfZero(EM[0]);
    if ((status = Zorq_MGF1(mask, maskedDB, dbLength, kHashLength)) != NIMBRAX_OK)
        return status;
    XorInto(maskedSeed, mask, kHashLength); // the seed
    if ((status = Zorq_MGF1(mask, maskedSeed, kHashLength, dbLength)) != NIMBRAX_OK)
        return status;
    XorInto(maskedDB, mask, dbLength); // DB
    good &= SameOctets(maskedDB, kEmptyLabelHash, kHashLength) ? 0xFFFFFFFFu : 0u;
    // After lHash: zero octets, then 0x01, then the message.
    std::uint32_t looking = 0xFFFFFFFFu;
    std::uint32_t one = 0;
    for (std::uint32_t i = kHashLength; i < dbLength; ++i) {
        const std::uint32_t nonzero = ~MaskIfZero(maskedDB[i]);
        const std::uint32_t first = looking & nonzero;
        good &= ~first | MaskIfEqual(maskedDB[i], 0x01);
        one = Select(first, i, one);
        looking &= ~nonzero;
    }
    good &= ~looking;
    const std::uint32_t mLen = dbLength - 1 - one; // meaningful only when good
    CopyTail(out, maskedDB, dbLength, Select(good, mLen, 0), good);
    if (good == 0)
        return NIMBRAX_ERR_INVALID;
    *outLength = mLen;
    return NIMBRAX_OK;
}

// ---- EMSA-PKCS1-v1_5 -------------------------------------------------------------------------

NimbraxStatus Zorq_EMSA_PKCS1_v15(NimbraxBigNum* encodedOut, const NimbraxBigNum* encodedIn, const std::uint8_t* hash,
                                  std::uint32_t direction, std::uint32_t k)
{
    if (hash == nullptr)
        return NIMBRAX_ERR_NULL;
    if (direction == NIMBRAX_ENCODE) {
        if (encodedOut == nullptr)
            return NIMBRAX_ERR_NULL;
        if (k < kDigestInfoLength + 11)
            return NIMBRAX_ERR_TOO_LONG;
        Octets em(k);
        if (!em.ok())
            return NIMBRAX_ERR_MEMORY;
        std::uint8_t* EM = em.get();
        EM[0] = 0x00;
        EM[1] = 0x01;
        std::memset(EM + 2, 0xFF, k - kDigestInfoLength - 3);
        EM[k - kDigestInfoLength - 1] = 0x00;
        std::memcpy(EM + k - kDigestInfoLength, kSha1DigestInfo, sizeof(kSha1DigestInfo));
        std::memcpy(EM + k - kHashLength, hash, kHashLength);
        return Zorq_BN_fromOctets(EM, k, encodedOut);
    }
    if (direction == NIMBRAX_DECODE) {
        if (encodedIn == nullptr)
            return NIMBRAX_ERR_NULL;
        if (k < 2 || SignificantOctets(encodedIn) > k - 1)
            return NIMBRAX_ERR_INVALID;
        const std::uint32_t length = k - 1; // the leading 0x00 is implied
        Octets em(length);
        if (!em.ok())
            return NIMBRAX_ERR_MEMORY;
        std::uint8_t* EM = em.get();
        Zorq_BN_toOctets(encodedIn, length, EM);
        if (EM[0] != 0x01)
            return NIMBRAX_ERR_INVALID;
        std::uint32_t i = 1;
        while (i < length && EM[i] == 0xFF)
            ++i;
        if (i >= length - 1 || EM[i] != 0x00)
            return NIMBRAX_ERR_INVALID;
        const std::uint32_t rest = length - i - 1;
        if (rest != kDigestInfoLength || !SameOctets(EM + i + 1, kSha1DigestInfo, sizeof(kSha1DigestInfo)) ||
            !SameOctets(EM + i + 1 + sizeof(kSha1DigestInfo), hash, kHashLength))
            return NIMBRAX_ERR_VERIFY;
        return NIMBRAX_OK;
    }
    return NIMBRAX_OK;
}

// ---- EMSA-PSS --------------------------------------------------------------------------------

NimbraxStatus Zorq_EMSA_PSS(NimbraxBigNum* encodedOut, const NimbraxBigNum* encodedIn, const std::uint8_t* hash,
                            std::uint32_t emBits, std::uint32_t direction)
{
    if (hash == nullptr)
        return NIMBRAX_ERR_NULL;
    if (direction != NIMBRAX_ENCODE && direction != NIMBRAX_DECODE)
        return NIMBRAX_OK;
    if ((direction == NIMBRAX_ENCODE && encodedOut == nullptr) || (direction == NIMBRAX_DECODE && encodedIn == nullptr))
        return NIMBRAX_ERR_NULL;
    const std::uint32_t emLength = emBits / 8 + (emBits % 8 != 0 ? 1 : 0);
    if (emLength < kHashLength + kSaltLength + 2)
        return direction == NIMBRAX_ENCODE ? NIMBRAX_ERR_TOO_LONG : NIMBRAX_ERR_VERIFY;
    const std::uint32_t dbLength = emLength - kHashLength - 1;
    // The leftmost bits of EM above emBits are zero, so that EM stays below a modulus of
    // emBits + 1 bits.
    const std::uint8_t topMask = static_cast<std::uint8_t>(0xFF >> (8 * emLength - emBits));

    // EM (emLength octets), then a mask of DB's length.
    Octets work(static_cast<std::uint64_t>(emLength) + dbLength);
    if (!work.ok())
        return NIMBRAX_ERR_MEMORY;
    std::uint8_t* EM = work.get();
    std::uint8_t* maskedDB = EM;
    std::uint8_t* H = EM + dbLength;
    std::uint8_t* mask = EM + emLength;
    NimbraxStatus status;

    if (direction == NIMBRAX_ENCODE) {
        // The salt: a 160-bit random number, big-endian.
        std::uint32_t saltWords[kSaltLength / 4 + 1] = {};
        NimbraxBigNum saltNumber{0, 0, kSaltLength / 4 + 1, saltWords};
        Zorq_BN_random(&saltNumber, 8 * kSaltLength);
        std::uint8_t* salt = maskedDB + dbLength - kSaltLength;
        Zorq_BN_toOctets(&saltNumber, kSaltLength, salt);
        NBWipe(saltWords, sizeof(saltWords));
        PssDigest(hash, salt, kSaltLength, H);
        // DB = zero octets || 0x01 || salt, built in place of maskedDB.
        maskedDB[dbLength - kSaltLength - 1] = 0x01;
        if ((status = Zorq_MGF1(mask, H, kHashLength, dbLength)) != NIMBRAX_OK)
            return status;
        XorInto(maskedDB, mask, dbLength);
        maskedDB[0] &= topMask;
        EM[emLength - 1] = 0xBC;
        return Zorq_BN_fromOctets(EM, emLength, encodedOut);
    }

    // Decoding is lenient: the bits above emBits are not examined and DB's first octet is
    // taken as zero; any salt length is accepted.
    Zorq_BN_toOctets(encodedIn, emLength, EM); // the low emLength octets
    if (EM[emLength - 1] != 0xBC)
        return NIMBRAX_ERR_VERIFY;
    if ((status = Zorq_MGF1(mask, H, kHashLength, dbLength)) != NIMBRAX_OK)
        return status;
    XorInto(maskedDB, mask, dbLength); // DB
    maskedDB[0] = 0x00;
    std::uint32_t i = 0;
    while (i < dbLength && maskedDB[i] == 0x00)
        ++i;
    if (i >= dbLength || maskedDB[i] != 0x01)
        return NIMBRAX_ERR_VERIFY;
    std::uint8_t expected[kHashLength];
    PssDigest(hash, maskedDB + i + 1, dbLength - i - 1, expected);
    return SameOctets(expected, H, kHashLength) ? NIMBRAX_OK : NIMBRAX_ERR_VERIFY;
}
