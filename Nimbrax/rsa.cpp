// RSA containers: the context, key setting, key-pair generation and the four operations.

#include "Nimbrax/rsa.h"

#include <cstring>
#include <new>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/NimbraxRand.h"
#include "Nimbrax/pk_numbers.h"
#include "Nimbrax/random.h"

namespace {

constexpr std::uint32_t kHashLength = 20;
constexpr std::uint32_t kLargestModulusBytes = 4096;

// Twice the modulus words plus one: room for a product of two numbers below n.
std::uint32_t NumberCapacity(std::uint32_t k) { return k / 2 + 1; }

// The temporaries of key generation hold the primes and phi: they live in wiped blocks.
template <std::uint32_t Count>
using Numbers = NimbraxNumberBlock<Count>;
using Octets = NimbraxOctets;

NimbraxRSAKey* KeyOf(NimbraxContainer* container) { return static_cast<NimbraxRSAKey*>(NimbraxContext(container)); }

std::uint32_t SignificantOctets(const NimbraxBigNum* value) { return Zorq_significantOctets(value); }

// Octet count of a big-endian string without its leading zero octets.
std::uint32_t SignificantOctets(const std::uint8_t* octets, std::uint32_t length)
{
    std::uint32_t first = 0;
    while (first < length && octets[first] == 0)
        ++first;
    return length - first;
}

bool IsZero(const NimbraxBigNum* value) { return Zorq_BN_bitLength(value) == 0; }

// Writes a result without leading zero octets and its count.
void WriteValue(const NimbraxBigNum* value, std::uint8_t* out, std::uint32_t* outLength)
{
    const std::uint32_t length = SignificantOctets(value);
    Zorq_BN_toOctets(value, length, out);
    if (outLength != nullptr)
        *outLength = length;
}

// ---- key generation --------------------------------------------------------------------------

std::uint32_t PrimeTestIterations(std::uint32_t k)
{
    if (k >= 256)
        return 3;
    if (k >= 128)
        return 5;
    if (k >= 30)
        return 15;
    return 30;
}

// Loads generator output into a number in memory order: the first octet becomes the least
// significant octet of the lowest word.
void LoadLittleEndian(NimbraxBigNum* number, const std::uint8_t* octets, std::uint32_t octetCount,
                      std::uint32_t usedWords)
{
    Zorq_BN_clear(number);
    for (std::uint32_t i = 0; i < octetCount; ++i)
        number->words[i / 4] |= static_cast<std::uint32_t>(octets[i]) << (8 * (i % 4));
    number->used = usedWords;
}

// A probable prime of exactly 4k bits from the generator.
NimbraxStatus DrawPrime(NimbraxBigNum* prime, std::uint8_t* seedBlock, std::uint8_t* buffer, std::uint32_t k,
                        std::uint32_t iterations)
{
    const std::uint32_t bits = 4 * k;
    const std::uint32_t words = (k + 7) / 8;
    const std::uint32_t topBit = (bits - 1) % 32;
    for (;;) {
        NimbraxStatus status = Zorq_generateX931Random(seedBlock, bits, buffer);
        if (status != NIMBRAX_OK)
            return status;
        LoadLittleEndian(prime, buffer, bits / 8, words);
        prime->words[0] |= 1u;
        std::uint32_t& top = prime->words[words - 1];
        top &= topBit == 31 ? 0xFFFFFFFFu : ((1u << (topBit + 1)) - 1);
        top |= 1u << topBit;
        status = Zorq_BN_isProbablePrime(prime, iterations);
        if (status == NIMBRAX_OK)
            return NIMBRAX_OK;
        if (status != NIMBRAX_ERR_INVALID) // composite candidates answer -3003; anything else is a failure
            return status;
    }
}

// Makes a new key into the context: with fixedE null the public exponent is random, else it is
// fixedE. The context's key is replaced only when generation succeeds.
NimbraxStatus GenerateKey(NimbraxRSAKey* key, std::uint32_t encodingId, const NimbraxBigNum* fixedE)
{
    const std::uint32_t k = key->modulusBytes;
    const std::uint32_t iterations = PrimeTestIterations(k);
    Numbers<8> t(NumberCapacity(k));
    Octets buffer(k);
    if (!t.ok() || !buffer.ok())
        return NIMBRAX_ERR_MEMORY;
    NimbraxBigNum* p = t[0];
    NimbraxBigNum* q = t[1];
    NimbraxBigNum* n = t[2];
    NimbraxBigNum* phi = t[3];
    NimbraxBigNum* pMinus1 = t[4];
    NimbraxBigNum* qMinus1 = t[5];
    NimbraxBigNum* e = t[6];
    NimbraxBigNum* d = t[7];

    // The generator's seed block: four words of (r1 << 16) ^ r2 from the thread's rand, in the
    // host's (little-endian) word order. The generator mixes fresh clock and kernel randomness into each call.
    std::uint8_t seedBlock[X931_SEED_BYTES];
    Zorq_randSeedWords(seedBlock);

    NimbraxStatus status = NIMBRAX_OK;
    for (;;) {
        if ((status = DrawPrime(p, seedBlock, buffer.get(), k, iterations)) != NIMBRAX_OK)
            break;
        // Equal primes would make n a square that anyone can factor.
        do {
            status = DrawPrime(q, seedBlock, buffer.get(), k, iterations);
        } while (status == NIMBRAX_OK && Zorq_BN_compare(p, q) == 0);
        if (status != NIMBRAX_OK)
            break;
        if ((status = Zorq_BN_mul(n, p, q)) != NIMBRAX_OK || (status = Zorq_BN_sub(pMinus1, p, &Zorq_BN_ONE)) != NIMBRAX_OK ||
            (status = Zorq_BN_sub(qMinus1, q, &Zorq_BN_ONE)) != NIMBRAX_OK ||
            (status = Zorq_BN_mul(phi, pMinus1, qMinus1)) != NIMBRAX_OK)
            break;

        if (fixedE == nullptr) {
            // A random odd exponent of at most 8k - 8 bits, coprime to and below phi.
            for (;;) {
                if ((status = Zorq_generateX931Random(seedBlock, 8 * k - 8, buffer.get())) != NIMBRAX_OK)
                    break;
                LoadLittleEndian(e, buffer.get(), k - 1, (k + 3) / 4);
                e->words[0] |= 1u;
                status = Zorq_BN_isCoprime(e, phi);
                if (status == NIMBRAX_OK && Zorq_BN_compare(e, phi) < 0)
                    break;
                if (status != NIMBRAX_OK && status != NIMBRAX_ERR_FAILED)
                    break;
            }
            if (status != NIMBRAX_OK)
                break;
        } else {
            if ((status = Zorq_BN_copy(e, fixedE)) != NIMBRAX_OK)
                break;
            status = Zorq_BN_isCoprime(e, phi);
            if (status == NIMBRAX_ERR_FAILED || (status == NIMBRAX_OK && Zorq_BN_compare(e, phi) >= 0))
                continue; // new primes
            if (status != NIMBRAX_OK)
                break;
        }
        status = Zorq_BN_modInverse(d, e, phi);
        if (status == NIMBRAX_OK)
            break;
        if (status != NIMBRAX_ERR_NO_INVERSE)
            break;
    }
    NBWipe(seedBlock, sizeof(seedBlock));
    if (status != NIMBRAX_OK)
        return status;
    // The numbers fit: they are below n, and the context's numbers have the temporaries' capacity.
    Zorq_BN_copy(key->n, n);
    Zorq_BN_copy(key->e, e);
    Zorq_BN_copy(key->d, d);
    key->encodingId = encodingId;
    return NIMBRAX_OK;
}

// ---- the private operation -------------------------------------------------------------------

// value = value^d mod n in time independent of d and of the value. With the public exponent at
// hand the base is blinded: a random b, value * b^e is raised to d and the result multiplied by
// b^-1, so the exponentiation never sees the caller's value.
NimbraxStatus PrivateOperation(const NimbraxRSAKey* key, NimbraxBigNum* value)
{
    const std::uint32_t k = key->modulusBytes;
    const std::uint32_t nBits = Zorq_BN_bitLength(key->n);
    Numbers<3> t(NumberCapacity(k));
    Octets random(k);
    if (!t.ok() || !random.ok())
        return NIMBRAX_ERR_MEMORY;
    NimbraxBigNum* blind = t[0];
    NimbraxBigNum* unblind = t[1];
    NimbraxBigNum* blindE = t[2];
    const bool blinded = !IsZero(key->e);
    NimbraxStatus status = NIMBRAX_OK;
    if (blinded) {
        std::uint8_t seedBlock[X931_SEED_BYTES];
        Zorq_randSeedOctets(seedBlock, sizeof seedBlock);
        // A random unit modulo n; one without an inverse would be a factor of n.
        for (;;) {
            if ((status = Zorq_generateX931Random(seedBlock, 8 * k, random.get())) != NIMBRAX_OK)
                break;
            Zorq_BN_fromOctets(random.get(), k, blind);
            if ((status = Zorq_BN_mod(blind, blind, key->n)) != NIMBRAX_OK)
                break;
            status = Zorq_BN_modInverse(unblind, blind, key->n);
            if (status != NIMBRAX_ERR_NO_INVERSE)
                break;
        }
        NBWipe(seedBlock, sizeof seedBlock);
        if (status == NIMBRAX_OK)
            status = Zorq_BN_modExp(blindE, blind, key->e, key->n);
        if (status == NIMBRAX_OK)
            status = Zorq_BN_modMul(value, value, blindE, key->n);
    }
    if (status == NIMBRAX_OK)
        status = Zorq_BN_modExpSecret(value, value, key->d, nBits, key->n);
    if (status == NIMBRAX_OK && blinded)
        status = Zorq_BN_modMulSecret(value, value, unblind, key->n);
    return status;
}

void WriteKeyPart(const NimbraxBigNum* part, std::uint32_t k, std::uint8_t* out, std::uint32_t* outLength)
{
    if (out != nullptr)
        Zorq_BN_toOctets(part, k, out);
    if (outLength != nullptr)
        *outLength = k;
}

} // namespace

