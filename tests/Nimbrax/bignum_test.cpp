// Big-number arithmetic: the documented edge cases as tables, capacity and memory failures, and
// OpenSSL's BN functions as an independent reference on random operands of 1 to 4096 bits.
// The random cases are deterministic: set NIMBRAX_BN_SEED to replay the seed a failure prints.

#include "Nimbrax/bignum.h"

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxRand.h"
#include "tests/Nimbrax/TestSupport.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- numbers and their text ------------------------------------------------------------------

struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};
using Num = std::unique_ptr<NimbraxBigNum, FreeBlock>;
using Mont = std::unique_ptr<NimbraxMontContext, FreeBlock>;

struct FreeBN {
    void operator()(BIGNUM* p) const { BN_free(p); }
};
using BN = std::unique_ptr<BIGNUM, FreeBN>;

struct FreeCtx {
    void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};

BN_CTX* bnCtx()
{
    static std::unique_ptr<BN_CTX, FreeCtx> ctx(BN_CTX_new());
    return ctx.get();
}

Num alloc(std::uint32_t capacity)
{
    Num n(Zorq_BN_alloc(capacity));
    EXPECT_NE(n, nullptr);
    return n;
}

std::uint32_t wordsOf(const BIGNUM* b) { return static_cast<std::uint32_t>((BN_num_bits(b) + 31) / 32); }

// Our number from an OpenSSL one, with `leadingZeroWords` zero words above its top word.
Num fromBN(const BIGNUM* b, std::uint32_t capacity, std::uint32_t leadingZeroWords = 0)
{
    std::vector<std::uint8_t> octets(static_cast<std::size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, octets.data());
    Num n = alloc(capacity);
    EXPECT_EQ(Zorq_BN_fromOctets(octets.data(), static_cast<std::uint32_t>(octets.size()), n.get()), NIMBRAX_OK);
    n->used = std::min(capacity, n->used + leadingZeroWords);
    n->negative = BN_is_negative(b) ? 1 : 0;
    return n;
}

BN toBN(const NimbraxBigNum* n)
{
    std::vector<std::uint8_t> octets(4u * n->used + 1);
    Zorq_BN_toOctets(n, static_cast<std::uint32_t>(octets.size()), octets.data());
    BN b(BN_bin2bn(octets.data(), static_cast<int>(octets.size()), nullptr));
    BN_set_negative(b.get(), n->negative != 0 && !BN_is_zero(b.get()));
    return b;
}

BN bnHex(const char* text)
{
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, text);
    return BN(b);
}

// "-1f" style text of a value; "0" for zero.
std::string text(const BIGNUM* b)
{
    char* hex = BN_bn2hex(b);
    std::string s(hex);
    OPENSSL_free(hex);
    bool negative = !s.empty() && s[0] == '-';
    if (negative)
        s.erase(0, 1);
    s.erase(0, std::min(s.find_first_not_of('0'), s.size() - 1));
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (negative && s != "0")
        s.insert(0, 1, '-');
    return s;
}

std::string text(const NimbraxBigNum* n) { return text(toBN(n).get()); }

// A number from hex text ("-1f"), with room to spare unless told.
Num num(const char* hex, std::uint32_t capacity = 0, std::uint32_t leadingZeroWords = 0)
{
    BN b = bnHex(hex);
    if (capacity == 0)
        capacity = wordsOf(b.get()) + leadingZeroWords + 2;
    return fromBN(b.get(), capacity, leadingZeroWords);
}

// The whole block of a number (record and words), to prove that a refused operation wrote nothing.
std::vector<std::uint8_t> snapshot(const NimbraxBigNum* n)
{
    std::vector<std::uint8_t> bytes(sizeof(NimbraxBigNum) + 4u * n->capacity);
    std::memcpy(bytes.data(), n, sizeof(NimbraxBigNum));
    std::memcpy(bytes.data() + sizeof(NimbraxBigNum), n->words, 4u * n->capacity);
    return bytes;
}

// ---- random operands -------------------------------------------------------------------------

std::uint64_t baseSeed()
{
    const char* env = std::getenv("NIMBRAX_BN_SEED");
    return env ? std::strtoull(env, nullptr, 0) : 0x5eed20261226ull;
}

std::string seedText(std::uint64_t seed)
{
    std::string s("replay with NIMBRAX_BN_SEED=");
    return s.append(std::to_string(seed));
}

class Operands {
public:
    explicit Operands(std::uint64_t seed) : m_rng(seed) {}

    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(m_rng() % n); }
    bool coin() { return (m_rng() & 1) != 0; }

    // A bit length in 1..maxBits, often small or next to a word boundary.
    std::uint32_t bits(std::uint32_t maxBits)
    {
        switch (below(4)) {
        case 0: return 1 + below(std::min<std::uint32_t>(maxBits, 64));
        case 1: {
            std::uint32_t b = 32 * (1 + below(std::max<std::uint32_t>(maxBits / 32, 1))) + below(3) - 1;
            return std::clamp<std::uint32_t>(b, 1, maxBits);
        }
        default: return 1 + below(maxBits);
        }
    }

    // A non-negative number of exactly `bits` bits: random, all ones, a power of two, or sparse
    // words of 0, 1 and 0xFFFFFFFF that drive the division's corrections.
    BN magnitude(std::uint32_t bits)
    {
        std::uint32_t words = (bits + 31) / 32;
        std::vector<std::uint32_t> w(words);
        std::uint32_t pattern = below(8);
        for (auto& x : w) {
            if (pattern <= 4)
                x = static_cast<std::uint32_t>(m_rng());
            else if (pattern == 5)
                x = 0xFFFFFFFFu;
            else if (pattern == 6)
                x = 0;
            else {
                static const std::uint32_t kinds[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu};
                x = kinds[below(5)];
            }
        }
        std::uint32_t topBits = bits - 32 * (words - 1);
        std::uint32_t mask = topBits == 32 ? 0xFFFFFFFFu : (1u << topBits) - 1;
        w[words - 1] = (w[words - 1] & mask) | (1u << (topBits - 1));
        std::vector<std::uint8_t> octets(4u * words);
        for (std::uint32_t i = 0; i < words; ++i)
            for (int k = 0; k < 4; ++k)
                octets[octets.size() - 1 - (4 * i + k)] = static_cast<std::uint8_t>(w[i] >> (8 * k));
        return BN(BN_bin2bn(octets.data(), static_cast<int>(octets.size()), nullptr));
    }

    BN value(std::uint32_t maxBits, bool mayBeNegative, bool mayBeZero = true)
    {
        BN b = (mayBeZero && below(16) == 0) ? BN(BN_new()) : magnitude(bits(maxBits));
        if (mayBeNegative && coin())
            BN_set_negative(b.get(), 1);
        return b;
    }

    // Our copy of b, sometimes with leading zero words and always with some spare capacity.
    Num ours(const BIGNUM* b)
    {
        std::uint32_t lead = below(3);
        return fromBN(b, wordsOf(b) + lead + 1 + below(3), lead);
    }

private:
    std::mt19937_64 m_rng;
};

std::string caseText(std::uint64_t seed, int i, std::initializer_list<const BIGNUM*> operands)
{
    std::string s = seedText(seed);
    s.append(", case ").append(std::to_string(i)).append(", operands:");
    for (const BIGNUM* b : operands)
        s.append(1, ' ').append(text(b));
    return s;
}

// ---- documented edge cases -------------------------------------------------------------------

TEST(BigNumOctets, LoadingKeepsOneZeroWordForZeroOctetsAndNoneForAnEmptyInput)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> octets;
        std::uint32_t used;
        std::uint32_t word0;
    };
    const Case cases[] = {
        {"00 00 01 00", {0, 0, 1, 0}, 1, 0x100},
        {"00 00", {0, 0}, 1, 0},
        {"empty", {}, 0, 0},
        {"five octets", {1, 2, 3, 4, 5}, 2, 0x02030405},
        {"leading zeros beyond the capacity", {0, 0, 0, 0, 0, 0, 0, 0, 0xAB}, 1, 0xAB},
    };
    for (const Case& c : cases) {
        Num n = alloc(2);
        n->negative = 1;
        ASSERT_EQ(Zorq_BN_fromOctets(c.octets.data(), static_cast<std::uint32_t>(c.octets.size()), n.get()), NIMBRAX_OK) << c.name;
        EXPECT_EQ(n->used, c.used) << c.name;
        EXPECT_EQ(n->negative, 0u) << c.name;
        if (c.used != 0) {
            EXPECT_EQ(n->words[0], c.word0) << c.name;
        }
    }
}

