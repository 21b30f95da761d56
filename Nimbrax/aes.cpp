#include "Nimbrax/aes.h"

#include <array>

#include "Nimbrax/aes_field.h"
#include "Nimbrax/byte_order.h"

namespace {

// ---- tables, computed at compile time from the S-box and the MixColumns matrices ----

constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) { return Zorq_aesFieldMul(a, b); }

constexpr std::array<std::uint8_t, 256> kSBox = Zorq_makeAesSBox();
constexpr std::array<std::uint8_t, 256> kInverseSBox = Zorq_invertSBox(kSBox);

constexpr std::uint32_t Word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    return static_cast<std::uint32_t>(b0) << 24 | static_cast<std::uint32_t>(b1) << 16 |
           static_cast<std::uint32_t>(b2) << 8 | b3;
}

constexpr std::uint32_t RotateRight8(std::uint32_t w, int times)
{
    for (int i = 0; i < times; ++i)
        w = (w >> 8) | (w << 24);
    return w;
}

// Te<n>: SubBytes, ShiftRows and MixColumns of one byte in column position n; Te4: the S-box
// in all four bytes. Td<n> and Td4 are the same for the inverse cipher.
struct Tables {
    alignas(64) std::uint32_t te[4][256];
    alignas(64) std::uint32_t te4[256];
    alignas(64) std::uint32_t td[4][256];
    alignas(64) std::uint32_t td4[256];
};

constexpr Tables MakeTables()
{
    Tables t{};
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = kSBox[x];
        const std::uint32_t te0 = Word(GfMul(s, 2), s, s, GfMul(s, 3));
        const std::uint8_t v = kInverseSBox[x];
        const std::uint32_t td0 = Word(GfMul(v, 14), GfMul(v, 9), GfMul(v, 13), GfMul(v, 11));
        for (int n = 0; n < 4; ++n) {
            t.te[n][x] = RotateRight8(te0, n);
            t.td[n][x] = RotateRight8(td0, n);
        }
        t.te4[x] = Word(s, s, s, s);
        t.td4[x] = Word(v, v, v, v);
    }
    return t;
}

constexpr Tables kTables = MakeTables();

constexpr std::uint32_t kRoundConstants[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                               0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

#define Te0 kTables.te[0]
#define Te1 kTables.te[1]
#define Te2 kTables.te[2]
#define Te3 kTables.te[3]
#define Te4 kTables.te4
#define Td0 kTables.td[0]
#define Td1 kTables.td[1]
#define Td2 kTables.td[2]
#define Td3 kTables.td[3]
#define Td4 kTables.td4

// SubWord of the key expansion, with the S-box read from Te4.
inline std::uint32_t SubWord(std::uint32_t w)
{
    return (Te4[w >> 24] & 0xFF000000) ^ (Te4[(w >> 16) & 0xFF] & 0x00FF0000) ^ (Te4[(w >> 8) & 0xFF] & 0x0000FF00) ^
           (Te4[w & 0xFF] & 0x000000FF);
}

inline std::uint32_t RotWord(std::uint32_t w) { return (w << 8) | (w >> 24); }

} // namespace

int Zorq_setAESEncryptKey(std::uint32_t* rk, const std::uint8_t* key, int keyBits)
{
    int keyWords, rounds;
    switch (keyBits) {
    case 128: keyWords = 4; rounds = 10; break;
    case 192: keyWords = 6; rounds = 12; break;
    case 256: keyWords = 8; rounds = 14; break;
    default: return 0;
    }
    for (int i = 0; i < keyWords; ++i)
        rk[i] = Zorq_loadBE32(key + 4 * i);
    const int total = 4 * (rounds + 1);
    for (int i = keyWords; i < total; ++i) {
        std::uint32_t temp = rk[i - 1];
        if (i % keyWords == 0)
            temp = SubWord(RotWord(temp)) ^ kRoundConstants[i / keyWords - 1];
        else if (keyWords == 8 && i % keyWords == 4)
            temp = SubWord(temp);
        rk[i] = rk[i - keyWords] ^ temp;
    }
    return rounds;
}