// ---- context ---------------------------------------------------------------------------------

NimbraxRSAKey* Zorq_createRSAContext(std::uint32_t modulusBytes)
{
    if (modulusBytes == 0 || modulusBytes % 8 != 0 || modulusBytes > kLargestModulusBytes)
        return nullptr;
    const std::uint32_t capacity = NumberCapacity(modulusBytes);
    auto* block = static_cast<unsigned char*>(
        NBMalloc(static_cast<std::int32_t>(Zorq_recordBlockBytes(sizeof(NimbraxRSAKey), capacity, 3))));
    if (block == nullptr)
        return nullptr;
    auto* key = new (block) NimbraxRSAKey{};
    Zorq_placeNumbers(block + Zorq_recordHeaderBytes(sizeof(NimbraxRSAKey)), capacity, {&key->n, &key->e, &key->d});
    key->modulusBytes = modulusBytes;
    key->encodingId = 0;
    return key;
}

void* Zorq_createRSAContext64() { return Zorq_createRSAContext(64); }
void* Zorq_createRSAContext128() { return Zorq_createRSAContext(128); }
void* Zorq_createRSAContext256() { return Zorq_createRSAContext(256); }
void* Zorq_createRSAContext384() { return Zorq_createRSAContext(384); }

void Zorq_fillRSASlots(NimbraxContainer& container)
{
    container.RSA_generateKeypair = Zorq_RSA_generateKeypair;
    container.RSA_generateKeypairWithE = Zorq_RSA_generateKeypairWithE;
    container.RSA_setKey = Zorq_RSA_setKey;
    container.pkEncrypt = Zorq_RSA_pkEncrypt;
    container.pkDecrypt = Zorq_RSA_pkDecrypt;
    container.sign = Zorq_RSA_sign;
    container.verify = Zorq_RSA_verify;
}

