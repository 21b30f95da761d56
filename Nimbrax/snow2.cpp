#include "Nimbrax/snow2.h"

#include <array>

#include "Nimbrax/aes_field.h"

#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/byte_order.h"

namespace {

// GF(2^8) with the polynomial x^8 + x^7 + x^5 + x^3 + 1, in which the LFSR field is built.
constexpr std::uint8_t MulBeta(std::uint8_t a, std::uint8_t b)
{
    unsigned r = 0, x = a;
    for (int i = 0; i < 8; ++i) {
        if (b & (1u << i))
            r ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= 0x1A9;
    }
    return static_cast<std::uint8_t>(r);
}

constexpr std::uint8_t PowBeta(int e)
{
    std::uint8_t r = 1;
    for (int i = 0; i < e; ++i)
        r = MulBeta(r, 0x02);
    return r;
}

// alpha is a root of x^4 + b^23 x^3 + b^245 x^2 + b^48 x + b^239 over GF(2^8), b = beta.
// alpha * w = (w << 8) ^ MulAlpha[w >> 24]; alpha^-1 * w = (w >> 8) ^ DivAlpha[w & 0xff].
constexpr std::array<std::uint32_t, 256> MakeAlphaTable(int e3, int e2, int e1, int e0)
{
    std::array<std::uint32_t, 256> table{};
    const std::uint8_t c3 = PowBeta(e3), c2 = PowBeta(e2), c1 = PowBeta(e1), c0 = PowBeta(e0);
    for (unsigned c = 0; c < 256; ++c) {
        std::uint8_t b = static_cast<std::uint8_t>(c);
        table[c] = static_cast<std::uint32_t>(MulBeta(b, c3)) << 24 | static_cast<std::uint32_t>(MulBeta(b, c2)) << 16 |
                   static_cast<std::uint32_t>(MulBeta(b, c1)) << 8 | MulBeta(b, c0);
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kMulAlpha = MakeAlphaTable(23, 245, 48, 239);
constexpr std::array<std::uint32_t, 256> kDivAlpha = MakeAlphaTable(16, 39, 6, 64);

// S(w): the AES S-box on each byte, then the AES MixColumns of the column whose first element is
// the least significant byte. T[k] holds the contribution of byte k.
constexpr std::array<std::array<std::uint32_t, 256>, 4> MakeSTables()
{
    constexpr std::uint8_t kMix[4][4] = {{2, 3, 1, 1}, {1, 2, 3, 1}, {1, 1, 2, 3}, {3, 1, 1, 2}};
    const std::array<std::uint8_t, 256> sbox = Zorq_makeAesSBox();
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (int k = 0; k < 4; ++k) {
        for (unsigned x = 0; x < 256; ++x) {
            std::uint32_t word = 0;
            for (int row = 0; row < 4; ++row)
                word |= static_cast<std::uint32_t>(Zorq_aesFieldMul(sbox[x], kMix[row][k])) << (8 * row);
            tables[k][x] = word;
        }
    }
    return tables;
}

constexpr std::array<std::array<std::uint32_t, 256>, 4> kS = MakeSTables();

inline std::uint32_t SFunction(std::uint32_t w)
{
    return kS[0][w & 0xFF] ^ kS[1][(w >> 8) & 0xFF] ^ kS[2][(w >> 16) & 0xFF] ^ kS[3][w >> 24];
}

inline std::uint32_t MulA(std::uint32_t w) { return (w << 8) ^ kMulAlpha[w >> 24]; }
inline std::uint32_t DivA(std::uint32_t w) { return (w >> 8) ^ kDivAlpha[w & 0xFF]; }

// Word i of the LFSR counted from the current s0.
inline std::uint32_t& Word(SNOWState* state, unsigned i) { return state->s[(state->position + i) & 15]; }

// One clock: the feedback word replaces s0, which becomes s15, and the FSM steps. In
// initialisation mode the FSM output F is mixed into the feedback.
inline void Clock(SNOWState* state, bool initialising)
{
    std::uint32_t feedback = MulA(Word(state, 0)) ^ Word(state, 2) ^ DivA(Word(state, 11));
    if (initialising)
        feedback ^= (Word(state, 15) + state->R1) ^ state->R2;
    std::uint32_t oldR1 = state->R1;
    state->R1 = state->R2 + Word(state, 5);
    state->R2 = SFunction(oldR1);
    Word(state, 0) = feedback;
    state->position = (state->position + 1) & 15;
}

inline std::uint32_t Output(SNOWState* state)
{
    return ((Word(state, 15) + state->R1) ^ state->R2) ^ Word(state, 0);
}

SNOWState* ContextOf(NimbraxContainer* container)
{
    if (container == nullptr || container->ctx == nullptr)
        return nullptr;
    return static_cast<SNOWState*>(*container->ctx);
}

inline void XorWord(const std::uint8_t* in, std::uint8_t* out, std::uint32_t z)
{
    out[0] = in[0] ^ static_cast<std::uint8_t>(z >> 24);
    out[1] = in[1] ^ static_cast<std::uint8_t>(z >> 16);
    out[2] = in[2] ^ static_cast<std::uint8_t>(z >> 8);
    out[3] = in[3] ^ static_cast<std::uint8_t>(z);
}

} // namespace

NimbraxStatus Zorq_loadSNOWKey(SNOWState* state, const std::uint8_t* key, std::uint32_t keyBytes,
                               const std::uint8_t* iv)
{
    std::uint32_t* s = state->s;
    if (keyBytes == 16) {
        std::uint32_t k[4];
        for (int i = 0; i < 4; ++i)
            k[i] = Zorq_loadBE32(key + 4 * i);
        for (int i = 0; i < 4; ++i) {
            s[15 - i] = k[i];
            s[11 - i] = ~k[i];
            s[7 - i] = k[i];
            s[3 - i] = ~k[i];
        }
    } else {
        for (int i = 0; i < 8; ++i) {
            std::uint32_t k = Zorq_loadBE32(key + 4 * i);
            s[15 - i] = k;
            s[7 - i] = ~k;
        }
    }
    s[9] ^= Zorq_loadBE32(iv);
    s[10] ^= Zorq_loadBE32(iv + 4);
    s[12] ^= Zorq_loadBE32(iv + 8);
    s[15] ^= Zorq_loadBE32(iv + 12);
    state->R1 = 0;
    state->R2 = 0;
    state->position = 0;
    for (int i = 0; i < 32; ++i)
        Clock(state, true);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_snowKeystream16(SNOWState* state, std::uint32_t* words)
{
    for (int i = 0; i < 16; ++i) {
        Clock(state, false);
        words[i] = Output(state);
    }
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_snowKeystreamWord(SNOWState* state, std::uint32_t* word)
{
    Clock(state, false);
    *word = Output(state);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_snowCipherInit(NimbraxContainer* container, std::uint32_t /*modeId*/, std::int32_t /*paddingId*/,
                                  const std::uint8_t* key, std::int32_t keyLength, const std::uint8_t* iv)
{
    SNOWState* state = ContextOf(container);
    if (state == nullptr || key == nullptr || iv == nullptr)
        return NIMBRAX_ERR_NULL;
    if (keyLength != 16 && keyLength != 32)
        return NIMBRAX_ERR_INVALID;
    return Zorq_loadSNOWKey(state, key, static_cast<std::uint32_t>(keyLength), iv);
}

NimbraxStatus Zorq_snowCipherUpdate(NimbraxContainer* container, const std::uint8_t* in, std::uint32_t inLength,
                                    std::uint8_t* out, std::uint32_t* outLength)
{
    SNOWState* state = ContextOf(container);
    if (state == nullptr || in == nullptr || out == nullptr)
        return NIMBRAX_ERR_NULL;
    if (inLength % 4 != 0)
        return NIMBRAX_ERR_INVALID;
    std::uint32_t done = 0;
    std::uint32_t words[16];
    for (; done + 64 <= inLength; done += 64) {
        Zorq_snowKeystream16(state, words);
        for (int i = 0; i < 16; ++i)
            XorWord(in + done + 4 * i, out + done + 4 * i, words[i]);
    }
    for (; done < inLength; done += 4) {
        std::uint32_t z;
        Zorq_snowKeystreamWord(state, &z);
        XorWord(in + done, out + done, z);
    }
    if (outLength != nullptr)
        *outLength = inLength;
    return NIMBRAX_OK;
}

void Zorq_fillSNOW2Slots(NimbraxContainer& container)
{
    container.cipherInit = Zorq_snowCipherInit;
    container.cipherUpdate = Zorq_snowCipherUpdate;
}
