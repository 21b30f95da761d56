#include "Nimbrax/aria.h"

#include <array>
#include <cstring>
#include <utility>

#include "Nimbrax/aes_field.h"
#include "Nimbrax/byte_order.h"

namespace {

// SB1 is the AES S-box and SB3 its inverse; SB2 is ARIA's second S-box and SB4 its inverse.
constexpr std::array<std::uint8_t, 256> kSB2 = {
    0xe2, 0x4e, 0x54, 0xfc, 0x94, 0xc2, 0x4a, 0xcc, 0x62, 0x0d, 0x6a, 0x46, 0x3c, 0x4d, 0x8b, 0xd1,
    0x5e, 0xfa, 0x64, 0xcb, 0xb4, 0x97, 0xbe, 0x2b, 0xbc, 0x77, 0x2e, 0x03, 0xd3, 0x19, 0x59, 0xc1,
    0x1d, 0x06, 0x41, 0x6b, 0x55, 0xf0, 0x99, 0x69, 0xea, 0x9c, 0x18, 0xae, 0x63, 0xdf, 0xe7, 0xbb,
    0x00, 0x73, 0x66, 0xfb, 0x96, 0x4c, 0x85, 0xe4, 0x3a, 0x09, 0x45, 0xaa, 0x0f, 0xee, 0x10, 0xeb,
    0x2d, 0x7f, 0xf4, 0x29, 0xac, 0xcf, 0xad, 0x91, 0x8d, 0x78, 0xc8, 0x95, 0xf9, 0x2f, 0xce, 0xcd,
    0x08, 0x7a, 0x88, 0x38, 0x5c, 0x83, 0x2a, 0x28, 0x47, 0xdb, 0xb8, 0xc7, 0x93, 0xa4, 0x12, 0x53,
    0xff, 0x87, 0x0e, 0x31, 0x36, 0x21, 0x58, 0x48, 0x01, 0x8e, 0x37, 0x74, 0x32, 0xca, 0xe9, 0xb1,
    0xb7, 0xab, 0x0c, 0xd7, 0xc4, 0x56, 0x42, 0x26, 0x07, 0x98, 0x60, 0xd9, 0xb6, 0xb9, 0x11, 0x40,
    0xec, 0x20, 0x8c, 0xbd, 0xa0, 0xc9, 0x84, 0x04, 0x49, 0x23, 0xf1, 0x4f, 0x50, 0x1f, 0x13, 0xdc,
    0xd8, 0xc0, 0x9e, 0x57, 0xe3, 0xc3, 0x7b, 0x65, 0x3b, 0x02, 0x8f, 0x3e, 0xe8, 0x25, 0x92, 0xe5,
    0x15, 0xdd, 0xfd, 0x17, 0xa9, 0xbf, 0xd4, 0x9a, 0x7e, 0xc5, 0x39, 0x67, 0xfe, 0x76, 0x9d, 0x43,
    0xa7, 0xe1, 0xd0, 0xf5, 0x68, 0xf2, 0x1b, 0x34, 0x70, 0x05, 0xa3, 0x8a, 0xd5, 0x79, 0x86, 0xa8,
    0x30, 0xc6, 0x51, 0x4b, 0x1e, 0xa6, 0x27, 0xf6, 0x35, 0xd2, 0x6e, 0x24, 0x16, 0x82, 0x5f, 0xda,
    0xe6, 0x75, 0xa2, 0xef, 0x2c, 0xb2, 0x1c, 0x9f, 0x5d, 0x6f, 0x80, 0x0a, 0x72, 0x44, 0x9b, 0x6c,
    0x90, 0x0b, 0x5b, 0x33, 0x7d, 0x5a, 0x52, 0xf3, 0x61, 0xa1, 0xf7, 0xb0, 0xd6, 0x3f, 0x7c, 0x6d,
    0xed, 0x14, 0xe0, 0xa5, 0x3d, 0x22, 0xb3, 0xf8, 0x89, 0xde, 0x71, 0x1a, 0xaf, 0xba, 0xb5, 0x81,
};

constexpr std::array<std::uint8_t, 256> kSB1 = Zorq_makeAesSBox();
constexpr std::array<std::uint8_t, 256> kSB3 = Zorq_invertSBox(kSB1);
constexpr std::array<std::uint8_t, 256> kSB4 = Zorq_invertSBox(kSB2);

// The odd rounds substitute with SB1 SB2 SB3 SB4 in each group of four bytes, the even rounds
// with SB3 SB4 SB1 SB2.
constexpr const std::array<std::uint8_t, 256>* kOddLayer[4] = {&kSB1, &kSB2, &kSB3, &kSB4};
constexpr const std::array<std::uint8_t, 256>* kEvenLayer[4] = {&kSB3, &kSB4, &kSB1, &kSB2};

// The key-schedule constants, each as two big-endian 64-bit halves.
constexpr std::uint64_t kC[3][2] = {
    {0x517cc1b727220a94ull, 0xfe13abe8fa9a6ee0ull},
    {0x6db14acc9e21c820ull, 0xff28b1d5ef5de2b0ull},
    {0xdb92371d2126e970ull, 0x0324977504e8c90eull},
};

// The involutional diffusion layer: each output byte is the XOR of seven input bytes.
void Diffuse(const std::uint8_t* x, std::uint8_t* y)
{
    std::uint8_t t[16];
    t[0] = x[3] ^ x[4] ^ x[6] ^ x[8] ^ x[9] ^ x[13] ^ x[14];
    t[1] = x[2] ^ x[5] ^ x[7] ^ x[8] ^ x[9] ^ x[12] ^ x[15];
    t[2] = x[1] ^ x[4] ^ x[6] ^ x[10] ^ x[11] ^ x[12] ^ x[15];
    t[3] = x[0] ^ x[5] ^ x[7] ^ x[10] ^ x[11] ^ x[13] ^ x[14];
    t[4] = x[0] ^ x[2] ^ x[5] ^ x[8] ^ x[11] ^ x[14] ^ x[15];
    t[5] = x[1] ^ x[3] ^ x[4] ^ x[9] ^ x[10] ^ x[14] ^ x[15];
    t[6] = x[0] ^ x[2] ^ x[7] ^ x[9] ^ x[10] ^ x[12] ^ x[13];
    t[7] = x[1] ^ x[3] ^ x[6] ^ x[8] ^ x[11] ^ x[12] ^ x[13];
    t[8] = x[0] ^ x[1] ^ x[4] ^ x[7] ^ x[10] ^ x[13] ^ x[15];
    t[9] = x[0] ^ x[1] ^ x[5] ^ x[6] ^ x[11] ^ x[12] ^ x[14];
    t[10] = x[2] ^ x[3] ^ x[5] ^ x[6] ^ x[8] ^ x[13] ^ x[15];
    t[11] = x[2] ^ x[3] ^ x[4] ^ x[7] ^ x[9] ^ x[12] ^ x[14];
    t[12] = x[1] ^ x[2] ^ x[6] ^ x[7] ^ x[9] ^ x[11] ^ x[12];
    t[13] = x[0] ^ x[3] ^ x[6] ^ x[7] ^ x[8] ^ x[10] ^ x[13];
    t[14] = x[0] ^ x[3] ^ x[4] ^ x[5] ^ x[9] ^ x[11] ^ x[14];
    t[15] = x[1] ^ x[2] ^ x[4] ^ x[5] ^ x[8] ^ x[10] ^ x[15];
    std::memcpy(y, t, 16);
}

// Key addition and substitution in one pass.
inline void Substitute(std::uint8_t* d, const std::uint8_t* key, const std::array<std::uint8_t, 256>* const* layer)
{
    for (int i = 0; i < 16; ++i)
        d[i] = (*layer[i & 3])[d[i] ^ key[i]];
}

// The odd round function FO and the even round function FE: key, substitution, diffusion.
inline void RoundOdd(std::uint8_t* d, const std::uint8_t* key)
{
    Substitute(d, key, kOddLayer);
    Diffuse(d, d);
}

inline void RoundEven(std::uint8_t* d, const std::uint8_t* key)
{
    Substitute(d, key, kEvenLayer);
    Diffuse(d, d);
}

// The word form of a round. The state is four big-endian words. Substitution and the mixing
// inside each word come from one table per byte position: the S-box value spread into the three
// other bytes of its word. The diffusion layer then is a word mix, a byte permutation inside
// three of the words and the same word mix again.
using WordTables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr WordTables MakeWordTables(const std::array<std::uint8_t, 256>* const* layer)
{
    WordTables tables{};
    for (int position = 0; position < 4; ++position) {
        const int shift = 24 - 8 * position;
        const std::uint32_t spread = 0x01010101u & ~(0xFFu << shift);
        for (unsigned x = 0; x < 256; ++x)
            tables[position][x] = (*layer[position])[x] * spread;
    }
    return tables;
}

constexpr WordTables kOddTables = MakeWordTables(kOddLayer);
constexpr WordTables kEvenTables = MakeWordTables(kEvenLayer);

inline std::uint32_t SubstituteWord(std::uint32_t w, const WordTables& tables)
{
    return tables[0][w >> 24] ^ tables[1][(w >> 16) & 0xFF] ^ tables[2][(w >> 8) & 0xFF] ^ tables[3][w & 0xFF];
}

inline void MixWords(std::uint32_t& t0, std::uint32_t& t1, std::uint32_t& t2, std::uint32_t& t3)
{
    t1 ^= t2;
    t2 ^= t3;
    t0 ^= t1;
    t3 ^= t1;
    t2 ^= t0;
    t1 ^= t2;
}

inline void WordRound(std::uint32_t& t0, std::uint32_t& t1, std::uint32_t& t2, std::uint32_t& t3,
                      const std::uint8_t* key, const WordTables& tables)
{
    t0 = SubstituteWord(t0 ^ Zorq_loadBE32(key), tables);
    t1 = SubstituteWord(t1 ^ Zorq_loadBE32(key + 4), tables);
    t2 = SubstituteWord(t2 ^ Zorq_loadBE32(key + 8), tables);
    t3 = SubstituteWord(t3 ^ Zorq_loadBE32(key + 12), tables);
    MixWords(t0, t1, t2, t3);
    // Bytes abcd become badc, cdab and dcba in the second, third and fourth word.
    t1 = ((t1 << 8) & 0xFF00FF00u) | ((t1 >> 8) & 0x00FF00FFu);
    t2 = (t2 >> 16) | (t2 << 16);
    t3 = (t3 >> 24) | ((t3 >> 8) & 0x0000FF00u) | ((t3 << 8) & 0x00FF0000u) | (t3 << 24);
    MixWords(t0, t1, t2, t3);
}

struct U128 {
    std::uint64_t hi, lo;
};

U128 Load(const std::uint8_t* p)
{
    U128 v{0, 0};
    for (int i = 0; i < 8; ++i) {
        v.hi = v.hi << 8 | p[i];
        v.lo = v.lo << 8 | p[8 + i];
    }
    return v;
}

void Store(std::uint8_t* p, U128 v)
{
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<std::uint8_t>(v.hi >> (56 - 8 * i));
        p[8 + i] = static_cast<std::uint8_t>(v.lo >> (56 - 8 * i));
    }
}