int Zorq_setAESDecryptKey(std::uint32_t* rk, const std::uint8_t* key, int keyBits)
{
    const int rounds = Zorq_setAESEncryptKey(rk, key, keyBits);
    if (rounds == 0)
        return 0;
    // Reverse the order of the round keys, four words at a time.
    for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4) {
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t temp = rk[i + k];
            rk[i + k] = rk[j + k];
            rk[j + k] = temp;
        }
    }
    // InvMixColumns of every round key but the first and the last: Td(S(x)) undoes the S-box
    // that Td folds in, leaving the column mix alone.
    for (int i = 4; i < 4 * rounds; ++i) {
        const std::uint32_t w = rk[i];
        rk[i] = Td0[Te4[w >> 24] & 0xFF] ^ Td1[Te4[(w >> 16) & 0xFF] & 0xFF] ^ Td2[Te4[(w >> 8) & 0xFF] & 0xFF] ^
                Td3[Te4[w & 0xFF] & 0xFF];
    }
    return rounds;
}

// One full round: four lookups per output word and the round key at rk[4 * r].
#define AES_ENC_ROUND(d0, d1, d2, d3, s0, s1, s2, s3, r)                                                            \
    d0 = Te0[s0 >> 24] ^ Te1[(s1 >> 16) & 0xFF] ^ Te2[(s2 >> 8) & 0xFF] ^ Te3[s3 & 0xFF] ^ rk[4 * (r)];           \
    d1 = Te0[s1 >> 24] ^ Te1[(s2 >> 16) & 0xFF] ^ Te2[(s3 >> 8) & 0xFF] ^ Te3[s0 & 0xFF] ^ rk[4 * (r) + 1];       \
    d2 = Te0[s2 >> 24] ^ Te1[(s3 >> 16) & 0xFF] ^ Te2[(s0 >> 8) & 0xFF] ^ Te3[s1 & 0xFF] ^ rk[4 * (r) + 2];       \
    d3 = Te0[s3 >> 24] ^ Te1[(s0 >> 16) & 0xFF] ^ Te2[(s1 >> 8) & 0xFF] ^ Te3[s2 & 0xFF] ^ rk[4 * (r) + 3]

#define AES_DEC_ROUND(d0, d1, d2, d3, s0, s1, s2, s3, r)                                                            \
    d0 = Td0[s0 >> 24] ^ Td1[(s3 >> 16) & 0xFF] ^ Td2[(s2 >> 8) & 0xFF] ^ Td3[s1 & 0xFF] ^ rk[4 * (r)];           \
    d1 = Td0[s1 >> 24] ^ Td1[(s0 >> 16) & 0xFF] ^ Td2[(s3 >> 8) & 0xFF] ^ Td3[s2 & 0xFF] ^ rk[4 * (r) + 1];       \
    d2 = Td0[s2 >> 24] ^ Td1[(s1 >> 16) & 0xFF] ^ Td2[(s0 >> 8) & 0xFF] ^ Td3[s3 & 0xFF] ^ rk[4 * (r) + 2];       \
    d3 = Td0[s3 >> 24] ^ Td1[(s2 >> 16) & 0xFF] ^ Td2[(s1 >> 8) & 0xFF] ^ Td3[s0 & 0xFF] ^ rk[4 * (r) + 3]

