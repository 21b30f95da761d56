#include "Nimbrax/des.h"

#include "Nimbrax/byte_order.h"

#include <array>
#include <cstring>

namespace {

// ---- the permutations and S-boxes of the standard, bit positions counted from 1 ----

constexpr std::uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                   35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                   46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,  13, 1,  10, 6, 12, 11,
     9,  5,  3,  8, 4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9, 7,  3, 10, 5,  0,  15, 12, 8,  2,  4,  9, 1,  7,
     5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7, 0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0, 11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5, 2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8, 5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9,  10, 6,  9,  0,  12, 11, 7, 13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7, 2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5, 15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8, 13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1, 4,  11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// ---- the combined S-box and P tables ----
// The block function keeps both halves rotated left by one bit. Then the expansion groups of
// the right half fall on whole bytes: groups 2, 4, 6, 8 are the low six bits of each byte of R,
// groups 1, 3, 5, 7 those of R rotated right by four. kSP[i][x] is P applied to S-box i+1's
// output for the six-bit input x, rotated left by one like the halves.

constexpr std::uint32_t RotateLeft(std::uint32_t w, int n) { return (w << n) | (w >> (32 - n)); }
constexpr std::uint32_t RotateRight(std::uint32_t w, int n) { return (w >> n) | (w << (32 - n)); }

struct SPTables {
    std::uint32_t sp[8][64];
};

constexpr SPTables MakeSP()
{
    SPTables t{};
    for (int box = 0; box < 8; ++box) {
        for (int x = 0; x < 64; ++x) {
            const int row = ((x >> 4) & 2) | (x & 1);
            const int column = (x >> 1) & 15;
            const std::uint32_t s = kSBoxes[box][row * 16 + column];
            // S-box box+1 fills bits 4*box+1..4*box+4 of the pre-P word (bit 1 = most significant).
            const std::uint32_t prePermutation = s << (28 - 4 * box);
            std::uint32_t permuted = 0;
            for (int k = 0; k < 32; ++k)
                if (prePermutation & (0x80000000u >> (kP[k] - 1)))
                    permuted |= 0x80000000u >> k;
            t.sp[box][x] = RotateLeft(permuted, 1);
        }
    }
    return t;
}

constexpr SPTables kSP = MakeSP();

// ---- the key-schedule tables ----
// A round subkey is kept as two words: word 0 holds groups 1, 3, 5, 7 and word 1 groups 2, 4,
// 6, 8, one group in the low six bits of each byte, most significant byte first. PC-2 takes 24
// bits of each rotated 28-bit half; each half's 24 bits are read as four six-bit indices (see
// the extractors below) into a table that places them straight into subkey bits. The C tables
// give (g1, g3, g2, g4) in the bytes of one word, the D tables (g5, g7, g6, g8).

// The positions (1..28 within a half, 1 = most significant) that each index gathers, high bit first.
constexpr std::uint8_t kChunkPositions[8][6] = {
    {1, 2, 3, 4, 5, 6},      {7, 8, 10, 11, 12, 13},   {14, 15, 16, 17, 19, 20}, {21, 23, 24, 26, 27, 28},
    {1, 2, 3, 4, 5, 6},      {8, 9, 11, 12, 13, 14},   {16, 17, 18, 19, 20, 21}, {22, 23, 24, 25, 27, 28},
};

struct KeyTables {
    std::uint32_t skb[8][64];
};

constexpr KeyTables MakeKeyTables()
{
    KeyTables t{};
    for (int chunk = 0; chunk < 8; ++chunk) {
        const bool secondHalf = chunk >= 4;
        for (int x = 0; x < 64; ++x) {
            std::uint32_t value = 0;
            for (int k = 0; k < 6; ++k) {
                if (!(x & (32 >> k)))
                    continue;
                const int position = kChunkPositions[chunk][k] + (secondHalf ? 28 : 0);
                for (int j = 0; j < 48; ++j) {
                    if (kPC2[j] != position)
                        continue;
                    const int group = j / 6; // 0..7
                    const int bit = 5 - j % 6;
                    // Byte slot inside the half's word: groups (1,3,2,4) or (5,7,6,8) at bytes 3..0.
                    const int local = group % 4;
                    const int slot = local == 0 ? 3 : local == 2 ? 2 : local == 1 ? 1 : 0;
                    value |= 1u << (8 * slot + bit);
                }
            }
            t.skb[chunk][x] = value;
        }
    }
    return t;
}

constexpr KeyTables kKeyTables = MakeKeyTables();

// Exchanges the bits of b under mask with the bits of a under mask << shift.
#define DES_SWAP_BITS(a, b, shift, mask)                                                                            \
    do {                                                                                                            \
        const std::uint32_t swapped = (((a) >> (shift)) ^ (b)) & (mask);                                            \
        (b) ^= swapped;                                                                                             \
        (a) ^= swapped << (shift);                                                                                  \
    } while (0)

inline std::uint32_t RoundFunction(std::uint32_t right, const std::uint32_t* subkey)
{
    const std::uint32_t odd = RotateRight(right, 4) ^ subkey[0];
    const std::uint32_t even = right ^ subkey[1];
    return kSP.sp[0][(odd >> 24) & 0x3F] ^ kSP.sp[2][(odd >> 16) & 0x3F] ^ kSP.sp[4][(odd >> 8) & 0x3F] ^
           kSP.sp[6][odd & 0x3F] ^ kSP.sp[1][(even >> 24) & 0x3F] ^ kSP.sp[3][(even >> 16) & 0x3F] ^
           kSP.sp[5][(even >> 8) & 0x3F] ^ kSP.sp[7][even & 0x3F];
}

// The initial permutation as five bit exchanges; leaves both halves rotated left by one.
inline void InitialPermutation(std::uint32_t& left, std::uint32_t& right)
{
    DES_SWAP_BITS(left, right, 4, 0x0F0F0F0Fu);
    DES_SWAP_BITS(left, right, 16, 0x0000FFFFu);
    DES_SWAP_BITS(right, left, 2, 0x33333333u);
    DES_SWAP_BITS(right, left, 8, 0x00FF00FFu);
    right = RotateLeft(right, 1);
    const std::uint32_t swapped = (left ^ right) & 0xAAAAAAAAu;
    left ^= swapped;
    right ^= swapped;
    left = RotateLeft(left, 1);
}

// The exact inverse of InitialPermutation.
inline void FinalPermutation(std::uint32_t& left, std::uint32_t& right)
{
    left = RotateRight(left, 1);
    const std::uint32_t swapped = (left ^ right) & 0xAAAAAAAAu;
    left ^= swapped;
    right ^= swapped;
    right = RotateRight(right, 1);
    DES_SWAP_BITS(right, left, 8, 0x00FF00FFu);
    DES_SWAP_BITS(right, left, 2, 0x33333333u);
    DES_SWAP_BITS(left, right, 16, 0x0000FFFFu);
    DES_SWAP_BITS(left, right, 4, 0x0F0F0F0Fu);
}

// 16 rounds on halves already through the initial permutation; ends with the halves swapped.
inline void Rounds(std::uint32_t& left, std::uint32_t& right, const std::uint32_t* schedule)
{
    for (int r = 0; r < 16; r += 2) {
        left ^= RoundFunction(right, schedule + 2 * r);
        right ^= RoundFunction(left, schedule + 2 * r + 2);
    }
    const std::uint32_t temp = left;
    left = right;
    right = temp;
}

} // namespace