TEST(BigNumOctets, ExportPadsTruncatesOrRefuses)
{
    struct Case {
        const char* name;
        const char* value;
        std::uint32_t leadingZeroWords;
        std::uint32_t length;
        bool checked;
        NimbraxStatus status;
        std::vector<std::uint8_t> out; // empty: the output is left alone
    };
    const Case cases[] = {
        {"0x0100 into 1 octet", "100", 0, 1, true, NIMBRAX_ERR_TOO_SMALL, {}},
        {"0x0100 into 3 octets", "100", 0, 3, true, NIMBRAX_OK, {0, 1, 0}},
        {"exact fit", "a1b2c3", 0, 3, true, NIMBRAX_OK, {0xa1, 0xb2, 0xc3}},
        {"leading zero words do not count", "a1b2c3", 3, 3, true, NIMBRAX_OK, {0xa1, 0xb2, 0xc3}},
        {"one octet short of five", "102030405", 0, 4, true, NIMBRAX_ERR_TOO_SMALL, {}},
        {"zero into 2 octets", "0", 0, 2, true, NIMBRAX_OK, {0, 0}},
        {"unchecked keeps the low octets", "102030405", 0, 3, false, NIMBRAX_OK, {0x03, 0x04, 0x05}},
        {"unchecked pads", "ff", 1, 4, false, NIMBRAX_OK, {0, 0, 0, 0xff}},
    };
    for (const Case& c : cases) {
        Num n = num(c.value, 0, c.leadingZeroWords);
        std::vector<std::uint8_t> out(c.length, 0xEE);
        NimbraxStatus st = c.checked ? Zorq_BN_toOctetsChecked(n.get(), c.length, out.data())
                                     : Zorq_BN_toOctets(n.get(), c.length, out.data());
        EXPECT_EQ(st, c.status) << c.name;
        EXPECT_EQ(out, c.out.empty() ? std::vector<std::uint8_t>(c.length, 0xEE) : c.out) << c.name;
    }
}

TEST(BigNumArithmetic, DocumentedSignsAndResults)
{
    using Op = std::function<NimbraxStatus(NimbraxBigNum*, NimbraxBigNum*, NimbraxBigNum*)>;
    struct Case {
        const char* name;
        Op op;
        const char* a;
        const char* b;
        const char* expected;
    };
    const Case cases[] = {
        {"5 - (-3)", Zorq_BN_sub, "5", "-3", "8"},
        {"(-5) - (-3)", Zorq_BN_sub, "-5", "-3", "-2"},
        {"(-3) - (-5)", Zorq_BN_sub, "-3", "-5", "2"},
        {"3 - 5", Zorq_BN_sub, "3", "5", "-2"},
        {"5 + (-5) is a non-negative zero", Zorq_BN_add, "5", "-5", "0"},
        {"(-7) + 3", Zorq_BN_add, "-7", "3", "-4"},
        {"carry into a new word", Zorq_BN_add, "ffffffffffffffff", "1", "10000000000000000"},
        {"(-2) * 3", Zorq_BN_mul, "-2", "3", "-6"},
        {"(-2) * 0 is a non-negative zero", Zorq_BN_mul, "-2", "0", "0"},
        {"modular inverse of 3 mod 7", Zorq_BN_modInverse, "3", "7", "5"},
        {"mod keeps a when |a| < |m|", Zorq_BN_mod, "-2", "3", "-2"},
        {"mod gives |a| mod |m| with m's sign", Zorq_BN_mod, "-7", "3", "1"},
        {"mod with a negative modulus", Zorq_BN_mod, "7", "-3", "-1"},
        {"modular subtraction wraps", [](NimbraxBigNum* r, NimbraxBigNum* a, NimbraxBigNum* b) {
             Num m = num("b");
             return Zorq_BN_modSub(r, a, b, m.get());
         }, "3", "5", "9"},
        {"modular multiplication takes the sign of the product", [](NimbraxBigNum* r, NimbraxBigNum* a, NimbraxBigNum* b) {
             Num m = num("b");
             return Zorq_BN_modMul(r, a, b, m.get());
         }, "-3", "5", "-4"},
    };
    for (const Case& c : cases) {
        Num a = num(c.a);
        Num b = num(c.b);
        Num r = alloc(8);
        ASSERT_EQ(c.op(r.get(), a.get(), b.get()), NIMBRAX_OK) << c.name;
        EXPECT_EQ(text(r.get()), c.expected) << c.name;
        if (std::string(c.expected) == "0") {
            EXPECT_EQ(r->negative, 0u) << c.name;
            EXPECT_EQ(r->used, 1u) << c.name;
        }
    }
}

TEST(BigNumArithmetic, SubtractingANumberFromItselfGivesZero)
{
    Num a = num("-123456789abcdef0123");
    ASSERT_EQ(Zorq_BN_sub(a.get(), a.get(), a.get()), NIMBRAX_OK);
    EXPECT_EQ(text(a.get()), "0");
    EXPECT_EQ(a->negative, 0u);
}

TEST(BigNumArithmetic, ComparisonsAreSignedAndIgnoreLeadingZeroWords)
{
    struct Case {
        const char* a;
        std::uint32_t aLead;
        const char* b;
        int signedResult;
        int magnitudeResult;
    };
    const Case cases[] = {
        {"-5", 0, "-3", -1, 1},
        {"-3", 0, "5", -1, -1},
        {"5", 2, "5", 0, 0},
        {"0", 0, "-0", 0, 0},
        {"100000000", 0, "ffffffff", 1, 1},
        {"-100000000", 1, "ffffffff", -1, 1},
    };
    for (const Case& c : cases) {
        Num a = num(c.a, 0, c.aLead);
        Num b = num(c.b);
        EXPECT_EQ(Zorq_BN_compare(a.get(), b.get()), c.signedResult) << c.a << " vs " << c.b;
        EXPECT_EQ(Zorq_BN_compareMagnitude(a.get(), b.get()), c.magnitudeResult) << c.a << " vs " << c.b;
    }
    std::uint32_t x[] = {5, 0, 0};
    std::uint32_t y[] = {5};
    EXPECT_EQ(Zorq_words_compare(x, 3, y, 1), 0);
}

TEST(BigNumDivision, SmallerDividendGivesZeroQuotientAndItselfAsRemainder)
{
    Num a = num("-1234");
    Num d = num("100000000");
    Num q = num("77");
    Num r = alloc(4);
    ASSERT_EQ(Zorq_BN_div(q.get(), r.get(), a.get(), d.get()), NIMBRAX_OK);
    EXPECT_EQ(text(q.get()), "0");
    EXPECT_EQ(text(r.get()), "-1234");
}

TEST(BigNumDivision, RefusesMissingArgumentsAndAZeroDivisor)
{
    Num a = num("10");
    Num d = num("3");
    Num zero = num("0");
    Num q = alloc(4);
    EXPECT_EQ(Zorq_BN_div(nullptr, nullptr, a.get(), d.get()), NIMBRAX_ERR_INVALID);
    EXPECT_EQ(Zorq_BN_div(q.get(), nullptr, nullptr, d.get()), NIMBRAX_ERR_INVALID);
    EXPECT_EQ(Zorq_BN_div(q.get(), nullptr, a.get(), nullptr), NIMBRAX_ERR_INVALID);
    EXPECT_EQ(Zorq_BN_div(q.get(), nullptr, a.get(), zero.get()), NIMBRAX_ERR_INVALID);
    EXPECT_EQ(Zorq_BN_mod(q.get(), a.get(), zero.get()), NIMBRAX_ERR_INVALID);
    EXPECT_EQ(Zorq_BN_modMul(q.get(), a.get(), a.get(), zero.get()), NIMBRAX_ERR_INVALID);
}