void Zorq_encryptAESBlock(const std::uint32_t* rk, int rounds, const std::uint8_t* in, std::uint8_t* out)
{
    std::uint32_t s0 = Zorq_loadBE32(in) ^ rk[0];
    std::uint32_t s1 = Zorq_loadBE32(in + 4) ^ rk[1];
    std::uint32_t s2 = Zorq_loadBE32(in + 8) ^ rk[2];
    std::uint32_t s3 = Zorq_loadBE32(in + 12) ^ rk[3];
    std::uint32_t t0, t1, t2, t3;

    AES_ENC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, 1);
    AES_ENC_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, 2);
    AES_ENC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, 3);
    AES_ENC_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, 4);
    AES_ENC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, 5);
    AES_ENC_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, 6);
    AES_ENC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, 7);
    AES_ENC_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, 8);
    AES_ENC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, 9);
    if (rounds > 10) {
        AES_ENC_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, 10);
        AES_ENC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, 11);
        if (rounds > 12) {
            AES_ENC_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, 12);
            AES_ENC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, 13);
        }
    }
    rk += 4 * rounds;
    // The last round has no MixColumns: the S-box byte alone, from Te4.
    s0 = (Te4[t0 >> 24] & 0xFF000000) ^ (Te4[(t1 >> 16) & 0xFF] & 0x00FF0000) ^ (Te4[(t2 >> 8) & 0xFF] & 0x0000FF00) ^
         (Te4[t3 & 0xFF] & 0x000000FF) ^ rk[0];
    s1 = (Te4[t1 >> 24] & 0xFF000000) ^ (Te4[(t2 >> 16) & 0xFF] & 0x00FF0000) ^ (Te4[(t3 >> 8) & 0xFF] & 0x0000FF00) ^
         (Te4[t0 & 0xFF] & 0x000000FF) ^ rk[1];
    s2 = (Te4[t2 >> 24] & 0xFF000000) ^ (Te4[(t3 >> 16) & 0xFF] & 0x00FF0000) ^ (Te4[(t0 >> 8) & 0xFF] & 0x0000FF00) ^
         (Te4[t1 & 0xFF] & 0x000000FF) ^ rk[2];
    s3 = (Te4[t3 >> 24] & 0xFF000000) ^ (Te4[(t0 >> 16) & 0xFF] & 0x00FF0000) ^ (Te4[(t1 >> 8) & 0xFF] & 0x0000FF00) ^
         (Te4[t2 & 0xFF] & 0x000000FF) ^ rk[3];
    Zorq_storeBE32(out, s0);
    Zorq_storeBE32(out + 4, s1);
    Zorq_storeBE32(out + 8, s2);
    Zorq_storeBE32(out + 12, s3);
}

void Zorq_decryptAESBlock(const std::uint32_t* rk, int rounds, const std::uint8_t* in, std::uint8_t* out)
{
    std::uint32_t s0 = Zorq_loadBE32(in) ^ rk[0];
    std::uint32_t s1 = Zorq_loadBE32(in + 4) ^ rk[1];
    std::uint32_t s2 = Zorq_loadBE32(in + 8) ^ rk[2];
    std::uint32_t s3 = Zorq_loadBE32(in + 12) ^ rk[3];
    std::uint32_t t0, t1, t2, t3;

    AES_DEC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, 1);
    AES_DEC_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, 2);
    AES_DEC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, 3);
    AES_DEC_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, 4);
    AES_DEC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, 5);
    AES_DEC_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, 6);
    AES_DEC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, 7);
    AES_DEC_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, 8);
    AES_DEC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, 9);
    if (rounds > 10) {
        AES_DEC_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, 10);
        AES_DEC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, 11);
        if (rounds > 12) {
            AES_DEC_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, 12);
            AES_DEC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, 13);
        }
    }
    rk += 4 * rounds;
    s0 = (Td4[t0 >> 24] & 0xFF000000) ^ (Td4[(t3 >> 16) & 0xFF] & 0x00FF0000) ^ (Td4[(t2 >> 8) & 0xFF] & 0x0000FF00) ^
         (Td4[t1 & 0xFF] & 0x000000FF) ^ rk[0];
    s1 = (Td4[t1 >> 24] & 0xFF000000) ^ (Td4[(t0 >> 16) & 0xFF] & 0x00FF0000) ^ (Td4[(t3 >> 8) & 0xFF] & 0x0000FF00) ^
         (Td4[t2 & 0xFF] & 0x000000FF) ^ rk[1];
    s2 = (Td4[t2 >> 24] & 0xFF000000) ^ (Td4[(t1 >> 16) & 0xFF] & 0x00FF0000) ^ (Td4[(t0 >> 8) & 0xFF] & 0x0000FF00) ^
         (Td4[t3 & 0xFF] & 0x000000FF) ^ rk[2];
    s3 = (Td4[t3 >> 24] & 0xFF000000) ^ (Td4[(t2 >> 16) & 0xFF] & 0x00FF0000) ^ (Td4[(t1 >> 8) & 0xFF] & 0x0000FF00) ^
         (Td4[t0 & 0xFF] & 0x000000FF) ^ rk[3];
    Zorq_storeBE32(out, s0);
    Zorq_storeBE32(out + 4, s1);
    Zorq_storeBE32(out + 8, s2);
    Zorq_storeBE32(out + 12, s3);
}