int Zorq_setDESKey(std::uint32_t* schedule, const std::uint8_t* key, int firstIndex, int step)
{
    // PC-1 gathers 56 of the 64 key bits (bit 0 = most significant bit of key byte 0) into
    // the halves C and D, 28 bits each, right-aligned; the parity bits are left out.
    std::uint32_t c = 0, d = 0;
    for (int i = 0; i < 56; ++i) {
        const int position = kPC1[i] - 1;
        const std::uint32_t bit = (key[position / 8] >> (7 - position % 8)) & 1;
        if (i < 28)
            c = (c << 1) | bit;
        else
            d = (d << 1) | bit;
    }
    const auto& skb = kKeyTables.skb;
    for (int r = 0; r < 16; ++r) {
        c = ((c << kShifts[r]) | (c >> (28 - kShifts[r]))) & 0x0FFFFFFFu;
        d = ((d << kShifts[r]) | (d >> (28 - kShifts[r]))) & 0x0FFFFFFFu;
        // Position p of a half sits at bit 28 - p.
        const std::uint32_t cBits = skb[0][(c >> 22) & 0x3F] | skb[1][((c >> 16) & 0x30) | ((c >> 15) & 0x0F)] |
                                    skb[2][((c >> 9) & 0x3C) | ((c >> 8) & 0x03)] |
                                    skb[3][((c >> 2) & 0x20) | ((c >> 1) & 0x18) | (c & 0x07)];
        const std::uint32_t dBits = skb[4][(d >> 22) & 0x3F] | skb[5][((d >> 15) & 0x30) | ((d >> 14) & 0x0F)] |
                                    skb[6][(d >> 7) & 0x3F] | skb[7][((d >> 1) & 0x3C) | (d & 0x03)];
        std::uint32_t* pair = schedule + 2 * (firstIndex + r * step);
        pair[0] = (cBits & 0xFFFF0000u) | (dBits >> 16);
        pair[1] = (cBits << 16) | (dBits & 0x0000FFFFu);
    }
    return 0;
}