TEST(BigNumDivision, WordArrayDivisionTellsWhetherTheRemainderIsZero)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> a;
        std::vector<std::uint32_t> d;
        std::vector<std::uint32_t> quotient;
        std::vector<std::uint32_t> remainder;
        int result;
    };
    const Case cases[] = {
        {"exact", {6, 0}, {3}, {2, 0}, {0}, 0},
        {"with a remainder", {7, 0}, {3}, {2, 0}, {1}, 1},
        {"dividend below the divisor", {5}, {0, 1}, {}, {5, 0}, 1},
        // The first digit estimate is two above the true digit: both add-backs run.
        {"estimate two too high", {0, 0xFFFFFFFFu, 0xC71C5CF1u}, {0xFFFFFFFFu, 0x80000000u}, {0x8E38B9E0u, 1}, {0x8E38B9E0u, 0x71C74620u}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> q(c.quotient.size() + 1, 0xEEEEEEEEu);
        std::vector<std::uint32_t> r(c.d.size(), 0xEEEEEEEEu);
        int result = Zorq_words_div(q.data(), r.data(), c.a.data(), static_cast<std::uint32_t>(c.a.size()), c.d.data(),
                                    static_cast<std::uint32_t>(c.d.size()));
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(std::vector<std::uint32_t>(q.begin(), q.begin() + static_cast<long>(c.quotient.size())), c.quotient) << c.name;
        EXPECT_EQ(q.back(), 0xEEEEEEEEu) << c.name << ": written past the quotient";
        EXPECT_EQ(r, c.remainder) << c.name;
    }
    std::uint32_t a[] = {0, 0xFFFFFFFFu, 0xC71C5CF1u, 0xAAAAAAAAu};
    const std::uint32_t d[] = {0xFFFFFFFFu, 0x80000000u};
    ASSERT_EQ(Zorq_words_mod(a, 3, d, 2), NIMBRAX_OK);
    EXPECT_EQ(a[0], 0x8E38B9E0u);
    EXPECT_EQ(a[1], 0x71C74620u);
    EXPECT_EQ(a[2], 0u);
    EXPECT_EQ(a[3], 0xAAAAAAAAu) << "a word beyond the array was touched";
}

TEST(BigNumModular, InverseRefusesNegativesAndNonCoprimeValues)
{
    struct Case {
        const char* a;
        const char* m;
        NimbraxStatus status;
        const char* result; // null: left alone
    };
    const Case cases[] = {
        {"3", "7", NIMBRAX_OK, "5"},
        {"2", "8", NIMBRAX_ERR_NO_INVERSE, "0"},
        {"e", "7", NIMBRAX_ERR_NO_INVERSE, "0"},
        {"0", "7", NIMBRAX_ERR_NO_INVERSE, "0"},
        {"-1", "7", NIMBRAX_ERR_NEGATIVE, nullptr},
        {"a", "7", NIMBRAX_OK, "5"},
    };
    for (const Case& c : cases) {
        Num a = num(c.a);
        Num m = num(c.m);
        Num r = num("99");
        EXPECT_EQ(Zorq_BN_modInverse(r.get(), a.get(), m.get()), c.status) << c.a << " mod " << c.m;
        EXPECT_EQ(text(r.get()), c.result ? c.result : "99") << c.a << " mod " << c.m;
    }
}

TEST(BigNumModular, PowersOfDocumentedAndMendedCases)
{
    struct Case {
        const char* name;
        const char* base;
        const char* exponent;
        const char* m;
        NimbraxStatus status;
        const char* result; // null: left alone
    };
    const Case cases[] = {
        {"zero exponent gives 1", "1234", "0", "1f5", NIMBRAX_OK, "1"},
        {"4^13 mod 497", "4", "d", "1f1", NIMBRAX_OK, "1bd"},
        // A lowest modulus word of 1 has a word inverse like any odd one.
        {"modulus 2^32 + 1", "3", "5", "100000001", NIMBRAX_OK, "f3"},
        {"modulus 2^64 + 1", "123456789abcdef", "10001", "10000000000000001", NIMBRAX_OK, nullptr},
        {"modulus 1", "5", "3", "1", NIMBRAX_OK, "0"},
        {"base above the modulus is reduced first", "ffffffffffffffffffff", "3", "65", NIMBRAX_OK, nullptr},
        {"negative base", "-2", "3", "65", NIMBRAX_OK, "5d"},
        {"even modulus", "3", "5", "100000000", NIMBRAX_ERR_NO_INVERSE, "99"},
        {"zero modulus", "3", "5", "0", NIMBRAX_ERR_NO_INVERSE, "99"},
        {"negative exponent", "3", "-5", "65", NIMBRAX_ERR_INVALID, "99"},
    };
    for (const Case& c : cases) {
        Num base = num(c.base);
        Num e = num(c.exponent);
        Num m = num(c.m);
        Num r = num("99", 8);
        EXPECT_EQ(Zorq_BN_modExp(r.get(), base.get(), e.get(), m.get()), c.status) << c.name;
        if (c.result) {
            EXPECT_EQ(text(r.get()), c.result) << c.name;
        } else {
            BN want(BN_new());
            BN b = bnHex(c.base), x = bnHex(c.exponent), n = bnHex(c.m);
            ASSERT_TRUE(BN_mod_exp(want.get(), b.get(), x.get(), n.get(), bnCtx()));
            EXPECT_EQ(text(r.get()), text(want.get())) << c.name;
        }
    }
}

TEST(BigNumMontgomery, SetUpWorksForEveryOddModulusAndRefusesEvenOnes)
{
    struct Case {
        const char* m;
        NimbraxStatus status;
    };
    const Case cases[] = {
        {"1", NIMBRAX_OK},
        {"3", NIMBRAX_OK},
        {"100000001", NIMBRAX_OK},
        {"ffffffff00000001", NIMBRAX_OK},
        {"c0000000000000001", NIMBRAX_OK},
        {"ffffffffffffffffffffffffffffffff", NIMBRAX_OK},
        {"2", NIMBRAX_ERR_NO_INVERSE},
        {"100000000", NIMBRAX_ERR_NO_INVERSE},
        {"0", NIMBRAX_ERR_NO_INVERSE},
        {"-7", NIMBRAX_ERR_INVALID},
    };
    for (const Case& c : cases) {
        Num m = num(c.m);
        Mont ctx(Zorq_BN_montAlloc(6));
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(Zorq_BN_montSetup(ctx.get(), m.get()), c.status) << c.m;
        if (c.status != NIMBRAX_OK)
            continue;
        EXPECT_EQ(ctx->wordInverse * m->words[0], 0xFFFFFFFFu) << c.m;
        EXPECT_EQ(ctx->ni->words[0], ctx->wordInverse) << c.m;
        EXPECT_EQ(ctx->bits, 32 * ((Zorq_BN_bitLength(m.get()) + 31) / 32)) << c.m;
        BN rr(BN_new()), power(BN_new());
        BN_set_bit(power.get(), static_cast<int>(2 * ctx->bits));
        BN n = bnHex(c.m);
        BN_mod(rr.get(), power.get(), n.get(), bnCtx());
        EXPECT_EQ(text(ctx->rr), text(rr.get())) << c.m;
        EXPECT_EQ(text(ctx->modulus), text(n.get())) << c.m;
    }
    EXPECT_EQ(Zorq_BN_montSetup(nullptr, nullptr), NIMBRAX_ERR_INVALID);
    Num small = num("100000000000000000000000000000001"); // five words
    Mont tiny(Zorq_BN_montAlloc(2));
    EXPECT_EQ(Zorq_BN_montSetup(tiny.get(), small.get()), NIMBRAX_ERR_TOO_SMALL);
    EXPECT_EQ(tiny->bits, 0u);
}

TEST(BigNumShift, LeftByThirtyThreeBitsInPlaceOrNot)
{
    for (bool inPlace : {false, true}) {
        Num one = num("1", 3);
        Num dst = alloc(3);
        NimbraxBigNum* target = inPlace ? one.get() : dst.get();
        ASSERT_EQ(Zorq_BN_shiftLeft(target, one.get(), 33), NIMBRAX_OK);
        EXPECT_EQ(text(target), "200000000") << (inPlace ? "in place" : "apart");
        EXPECT_EQ(target->used, 2u);
    }
}

