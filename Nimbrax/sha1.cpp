#include "Nimbrax/sha1.h"

#include <cstring>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/byte_order.h"
#include "Nimbrax/hash_slots.h"

namespace {

inline std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t Swap32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// The message schedule is kept in a ring of 16 words; W(t) computes word t >= 16 in place.
#define SHA1_W(t) (w[(t) & 15] = Rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define SHA1_R0(a, b, c, d, e, t) e += Rotl(a, 5) + SHA1_F1(b, c, d) + 0x5a827999u + w[t]; b = Rotl(b, 30)
#define SHA1_R1(a, b, c, d, e, t) e += Rotl(a, 5) + SHA1_F1(b, c, d) + 0x5a827999u + SHA1_W(t); b = Rotl(b, 30)
#define SHA1_R2(a, b, c, d, e, t) e += Rotl(a, 5) + SHA1_F2(b, c, d) + 0x6ed9eba1u + SHA1_W(t); b = Rotl(b, 30)
#define SHA1_R3(a, b, c, d, e, t) e += Rotl(a, 5) + SHA1_F3(b, c, d) + 0x8f1bbcdcu + SHA1_W(t); b = Rotl(b, 30)
#define SHA1_R4(a, b, c, d, e, t) e += Rotl(a, 5) + SHA1_F2(b, c, d) + 0xca62c1d6u + SHA1_W(t); b = Rotl(b, 30)

// Compresses one block of 16 words that already hold the big-endian message words.
void Compress(std::uint32_t state[5], const std::uint32_t block[16])
{
    std::uint32_t w[16];
    std::memcpy(w, block, sizeof(w));
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

    SHA1_R0(a, b, c, d, e, 0); SHA1_R0(e, a, b, c, d, 1); SHA1_R0(d, e, a, b, c, 2); SHA1_R0(c, d, e, a, b, 3);
    SHA1_R0(b, c, d, e, a, 4); SHA1_R0(a, b, c, d, e, 5); SHA1_R0(e, a, b, c, d, 6); SHA1_R0(d, e, a, b, c, 7);
    SHA1_R0(c, d, e, a, b, 8); SHA1_R0(b, c, d, e, a, 9); SHA1_R0(a, b, c, d, e, 10); SHA1_R0(e, a, b, c, d, 11);
    SHA1_R0(d, e, a, b, c, 12); SHA1_R0(c, d, e, a, b, 13); SHA1_R0(b, c, d, e, a, 14); SHA1_R0(a, b, c, d, e, 15);
    SHA1_R1(e, a, b, c, d, 16); SHA1_R1(d, e, a, b, c, 17); SHA1_R1(c, d, e, a, b, 18); SHA1_R1(b, c, d, e, a, 19);

    SHA1_R2(a, b, c, d, e, 20); SHA1_R2(e, a, b, c, d, 21); SHA1_R2(d, e, a, b, c, 22); SHA1_R2(c, d, e, a, b, 23);
    SHA1_R2(b, c, d, e, a, 24); SHA1_R2(a, b, c, d, e, 25); SHA1_R2(e, a, b, c, d, 26); SHA1_R2(d, e, a, b, c, 27);
    SHA1_R2(c, d, e, a, b, 28); SHA1_R2(b, c, d, e, a, 29); SHA1_R2(a, b, c, d, e, 30); SHA1_R2(e, a, b, c, d, 31);
    SHA1_R2(d, e, a, b, c, 32); SHA1_R2(c, d, e, a, b, 33); SHA1_R2(b, c, d, e, a, 34); SHA1_R2(a, b, c, d, e, 35);
    SHA1_R2(e, a, b, c, d, 36); SHA1_R2(d, e, a, b, c, 37); SHA1_R2(c, d, e, a, b, 38); SHA1_R2(b, c, d, e, a, 39);

    SHA1_R3(a, b, c, d, e, 40); SHA1_R3(e, a, b, c, d, 41); SHA1_R3(d, e, a, b, c, 42); SHA1_R3(c, d, e, a, b, 43);
    SHA1_R3(b, c, d, e, a, 44); SHA1_R3(a, b, c, d, e, 45); SHA1_R3(e, a, b, c, d, 46); SHA1_R3(d, e, a, b, c, 47);
    SHA1_R3(c, d, e, a, b, 48); SHA1_R3(b, c, d, e, a, 49); SHA1_R3(a, b, c, d, e, 50); SHA1_R3(e, a, b, c, d, 51);
    SHA1_R3(d, e, a, b, c, 52); SHA1_R3(c, d, e, a, b, 53); SHA1_R3(b, c, d, e, a, 54); SHA1_R3(a, b, c, d, e, 55);
    SHA1_R3(e, a, b, c, d, 56); SHA1_R3(d, e, a, b, c, 57); SHA1_R3(c, d, e, a, b, 58); SHA1_R3(b, c, d, e, a, 59);

    SHA1_R4(a, b, c, d, e, 60); SHA1_R4(e, a, b, c, d, 61); SHA1_R4(d, e, a, b, c, 62); SHA1_R4(c, d, e, a, b, 63);
    SHA1_R4(b, c, d, e, a, 64); SHA1_R4(a, b, c, d, e, 65); SHA1_R4(e, a, b, c, d, 66); SHA1_R4(d, e, a, b, c, 67);
    SHA1_R4(c, d, e, a, b, 68); SHA1_R4(b, c, d, e, a, 69); SHA1_R4(a, b, c, d, e, 70); SHA1_R4(e, a, b, c, d, 71);
    SHA1_R4(d, e, a, b, c, 72); SHA1_R4(c, d, e, a, b, 73); SHA1_R4(b, c, d, e, a, 74); SHA1_R4(a, b, c, d, e, 75);
    SHA1_R4(e, a, b, c, d, 76); SHA1_R4(d, e, a, b, c, 77); SHA1_R4(c, d, e, a, b, 78); SHA1_R4(b, c, d, e, a, 79);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

#undef SHA1_W
#undef SHA1_F1
#undef SHA1_F2
#undef SHA1_F3
#undef SHA1_R0
#undef SHA1_R1
#undef SHA1_R2
#undef SHA1_R3
#undef SHA1_R4

// The buffer holds bytes in memory order; on a little-endian host each word is turned around
// so that it reads as the big-endian message word.
void SwapWords(std::uint32_t* words, int count)
{
    for (int i = 0; i < count; ++i)
        words[i] = Swap32(words[i]);
}

void CompressBuffer(Sha1Context* context)
{
    if (context->bigEndianHost == 0)
        SwapWords(context->buffer, 16);
    Compress(context->state, context->buffer);
}

} // namespace

NimbraxStatus Zorq_SHA1Init(Sha1Context* context)
{
    // Reading the two characters "#S" as one 16-bit word tells the host's byte order.
    const char probe[2] = {'#', 'S'};
    std::uint16_t word;
    std::memcpy(&word, probe, sizeof(word));
    context->bigEndianHost = (word >> 8) == '#' ? 1 : 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->state[4] = 0xc3d2e1f0;
    context->bitCount[0] = context->bitCount[1] = 0;
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_SHA1Update(Sha1Context* context, const std::uint8_t* data, std::uint32_t length)
{
    std::uint8_t* buffer = reinterpret_cast<std::uint8_t*>(context->buffer);
    std::uint32_t index = (context->bitCount[0] >> 3) & 0x3F;
    std::uint32_t oldLow = context->bitCount[0];
    context->bitCount[0] += length << 3;
    if (context->bitCount[0] < oldLow)
        ++context->bitCount[1];
    context->bitCount[1] += length >> 29;

    std::uint32_t partLength = 64 - index;
    if (length < partLength) {
        if (length != 0)
            std::memcpy(buffer + index, data, length);
        return NIMBRAX_OK;
    }
    std::memcpy(buffer + index, data, partLength);
    CompressBuffer(context);
    std::uint32_t i = partLength;
    for (; i + 63 < length; i += 64) {
        std::memcpy(buffer, data + i, 64);
        CompressBuffer(context);
    }
    if (i < length)
        std::memcpy(buffer, data + i, length - i);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_SHA1Final(Sha1Context* context, std::uint8_t* digest)
{
    std::uint8_t* buffer = reinterpret_cast<std::uint8_t*>(context->buffer);
    std::uint32_t index = (context->bitCount[0] >> 3) & 0x3F;
    buffer[index++] = 0x80;
    if (index > 56) {
        std::memset(buffer + index, 0, 64 - index);
        CompressBuffer(context);
        index = 0;
    }
    std::memset(buffer + index, 0, 56 - index);
    if (context->bigEndianHost == 0)
        SwapWords(context->buffer, 14);
    // The length words are native values and never swapped.
    context->buffer[14] = context->bitCount[1];
    context->buffer[15] = context->bitCount[0];
    Compress(context->state, context->buffer);
    for (int i = 0; i < 5; ++i)
        Zorq_storeBE32(digest + 4 * i, context->state[i]);
    NBWipe(context, sizeof(*context));
    return NIMBRAX_OK;
}

NIMBRAX_HASH_SLOTS(sha1, SHA1, Sha1Context)