int Zorq_cryptDESBlock(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out)
{
    std::uint32_t left = Zorq_loadBE32(in), right = Zorq_loadBE32(in + 4);
    InitialPermutation(left, right);
    Rounds(left, right, schedule);
    FinalPermutation(left, right);
    Zorq_storeBE32(out, left);
    Zorq_storeBE32(out + 4, right);
    return 0;
}

int Zorq_setTDESKey(std::uint32_t* schedule, const std::uint8_t* key, int keyBytes, int direction)
{
    const std::uint8_t* k1 = key;
    const std::uint8_t* k2 = key + 8;
    const std::uint8_t* k3 = keyBytes == 24 ? key + 16 : key;
    std::uint32_t* first = schedule;
    std::uint32_t* second = schedule + DES_SCHEDULE_WORDS;
    std::uint32_t* third = schedule + 2 * DES_SCHEDULE_WORDS;
    if (direction >= 0) {
        Zorq_setDESKey(first, k1, 0, 1);
        Zorq_setDESKey(second, k2, 15, -1);
        if (keyBytes == 24)
            Zorq_setDESKey(third, k3, 0, 1);
        else
            std::memcpy(third, first, DES_SCHEDULE_WORDS * sizeof(std::uint32_t));
    } else {
        Zorq_setDESKey(third, k1, 15, -1);
        Zorq_setDESKey(second, k2, 0, 1);
        if (keyBytes == 24)
            Zorq_setDESKey(first, k3, 15, -1);
        else
            std::memcpy(first, third, DES_SCHEDULE_WORDS * sizeof(std::uint32_t));
    }
    return 0;
}

int Zorq_cryptTDESBlock(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out)
{
    // The permutations between the three passes cancel, so they are done once.
    std::uint32_t left = Zorq_loadBE32(in), right = Zorq_loadBE32(in + 4);
    InitialPermutation(left, right);
    Rounds(left, right, schedule);
    Rounds(left, right, schedule + DES_SCHEDULE_WORDS);
    Rounds(left, right, schedule + 2 * DES_SCHEDULE_WORDS);
    FinalPermutation(left, right);
    Zorq_storeBE32(out, left);
    Zorq_storeBE32(out + 4, right);
    return 0;
}
