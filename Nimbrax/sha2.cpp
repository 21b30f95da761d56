#include "Nimbrax/sha2.h"

#include <cstring>

#include "Nimbrax/byte_order.h"
#include "Nimbrax/hash_slots.h"

namespace {

constexpr std::uint32_t kK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint64_t kK512[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

inline std::uint32_t Rotr32(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline std::uint64_t Rotr64(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// One round with the working variables renamed instead of moved; the schedule lives in a ring
// of 16 words.
#define SHA256_S0(x) (Rotr32(x, 2) ^ Rotr32(x, 13) ^ Rotr32(x, 22))
#define SHA256_S1(x) (Rotr32(x, 6) ^ Rotr32(x, 11) ^ Rotr32(x, 25))
#define SHA256_s0(x) (Rotr32(x, 7) ^ Rotr32(x, 18) ^ ((x) >> 3))
#define SHA256_s1(x) (Rotr32(x, 17) ^ Rotr32(x, 19) ^ ((x) >> 10))
#define SHA2_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define SHA2_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i, wi)                                                       \
    do {                                                                                                  \
        std::uint32_t t1 = h + SHA256_S1(e) + SHA2_CH(e, f, g) + kK256[(i)] + (wi);                      \
        d += t1;                                                                                          \
        h = t1 + SHA256_S0(a) + SHA2_MAJ(a, b, c);                                                        \
    } while (0)
#define SHA256_W(j) (w[(j) & 15] += SHA256_s1(w[((j) + 14) & 15]) + w[((j) + 9) & 15] + SHA256_s0(w[((j) + 1) & 15]))

void Compress256(std::uint32_t state[8], const std::uint8_t* block)
{
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = Zorq_loadBE32(block + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 16; i += 8) {
        SHA256_ROUND(a, b, c, d, e, f, g, h, i + 0, w[i + 0]);
        SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1, w[i + 1]);
        SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2, w[i + 2]);
        SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3, w[i + 3]);
        SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4, w[i + 4]);
        SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5, w[i + 5]);
        SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6, w[i + 6]);
        SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7, w[i + 7]);
    }
    for (int i = 16; i < 64; i += 8) {
        SHA256_ROUND(a, b, c, d, e, f, g, h, i + 0, SHA256_W(i + 0));
        SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1, SHA256_W(i + 1));
        SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2, SHA256_W(i + 2));
        SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3, SHA256_W(i + 3));
        SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4, SHA256_W(i + 4));
        SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5, SHA256_W(i + 5));
        SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6, SHA256_W(i + 6));
        SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7, SHA256_W(i + 7));
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#define SHA512_S0(x) (Rotr64(x, 28) ^ Rotr64(x, 34) ^ Rotr64(x, 39))
#define SHA512_S1(x) (Rotr64(x, 14) ^ Rotr64(x, 18) ^ Rotr64(x, 41))
#define SHA512_s0(x) (Rotr64(x, 1) ^ Rotr64(x, 8) ^ ((x) >> 7))
#define SHA512_s1(x) (Rotr64(x, 19) ^ Rotr64(x, 61) ^ ((x) >> 6))
#define SHA512_ROUND(a, b, c, d, e, f, g, h, i, wi)                                                       \
    do {                                                                                                  \
        std::uint64_t t1 = h + SHA512_S1(e) + SHA2_CH(e, f, g) + kK512[(i)] + (wi);                      \
        d += t1;                                                                                          \
        h = t1 + SHA512_S0(a) + SHA2_MAJ(a, b, c);                                                        \
    } while (0)
#define SHA512_W(j) (w[(j) & 15] += SHA512_s1(w[((j) + 14) & 15]) + w[((j) + 9) & 15] + SHA512_s0(w[((j) + 1) & 15]))