U128 Xor(U128 a, U128 b) { return {a.hi ^ b.hi, a.lo ^ b.lo}; }

// Rotation of a 128-bit value to the right by n bits, 0 < n < 128.
U128 Rotr(U128 v, int n)
{
    if (n >= 64) {
        std::swap(v.hi, v.lo);
        n -= 64;
    }
    if (n == 0)
        return v;
    return {(v.hi >> n) | (v.lo << (64 - n)), (v.lo >> n) | (v.hi << (64 - n))};
}

U128 Rotl(U128 v, int n) { return Rotr(v, 128 - n); }

U128 RoundOf(U128 w, U128 constant, bool odd)
{
    std::uint8_t d[16], k[16];
    Store(d, w);
    Store(k, constant);
    if (odd)
        RoundOdd(d, k);
    else
        RoundEven(d, k);
    return Load(d);
}

int RoundsFor(int keyBits)
{
    switch (keyBits) {
    case 128:
        return 12;
    case 192:
        return 14;
    case 256:
        return 16;
    default:
        return 0;
    }
}

} // namespace

int ARIA_setupEncryptKey(const std::uint8_t* key, std::uint8_t* roundKeys, int keyBits)
{
    const int rounds = RoundsFor(keyBits);
    if (rounds == 0)
        return 0;
    // KL is the first 128 key bits, KR the rest padded with zeros.
    std::uint8_t kr[16] = {};
    std::memcpy(kr, key + 16, static_cast<std::size_t>(keyBits / 8 - 16));
    const U128 KL = Load(key);
    const U128 KR = Load(kr);
    // The constants rotate with the key size: C1 C2 C3, C2 C3 C1, C3 C1 C2.
    const int first = (keyBits - 128) / 64;
    const U128 CK1{kC[first][0], kC[first][1]};
    const U128 CK2{kC[(first + 1) % 3][0], kC[(first + 1) % 3][1]};
    const U128 CK3{kC[(first + 2) % 3][0], kC[(first + 2) % 3][1]};

    const U128 W0 = KL;
    const U128 W1 = Xor(RoundOf(W0, CK1, true), KR);
    const U128 W2 = Xor(RoundOf(W1, CK2, false), W0);
    const U128 W3 = Xor(RoundOf(W2, CK3, true), W1);
    const U128 W[4] = {W0, W1, W2, W3};

    // ek(4g + i + 1) = W[i] XOR (W[i + 1] rotated), by the rotation of group g.
    struct Rotation {
        bool right;
        int bits;
    };
    constexpr Rotation kRotations[5] = {{true, 19}, {true, 31}, {false, 61}, {false, 31}, {false, 19}};
    for (int n = 0; n <= rounds; ++n) {
        const Rotation r = kRotations[n / 4];
        const U128 other = W[(n + 1) % 4];
        const U128 rotated = r.right ? Rotr(other, r.bits) : Rotl(other, r.bits);
        Store(roundKeys + 16 * n, Xor(W[n % 4], rotated));
    }
    return rounds;
}