TEST(BigNumShift, ShiftsKeepTheSignAndNormalize)
{
    struct Case {
        const char* value;
        bool left;
        std::uint32_t bits;
        const char* expected;
    };
    const Case cases[] = {
        {"-1", true, 64, "-10000000000000000"},
        {"ffffffff", true, 4, "ffffffff0"},
        {"0", true, 100, "0"},
        {"-123456789abcdef", false, 4, "-123456789abcde"},
        {"123456789abcdef", false, 32, "1234567"},
        {"123456789abcdef", false, 57, "0"},
        {"100000000", false, 1, "80000000"},
    };
    for (const Case& c : cases) {
        for (bool inPlace : {false, true}) {
            Num src = num(c.value, 6, 1);
            Num dst = alloc(6);
            NimbraxBigNum* target = inPlace ? src.get() : dst.get();
            NimbraxStatus st = c.left ? Zorq_BN_shiftLeft(target, src.get(), c.bits) : Zorq_BN_shiftRight(target, src.get(), c.bits);
            ASSERT_EQ(st, NIMBRAX_OK) << c.value;
            EXPECT_EQ(text(target), c.expected) << c.value << (c.left ? " << " : " >> ") << c.bits;
            EXPECT_TRUE(target->used <= 1 || target->words[target->used - 1] != 0) << c.value;
        }
    }
    std::uint32_t w[] = {0x80000001u, 0x1u};
    EXPECT_EQ(Zorq_words_shiftLeft(w, w, 2, 1), 0u);
    EXPECT_EQ(w[0], 2u);
    EXPECT_EQ(w[1], 3u);
    EXPECT_EQ(Zorq_words_shiftRight(w, w, 2, 2), 0x80000000u);
    EXPECT_EQ(w[0], 0xC0000000u);
    EXPECT_EQ(w[1], 0u);
}

TEST(BigNumRandom, WordsComeFromFifteenBitRandValuesAndTheTopWordIsMasked)
{
    struct Case {
        std::uint32_t bits;
        std::uint32_t used;
        std::uint32_t topBelow; // 0: no bound beyond 2^26
    };
    const Case cases[] = {{40, 2, 1u << 8}, {32, 1, 0}, {1, 1, 2}, {64, 2, 0}, {95, 3, 1u << 31}};
    Zorq_srand(20261226);
    for (const Case& c : cases) {
        for (int round = 0; round < 50; ++round) {
            Num n = num("-ffffffffffffffffffffffffffffffff", 5);
            ASSERT_EQ(Zorq_BN_random(n.get(), c.bits), NIMBRAX_OK) << c.bits;
            EXPECT_EQ(n->used, c.used) << c.bits;
            EXPECT_EQ(n->negative, 0u) << c.bits;
            for (std::uint32_t i = 0; i < n->used; ++i)
                EXPECT_EQ(n->words[i] >> 26, 0u) << c.bits << " word " << i;
            if (c.topBelow != 0) {
                EXPECT_LT(n->words[c.used - 1], c.topBelow) << c.bits;
            }
            for (std::uint32_t i = n->used; i < n->capacity; ++i)
                EXPECT_EQ(n->words[i], 0u) << c.bits;
        }
    }
    Num n = alloc(1);
    EXPECT_EQ(Zorq_BN_random(n.get(), 33), NIMBRAX_ERR_TOO_SMALL);
}

TEST(BigNumGcd, WordGcdAndCoprimality)
{
    struct WordCase {
        std::uint32_t a, b, gcd;
    };
    const WordCase words[] = {{12, 18, 6}, {7, 0, 7}, {0, 9, 9}, {0xFFFFFFFFu, 196611u, 196611u}, {17, 5, 1}};
    for (const WordCase& c : words)
        EXPECT_EQ(Zorq_word_gcd(c.a, c.b), c.gcd) << c.a << ", " << c.b;
    struct Case {
        const char* a;
        const char* b;
        NimbraxStatus status;
    };
    const Case cases[] = {
        {"10001", "3", NIMBRAX_OK},
        {"6", "9", NIMBRAX_ERR_FAILED},
        {"0", "1", NIMBRAX_OK},
        {"0", "0", NIMBRAX_ERR_FAILED},
        {"-15", "4", NIMBRAX_OK},
        {"100000000000000000000000000000000", "3", NIMBRAX_OK},
    };
    for (const Case& c : cases) {
        Num a = num(c.a);
        Num b = num(c.b);
        EXPECT_EQ(Zorq_BN_isCoprime(a.get(), b.get()), c.status) << c.a << ", " << c.b;
    }
    EXPECT_EQ(Zorq_int_bitLength(0), 0u);
    EXPECT_EQ(Zorq_int_bitLength(0x40000000), 31u);
    EXPECT_EQ(Zorq_int_bitLength(-1), 0u);
    std::uint32_t w = 0x80000000u;
    EXPECT_EQ(Zorq_word_bitLength(&w), 32u);
}

// ---- capacity and memory ---------------------------------------------------------------------

// One operation writing into `r`, with operands of its own.
struct ResultCase {
    const char* name;
    std::uint32_t tooSmall; // a capacity that cannot hold the result
    std::uint32_t enough;   // one that can
    std::function<NimbraxStatus(NimbraxBigNum* r)> run;
    const char* expected;
};

std::vector<ResultCase> resultCases()
{
    // Operands carry leading zero words, which must not count against the result's capacity.
    auto a = std::make_shared<Num>(num("23456789abcdef0123456789", 8, 3)); // three words
    auto b = std::make_shared<Num>(num("fedcba9876543210", 8, 2));          // two words
    auto m = std::make_shared<Num>(num("fffffffffffffffffffffffb", 8, 2));  // three words, odd
    auto zero = std::make_shared<Num>(num("0", 4, 2));
    return {
        {"copy", 2, 3, [a](NimbraxBigNum* r) { return Zorq_BN_copy(r, a->get()); }, "23456789abcdef0123456789"},
        {"load octets", 1, 2, [](NimbraxBigNum* r) {
             const std::uint8_t o[] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5};
             return Zorq_BN_fromOctets(o, sizeof o, r);
         }, "102030405"},
        {"random", 1, 2, [](NimbraxBigNum* r) {
             NimbraxStatus st = Zorq_BN_random(r, 33);
             if (st == NIMBRAX_OK)
                 r->words[0] = 7, r->words[1] = 1;
             return st;
         }, "100000007"},
        {"shift left", 3, 4, [b](NimbraxBigNum* r) { return Zorq_BN_shiftLeft(r, b->get(), 36); }, "fedcba9876543210000000000"},
        {"shift right", 1, 2, [a](NimbraxBigNum* r) { return Zorq_BN_shiftRight(r, a->get(), 40); }, "23456789abcdef"},
        {"add", 2, 3, [a](NimbraxBigNum* r) { return Zorq_BN_add(r, a->get(), a->get()); }, "468acf13579bde02468acf12"},
        {"add to zero", 2, 3, [a, zero](NimbraxBigNum* r) { return Zorq_BN_add(r, zero->get(), a->get()); },
         "23456789abcdef0123456789"},
        {"sub", 2, 3, [a, b](NimbraxBigNum* r) { return Zorq_BN_sub(r, b->get(), a->get()); }, "-23456788acf13468acf13579"},
        {"mul", 4, 5, [a, b](NimbraxBigNum* r) { return Zorq_BN_mul(r, a->get(), b->get()); },
         "231d46150183101358d290922e59bccce1833a90"},
        {"div quotient", 0, 1, [a, b](NimbraxBigNum* r) { return Zorq_BN_div(r, nullptr, a->get(), b->get()); }, "236db6db"},
        {"div remainder", 1, 2, [a, b](NimbraxBigNum* r) { return Zorq_BN_div(nullptr, r, a->get(), b->get()); },
         "6d3a05c28cd733d9"},
        {"div remainder of a smaller dividend", 1, 2, [a, b](NimbraxBigNum* r) { return Zorq_BN_div(nullptr, r, b->get(), a->get()); },
         "fedcba9876543210"},
        {"mod", 1, 2, [a, b](NimbraxBigNum* r) { return Zorq_BN_mod(r, a->get(), b->get()); }, "6d3a05c28cd733d9"},
        {"mod of a smaller value", 1, 2, [a, b](NimbraxBigNum* r) { return Zorq_BN_mod(r, b->get(), a->get()); }, "fedcba9876543210"},
        {"modular add", 2, 3, [a, m](NimbraxBigNum* r) { return Zorq_BN_modAdd(r, a->get(), a->get(), m->get()); }, "468acf13579bde02468acf12"},
        {"modular sub", 2, 3, [a, b, m](NimbraxBigNum* r) { return Zorq_BN_modSub(r, b->get(), a->get(), m->get()); },
         "dcba9877530ecb97530eca82"},
        {"modular mul", 2, 3, [a, b, m](NimbraxBigNum* r) { return Zorq_BN_modMul(r, a->get(), b->get(), m->get()); },
         "58d29092ddec1b35e9128aef"},
        {"modular inverse", 2, 3, [b, m](NimbraxBigNum* r) { return Zorq_BN_modInverse(r, b->get(), m->get()); },
         "761e9b8bb3a177cce1d93e06"},
        {"modular power", 2, 3, [a, b, m](NimbraxBigNum* r) { return Zorq_BN_modExp(r, b->get(), a->get(), m->get()); },
         "58d73b2a59382b15111f19e2"},
        {"modular power that needs one word", 0, 1, [zero, b, m](NimbraxBigNum* r) {
             return Zorq_BN_modExp(r, b->get(), zero->get(), m->get());
         }, "1"},
        {"Montgomery product", 2, 3, [a, b, m](NimbraxBigNum* r) {
             Mont ctx(Zorq_BN_montAlloc(8));
             NimbraxStatus st = Zorq_BN_montSetup(ctx.get(), m->get());
             return st != NIMBRAX_OK ? st : Zorq_BN_montMul(r, a->get(), b->get(), ctx.get());
         }, nullptr},
    };
}

