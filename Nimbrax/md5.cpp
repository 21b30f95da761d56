#include "Nimbrax/md5.h"

#include <cstdio>
#include <cstring>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/byte_order.h"
#include "Nimbrax/hash_slots.h"

namespace {

inline std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The rotation amounts of the four rounds, four per round.
constexpr int kShift[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
#define MD5_STEP(f, a, b, c, d, x, s, t) (a) = (b) + Rotl((a) + f((b), (c), (d)) + (x) + (t), (s))

void Compress(std::uint32_t state[4], const std::uint8_t* block)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = Zorq_loadLE32(block + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    MD5_STEP(MD5_F, a, b, c, d, x[0], kShift[0], 0xd76aa478);
    MD5_STEP(MD5_F, d, a, b, c, x[1], kShift[1], 0xe8c7b756);
    MD5_STEP(MD5_F, c, d, a, b, x[2], kShift[2], 0x242070db);
    MD5_STEP(MD5_F, b, c, d, a, x[3], kShift[3], 0xc1bdceee);
    MD5_STEP(MD5_F, a, b, c, d, x[4], kShift[0], 0xf57c0faf);
    MD5_STEP(MD5_F, d, a, b, c, x[5], kShift[1], 0x4787c62a);
    MD5_STEP(MD5_F, c, d, a, b, x[6], kShift[2], 0xa8304613);
    MD5_STEP(MD5_F, b, c, d, a, x[7], kShift[3], 0xfd469501);
    MD5_STEP(MD5_F, a, b, c, d, x[8], kShift[0], 0x698098d8);
    MD5_STEP(MD5_F, d, a, b, c, x[9], kShift[1], 0x8b44f7af);
    MD5_STEP(MD5_F, c, d, a, b, x[10], kShift[2], 0xffff5bb1);
    MD5_STEP(MD5_F, b, c, d, a, x[11], kShift[3], 0x895cd7be);
    MD5_STEP(MD5_F, a, b, c, d, x[12], kShift[0], 0x6b901122);
    MD5_STEP(MD5_F, d, a, b, c, x[13], kShift[1], 0xfd987193);
    MD5_STEP(MD5_F, c, d, a, b, x[14], kShift[2], 0xa679438e);
    MD5_STEP(MD5_F, b, c, d, a, x[15], kShift[3], 0x49b40821);

    MD5_STEP(MD5_G, a, b, c, d, x[1], kShift[4], 0xf61e2562);
    MD5_STEP(MD5_G, d, a, b, c, x[6], kShift[5], 0xc040b340);
    MD5_STEP(MD5_G, c, d, a, b, x[11], kShift[6], 0x265e5a51);
    MD5_STEP(MD5_G, b, c, d, a, x[0], kShift[7], 0xe9b6c7aa);
    MD5_STEP(MD5_G, a, b, c, d, x[5], kShift[4], 0xd62f105d);
    MD5_STEP(MD5_G, d, a, b, c, x[10], kShift[5], 0x02441453);
    MD5_STEP(MD5_G, c, d, a, b, x[15], kShift[6], 0xd8a1e681);
    MD5_STEP(MD5_G, b, c, d, a, x[4], kShift[7], 0xe7d3fbc8);
    MD5_STEP(MD5_G, a, b, c, d, x[9], kShift[4], 0x21e1cde6);
    MD5_STEP(MD5_G, d, a, b, c, x[14], kShift[5], 0xc33707d6);
    MD5_STEP(MD5_G, c, d, a, b, x[3], kShift[6], 0xf4d50d87);
    MD5_STEP(MD5_G, b, c, d, a, x[8], kShift[7], 0x455a14ed);
    MD5_STEP(MD5_G, a, b, c, d, x[13], kShift[4], 0xa9e3e905);
    MD5_STEP(MD5_G, d, a, b, c, x[2], kShift[5], 0xfcefa3f8);
    MD5_STEP(MD5_G, c, d, a, b, x[7], kShift[6], 0x676f02d9);
    MD5_STEP(MD5_G, b, c, d, a, x[12], kShift[7], 0x8d2a4c8a);

    MD5_STEP(MD5_H, a, b, c, d, x[5], kShift[8], 0xfffa3942);
    MD5_STEP(MD5_H, d, a, b, c, x[8], kShift[9], 0x8771f681);
    MD5_STEP(MD5_H, c, d, a, b, x[11], kShift[10], 0x6d9d6122);
    MD5_STEP(MD5_H, b, c, d, a, x[14], kShift[11], 0xfde5380c);
    MD5_STEP(MD5_H, a, b, c, d, x[1], kShift[8], 0xa4beea44);
    MD5_STEP(MD5_H, d, a, b, c, x[4], kShift[9], 0x4bdecfa9);
    MD5_STEP(MD5_H, c, d, a, b, x[7], kShift[10], 0xf6bb4b60);
    MD5_STEP(MD5_H, b, c, d, a, x[10], kShift[11], 0xbebfbc70);
    MD5_STEP(MD5_H, a, b, c, d, x[13], kShift[8], 0x289b7ec6);
    MD5_STEP(MD5_H, d, a, b, c, x[0], kShift[9], 0xeaa127fa);
    MD5_STEP(MD5_H, c, d, a, b, x[3], kShift[10], 0xd4ef3085);
    MD5_STEP(MD5_H, b, c, d, a, x[6], kShift[11], 0x04881d05);
    MD5_STEP(MD5_H, a, b, c, d, x[9], kShift[8], 0xd9d4d039);
    MD5_STEP(MD5_H, d, a, b, c, x[12], kShift[9], 0xe6db99e5);
    MD5_STEP(MD5_H, c, d, a, b, x[15], kShift[10], 0x1fa27cf8);
    MD5_STEP(MD5_H, b, c, d, a, x[2], kShift[11], 0xc4ac5665);

    MD5_STEP(MD5_I, a, b, c, d, x[0], kShift[12], 0xf4292244);
    MD5_STEP(MD5_I, d, a, b, c, x[7], kShift[13], 0x432aff97);
    MD5_STEP(MD5_I, c, d, a, b, x[14], kShift[14], 0xab9423a7);
    MD5_STEP(MD5_I, b, c, d, a, x[5], kShift[15], 0xfc93a039);
    MD5_STEP(MD5_I, a, b, c, d, x[12], kShift[12], 0x655b59c3);
    MD5_STEP(MD5_I, d, a, b, c, x[3], kShift[13], 0x8f0ccc92);
    MD5_STEP(MD5_I, c, d, a, b, x[10], kShift[14], 0xffeff47d);
    MD5_STEP(MD5_I, b, c, d, a, x[1], kShift[15], 0x85845dd1);
    MD5_STEP(MD5_I, a, b, c, d, x[8], kShift[12], 0x6fa87e4f);
    MD5_STEP(MD5_I, d, a, b, c, x[15], kShift[13], 0xfe2ce6e0);
    MD5_STEP(MD5_I, c, d, a, b, x[6], kShift[14], 0xa3014314);
    MD5_STEP(MD5_I, b, c, d, a, x[13], kShift[15], 0x4e0811a1);
    MD5_STEP(MD5_I, a, b, c, d, x[4], kShift[12], 0xf7537e82);
    MD5_STEP(MD5_I, d, a, b, c, x[11], kShift[13], 0xbd3af235);
    MD5_STEP(MD5_I, c, d, a, b, x[2], kShift[14], 0x2ad7d2bb);
    MD5_STEP(MD5_I, b, c, d, a, x[9], kShift[15], 0xeb86d391);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP

} // namespace

NimbraxStatus Zorq_MD5Init(Md5Context* context)
{
    context->bitCount[0] = context->bitCount[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_MD5Update(Md5Context* context, const std::uint8_t* data, std::uint32_t length)
{
    std::uint32_t index = (context->bitCount[0] >> 3) & 0x3F;
    std::uint32_t oldLow = context->bitCount[0];
    context->bitCount[0] += length << 3;
    if (context->bitCount[0] < oldLow)
        ++context->bitCount[1];
    context->bitCount[1] += length >> 29;

    std::uint32_t partLength = 64 - index;
    if (length < partLength) {
        if (length != 0)
            std::memcpy(context->buffer + index, data, length);
        return NIMBRAX_OK;
    }
    std::memcpy(context->buffer + index, data, partLength);
    Compress(context->state, context->buffer);
    std::uint32_t i = partLength;
    for (; i + 63 < length; i += 64)
        Compress(context->state, data + i);
    if (i < length)
        std::memcpy(context->buffer, data + i, length - i);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_MD5Final(Md5Context* context, std::uint8_t* digest)
{
    static const std::uint8_t kPadding[64] = {0x80};
    std::uint8_t bits[8];
    Zorq_storeLE32(bits, context->bitCount[0]);
    Zorq_storeLE32(bits + 4, context->bitCount[1]);
    std::uint32_t index = (context->bitCount[0] >> 3) & 0x3F;
    std::uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    Zorq_MD5Update(context, kPadding, padLength);
    Zorq_MD5Update(context, bits, 8);
    for (int i = 0; i < 4; ++i)
        Zorq_storeLE32(digest + 4 * i, context->state[i]);
    // The state and the last block follow from the message: nothing of it stays behind.
    NBWipe(context, sizeof(*context));
    return NIMBRAX_OK;
}

NIMBRAX_HASH_SLOTS(md5, MD5, Md5Context)

int print_hex(const std::uint8_t* data, int length)
{
    for (int i = 0; i < length; ++i) {
        std::printf("%02x", data[i]);
        if (i % 4 == 3 && i != length - 1)
            std::printf(" ");
    }
    return length;
}

int print_hex16(const std::uint8_t* data) { return print_hex(data, 16); }