void Compress512(std::uint64_t state[8], const std::uint8_t* block)
{
    std::uint64_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = Zorq_loadBE64(block + 8 * i);
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 16; i += 8) {
        SHA512_ROUND(a, b, c, d, e, f, g, h, i + 0, w[i + 0]);
        SHA512_ROUND(h, a, b, c, d, e, f, g, i + 1, w[i + 1]);
        SHA512_ROUND(g, h, a, b, c, d, e, f, i + 2, w[i + 2]);
        SHA512_ROUND(f, g, h, a, b, c, d, e, i + 3, w[i + 3]);
        SHA512_ROUND(e, f, g, h, a, b, c, d, i + 4, w[i + 4]);
        SHA512_ROUND(d, e, f, g, h, a, b, c, i + 5, w[i + 5]);
        SHA512_ROUND(c, d, e, f, g, h, a, b, i + 6, w[i + 6]);
        SHA512_ROUND(b, c, d, e, f, g, h, a, i + 7, w[i + 7]);
    }
    for (int i = 16; i < 80; i += 8) {
        SHA512_ROUND(a, b, c, d, e, f, g, h, i + 0, SHA512_W(i + 0));
        SHA512_ROUND(h, a, b, c, d, e, f, g, i + 1, SHA512_W(i + 1));
        SHA512_ROUND(g, h, a, b, c, d, e, f, i + 2, SHA512_W(i + 2));
        SHA512_ROUND(f, g, h, a, b, c, d, e, i + 3, SHA512_W(i + 3));
        SHA512_ROUND(e, f, g, h, a, b, c, d, i + 4, SHA512_W(i + 4));
        SHA512_ROUND(d, e, f, g, h, a, b, c, i + 5, SHA512_W(i + 5));
        SHA512_ROUND(c, d, e, f, g, h, a, b, i + 6, SHA512_W(i + 6));
        SHA512_ROUND(b, c, d, e, f, g, h, a, i + 7, SHA512_W(i + 7));
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// The buffered update shared by both block sizes: fill the buffer, then compress whole blocks
// straight from the input, and keep the tail.
template <typename Context, std::uint32_t Block, void (*CompressFn)(decltype(Context::state)&, const std::uint8_t*)>
void Absorb(Context* context, const std::uint8_t* data, std::uint32_t length)
{
    std::uint32_t room = Block - context->waitingBytes;
    std::uint32_t copied = length < room ? length : room;
    if (copied != 0)
        std::memcpy(context->buffer + context->waitingBytes, data, copied);
    if (length < room) {
        context->waitingBytes += length;
        return;
    }
    std::uint32_t rest = length - copied;
    std::uint32_t blocks = rest / Block;
    const std::uint8_t* input = data + copied;
    CompressFn(context->state, context->buffer);
    for (std::uint32_t i = 0; i < blocks; ++i)
        CompressFn(context->state, input + i * Block);
    std::uint32_t tail = rest % Block;
    if (tail != 0)
        std::memcpy(context->buffer, input + blocks * Block, tail);
    context->waitingBytes = tail;
    context->compressedBytes += static_cast<std::uint64_t>(blocks + 1) * Block;
}

void Compress256Ref(std::uint32_t (&state)[8], const std::uint8_t* block) { Compress256(state, block); }
void Compress512Ref(std::uint64_t (&state)[8], const std::uint8_t* block) { Compress512(state, block); }

// Pads into one or two blocks: 0x80, zeros, and the message length in bits, big-endian, in the
// last lengthField bytes.
template <typename Context, std::uint32_t Block, std::uint32_t LengthField,
          void (*CompressFn)(decltype(Context::state)&, const std::uint8_t*)>
void Pad(Context* context)
{
    std::uint32_t blocks = context->waitingBytes > Block - LengthField - 1 ? 2 : 1;
    std::uint32_t end = blocks * Block;
    std::memset(context->buffer + context->waitingBytes, 0, end - context->waitingBytes);
    context->buffer[context->waitingBytes] = 0x80;
    std::uint64_t bytes = context->compressedBytes + context->waitingBytes;
    Zorq_storeBE64(context->buffer + end - 8, bytes << 3);
    if (LengthField > 8)
        context->buffer[end - 9] = static_cast<std::uint8_t>(bytes >> 61);
    for (std::uint32_t i = 0; i < blocks; ++i)
        CompressFn(context->state, context->buffer + i * Block);
}

} // namespace

NimbraxStatus Zorq_SHA256Init(Sha256Context* context)
{
    static constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    context->compressedBytes = 0;
    context->waitingBytes = 0;
    std::memcpy(context->state, kInitial, sizeof(kInitial));
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_SHA256Update(Sha256Context* context, const std::uint8_t* data, std::uint32_t length)
{
    Absorb<Sha256Context, SHA256_BLOCK_LENGTH_BYTES, Compress256Ref>(context, data, length);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_SHA256Final(Sha256Context* context, std::uint8_t* digest)
{
    Pad<Sha256Context, SHA256_BLOCK_LENGTH_BYTES, 8, Compress256Ref>(context);
    for (int i = 0; i < 8; ++i)
        Zorq_storeBE32(digest + 4 * i, context->state[i]);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_SHA384Init(Sha512Context* context)
{
    static constexpr std::uint64_t kInitial[8] = {
        0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
        0x67332667ffc00b31ull, 0x8eb44a8768581511ull, 0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};
    context->compressedBytes = 0;
    context->waitingBytes = 0;
    std::memcpy(context->state, kInitial, sizeof(kInitial));
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_SHA512Init(Sha512Context* context)
{
    static constexpr std::uint64_t kInitial[8] = {
        0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
        0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
    context->compressedBytes = 0;
    context->waitingBytes = 0;
    std::memcpy(context->state, kInitial, sizeof(kInitial));
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_SHA512Update(Sha512Context* context, const std::uint8_t* data, std::uint32_t length)
{
    Absorb<Sha512Context, SHA512_BLOCK_LENGTH_BYTES, Compress512Ref>(context, data, length);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_SHA384Update(Sha512Context* context, const std::uint8_t* data, std::uint32_t length)
{
    return Zorq_SHA512Update(context, data, length);
}

NimbraxStatus Zorq_SHA512Final(Sha512Context* context, std::uint8_t* digest)
{
    Pad<Sha512Context, SHA512_BLOCK_LENGTH_BYTES, 16, Compress512Ref>(context);
    for (int i = 0; i < 8; ++i)
        Zorq_storeBE64(digest + 8 * i, context->state[i]);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_SHA384Final(Sha512Context* context, std::uint8_t* digest)
{
    Pad<Sha512Context, SHA512_BLOCK_LENGTH_BYTES, 16, Compress512Ref>(context);
    for (int i = 0; i < 6; ++i)
        Zorq_storeBE64(digest + 8 * i, context->state[i]);
    return NIMBRAX_OK;
}

// The slots of the three containers, generated from the matching core.
NIMBRAX_HASH_SLOTS(sha256, SHA256, Sha256Context)
NIMBRAX_HASH_SLOTS(sha384, SHA384, Sha512Context)
NIMBRAX_HASH_SLOTS(sha512, SHA512, Sha512Context)