TEST(BigNumCapacity, EveryResultIsCheckedAgainstItsCapacity)
{
    for (const ResultCase& c : resultCases()) {
        Num small = alloc(c.tooSmall);
        small->used = c.tooSmall;
        small->negative = 1;
        std::fill(small->words, small->words + small->capacity, 0xA5A5A5A5u);
        std::vector<std::uint8_t> before = snapshot(small.get());
        if (c.tooSmall != 0 || c.enough != 0) {
            EXPECT_EQ(c.run(small.get()), NIMBRAX_ERR_TOO_SMALL) << c.name;
            EXPECT_EQ(snapshot(small.get()), before) << c.name << ": a refused result must stay as it was";
        }
        Num fit = alloc(c.enough);
        ASSERT_EQ(c.run(fit.get()), NIMBRAX_OK) << c.name;
        Num roomy = alloc(12);
        ASSERT_EQ(c.run(roomy.get()), NIMBRAX_OK) << c.name;
        EXPECT_EQ(text(fit.get()), text(roomy.get())) << c.name;
        if (c.expected) {
            EXPECT_EQ(text(fit.get()), c.expected) << c.name;
        }
    }
}

TEST(BigNumCapacity, AZeroCapacityNumberHoldsOnlyZero)
{
    Num empty = alloc(0);
    const std::uint8_t zeros[] = {0, 0};
    EXPECT_EQ(Zorq_BN_fromOctets(zeros, 2, empty.get()), NIMBRAX_OK);
    EXPECT_EQ(empty->used, 0u);
    const std::uint8_t one[] = {1};
    EXPECT_EQ(Zorq_BN_fromOctets(one, 1, empty.get()), NIMBRAX_ERR_TOO_SMALL);
}

TEST(BigNumMemory, EveryRefusedAllocationAnswersMemoryAndLeavesTheResult)
{
    // Let the n-th allocation of the operation fail, for n = 1, 2, ... until it needs no more.
    for (const ResultCase& c : resultCases()) {
        if (std::string(c.name) == "copy" || std::string(c.name) == "load octets" || std::string(c.name) == "random" ||
            std::string(c.name).rfind("shift", 0) == 0 || std::string(c.name) == "Montgomery product")
            continue; // they allocate nothing, or their allocation is the test's own
        for (std::uint32_t n = 1;; ++n) {
            ASSERT_LT(n, 10u) << c.name;
            Num r = num("-abcdef", 12);
            std::vector<std::uint8_t> before = snapshot(r.get());
            NimbraxTesting::FailAllocation(n);
            std::uint64_t start = NimbraxTesting::AllocationCount();
            NimbraxStatus st = c.run(r.get());
            bool reached = NimbraxTesting::AllocationCount() - start >= n;
            NimbraxTesting::FailAllocation(0);
            if (!reached) {
                EXPECT_EQ(st, NIMBRAX_OK) << c.name;
                break;
            }
            EXPECT_EQ(st, NIMBRAX_ERR_MEMORY) << c.name << ", allocation " << n;
            EXPECT_EQ(snapshot(r.get()), before) << c.name << ", allocation " << n;
        }
    }
    Num p = num("7fffffffffffffffffffffffffffffff");
    for (std::uint32_t n = 1; n < 4; ++n) {
        NimbraxTesting::FailAllocation(n);
        EXPECT_EQ(Zorq_BN_isProbablePrime(p.get(), 2), NIMBRAX_ERR_MEMORY) << "allocation " << n;
        NimbraxTesting::FailAllocation(0);
    }
    Num a = num("10001"), b = num("3");
    NimbraxTesting::FailAllocation(1);
    EXPECT_EQ(Zorq_BN_isCoprime(a.get(), b.get()), NIMBRAX_ERR_MEMORY);
    NimbraxTesting::FailAllocation(1);
    EXPECT_EQ(Zorq_BN_alloc(4), nullptr);
    NimbraxTesting::FailAllocation(1);
    EXPECT_EQ(Zorq_BN_montAlloc(4), nullptr);
    NimbraxTesting::FailAllocation(0);
}

TEST(BigNumNull, MissingPointersAreRefused)
{
    Num a = num("5");
    Num m = num("7");
    std::uint8_t out[4];
    struct Case {
        const char* name;
        std::function<NimbraxStatus()> run;
        NimbraxStatus status;
    };
    const Case cases[] = {
        {"clear", [] { return Zorq_BN_clear(nullptr); }, NIMBRAX_ERR_NULL},
        {"copy", [&] { return Zorq_BN_copy(nullptr, a.get()); }, NIMBRAX_ERR_NULL},
        {"load", [&] { return Zorq_BN_fromOctets(nullptr, 3, a.get()); }, NIMBRAX_ERR_NULL},
        {"export", [&] { return Zorq_BN_toOctetsChecked(a.get(), 4, nullptr); }, NIMBRAX_ERR_NULL},
        {"export of nothing", [&] { return Zorq_BN_toOctetsChecked(nullptr, 4, out); }, NIMBRAX_ERR_NULL},
        {"random", [] { return Zorq_BN_random(nullptr, 8); }, NIMBRAX_ERR_NULL},
        {"add", [&] { return Zorq_BN_add(a.get(), nullptr, a.get()); }, NIMBRAX_ERR_NULL},
        {"mul", [&] { return Zorq_BN_mul(nullptr, a.get(), a.get()); }, NIMBRAX_ERR_NULL},
        {"mod", [&] { return Zorq_BN_mod(a.get(), a.get(), nullptr); }, NIMBRAX_ERR_NULL},
        {"inverse", [&] { return Zorq_BN_modInverse(a.get(), nullptr, m.get()); }, NIMBRAX_ERR_NULL},
        {"power", [&] { return Zorq_BN_modExp(a.get(), a.get(), nullptr, m.get()); }, NIMBRAX_ERR_NULL},
        {"Montgomery set-up", [&] { return Zorq_BN_montSetup(nullptr, m.get()); }, NIMBRAX_ERR_INVALID},
        {"Montgomery product", [&] { return Zorq_BN_montMul(a.get(), a.get(), a.get(), nullptr); }, NIMBRAX_ERR_NULL},
        {"coprime", [&] { return Zorq_BN_isCoprime(nullptr, a.get()); }, NIMBRAX_ERR_NULL},
        {"prime", [] { return Zorq_BN_isProbablePrime(nullptr, 1); }, NIMBRAX_ERR_NULL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), c.status) << c.name;
    Zorq_BN_montFree(nullptr);
}

// ---- primality -------------------------------------------------------------------------------