// ---- key set-up and generation ---------------------------------------------------------------

NimbraxStatus Zorq_RSA_setKey(NimbraxContainer* container, std::uint32_t encodingId, const std::uint8_t* n,
                              std::uint32_t nLength, const std::uint8_t* e, std::uint32_t eLength, const std::uint8_t* d,
                              std::uint32_t dLength)
{
    NimbraxRSAKey* key = KeyOf(container);
    if (key == nullptr || n == nullptr)
        return NIMBRAX_ERR_NULL;
    const std::uint32_t k = key->modulusBytes;
    // Every part is checked before any is loaded, so a refused key leaves the context as it was.
    if (SignificantOctets(n, nLength) > k || (e != nullptr && SignificantOctets(e, eLength) > k) ||
        (d != nullptr && SignificantOctets(d, dLength) > k))
        return NIMBRAX_ERR_TOO_LONG;
    Zorq_BN_fromOctets(n, nLength, key->n);
    if (e != nullptr)
        Zorq_BN_fromOctets(e, eLength, key->e);
    if (d != nullptr)
        Zorq_BN_fromOctets(d, dLength, key->d);
    key->encodingId = encodingId;
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_RSA_generateKeypair(NimbraxContainer* container, std::uint32_t encodingId, std::uint8_t* n,
                                       std::uint32_t* nLength, std::uint8_t* e, std::uint32_t* eLength,
                                       std::uint8_t* d, std::uint32_t* dLength)
{
    NimbraxRSAKey* key = KeyOf(container);
    if (key == nullptr)
        return NIMBRAX_ERR_NULL;
    NimbraxStatus status = GenerateKey(key, encodingId, nullptr);
    if (status != NIMBRAX_OK)
        return status;
    WriteKeyPart(key->n, key->modulusBytes, n, nLength);
    WriteKeyPart(key->e, key->modulusBytes, e, eLength);
    WriteKeyPart(key->d, key->modulusBytes, d, dLength);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_RSA_generateKeypairWithE(NimbraxContainer* container, std::uint32_t encodingId,
                                            const std::uint8_t* e, std::uint32_t eLength, std::uint8_t* n,
                                            std::uint32_t* nLength, std::uint8_t* d, std::uint32_t* dLength)
{
    NimbraxRSAKey* key = KeyOf(container);
    if (key == nullptr || e == nullptr)
        return NIMBRAX_ERR_NULL;
    const std::uint32_t k = key->modulusBytes;
    if (SignificantOctets(e, eLength) > k)
        return NIMBRAX_ERR_TOO_LONG;
    Numbers<1> exponent(NumberCapacity(k));
    if (!exponent.ok())
        return NIMBRAX_ERR_MEMORY;
    Zorq_BN_fromOctets(e, eLength, exponent[0]);
    // An even or zero exponent is never coprime to phi: the search for primes would not end.
    if (IsZero(exponent[0]) || (exponent[0]->words[0] & 1u) == 0)
        return NIMBRAX_ERR_INVALID;
    NimbraxStatus status = GenerateKey(key, encodingId, exponent[0]);
    if (status != NIMBRAX_OK)
        return status;
    WriteKeyPart(key->n, k, n, nLength);
    WriteKeyPart(key->d, k, d, dLength);
    return NIMBRAX_OK;
}

// ---- the four operations ---------------------------------------------------------------------

NimbraxStatus Zorq_RSA_pkEncrypt(NimbraxContainer* container, const std::uint8_t* in, std::uint32_t inLength,
                                 std::uint8_t* out, std::uint32_t* outLength)
{
    NimbraxRSAKey* key = KeyOf(container);
    if (key == nullptr || in == nullptr || out == nullptr)
        return NIMBRAX_ERR_NULL;
    const std::uint32_t k = key->modulusBytes;
    if (inLength > k)
        return NIMBRAX_ERR_TOO_LONG;
    const std::uint32_t encoding = key->encodingId;
    if (encoding != NIMBRAX_RSA_EME_PKCS1_V15 && encoding != NIMBRAX_RSA_EME_OAEP && encoding != NIMBRAX_RSA_RAW)
        return NIMBRAX_ERR_INVALID;
    if (IsZero(key->n) || IsZero(key->e))
        return NIMBRAX_ERR_INVALID; // no public key set
    Numbers<1> t(NumberCapacity(k));
    if (!t.ok())
        return NIMBRAX_ERR_MEMORY;
    NimbraxBigNum* m = t[0];
    NimbraxStatus status = NIMBRAX_OK;
    if (encoding == NIMBRAX_RSA_RAW) {
        Zorq_BN_fromOctets(in, inLength, m);
    } else {
        // The message is an octet string: its leading zero octets are part of it.
        Octets em(k);
        if (!em.ok())
            return NIMBRAX_ERR_MEMORY;
        std::uint32_t emLength = 0;
        status = encoding == NIMBRAX_RSA_EME_PKCS1_V15
                     ? Zorq_EME_PKCS1_v15(em.get(), &emLength, in, inLength, NIMBRAX_ENCODE, k)
                     : Zorq_EME_OAEP(em.get(), &emLength, in, inLength, NIMBRAX_ENCODE, k);
        if (status != NIMBRAX_OK)
            return status;
        Zorq_BN_fromOctets(em.get(), emLength, m);
    }
    // An RSA input not below n would come back as another value.
    if (Zorq_BN_compare(m, key->n) >= 0)
        return NIMBRAX_ERR_INVALID;
    if ((status = Zorq_BN_modExp(m, m, key->e, key->n)) != NIMBRAX_OK)
        return status;
    WriteValue(m, out, outLength);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_RSA_pkDecrypt(NimbraxContainer* container, const std::uint8_t* in, std::uint32_t inLength,
                                 std::uint8_t* out, std::uint32_t* outLength)
{
    NimbraxRSAKey* key = KeyOf(container);
    if (key == nullptr || in == nullptr || out == nullptr)
        return NIMBRAX_ERR_NULL;
    const std::uint32_t k = key->modulusBytes;
    if (inLength > k)
        return NIMBRAX_ERR_TOO_LONG;
    const std::uint32_t encoding = key->encodingId;
    if (encoding != NIMBRAX_RSA_EME_PKCS1_V15 && encoding != NIMBRAX_RSA_EME_OAEP && encoding != NIMBRAX_RSA_RAW)
        return NIMBRAX_ERR_INVALID;
    if (IsZero(key->n) || IsZero(key->d))
        return NIMBRAX_ERR_INVALID; // no private key set
    Numbers<1> t(NumberCapacity(k));
    if (!t.ok())
        return NIMBRAX_ERR_MEMORY;
    NimbraxBigNum* m = t[0];
    Zorq_BN_fromOctets(in, inLength, m);
    if (Zorq_BN_compare(m, key->n) >= 0)
        return NIMBRAX_ERR_INVALID;
    NimbraxStatus status = PrivateOperation(key, m);
    if (status != NIMBRAX_OK)
        return status;
    if (encoding == NIMBRAX_RSA_RAW) {
        WriteValue(m, out, outLength);
        return NIMBRAX_OK;
    }
    // EM is m as exactly k octets; the message comes out with its own length.
    Octets work(2 * static_cast<std::uint64_t>(k));
    if (!work.ok())
        return NIMBRAX_ERR_MEMORY;
    std::uint8_t* em = work.get();
    std::uint8_t* message = em + k;
    Zorq_BN_toOctets(m, k, em);
    std::uint32_t messageLength = 0;
    status = encoding == NIMBRAX_RSA_EME_PKCS1_V15
                 ? Zorq_EME_PKCS1_v15(message, &messageLength, em, k, NIMBRAX_DECODE, k)
                 : Zorq_EME_OAEP(message, &messageLength, em, k, NIMBRAX_DECODE, k);
    if (status != NIMBRAX_OK)
        return status;
    if (messageLength != 0)
        std::memcpy(out, message, messageLength);
    if (outLength != nullptr)
        *outLength = messageLength;
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_RSA_sign(NimbraxContainer* container, const std::uint8_t* in, std::uint32_t inLength,
                            std::uint8_t* signature, std::uint32_t* signatureLength)
{
    NimbraxRSAKey* key = KeyOf(container);
    if (key == nullptr || in == nullptr || signature == nullptr)
        return NIMBRAX_ERR_NULL;
    const std::uint32_t k = key->modulusBytes;
    if (inLength > k)
        return NIMBRAX_ERR_TOO_LONG;
    const std::uint32_t encoding = key->encodingId;
    if (encoding != NIMBRAX_RSA_EMSA_PKCS1_V15 && encoding != NIMBRAX_RSA_EMSA_PSS && encoding != NIMBRAX_RSA_RAW)
        return NIMBRAX_ERR_INVALID;
    if (encoding != NIMBRAX_RSA_RAW && inLength < kHashLength)
        return NIMBRAX_ERR_INVALID; // the input starts with the 20-octet hash
    if (IsZero(key->n) || IsZero(key->d))
        return NIMBRAX_ERR_INVALID; // no private key set
    Numbers<1> t(NumberCapacity(k));
    if (!t.ok())
        return NIMBRAX_ERR_MEMORY;
    NimbraxBigNum* m = t[0];
    NimbraxStatus status;
    if (encoding == NIMBRAX_RSA_EMSA_PKCS1_V15)
        status = Zorq_EMSA_PKCS1_v15(m, nullptr, in, NIMBRAX_ENCODE, k);
    else if (encoding == NIMBRAX_RSA_EMSA_PSS)
        status = Zorq_EMSA_PSS(m, nullptr, in, Zorq_BN_bitLength(key->n) - 1, NIMBRAX_ENCODE);
    else
        status = Zorq_BN_fromOctets(in, inLength, m);
    if (status != NIMBRAX_OK)
        return status;
    if (Zorq_BN_compare(m, key->n) >= 0)
        return NIMBRAX_ERR_INVALID;
    if ((status = PrivateOperation(key, m)) != NIMBRAX_OK)
        return status;
    WriteValue(m, signature, signatureLength);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_RSA_verify(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t dataLength,
                              const std::uint8_t* signature, std::uint32_t signatureLength, NimbraxStatus* result)
{
    NimbraxRSAKey* key = KeyOf(container);
    if (key == nullptr || data == nullptr || signature == nullptr || result == nullptr)
        return NIMBRAX_ERR_NULL;
    const std::uint32_t k = key->modulusBytes;
    if (dataLength > k || signatureLength > k)
        return NIMBRAX_ERR_TOO_LONG;
    const std::uint32_t encoding = key->encodingId;
    if (encoding != NIMBRAX_RSA_EMSA_PKCS1_V15 && encoding != NIMBRAX_RSA_EMSA_PSS && encoding != NIMBRAX_RSA_RAW)
        return NIMBRAX_ERR_INVALID;
    if (encoding != NIMBRAX_RSA_RAW && dataLength < kHashLength)
        return NIMBRAX_ERR_INVALID; // the data starts with the 20-octet hash
    if (IsZero(key->n) || IsZero(key->e))
        return NIMBRAX_ERR_INVALID; // no public key set
    Numbers<2> t(NumberCapacity(k));
    if (!t.ok())
        return NIMBRAX_ERR_MEMORY;
    NimbraxBigNum* m = t[0];
    Zorq_BN_fromOctets(signature, signatureLength, m);
    if (Zorq_BN_compare(m, key->n) >= 0) {
        *result = NIMBRAX_ERR_VERIFY; // no signature of this key is that large
        return NIMBRAX_OK;
    }
    NimbraxStatus status = Zorq_BN_modExp(m, m, key->e, key->n);
    if (status != NIMBRAX_OK)
        return status;
    NimbraxStatus outcome;
    if (encoding == NIMBRAX_RSA_EMSA_PKCS1_V15) {
        outcome = Zorq_EMSA_PKCS1_v15(nullptr, m, data, NIMBRAX_DECODE, k);
    } else if (encoding == NIMBRAX_RSA_EMSA_PSS) {
        outcome = Zorq_EMSA_PSS(nullptr, m, data, Zorq_BN_bitLength(key->n) - 1, NIMBRAX_DECODE);
    } else {
        NimbraxBigNum* expected = t[1];
        Zorq_BN_fromOctets(data, dataLength, expected);
        outcome = Zorq_BN_compare(expected, m) == 0 ? NIMBRAX_OK : NIMBRAX_ERR_VERIFY;
    }
    // The check could not run at all when a scratch block was refused.
    if (outcome == NIMBRAX_ERR_MEMORY)
        return outcome;
    *result = outcome;
    return NIMBRAX_OK;
}