int ARIA_setupDecryptKey(const std::uint8_t* key, std::uint8_t* roundKeys, int keyBits)
{
    const int rounds = ARIA_setupEncryptKey(key, roundKeys, keyBits);
    if (rounds == 0)
        return 0;
    // Reverse the order, then diffuse every key but the first and the last.
    for (int i = 0, j = rounds; i < j; ++i, --j) {
        std::uint8_t t[16];
        std::memcpy(t, roundKeys + 16 * i, 16);
        std::memcpy(roundKeys + 16 * i, roundKeys + 16 * j, 16);
        std::memcpy(roundKeys + 16 * j, t, 16);
    }
    for (int i = 1; i < rounds; ++i)
        Diffuse(roundKeys + 16 * i, roundKeys + 16 * i);
    return rounds;
}

void ARIA_processBlock(const std::uint8_t* in, int rounds, const std::uint8_t* roundKeys, std::uint8_t* out)
{
    std::uint32_t t0 = Zorq_loadBE32(in), t1 = Zorq_loadBE32(in + 4), t2 = Zorq_loadBE32(in + 8), t3 = Zorq_loadBE32(in + 12);
    const std::uint8_t* key = roundKeys;
    // Rounds 1 to 10 in pairs, then two more pairs for the longer keys; the last round has no
    // diffusion and ends with a key addition.
    const int pairs = 5 + (rounds > 12 ? 1 : 0) + (rounds > 14 ? 1 : 0);
    for (int pair = 0; pair < pairs; ++pair) {
        WordRound(t0, t1, t2, t3, key, kOddTables);
        WordRound(t0, t1, t2, t3, key + 16, kEvenTables);
        key += 32;
    }
    WordRound(t0, t1, t2, t3, key, kOddTables);
    std::uint8_t d[16];
    Zorq_storeBE32(d, t0);
    Zorq_storeBE32(d + 4, t1);
    Zorq_storeBE32(d + 8, t2);
    Zorq_storeBE32(d + 12, t3);
    Substitute(d, key + 16, kEvenLayer);
    const std::uint8_t* last = key + 32;
    for (int i = 0; i < 16; ++i)
        out[i] = d[i] ^ last[i];
}