bool isSmallPrime(std::uint32_t n)
{
    if (n < 2)
        return false;
    for (std::uint32_t d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

TEST(BigNumPrimality, DocumentedCases)
{
    struct Case {
        const char* name;
        const char* n;
        NimbraxStatus status;
    };
    const Case cases[] = {
        {"2^127 - 1", "7fffffffffffffffffffffffffffffff", NIMBRAX_OK},
        {"561, caught by the sieve", "231", NIMBRAX_ERR_INVALID},
        {"15, caught by the sieve", "f", NIMBRAX_ERR_INVALID},
        {"an even number", "100000000000000000000000000000000", NIMBRAX_ERR_INVALID},
        {"zero", "0", NIMBRAX_ERR_INVALID},
        {"one", "1", NIMBRAX_ERR_INVALID},
        {"negative", "-7fffffffffffffffffffffffffffffff", NIMBRAX_ERR_INVALID},
        {"3 divides a sieve word", "3", NIMBRAX_ERR_INVALID},
        {"5 divides a sieve word", "5", NIMBRAX_ERR_INVALID},
        {"7 divides a sieve word", "7", NIMBRAX_ERR_INVALID},
    };
    Zorq_srand(1);
    for (const Case& c : cases) {
        Num n = num(c.n);
        EXPECT_EQ(Zorq_BN_isProbablePrime(n.get(), 20), c.status) << c.name;
    }
}

TEST(BigNumPrimality, TheSieveRefusesExactlyTheSmallPrimesThatDivideOneOfItsWords)
{
    // The sieve words are the products of these runs of primes, reduced modulo 2^32 (101 is left
    // out of its run). A small prime that divides a reduced product by chance is refused as well.
    const std::pair<std::uint32_t, std::uint32_t> runs[] = {
        {2, 41}, {43, 61}, {67, 83}, {89, 113}, {127, 149}, {151, 173}, {179, 197}, {199, 227}, {229, 241}, {251, 271},
        {277, 293}, {307, 317}, {331, 353}, {359, 383}, {389, 419}, {421, 449}, {457, 467}, {479, 503}, {509, 541}};
    std::vector<std::uint32_t> products;
    for (auto [first, last] : runs) {
        std::uint32_t product = 1;
        for (std::uint32_t p = first; p <= last; ++p)
            if (isSmallPrime(p) && p != 101)
                product *= p;
        products.push_back(product);
    }
    EXPECT_EQ(products[0], 0xC8E15F2Au);
    EXPECT_EQ(products[18], 0x7856625Bu);
    Zorq_srand(2);
    int refused = 0;
    for (std::uint32_t p = 3; p < 5000; p += 2) {
        if (!isSmallPrime(p))
            continue;
        bool divides = std::any_of(products.begin(), products.end(), [p](std::uint32_t w) { return w % p == 0; });
        Num n = alloc(2);
        n->words[0] = p;
        n->used = 1;
        EXPECT_EQ(Zorq_BN_isProbablePrime(n.get(), 10), divides ? NIMBRAX_ERR_INVALID : NIMBRAX_OK) << p;
        refused += divides ? 1 : 0;
    }
    EXPECT_GT(refused, 20);
}

TEST(BigNumPrimality, KnownPrimesPassAndCarmichaelNumbersFail)
{
    struct Case {
        const char* name;
        std::string n;
        bool prime;
    };
    const Case cases[] = {
        {"2^32 + 15", "10000000f", true},
        {"2^64 - 59", "ffffffffffffffc5", true},
        {"3 * 2^64 + 1 (lowest word 1)", "c0000000000000001", true},
        {"282 * 2^32 + 1 (lowest word 1)", "11a00000001", true},
        {"2^160 - 2^31 - 1", "ffffffffffffffffffffffffffffffff7fffffff", true},
        {"2^255 - 19", "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed", true},
        {"2^256 - 2^224 + 2^192 + 2^96 - 1", "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff", true},
        {"2^521 - 1", "1" + std::string(130, 'f'), true},
        {"Carmichael 1171 * 2341 * 3511", "23dadec09", false},
        {"Carmichael 1237 * 2473 * 3709", "2a4495ba9", false},
        {"Carmichael 2557 * 5113 * 7669", "1758340b19", false},
        {"Carmichael of 71 bits", "46445ed4c703fc1749", false},
        {"Carmichael of 101 bits", "105b9bb7b57df650800597cc59", false},
        {"Carmichael of 160 bits", "e302a660ce8ba2976c53db8a89096d167249d7c1", false},
        {"2^32 + 1 = 641 * 6700417", "100000001", false},
    };
    Zorq_srand(3);
    for (const Case& c : cases) {
        Num n = num(c.n.c_str());
        BN ref = bnHex(c.n.c_str());
        ASSERT_EQ(BN_check_prime(ref.get(), bnCtx(), nullptr), c.prime ? 1 : 0) << c.name;
        EXPECT_EQ(Zorq_BN_isProbablePrime(n.get(), 20), c.prime ? NIMBRAX_OK : NIMBRAX_ERR_INVALID) << c.name;
    }
}

TEST(BigNumPrimality, AgreesWithOpenSslOnRandomOddNumbersAboveTwoToThe32)
{
    const std::uint64_t seed = baseSeed() ^ 0x9e11;
    Operands gen(seed);
    Zorq_srand(static_cast<unsigned>(seed));
    int primes = 0;
    for (int i = 0; i < 3000; ++i) {
        BN n = gen.magnitude(33 + gen.below(i < 2500 ? 160 : 480));
        BN_set_bit(n.get(), 0);
        int want = BN_check_prime(n.get(), bnCtx(), nullptr);
        // Products of two primes have no small factor for the sieve to find.
        if (i % 10 == 0) {
            BN other = gen.magnitude(33 + gen.below(64));
            BN_set_bit(other.get(), 0);
            for (BIGNUM* f : {n.get(), other.get()})
                while (BN_check_prime(f, bnCtx(), nullptr) != 1)
                    BN_add_word(f, 2);
            BN_mul(n.get(), n.get(), other.get(), bnCtx());
            want = 0;
        }
        primes += want;
        Num ours = gen.ours(n.get());
        EXPECT_EQ(Zorq_BN_isProbablePrime(ours.get(), 20), want == 1 ? NIMBRAX_OK : NIMBRAX_ERR_INVALID)
            << caseText(seed, i, {n.get()});
    }
    EXPECT_GT(primes, 20);
}

// ---- OpenSSL as the reference ----------------------------------------------------------------

constexpr int kCases = 3000;

void expectValue(const NimbraxBigNum* got, const BIGNUM* want, const std::string& where)
{
    EXPECT_EQ(text(got), text(want)) << where;
    EXPECT_TRUE(got->used <= 1 || got->words[got->used - 1] != 0) << where << ": not normalized";
    EXPECT_LE(got->used, got->capacity) << where;
}

TEST(BigNumReference, AddSubtractMultiply)
{
    const std::uint64_t seed = baseSeed() ^ 0xadd;
    Operands gen(seed);
    for (int i = 0; i < kCases; ++i) {
        BN a = gen.value(4096, true);
        BN b = gen.below(8) == 0 ? BN(BN_dup(a.get())) : gen.value(4096, true);
        if (gen.below(8) == 0)
            BN_set_negative(b.get(), !BN_is_negative(b.get()));
        Num x = gen.ours(a.get());
        Num y = gen.ours(b.get());
        const std::string where = caseText(seed, i, {a.get(), b.get()});
        BN want(BN_new());
        std::uint32_t room = x->capacity + y->capacity + 2;
        struct Op {
            const char* name;
            NimbraxStatus (*ours)(NimbraxBigNum*, const NimbraxBigNum*, const NimbraxBigNum*);
            int (*ref)(BIGNUM*, const BIGNUM*, const BIGNUM*, BN_CTX*);
        };
        const Op ops[] = {
            {"add", Zorq_BN_add, [](BIGNUM* r, const BIGNUM* p, const BIGNUM* q, BN_CTX*) { return BN_add(r, p, q); }},
            {"sub", Zorq_BN_sub, [](BIGNUM* r, const BIGNUM* p, const BIGNUM* q, BN_CTX*) { return BN_sub(r, p, q); }},
            {"mul", Zorq_BN_mul, BN_mul},
        };
        for (const Op& op : ops) {
            ASSERT_TRUE(op.ref(want.get(), a.get(), b.get(), bnCtx()));
            Num r = alloc(room);
            ASSERT_EQ(op.ours(r.get(), x.get(), y.get()), NIMBRAX_OK) << op.name << " " << where;
            expectValue(r.get(), want.get(), std::string(op.name) + " " + where);
            // The result may be the first operand.
            Num inPlace = fromBN(a.get(), room, 1);
            ASSERT_EQ(op.ours(inPlace.get(), inPlace.get(), y.get()), NIMBRAX_OK) << op.name << " " << where;
            expectValue(inPlace.get(), want.get(), std::string(op.name) + " in place " + where);
        }
    }
}

TEST(BigNumReference, DivideAndRemainderWithTheirSignRules)
{
    const std::uint64_t seed = baseSeed() ^ 0xd1f;
    Operands gen(seed);
    for (int i = 0; i < kCases; ++i) {
        BN a = gen.value(4096, true);
        BN d = gen.value(gen.coin() ? 4096 : 256, true, false);
        Num x = gen.ours(a.get());
        Num y = gen.ours(d.get());
        const std::string where = caseText(seed, i, {a.get(), d.get()});
        BN wantQ(BN_new()), wantR(BN_new());
        ASSERT_TRUE(BN_div(wantQ.get(), wantR.get(), a.get(), d.get(), bnCtx()));
        Num q = alloc(x->capacity + 1);
        Num r = alloc(y->capacity + 1);
        ASSERT_EQ(Zorq_BN_div(q.get(), r.get(), x.get(), y.get()), NIMBRAX_OK) << where;
        expectValue(q.get(), wantQ.get(), "quotient " + where);
        expectValue(r.get(), wantR.get(), "remainder " + where);

        // mod: a itself when |a| < |m|, else |a| mod |m| with m's sign.
        BN absA(BN_dup(a.get())), absD(BN_dup(d.get())), wantM(BN_new());
        BN_set_negative(absA.get(), 0);
        BN_set_negative(absD.get(), 0);
        if (BN_ucmp(a.get(), d.get()) < 0) {
            BN_copy(wantM.get(), a.get());
        } else {
            BN_mod(wantM.get(), absA.get(), absD.get(), bnCtx());
            BN_set_negative(wantM.get(), BN_is_negative(d.get()));
        }
        Num m = alloc(std::max(x->capacity, y->capacity));
        ASSERT_EQ(Zorq_BN_mod(m.get(), x.get(), y.get()), NIMBRAX_OK) << where;
        expectValue(m.get(), wantM.get(), "mod " + where);

        // The quotient may overwrite the dividend and the remainder the divisor.
        Num q2 = fromBN(a.get(), x->capacity + 1);
        Num r2 = fromBN(d.get(), y->capacity + 1);
        ASSERT_EQ(Zorq_BN_div(q2.get(), r2.get(), q2.get(), r2.get()), NIMBRAX_OK) << where;
        expectValue(q2.get(), wantQ.get(), "quotient in place " + where);
        expectValue(r2.get(), wantR.get(), "remainder in place " + where);
    }
}

TEST(BigNumReference, ModularAddSubtractMultiplyInverseAndGcd)
{
    const std::uint64_t seed = baseSeed() ^ 0x30d;
    Operands gen(seed);
    int inverses = 0;
    for (int i = 0; i < kCases; ++i) {
        BN m = gen.value(4096, false, false);
        const int mBits = BN_num_bits(m.get());
        // Operands mostly below m, sometimes above it (they are reduced first).
        auto operand = [&] {
            if (gen.below(4) == 0)
                return gen.value(static_cast<std::uint32_t>(2 * mBits), false);
            BN v = gen.value(static_cast<std::uint32_t>(mBits), false);
            BN_mod(v.get(), v.get(), m.get(), bnCtx());
            return v;
        };
        BN a = operand();
        BN b = operand();
        Num x = gen.ours(a.get());
        Num y = gen.ours(b.get());
        Num n = gen.ours(m.get());
        const std::string where = caseText(seed, i, {a.get(), b.get(), m.get()});
        const std::uint32_t room = n->capacity + 1;
        BN want(BN_new());

        Num r = alloc(room);
        ASSERT_TRUE(BN_mod_add(want.get(), a.get(), b.get(), m.get(), bnCtx()));
        ASSERT_EQ(Zorq_BN_modAdd(r.get(), x.get(), y.get(), n.get()), NIMBRAX_OK) << where;
        expectValue(r.get(), want.get(), "modAdd " + where);

        ASSERT_TRUE(BN_mod_sub(want.get(), a.get(), b.get(), m.get(), bnCtx()));
        ASSERT_EQ(Zorq_BN_modSub(r.get(), x.get(), y.get(), n.get()), NIMBRAX_OK) << where;
        expectValue(r.get(), want.get(), "modSub " + where);

        ASSERT_TRUE(BN_mod_mul(want.get(), a.get(), b.get(), m.get(), bnCtx()));
        ASSERT_EQ(Zorq_BN_modMul(r.get(), x.get(), y.get(), n.get()), NIMBRAX_OK) << where;
        expectValue(r.get(), want.get(), "modMul " + where);

        Num inv = num("77", room);
        BN wantInv(BN_mod_inverse(nullptr, a.get(), m.get(), bnCtx()));
        ERR_clear_error();
        NimbraxStatus st = Zorq_BN_modInverse(inv.get(), x.get(), n.get());
        if (BN_is_one(m.get())) {
            // Modulo 1 the inverse is taken not to exist.
            EXPECT_EQ(st, NIMBRAX_ERR_NO_INVERSE) << where;
        } else if (wantInv) {
            ++inverses;
            ASSERT_EQ(st, NIMBRAX_OK) << "inverse " << where;
            expectValue(inv.get(), wantInv.get(), "inverse " + where);
        } else {
            EXPECT_EQ(st, NIMBRAX_ERR_NO_INVERSE) << "inverse " << where;
            EXPECT_EQ(text(inv.get()), "0") << "inverse " << where;
        }

        // Coprimality, with a shared factor forced into some pairs.
        BN p(BN_dup(a.get())), q(BN_dup(b.get()));
        if (gen.below(3) == 0) {
            BN factor = gen.value(40, false, false);
            BN_mul(p.get(), p.get(), factor.get(), bnCtx());
            BN_mul(q.get(), q.get(), factor.get(), bnCtx());
        }
        BN g(BN_new());
        BN_gcd(g.get(), p.get(), q.get(), bnCtx());
        Num pp = gen.ours(p.get());
        Num qq = gen.ours(q.get());
        EXPECT_EQ(Zorq_BN_isCoprime(pp.get(), qq.get()), BN_is_one(g.get()) ? NIMBRAX_OK : NIMBRAX_ERR_FAILED)
            << "coprime " << caseText(seed, i, {p.get(), q.get()});
    }
    EXPECT_GT(inverses, kCases / 4);
}

TEST(BigNumReference, ModularPowerWithOddModuli)
{
    const std::uint64_t seed = baseSeed() ^ 0xe4b;
    Operands gen(seed);
    int lowWordOne = 0;
    for (int i = 0; i < 1500; ++i) {
        BN m = gen.value(4096, false, false);
        BN_set_bit(m.get(), 0);
        // A lowest word of 1 used to defeat the word inverse: keep many such moduli.
        if (gen.below(4) == 0 && BN_num_bits(m.get()) > 32) {
            BN_rshift(m.get(), m.get(), 32);
            BN_lshift(m.get(), m.get(), 32);
            BN_add_word(m.get(), 1);
            ++lowWordOne;
        }
        if (i % 97 == 0)
            BN_one(m.get());
        const std::uint32_t words = wordsOf(m.get());
        // Long exponents on small moduli, short ones on large moduli, to bound the run time.
        const std::uint32_t expBits = std::max<std::uint32_t>(2, std::min<std::uint32_t>(4096, (1u << 19) / (words * words)));
        BN base = gen.below(4) == 0 ? gen.value(static_cast<std::uint32_t>(BN_num_bits(m.get()) + 64), true)
                                    : gen.value(static_cast<std::uint32_t>(BN_num_bits(m.get())), false);
        BN e = gen.value(expBits, false);
        Num b = gen.ours(base.get());
        Num x = gen.ours(e.get());
        Num n = gen.ours(m.get());
        const std::string where = caseText(seed, i, {base.get(), e.get(), m.get()});
        BN want(BN_new());
        ASSERT_TRUE(BN_mod_exp(want.get(), base.get(), e.get(), m.get(), bnCtx())) << where;
        Num r = alloc(words);
        ASSERT_EQ(Zorq_BN_modExp(r.get(), b.get(), x.get(), n.get()), NIMBRAX_OK) << where;
        expectValue(r.get(), want.get(), "modExp " + where);

        // The Montgomery product a*b*R^-1 mod m of two residues.
        if (i % 4 == 0 && !BN_is_one(m.get())) {
            BN u = gen.value(static_cast<std::uint32_t>(BN_num_bits(m.get())), false);
            BN v = gen.value(static_cast<std::uint32_t>(BN_num_bits(m.get())), false);
            BN_mod(u.get(), u.get(), m.get(), bnCtx());
            BN_mod(v.get(), v.get(), m.get(), bnCtx());
            BN R(BN_new()), rInv(BN_new()), prod(BN_new());
            BN_set_bit(R.get(), static_cast<int>(32 * words));
            BN_mod_inverse(rInv.get(), R.get(), m.get(), bnCtx());
            BN_mod_mul(prod.get(), u.get(), v.get(), m.get(), bnCtx());
            BN_mod_mul(prod.get(), prod.get(), rInv.get(), m.get(), bnCtx());
            Mont ctx(Zorq_BN_montAlloc(words + 1));
            ASSERT_EQ(Zorq_BN_montSetup(ctx.get(), n.get()), NIMBRAX_OK) << where;
            Num uu = gen.ours(u.get()), vv = gen.ours(v.get());
            Num got = alloc(words + 1);
            ASSERT_EQ(Zorq_BN_montMul(got.get(), uu.get(), vv.get(), ctx.get()), NIMBRAX_OK) << where;
            expectValue(got.get(), prod.get(), "montMul " + where);
            // Reduction of a value of any length: a*R^-1 mod m.
            BN big = gen.value(static_cast<std::uint32_t>(3 * 32 * words), false);
            BN wantRed(BN_new());
            BN_mod_mul(wantRed.get(), big.get(), rInv.get(), m.get(), bnCtx());
            Num bb = gen.ours(big.get());
            ASSERT_EQ(Zorq_BN_montReduce(got.get(), bb.get(), ctx.get()), NIMBRAX_OK) << where;
            expectValue(got.get(), wantRed.get(), "montReduce " + where);
        }
    }
    EXPECT_GT(lowWordOne, 200);
}

// The operations for secrets (the fixed-window exponentiation with masked table reads, and the
// products and sums without a division) give OpenSSL's values on odd moduli of every size,
// among them moduli close to a power of two, whose R^2 mod m is short.
TEST(BigNumReference, SecretExponentProductAndSumWithOddModuli)
{
    const std::uint64_t seed = baseSeed() ^ 0x5ec;
    Operands gen(seed);
    for (int i = 0; i < NimbraxTest::kLongRun * 120; ++i) {
        BN m = gen.value(2048, false, false);
        BN_set_bit(m.get(), 0);
        if (gen.below(4) == 0) {
            // 2^(32w) - c for a small odd c.
            const int w = static_cast<int>(1 + gen.below(40));
            BN_zero(m.get());
            BN_set_bit(m.get(), 32 * w);
            BN_sub_word(m.get(), 1 + 2 * gen.below(1000));
        }
        if (BN_is_one(m.get()))
            BN_set_word(m.get(), 3);
        const std::uint32_t words = wordsOf(m.get());
        const std::uint32_t mBits = static_cast<std::uint32_t>(BN_num_bits(m.get()));
        const std::uint32_t expBits = std::max<std::uint32_t>(2, std::min<std::uint32_t>(mBits, (1u << 19) / (words * words)));
        BN base = gen.value(mBits + 64, false);
        BN e = gen.value(expBits, false);
        BN a = gen.value(mBits, false), b = gen.value(mBits, false);
        BN_mod(a.get(), a.get(), m.get(), bnCtx());
        BN_mod(b.get(), b.get(), m.get(), bnCtx());
        const std::string where = caseText(seed, i, {base.get(), e.get(), m.get(), a.get(), b.get()});
        Num n = gen.ours(m.get());
        Num r = alloc(words + 1);

        BN want(BN_new());
        ASSERT_TRUE(BN_mod_exp(want.get(), base.get(), e.get(), m.get(), bnCtx())) << where;
        Num ourBase = gen.ours(base.get()), ourE = gen.ours(e.get());
        // The bound is the modulus's bit length, or the exponent's own when the caller gives less.
        const std::uint32_t bound = gen.coin() ? mBits : 1;
        ASSERT_EQ(Zorq_BN_modExpSecret(r.get(), ourBase.get(), ourE.get(), bound, n.get()), NIMBRAX_OK) << where;
        expectValue(r.get(), want.get(), "modExpSecret " + where);

        Num ourA = gen.ours(a.get()), ourB = gen.ours(b.get());
        ASSERT_TRUE(BN_mod_mul(want.get(), a.get(), b.get(), m.get(), bnCtx())) << where;
        ASSERT_EQ(Zorq_BN_modMulSecret(r.get(), ourA.get(), ourB.get(), n.get()), NIMBRAX_OK) << where;
        expectValue(r.get(), want.get(), "modMulSecret " + where);
        ASSERT_TRUE(BN_mod_add(want.get(), a.get(), b.get(), m.get(), bnCtx())) << where;
        ASSERT_EQ(Zorq_BN_modAddSecret(r.get(), ourA.get(), ourB.get(), n.get()), NIMBRAX_OK) << where;
        expectValue(r.get(), want.get(), "modAddSecret " + where);
    }
}

TEST(BigNumReference, SecretProductsRefuseOperandsOutsideTheResidues)
{
    Num m = num("f1"), below = num("f0"), equal = num("f1"), above = num("1f1"), negative = num("-3"), even = num("f0");
    Num r = alloc(4);
    const struct {
        const char* name;
        const NimbraxBigNum* a;
        const NimbraxBigNum* m;
        NimbraxStatus status;
    } cases[] = {
        {"an operand equal to m", equal.get(), m.get(), NIMBRAX_ERR_INVALID},
        {"an operand above m", above.get(), m.get(), NIMBRAX_ERR_INVALID},
        {"a negative operand", negative.get(), m.get(), NIMBRAX_ERR_INVALID},
        {"an even modulus", below.get(), even.get(), NIMBRAX_ERR_NO_INVERSE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Zorq_BN_modMulSecret(r.get(), c.a, below.get(), c.m), c.status) << c.name;
        EXPECT_EQ(Zorq_BN_modAddSecret(r.get(), below.get(), c.a, c.m), c.status) << c.name;
    }
}

TEST(BigNumReference, OctetsRoundTrip)
{
    const std::uint64_t seed = baseSeed() ^ 0x0c7;
    Operands gen(seed);
    for (int i = 0; i < kCases; ++i) {
        BN a = gen.value(4096, false);
        const std::uint32_t bytes = static_cast<std::uint32_t>(BN_num_bytes(a.get()));
        const std::uint32_t length = bytes + gen.below(6);
        std::vector<std::uint8_t> want(length);
        BN_bn2binpad(a.get(), want.data(), static_cast<int>(length));
        Num n = alloc((length + 3) / 4);
        ASSERT_EQ(Zorq_BN_fromOctets(want.data(), length, n.get()), NIMBRAX_OK) << caseText(seed, i, {a.get()});
        expectValue(n.get(), a.get(), caseText(seed, i, {a.get()}));
        EXPECT_EQ(Zorq_BN_bitLength(n.get()), static_cast<std::uint32_t>(BN_num_bits(a.get())));
        std::vector<std::uint8_t> got(length);
        ASSERT_EQ(Zorq_BN_toOctetsChecked(n.get(), length, got.data()), NIMBRAX_OK);
        EXPECT_EQ(got, want) << caseText(seed, i, {a.get()});
        if (bytes > 0) {
            EXPECT_EQ(Zorq_BN_toOctetsChecked(n.get(), bytes - 1, got.data()), NIMBRAX_ERR_TOO_SMALL);
        }
    }
}

} // namespace
