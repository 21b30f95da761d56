// Big-number arithmetic: plain schoolbook work on 32-bit words with 64-bit intermediates.
// Every operation that needs temporaries takes them from one zero-filled scratch block and
// gives it back before returning; results are formed in scratch and stored only once they are
// known to fit, so a failing operation leaves its result as it was and a result may be an operand.

#include "Nimbrax/bignum.h"

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxRand.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// The words of the shared constants live in read-only memory: nothing may write them.
const u32 kZeroWords[2] = {0, 0};
const u32 kOneWords[2] = {1, 0};

// ---- word helpers ----------------------------------------------------------------------------

u32 normLen(const u32* w, u32 n)
{
    while (n > 0 && w[n - 1] == 0)
        --n;
    return n;
}

u32 sigUsed(const NimbraxBigNum* n) { return n ? normLen(n->words, n->used) : 0; }

bool isNegative(const NimbraxBigNum* n) { return n && n->negative != 0 && sigUsed(n) != 0; }

bool isOdd(const NimbraxBigNum* n) { return sigUsed(n) != 0 && (n->words[0] & 1u) != 0; }

int compareWords(const u32* a, u32 an, const u32* b, u32 bn)
{
    an = normLen(a, an);
    bn = normLen(b, bn);
    if (an != bn)
        return an > bn ? 1 : -1;
    for (u32 i = an; i-- > 0;) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

void copyWords(u32* dst, const u32* src, u32 n)
{
    if (n != 0 && dst != src)
        std::memmove(dst, src, static_cast<std::size_t>(n) * sizeof(u32));
}

void zeroWords(u32* dst, u32 n)
{
    if (n != 0)
        std::memset(dst, 0, static_cast<std::size_t>(n) * sizeof(u32));
}

// dst (an words, an >= bn) = a + b; returns the carry. dst may be a or b.
u32 addWords(u32* dst, const u32* a, u32 an, const u32* b, u32 bn)
{
    u64 carry = 0;
    u32 i = 0;
    for (; i < bn; ++i) {
        u64 s = static_cast<u64>(a[i]) + b[i] + carry;
        dst[i] = static_cast<u32>(s);
        carry = s >> 32;
    }
    for (; i < an; ++i) {
        u64 s = static_cast<u64>(a[i]) + carry;
        dst[i] = static_cast<u32>(s);
        carry = s >> 32;
    }
    return static_cast<u32>(carry);
}

// dst (an words, an >= bn) = a - b; returns the borrow out of the top. dst may be a or b.
u32 subWords(u32* dst, const u32* a, u32 an, const u32* b, u32 bn)
{
    u32 borrow = 0;
    u32 i = 0;
    for (; i < bn; ++i) {
        u64 d = static_cast<u64>(a[i]) - b[i] - borrow;
        dst[i] = static_cast<u32>(d);
        borrow = static_cast<u32>(d >> 63);
    }
    for (; i < an; ++i) {
        u64 d = static_cast<u64>(a[i]) - borrow;
        dst[i] = static_cast<u32>(d);
        borrow = static_cast<u32>(d >> 63);
    }
    return borrow;
}

// a[0..n) += w * m[0..n); returns the carry word out of position n - 1.
inline u32 mulAddRow(u32* a, const u32* m, u32 n, u32 w)
{
    u64 carry = 0;
    for (u32 i = 0; i < n; ++i) {
        u64 t = static_cast<u64>(w) * m[i] + a[i] + carry;
        a[i] = static_cast<u32>(t);
        carry = t >> 32;
    }
    return static_cast<u32>(carry);
}

// dst (an + bn words, apart from a and b) = a * b.
void mulWords(u32* dst, const u32* a, u32 an, const u32* b, u32 bn)
{
    zeroWords(dst, an + bn);
    if (an < bn) {
        const u32* t = a;
        a = b;
        b = t;
        u32 tn = an;
        an = bn;
        bn = tn;
    }
    // For each word of the shorter operand, one multiply-accumulate pass across the longer one.
    for (u32 j = 0; j < bn; ++j)
        dst[j + an] = mulAddRow(dst + j, a, an, b[j]);
}

// Words of scratch; NBMalloc counts bytes in a signed 32-bit value.
u32* allocWords(u64 count)
{
    u64 bytes = count * sizeof(u32);
    if (count == 0)
        bytes = sizeof(u32);
    if (bytes > static_cast<u64>(std::numeric_limits<std::int32_t>::max()))
        return nullptr;
    return static_cast<u32*>(NBMalloc(static_cast<std::int32_t>(bytes)));
}

// One scratch block per operation, given back at the end of the scope.
class Scratch {
public:
    explicit Scratch(u64 words) : m_words(allocWords(words)) {}
    ~Scratch() { NBFree(m_words); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    bool ok() const { return m_words != nullptr; }
    u32* take(u32 count)
    {
        u32* p = m_words + m_offset;
        m_offset += count;
        return p;
    }

private:
    u32* m_words;
    u64 m_offset = 0;
};

void setZero(NimbraxBigNum* r)
{
    r->negative = 0;
    if (r->capacity >= 1) {
        r->words[0] = 0;
        r->used = 1;
    } else {
        r->used = 0;
    }
}

// Whether a value of n words (leading zero words not counted) fits the number.
NimbraxStatus fits(const NimbraxBigNum* r, const u32* w, u32 n)
{
    return normLen(w, n) > r->capacity ? NIMBRAX_ERR_TOO_SMALL : NIMBRAX_OK;
}

// Stores a value normalized once it is known to fit; a zero is stored like the constant zero.
NimbraxStatus store(NimbraxBigNum* r, const u32* w, u32 n, bool negative)
{
    n = normLen(w, n);
    if (n > r->capacity)
        return NIMBRAX_ERR_TOO_SMALL;
    if (n == 0) {
        setZero(r);
        return NIMBRAX_OK;
    }
    copyWords(r->words, w, n);
    r->used = n;
    r->negative = negative ? 1u : 0u;
    return NIMBRAX_OK;
}

// ---- division --------------------------------------------------------------------------------

// Knuth's algorithm D on prepared words: u holds uLen words of the dividend shifted so that the
// divisor v (n words, top bit set) is normalized, including one extra top word. Leaves the
// shifted remainder in u[0..n) (the words above become zero) and, when q is given, stores the
// uLen - n quotient digits.
void divCore(u32* u, u32 uLen, const u32* v, u32 n, u32* q)
{
    const u32 vTop = v[n - 1];
    for (u32 j = uLen - n; j-- > 0;) {
        u32 top = u[j + n];
        u64 qhat;
        if (top == vTop) {
            qhat = 0xFFFFFFFFu;
        } else {
            qhat = ((static_cast<u64>(top) << 32) | u[j + n - 1]) / vTop;
        }
        // With a normalized divisor the estimate is at most two above the true digit.
        u32 borrow = Zorq_words_mulSub(u + j, n + 1, v, n, static_cast<u32>(qhat));
        if (borrow != 0) {
            auto addBack = [&]() -> u32 {
                u32 c = addWords(u + j, u + j, n, v, n);
                u64 s = static_cast<u64>(u[j + n]) + c;
                u[j + n] = static_cast<u32>(s);
                return static_cast<u32>(s >> 32);
            };
            --qhat;
            if (addBack() == 0) {
                --qhat;
                addBack();
            }
        }
        if (q)
            q[j] = static_cast<u32>(qhat);
    }
}

// Words of work that divWork needs.
u64 divWorkWords(u32 an, u32 dn) { return static_cast<u64>(an) + 1 + dn; }

// q (an - dn + 1 words) or null, r (dn words) or null = a / d for an >= dn >= 1, d[dn - 1] != 0.
// q and r may not overlap a or d; work holds divWorkWords(an, dn) words.
void divWork(u32* q, u32* r, const u32* a, u32 an, const u32* d, u32 dn, u32* work)
{
    u32* u = work;
    u32* v = work + an + 1;
    u32 s = 0;
    for (u32 top = d[dn - 1]; (top & 0x80000000u) == 0; top <<= 1)
        ++s;
    if (s == 0) {
        copyWords(u, a, an);
        u[an] = 0;
        copyWords(v, d, dn);
    } else {
        u[an] = Zorq_words_shiftLeft(u, a, an, s);
        Zorq_words_shiftLeft(v, d, dn, s);
    }
    divCore(u, an + 1, v, dn, q);
    if (r) {
        if (s == 0)
            copyWords(r, u, dn);
        else
            Zorq_words_shiftRight(r, u, dn, s);
    }
}

// r (dn words) = a mod d for any an, using work of divWorkWords(an, dn) words; d normalized.
void modWork(u32* r, const u32* a, u32 an, const u32* d, u32 dn, u32* work)
{
    an = normLen(a, an);
    if (an < dn) {
        copyWords(r, a, an);
        zeroWords(r + an, dn - an);
        return;
    }
    divWork(nullptr, r, a, an, d, dn, work);
}

// ---- Montgomery ------------------------------------------------------------------------------

// -m0^-1 mod 2^32 for an odd word m0. Newton's iteration x <- x(2 - m0 x) doubles the number of
// correct low bits; m0 is its own inverse modulo 8, so four steps reach 48 > 32 bits.
u32 negWordInverse(u32 m0)
{
    u32 x = m0;
    for (int i = 0; i < 4; ++i)
        x *= 2u - m0 * x;
    return 0u - x;
}

// t holds 2n + 1 words (the top one zero on entry) of a value below m * R; out (n words) gets
// t * R^-1 mod m. t is destroyed. out may not overlap t.
void montReduceWords(u32* out, u32* t, const u32* m, u32 n, u32 wordInverse)
{
    u32 topCarry = 0;
    for (u32 i = 0; i < n; ++i) {
        u32 c = mulAddRow(t + i, m, n, t[i] * wordInverse);
        u64 s = static_cast<u64>(t[i + n]) + c + topCarry;
        t[i + n] = static_cast<u32>(s);
        topCarry = static_cast<u32>(s >> 32);
    }
    t[2 * n] += topCarry;
    // The value v (n + 1 words) is now below 2m: one subtraction brings it into [0, m). It is
    // always made and the result chosen by mask, so that the time does not tell v >= m.
    const u32 borrow = subWords(out, t + n, n, m, n);
    const u32 keep = 0u - static_cast<u32>((static_cast<u64>(t[2 * n]) - borrow) >> 63); // v < m
    for (u32 i = 0; i < n; ++i)
        out[i] = (t[n + i] & keep) | (out[i] & ~keep);
}

// out = a * b * R^-1 mod m for a, b below m (n words each); t holds 2n + 1 words.
inline void montMulWords(u32* out, const u32* a, const u32* b, const u32* m, u32 n, u32 wordInverse, u32* t)
{
    mulWords(t, a, n, b, n);
    t[2 * n] = 0;
    montReduceWords(out, t, m, n, wordInverse);
}

std::size_t alignUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

// ---- windowed exponentiation -----------------------------------------------------------------

// Window width for an exponent of `bits` bits: wider windows pay for their table only on long
// exponents.
u32 windowFor(u32 bits)
{
    if (bits > 239)
        return 5;
    if (bits > 79)
        return 4;
    if (bits > 23)
        return 3;
    return 1;
}

u64 expWorkWords(u32 n, u32 window) { return (static_cast<u64>(1) << window) * n + n + 2 * static_cast<u64>(n) + 1; }

// The `window` bits of the exponent from bit `position` up; bits past its words are 0.
u32 exponentDigit(const u32* e, u32 eWords, u32 position, u32 window)
{
    u32 digit = 0;
    for (u32 i = window; i-- > 0;) {
        const u32 bit = position + i;
        const u32 word = bit / 32;
        digit = (digit << 1) | (word < eWords ? (e[word] >> (bit % 32)) & 1u : 0u);
    }
    return digit;
}

// x = b^e mod m over the low `bits` bits of e, every operand in Montgomery form (n words, below
// m), by a fixed window: table[i] = b^i; per window `window` squarings and one multiplication.
// In secret mode every window multiplies (by table[0], R mod m, for a zero digit) and the table
// entry is read whole by masks, so the sequence of operations and of memory reads depends on
// bits and m alone. work holds expWorkWords(n, window) words. x may not overlap b or work.
void expWords(u32* x, const u32* b, const u32* oneMont, const u32* e, u32 eWords, u32 bits, u32 window, bool secret,
              const u32* m, u32 n, u32 inv, u32* work)
{
    const u32 entries = 1u << window;
    u32* table = work;
    u32* pick = table + static_cast<std::size_t>(entries) * n;
    u32* t = pick + n;
    copyWords(table, oneMont, n);
    copyWords(table + n, b, n);
    for (u32 i = 2; i < entries; ++i)
        montMulWords(table + static_cast<std::size_t>(i) * n, table + static_cast<std::size_t>(i - 1) * n, b, m, n,
                     inv, t);
    const u32 windows = (bits + window - 1) / window;
    copyWords(x, oneMont, n);
    for (u32 w = windows; w-- > 0;) {
        if (w + 1 != windows) {
            for (u32 i = 0; i < window; ++i)
                montMulWords(x, x, x, m, n, inv, t);
        }
        const u32 digit = exponentDigit(e, eWords, w * window, window);
        if (secret) {
            Zorq_words_select(pick, table, entries, n, digit);
            montMulWords(x, x, pick, m, n, inv, t);
        } else if (digit != 0) {
            montMulWords(x, x, table + static_cast<std::size_t>(digit) * n, m, n, inv, t);
        }
    }
}

// The shared body of the two exponentiations: r = base^exponent mod m, over `bits` exponent bits.
NimbraxStatus modExpBits(NimbraxBigNum* r, const NimbraxBigNum* base, const NimbraxBigNum* exponent, u32 bits,
                         bool secret, const NimbraxBigNum* m)
{
    const u32 n = sigUsed(m);
    NimbraxMontContext* context = Zorq_BN_montAlloc(n);
    if (context == nullptr)
        return NIMBRAX_ERR_MEMORY;
    NimbraxStatus status = Zorq_BN_montSetup(context, m);
    if (status != NIMBRAX_OK) {
        Zorq_BN_montFree(context);
        return status;
    }
    const u32 bn = sigUsed(base);
    const u32 window = windowFor(bits);
    Scratch scratch(4 * static_cast<u64>(n) + 2 * static_cast<u64>(n) + 1 + divWorkWords(bn, n) +
                    expWorkWords(n, window));
    if (!scratch.ok()) {
        Zorq_BN_montFree(context);
        return NIMBRAX_ERR_MEMORY;
    }
    u32* b = scratch.take(n);
    u32* x = scratch.take(n);
    u32* rr = scratch.take(n);
    u32* one = scratch.take(n);
    u32* t = scratch.take(2 * n + 1);
    u32* work = scratch.take(static_cast<u32>(divWorkWords(bn, n)));
    u32* expWork = scratch.take(static_cast<u32>(expWorkWords(n, window)));
    const u32* mw = context->modulus->words;
    const u32 inv = context->wordInverse;
    copyWords(rr, context->rr->words, sigUsed(context->rr));
    one[0] = 1;

    // The base is brought into [0, m) first: the Montgomery steps need operands below m.
    modWork(b, base->words, bn, mw, n, work);
    if (isNegative(base) && normLen(b, n) != 0)
        subWords(b, mw, n, b, n);

    montMulWords(x, one, rr, mw, n, inv, t); // R mod m
    copyWords(one, x, n);
    montMulWords(b, b, rr, mw, n, inv, t); // base in Montgomery form
    expWords(x, b, one, exponent->words, exponent->used, bits, window, secret, mw, n, inv, expWork);
    zeroWords(one, n);
    one[0] = 1;
    montMulWords(x, x, one, mw, n, inv, t);
    Zorq_BN_montFree(context);
    return store(r, x, n, false);
}

} // namespace

void Zorq_words_select(std::uint32_t* out, const std::uint32_t* table, std::uint32_t count, std::uint32_t n,
                       std::uint32_t index)
{
    zeroWords(out, n);
    for (u32 i = 0; i < count; ++i) {
        // All ones when i == index, computed without a branch.
        const u32 mask = 0u - static_cast<u32>((static_cast<u64>(i ^ index) - 1) >> 63);
        const u32* entry = table + static_cast<std::size_t>(i) * n;
        for (u32 j = 0; j < n; ++j)
            out[j] |= entry[j] & mask;
    }
}

std::uint32_t Zorq_words_negInverse(std::uint32_t m0) { return negWordInverse(m0); }

void Zorq_words_montMul(std::uint32_t* out, const std::uint32_t* a, const std::uint32_t* b, const std::uint32_t* m,
                        std::uint32_t n, std::uint32_t wordInverse, std::uint32_t* t)
{
    montMulWords(t + 2 * n + 1, a, b, m, n, wordInverse, t);
    copyWords(out, t + 2 * n + 1, n);
}

void Zorq_words_modAdd(std::uint32_t* out, const std::uint32_t* a, const std::uint32_t* b, const std::uint32_t* m,
                       std::uint32_t n, std::uint32_t* t)
{
    // s = a + b (with its carry) and s - m are both made; the one in [0, m) is kept.
    const u32 carry = addWords(t, a, n, b, n);
    const u32 borrow = subWords(out, t, n, m, n);
    const u32 keep = 0u - static_cast<u32>((static_cast<u64>(carry) - borrow) >> 63); // s < m
    for (u32 i = 0; i < n; ++i)
        out[i] = (t[i] & keep) | (out[i] & ~keep);
}

void Zorq_words_modSub(std::uint32_t* out, const std::uint32_t* a, const std::uint32_t* b, const std::uint32_t* m,
                       std::uint32_t n, std::uint32_t* t)
{
    // a - b, plus m when that borrowed; m is masked in rather than added on a branch.
    const u32 borrow = subWords(out, a, n, b, n);
    const u32 mask = 0u - borrow;
    for (u32 i = 0; i < n; ++i)
        t[i] = m[i] & mask;
    addWords(out, out, n, t, n);
}

// ---- constants and creation ------------------------------------------------------------------

const NimbraxBigNum Zorq_BN_ZERO = {0, 1, 2, const_cast<std::uint32_t*>(kZeroWords)};
const NimbraxBigNum Zorq_BN_ONE = {0, 1, 2, const_cast<std::uint32_t*>(kOneWords)};

std::int32_t Zorq_BN_size(std::uint32_t capacity)
{
    u64 bytes = alignUp(sizeof(NimbraxBigNum), alignof(NimbraxBigNum)) + static_cast<u64>(capacity) * sizeof(u32);
    bytes = alignUp(static_cast<std::size_t>(bytes), alignof(NimbraxBigNum));
    if (bytes > static_cast<u64>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    return static_cast<std::int32_t>(bytes);
}

NimbraxBigNum* Zorq_BN_place(void* block, std::uint32_t capacity)
{
    std::int32_t bytes = Zorq_BN_size(capacity);
    if (block == nullptr || bytes == 0)
        return nullptr;
    std::memset(block, 0, static_cast<std::size_t>(bytes));
    auto* n = new (block) NimbraxBigNum{};
    n->capacity = capacity;
    n->words = reinterpret_cast<u32*>(static_cast<unsigned char*>(block) + alignUp(sizeof(NimbraxBigNum), alignof(NimbraxBigNum)));
    return n;
}

NimbraxBigNum* Zorq_BN_alloc(std::uint32_t capacity)
{
    std::int32_t bytes = Zorq_BN_size(capacity);
    if (bytes == 0)
        return nullptr;
    void* block = NBMalloc(bytes);
    if (block == nullptr)
        return nullptr;
    return Zorq_BN_place(block, capacity);
}

NimbraxStatus Zorq_BN_clear(NimbraxBigNum* n)
{
    if (n == nullptr)
        return NIMBRAX_ERR_NULL;
    n->negative = 0;
    n->used = 0;
    zeroWords(n->words, n->capacity);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_BN_copy(NimbraxBigNum* dst, const NimbraxBigNum* src)
{
    if (dst == nullptr || src == nullptr)
        return NIMBRAX_ERR_NULL;
    if (dst == src)
        return NIMBRAX_OK;
    // The copy keeps the source's used words when they fit; leading zero words may be dropped.
    u32 n = src->used;
    if (n > dst->capacity)
        n = sigUsed(src);
    if (n > dst->capacity)
        return NIMBRAX_ERR_TOO_SMALL;
    copyWords(dst->words, src->words, n);
    dst->used = n;
    dst->negative = src->negative;
    return NIMBRAX_OK;
}

// ---- octets ----------------------------------------------------------------------------------

NimbraxStatus Zorq_BN_fromOctets(const std::uint8_t* octets, std::uint32_t length, NimbraxBigNum* n)
{
    if (n == nullptr || (octets == nullptr && length != 0))
        return NIMBRAX_ERR_NULL;
    u32 first = 0;
    while (first < length && octets[first] == 0)
        ++first;
    u32 significant = length - first;
    u32 words = significant / 4 + (significant % 4 != 0 ? 1u : 0u);
    if (words > n->capacity)
        return NIMBRAX_ERR_TOO_SMALL;
    Zorq_BN_clear(n);
    for (u32 i = 0; i < significant; ++i) {
        u32 fromBottom = significant - 1 - i;
        n->words[fromBottom / 4] |= static_cast<u32>(octets[first + i]) << (8 * (fromBottom % 4));
    }
    n->used = words;
    // Zero octets still make a number of one zero word; no octets at all make an empty one.
    if (words == 0 && length != 0 && n->capacity >= 1)
        n->used = 1;
    return NIMBRAX_OK;
}

namespace {
void writeOctets(const NimbraxBigNum* n, std::uint32_t length, std::uint8_t* out)
{
    u32 used = sigUsed(n);
    for (u32 i = 0; i < length; ++i) {
        u32 fromBottom = length - 1 - i;
        u32 word = fromBottom / 4;
        out[i] = word < used ? static_cast<std::uint8_t>(n->words[word] >> (8 * (fromBottom % 4))) : 0;
    }
}
} // namespace

NimbraxStatus Zorq_BN_toOctets(const NimbraxBigNum* n, std::uint32_t length, std::uint8_t* out)
{
    if (n == nullptr || (out == nullptr && length != 0))
        return NIMBRAX_ERR_NULL;
    writeOctets(n, length, out);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_BN_toOctetsChecked(const NimbraxBigNum* n, std::uint32_t length, std::uint8_t* out)
{
    if (n == nullptr || (out == nullptr && length != 0))
        return NIMBRAX_ERR_NULL;
    u32 needed = (Zorq_BN_bitLength(n) + 7) / 8;
    if (needed > length)
        return NIMBRAX_ERR_TOO_SMALL;
    writeOctets(n, length, out);
    return NIMBRAX_OK;
}

// ---- comparison ------------------------------------------------------------------------------

int Zorq_BN_compareMagnitude(const NimbraxBigNum* a, const NimbraxBigNum* b)
{
    return compareWords(a ? a->words : nullptr, sigUsed(a), b ? b->words : nullptr, sigUsed(b));
}

int Zorq_words_compare(const std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* b, std::uint32_t bCount)
{
    return compareWords(a, a ? aCount : 0, b, b ? bCount : 0);
}

int Zorq_BN_compare(const NimbraxBigNum* a, const NimbraxBigNum* b)
{
    bool an = isNegative(a);
    bool bn = isNegative(b);
    if (an != bn)
        return an ? -1 : 1;
    int c = Zorq_BN_compareMagnitude(a, b);
    return an ? -c : c;
}

// ---- random ----------------------------------------------------------------------------------

namespace {
// Words come from the calling thread's library rand (15 bits a draw), so a thread that seeds
// it gets the same numbers whatever other threads draw.
u32 randomWord()
{
    u32 r1 = static_cast<u32>(Zorq_rand());
    u32 r2 = static_cast<u32>(Zorq_rand());
    return r1 ^ (r2 << 11);
}
} // namespace

NimbraxStatus Zorq_BN_random(NimbraxBigNum* n, std::uint32_t bits)
{
    if (n == nullptr)
        return NIMBRAX_ERR_NULL;
    if (bits == 0)
        return Zorq_BN_clear(n);
    u32 words = (bits - 1) / 32 + 1;
    if (words > n->capacity)
        return NIMBRAX_ERR_TOO_SMALL;
    Zorq_BN_clear(n);
    u32 i = 0;
    for (; i < bits / 32; ++i)
        n->words[i] = randomWord();
    if (bits % 32 != 0)
        n->words[i] = randomWord() & ((1u << (bits % 32)) - 1u);
    n->used = words;
    return NIMBRAX_OK;
}

// ---- shifts ----------------------------------------------------------------------------------

std::uint32_t Zorq_words_shiftLeft(std::uint32_t* dst, const std::uint32_t* src, std::uint32_t count, std::uint32_t bits)
{
    if (count == 0 || bits >= 32)
        return 0;
    if (bits == 0) {
        copyWords(dst, src, count);
        return 0;
    }
    u32 out = src[count - 1] >> (32 - bits);
    for (u32 i = count - 1; i > 0; --i)
        dst[i] = (src[i] << bits) | (src[i - 1] >> (32 - bits));
    dst[0] = src[0] << bits;
    return out;
}

std::uint32_t Zorq_words_shiftRight(std::uint32_t* dst, const std::uint32_t* src, std::uint32_t count, std::uint32_t bits)
{
    if (count == 0 || bits >= 32)
        return 0;
    if (bits == 0) {
        copyWords(dst, src, count);
        return 0;
    }
    u32 out = src[0] << (32 - bits);
    for (u32 i = 0; i + 1 < count; ++i)
        dst[i] = (src[i] >> bits) | (src[i + 1] << (32 - bits));
    dst[count - 1] = src[count - 1] >> bits;
    return out;
}

NimbraxStatus Zorq_BN_shiftLeft(NimbraxBigNum* dst, const NimbraxBigNum* src, std::uint32_t bits)
{
    if (dst == nullptr || src == nullptr)
        return NIMBRAX_ERR_NULL;
    u32 n = sigUsed(src);
    if (n == 0) {
        setZero(dst);
        return NIMBRAX_OK;
    }
    u32 wordShift = bits / 32;
    u32 bitShift = bits % 32;
    u32 out = bitShift != 0 ? src->words[n - 1] >> (32 - bitShift) : 0;
    u64 needed = static_cast<u64>(n) + wordShift + (out != 0 ? 1 : 0);
    if (needed > dst->capacity)
        return NIMBRAX_ERR_TOO_SMALL;
    const u32* s = src->words;
    u32* d = dst->words;
    // Highest words first, so that the destination may be the source.
    if (bitShift == 0) {
        std::memmove(d + wordShift, s, static_cast<std::size_t>(n) * sizeof(u32));
    } else {
        if (out != 0)
            d[n + wordShift] = out;
        for (u32 i = n - 1; i > 0; --i)
            d[i + wordShift] = (s[i] << bitShift) | (s[i - 1] >> (32 - bitShift));
        d[wordShift] = s[0] << bitShift;
    }
    zeroWords(d, wordShift);
    dst->used = static_cast<u32>(needed);
    dst->negative = src->negative != 0 ? 1u : 0u;
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_BN_shiftRight(NimbraxBigNum* dst, const NimbraxBigNum* src, std::uint32_t bits)
{
    if (dst == nullptr || src == nullptr)
        return NIMBRAX_ERR_NULL;
    u32 n = sigUsed(src);
    u32 wordShift = bits / 32;
    u32 bitShift = bits % 32;
    if (wordShift >= n) {
        setZero(dst);
        return NIMBRAX_OK;
    }
    u32 len = n - wordShift;
    const u32* s = src->words + wordShift;
    if ((s[len - 1] >> bitShift) == 0)
        --len;
    if (len == 0) {
        setZero(dst);
        return NIMBRAX_OK;
    }
    if (len > dst->capacity)
        return NIMBRAX_ERR_TOO_SMALL;
    bool negative = src->negative != 0;
    u32 srcLen = n - wordShift;
    u32* d = dst->words;
    // Lowest words first, so that the destination may be the source.
    for (u32 i = 0; i < len; ++i) {
        u32 w = s[i] >> bitShift;
        if (bitShift != 0 && i + 1 < srcLen)
            w |= s[i + 1] << (32 - bitShift);
        d[i] = w;
    }
    dst->used = len;
    dst->negative = negative ? 1u : 0u;
    return NIMBRAX_OK;
}

// ---- word arrays -----------------------------------------------------------------------------

std::uint32_t Zorq_words_add(std::uint32_t* dst, const std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* b, std::uint32_t bCount)
{
    return addWords(dst, a, aCount, b, bCount);
}

int Zorq_words_sub(std::uint32_t* dst, const std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* b, std::uint32_t bCount)
{
    return subWords(dst, a, aCount, b, bCount) != 0 ? -1 : 0;
}

void Zorq_words_mul(std::uint32_t* dst, const std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* b, std::uint32_t bCount)
{
    mulWords(dst, a, aCount, b, bCount);
}

std::uint32_t Zorq_words_mulSub(std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* d, std::uint32_t dCount, std::uint32_t w)
{
    if (aCount < dCount + 1)
        return 0;
    u64 carry = 0;
    u32 borrow = 0;
    for (u32 i = 0; i < dCount; ++i) {
        u64 p = static_cast<u64>(w) * d[i] + carry;
        carry = p >> 32;
        u64 diff = static_cast<u64>(a[i]) - static_cast<u32>(p) - borrow;
        a[i] = static_cast<u32>(diff);
        borrow = static_cast<u32>(diff >> 63);
    }
    u64 sub = carry + borrow;
    u32 top = a[dCount];
    a[dCount] = static_cast<u32>(static_cast<u64>(top) - sub);
    return static_cast<u64>(top) < sub ? 1u : 0u;
}

std::uint32_t Zorq_words_mulAdd(std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* m, std::uint32_t mCount, std::uint32_t w)
{
    if (aCount < mCount)
        return 0;
    u64 carry = mulAddRow(a, m, mCount, w);
    for (u32 i = mCount; i < aCount && carry != 0; ++i) {
        u64 s = static_cast<u64>(a[i]) + carry;
        a[i] = static_cast<u32>(s);
        carry = s >> 32;
    }
    return static_cast<u32>(carry);
}

int Zorq_words_div(std::uint32_t* quotient, std::uint32_t* remainder, const std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* d, std::uint32_t dCount)
{
    if (quotient == nullptr || a == nullptr || d == nullptr)
        return NIMBRAX_ERR_NULL;
    u32 dn = normLen(d, dCount);
    if (dn == 0)
        return NIMBRAX_ERR_INVALID;
    u32 an = normLen(a, aCount);
    u32 qCount = aCount >= dn ? aCount - dn + 1 : 0;
    Scratch scratch(static_cast<u64>(an) + 1 + dCount + divWorkWords(an, dn));
    if (!scratch.ok())
        return NIMBRAX_ERR_MEMORY;
    u32* q = scratch.take(an + 1);
    u32* r = scratch.take(dCount);
    u32* work = scratch.take(static_cast<u32>(divWorkWords(an, dn)));
    if (an < dn) {
        copyWords(r, a, an);
    } else {
        divWork(q, r, a, an, d, dn, work);
    }
    // The quotient has at most an - dn + 1 significant digits; the rest of its words are zero.
    u32 qDigits = an >= dn ? an - dn + 1 : 0;
    for (u32 i = 0; i < qCount; ++i)
        quotient[i] = i < qDigits ? q[i] : 0;
    int nonzero = normLen(r, dCount) != 0 ? 1 : 0;
    if (remainder)
        copyWords(remainder, r, dCount);
    return nonzero;
}

NimbraxStatus Zorq_words_mod(std::uint32_t* a, std::uint32_t aCount, const std::uint32_t* m, std::uint32_t mCount)
{
    if (a == nullptr || m == nullptr)
        return NIMBRAX_ERR_NULL;
    u32 mn = normLen(m, mCount);
    if (mn == 0)
        return NIMBRAX_ERR_INVALID;
    u32 an = normLen(a, aCount);
    if (an < mn)
        return NIMBRAX_OK;
    Scratch scratch(mn + divWorkWords(an, mn));
    if (!scratch.ok())
        return NIMBRAX_ERR_MEMORY;
    u32* r = scratch.take(mn);
    modWork(r, a, an, m, mn, scratch.take(static_cast<u32>(divWorkWords(an, mn))));
    copyWords(a, r, mn);
    zeroWords(a + mn, aCount - mn);
    return NIMBRAX_OK;
}

// ---- signed arithmetic -----------------------------------------------------------------------

namespace {
// r = a + (-1)^bNegative |b| with a's sign aNegative.
NimbraxStatus addSigned(NimbraxBigNum* r, const NimbraxBigNum* a, bool aNegative, const NimbraxBigNum* b, bool bNegative)
{
    u32 an = sigUsed(a);
    u32 bn = sigUsed(b);
    if (an == 0)
        return store(r, b->words, bn, bNegative);
    if (bn == 0)
        return store(r, a->words, an, aNegative);
    u32 n = (an > bn ? an : bn) + 1;
    Scratch scratch(n);
    if (!scratch.ok())
        return NIMBRAX_ERR_MEMORY;
    u32* t = scratch.take(n);
    const u32* x = a->words;
    const u32* y = b->words;
    if (aNegative == bNegative) {
        if (an < bn) {
            const u32* s = x;
            x = y;
            y = s;
            u32 sn = an;
            an = bn;
            bn = sn;
        }
        t[an] = addWords(t, x, an, y, bn);
        return store(r, t, an + 1, aNegative);
    }
    int c = compareWords(x, an, y, bn);
    if (c == 0) {
        setZero(r);
        return NIMBRAX_OK;
    }
    if (c > 0) {
        subWords(t, x, an, y, bn);
        return store(r, t, an, aNegative);
    }
    subWords(t, y, bn, x, an);
    return store(r, t, bn, bNegative);
}
} // namespace

NimbraxStatus Zorq_BN_add(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b)
{
    if (r == nullptr || a == nullptr || b == nullptr)
        return NIMBRAX_ERR_NULL;
    return addSigned(r, a, isNegative(a), b, isNegative(b));
}

NimbraxStatus Zorq_BN_sub(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b)
{
    if (r == nullptr || a == nullptr || b == nullptr)
        return NIMBRAX_ERR_NULL;
    if (a == b) {
        setZero(r);
        return NIMBRAX_OK;
    }
    return addSigned(r, a, isNegative(a), b, !isNegative(b) && sigUsed(b) != 0);
}

NimbraxStatus Zorq_BN_mul(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b)
{
    if (r == nullptr || a == nullptr || b == nullptr)
        return NIMBRAX_ERR_NULL;
    u32 an = sigUsed(a);
    u32 bn = sigUsed(b);
    if (an == 0 || bn == 0) {
        setZero(r);
        return NIMBRAX_OK;
    }
    Scratch scratch(static_cast<u64>(an) + bn);
    if (!scratch.ok())
        return NIMBRAX_ERR_MEMORY;
    u32* t = scratch.take(an + bn);
    mulWords(t, a->words, an, b->words, bn);
    return store(r, t, an + bn, isNegative(a) != isNegative(b));
}

NimbraxStatus Zorq_BN_div(NimbraxBigNum* quotient, NimbraxBigNum* remainder, const NimbraxBigNum* a, const NimbraxBigNum* d)
{
    if ((quotient == nullptr && remainder == nullptr) || a == nullptr || d == nullptr || quotient == remainder)
        return NIMBRAX_ERR_INVALID;
    u32 an = sigUsed(a);
    u32 dn = sigUsed(d);
    if (dn == 0)
        return NIMBRAX_ERR_INVALID;
    bool aNegative = isNegative(a);
    if (an < dn || compareWords(a->words, an, d->words, dn) < 0) {
        // The remainder is a itself and the quotient zero; the remainder is written first, as
        // the quotient may be a.
        if (remainder) {
            NimbraxStatus st = fits(remainder, a->words, an);
            if (st != NIMBRAX_OK)
                return st;
            store(remainder, a->words, an, aNegative);
        }
        if (quotient)
            setZero(quotient);
        return NIMBRAX_OK;
    }
    u32 qn = an - dn + 1;
    Scratch scratch(static_cast<u64>(qn) + dn + divWorkWords(an, dn));
    if (!scratch.ok())
        return NIMBRAX_ERR_MEMORY;
    u32* q = scratch.take(qn);
    u32* rem = scratch.take(dn);
    divWork(q, rem, a->words, an, d->words, dn, scratch.take(static_cast<u32>(divWorkWords(an, dn))));
    if ((quotient && fits(quotient, q, qn) != NIMBRAX_OK) || (remainder && fits(remainder, rem, dn) != NIMBRAX_OK))
        return NIMBRAX_ERR_TOO_SMALL;
    bool qNegative = aNegative != isNegative(d);
    if (quotient)
        store(quotient, q, qn, qNegative);
    if (remainder)
        store(remainder, rem, dn, aNegative);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_BN_mod(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* m)
{
    if (r == nullptr || a == nullptr || m == nullptr)
        return NIMBRAX_ERR_NULL;
    u32 an = sigUsed(a);
    u32 mn = sigUsed(m);
    if (mn == 0)
        return NIMBRAX_ERR_INVALID;
    if (compareWords(a->words, an, m->words, mn) < 0)
        return store(r, a->words, an, isNegative(a));
    Scratch scratch(static_cast<u64>(mn) + divWorkWords(an, mn));
    if (!scratch.ok())
        return NIMBRAX_ERR_MEMORY;
    u32* rem = scratch.take(mn);
    divWork(nullptr, rem, a->words, an, m->words, mn, scratch.take(static_cast<u32>(divWorkWords(an, mn))));
    return store(r, rem, mn, isNegative(m));
}

// ---- modular arithmetic ----------------------------------------------------------------------

namespace {
NimbraxStatus modAddSub(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b, const NimbraxBigNum* m, bool subtract)
{
    if (r == nullptr || a == nullptr || b == nullptr || m == nullptr)
        return NIMBRAX_ERR_NULL;
    u32 mn = sigUsed(m);
    if (mn == 0 || isNegative(m) || isNegative(a) || isNegative(b))
        return NIMBRAX_ERR_INVALID;
    u32 an = sigUsed(a);
    u32 bn = sigUsed(b);
    u32 big = an > bn ? an : bn;
    Scratch scratch(2 * (static_cast<u64>(mn) + 1) + divWorkWords(big, mn));
    if (!scratch.ok())
        return NIMBRAX_ERR_MEMORY;
    u32* x = scratch.take(mn + 1);
    u32* y = scratch.take(mn + 1);
    u32* work = scratch.take(static_cast<u32>(divWorkWords(big, mn)));
    const u32* mw = m->words;
    modWork(x, a->words, an, mw, mn, work);
    modWork(y, b->words, bn, mw, mn, work);
    if (!subtract) {
        x[mn] = addWords(x, x, mn, y, mn);
        if (compareWords(x, mn + 1, mw, mn) >= 0)
            subWords(x, x, mn + 1, mw, mn);
    } else if (compareWords(x, mn, y, mn) < 0) {
        x[mn] = addWords(x, x, mn, mw, mn);
        subWords(x, x, mn + 1, y, mn);
    } else {
        subWords(x, x, mn, y, mn);
    }
    return store(r, x, mn, false);
}
} // namespace

NimbraxStatus Zorq_BN_modAdd(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b, const NimbraxBigNum* m)
{
    return modAddSub(r, a, b, m, false);
}

NimbraxStatus Zorq_BN_modSub(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b, const NimbraxBigNum* m)
{
    return modAddSub(r, a, b, m, true);
}

NimbraxStatus Zorq_BN_modMul(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b, const NimbraxBigNum* m)
{
    if (r == nullptr || a == nullptr || b == nullptr || m == nullptr)
        return NIMBRAX_ERR_NULL;
    u32 mn = sigUsed(m);
    if (mn == 0)
        return NIMBRAX_ERR_INVALID;
    u32 an = sigUsed(a);
    u32 bn = sigUsed(b);
    u32 pn = an + bn;
    Scratch scratch(static_cast<u64>(pn) + mn + divWorkWords(pn, mn));
    if (!scratch.ok())
        return NIMBRAX_ERR_MEMORY;
    u32* p = scratch.take(pn);
    u32* rem = scratch.take(mn);
    if (an != 0 && bn != 0)
        mulWords(p, a->words, an, b->words, bn);
    modWork(rem, p, pn, m->words, mn, scratch.take(static_cast<u32>(divWorkWords(pn, mn))));
    return store(r, rem, mn, isNegative(a) != isNegative(b));
}

NimbraxStatus Zorq_BN_modInverse(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* m)
{
    if (r == nullptr || a == nullptr || m == nullptr)
        return NIMBRAX_ERR_NULL;
    if (isNegative(a))
        return NIMBRAX_ERR_NEGATIVE;
    u32 mn = sigUsed(m);
    if (mn == 0 || isNegative(m))
        return NIMBRAX_ERR_INVALID;
    u32 an = sigUsed(a);
    // Euclid with two non-negative cofactors, two division steps per pass:
    // A = -X*a and B = Y*a modulo m throughout; the cofactors never exceed m.
    const u32 n = mn + 1;
    const u32 big = an > n ? an : n;
    Scratch scratch(7 * static_cast<u64>(n) + 2 * static_cast<u64>(n) + divWorkWords(big, n));
    if (!scratch.ok())
        return NIMBRAX_ERR_MEMORY;
    u32* A = scratch.take(n);
    u32* B = scratch.take(n);
    u32* X = scratch.take(n);
    u32* Y = scratch.take(n);
    u32* D = scratch.take(n);
    u32* R = scratch.take(n);
    u32* tmp = scratch.take(n);
    u32* prod = scratch.take(2 * n);
    u32* work = scratch.take(static_cast<u32>(divWorkWords(big, n)));
    const u32* mw = m->words;
    copyWords(A, mw, mn);
    modWork(B, a->words, an, mw, mn, work);
    Y[0] = 1;

    // (D, rem) = (num div den, num mod den); num = num mod den; acc += D * other.
    auto step = [&](u32* num, const u32* den, u32* acc, const u32* other) {
        u32 nn = normLen(num, n);
        u32 dn = normLen(den, n);
        zeroWords(D, n);
        zeroWords(R, n);
        if (nn >= dn && compareWords(num, nn, den, dn) >= 0)
            divWork(D, R, num, nn, den, dn, work);
        else
            copyWords(R, num, nn);
        copyWords(num, R, n);
        u32 qn = normLen(D, n);
        u32 on = normLen(other, n);
        zeroWords(prod, 2 * n);
        if (qn != 0 && on != 0)
            mulWords(prod, D, qn, other, on);
        addWords(tmp, prod, n, acc, n);
        copyWords(acc, tmp, n);
    };
    auto isOne = [&](const u32* v) { return normLen(v, n) == 1 && v[0] == 1; };
    auto isZero = [&](const u32* v) { return normLen(v, n) == 0; };

    for (;;) {
        if (isZero(B))
            break;
        if (isOne(B))
            return store(r, Y, n, false);
        step(A, B, X, Y);
        if (isZero(A))
            break;
        if (isOne(A)) {
            zeroWords(tmp, n);
            copyWords(tmp, mw, mn);
            subWords(tmp, tmp, n, X, n);
            return store(r, tmp, n, false);
        }
        step(B, A, Y, X);
    }
    setZero(r);
    return NIMBRAX_ERR_NO_INVERSE;
}

// ---- Montgomery ------------------------------------------------------------------------------

namespace {
std::size_t montHeaderBytes() { return alignUp(sizeof(NimbraxMontContext), alignof(NimbraxBigNum)); }
} // namespace

NimbraxMontContext* Zorq_BN_montAlloc(std::uint32_t capacity)
{
    std::int32_t numberBytes = Zorq_BN_size(capacity);
    if (numberBytes == 0)
        return nullptr;
    u64 bytes = montHeaderBytes() + 3 * static_cast<u64>(numberBytes);
    if (bytes > static_cast<u64>(std::numeric_limits<std::int32_t>::max()))
        return nullptr;
    auto* block = static_cast<unsigned char*>(NBMalloc(static_cast<std::int32_t>(bytes)));
    if (block == nullptr)
        return nullptr;
    auto* context = new (block) NimbraxMontContext{};
    unsigned char* p = block + montHeaderBytes();
    context->rr = Zorq_BN_place(p, capacity);
    context->modulus = Zorq_BN_place(p + numberBytes, capacity);
    context->ni = Zorq_BN_place(p + 2 * static_cast<std::size_t>(numberBytes), capacity);
    context->bits = 0;
    return context;
}

void Zorq_BN_montFree(NimbraxMontContext* context) { NBFree(context); }

NimbraxStatus Zorq_BN_montSetup(NimbraxMontContext* context, const NimbraxBigNum* m)
{
    if (context == nullptr || m == nullptr || context->rr == nullptr || context->modulus == nullptr || context->ni == nullptr)
        return NIMBRAX_ERR_INVALID;
    if (isNegative(m))
        return NIMBRAX_ERR_INVALID;
    // Only an odd modulus has an inverse modulo 2^32 (and so a Montgomery form).
    if (!isOdd(m))
        return NIMBRAX_ERR_NO_INVERSE;
    u32 mn = sigUsed(m);
    if (context->bits != 0 && Zorq_BN_compareMagnitude(context->modulus, m) == 0)
        return NIMBRAX_OK;
    if (mn > context->modulus->capacity || mn > context->rr->capacity || context->ni->capacity < 1)
        return NIMBRAX_ERR_TOO_SMALL;
    // rr = 2^(2 bits) mod m.
    u32 pn = 2 * mn + 1;
    Scratch scratch(static_cast<u64>(pn) + mn + divWorkWords(pn, mn));
    if (!scratch.ok())
        return NIMBRAX_ERR_MEMORY;
    u32* power = scratch.take(pn);
    u32* rr = scratch.take(mn);
    power[2 * mn] = 1;
    divWork(nullptr, rr, power, pn, m->words, mn, scratch.take(static_cast<u32>(divWorkWords(pn, mn))));
    store(context->modulus, m->words, mn, false);
    store(context->rr, rr, mn, false);
    context->wordInverse = negWordInverse(m->words[0]);
    context->ni->words[0] = context->wordInverse;
    context->ni->used = 1;
    context->ni->negative = 0;
    context->bits = 32 * mn;
    return NIMBRAX_OK;
}

namespace {
// r = t * R^-1 mod m for a non-negative t of tn words, with the given sign.
NimbraxStatus montReduceTo(NimbraxBigNum* r, const u32* t, u32 tn, bool negative, const NimbraxMontContext* context)
{
    const NimbraxBigNum* m = context->modulus;
    u32 n = sigUsed(m);
    tn = normLen(t, tn);
    if (tn == 0) {
        setZero(r);
        return NIMBRAX_OK;
    }
    u32 big = tn > 2 * n ? tn : 2 * n;
    Scratch scratch(2 * static_cast<u64>(n) + 1 + n + divWorkWords(big, n));
    if (!scratch.ok())
        return NIMBRAX_ERR_MEMORY;
    u32* w = scratch.take(2 * n + 1);
    u32* out = scratch.take(n);
    u32* work = scratch.take(static_cast<u32>(divWorkWords(big, n)));
    // The one-subtraction reduction needs t below m*R: a longer t is first taken modulo m.
    if (tn > 2 * n || (tn == 2 * n && compareWords(t + n, n, m->words, n) >= 0))
        modWork(w, t, tn, m->words, n, work);
    else
        copyWords(w, t, tn);
    montReduceWords(out, w, m->words, n, context->wordInverse);
    return store(r, out, n, negative);
}
} // namespace

NimbraxStatus Zorq_BN_montReduce(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxMontContext* context)
{
    if (r == nullptr || a == nullptr || context == nullptr)
        return NIMBRAX_ERR_NULL;
    if (context->bits == 0)
        return NIMBRAX_ERR_INVALID;
    return montReduceTo(r, a->words, sigUsed(a), isNegative(a), context);
}

NimbraxStatus Zorq_BN_montMul(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b, const NimbraxMontContext* context)
{
    if (r == nullptr || a == nullptr || b == nullptr || context == nullptr)
        return NIMBRAX_ERR_NULL;
    if (context->bits == 0)
        return NIMBRAX_ERR_INVALID;
    u32 an = sigUsed(a);
    u32 bn = sigUsed(b);
    if (an == 0 || bn == 0) {
        setZero(r);
        return NIMBRAX_OK;
    }
    Scratch scratch(static_cast<u64>(an) + bn);
    if (!scratch.ok())
        return NIMBRAX_ERR_MEMORY;
    u32* t = scratch.take(an + bn);
    mulWords(t, a->words, an, b->words, bn);
    return montReduceTo(r, t, an + bn, isNegative(a) != isNegative(b), context);
}

NimbraxStatus Zorq_BN_modExp(NimbraxBigNum* r, const NimbraxBigNum* base, const NimbraxBigNum* exponent, const NimbraxBigNum* m)
{
    if (r == nullptr || base == nullptr || exponent == nullptr || m == nullptr)
        return NIMBRAX_ERR_NULL;
    if (isNegative(m) || isNegative(exponent))
        return NIMBRAX_ERR_INVALID;
    if (!isOdd(m))
        return NIMBRAX_ERR_NO_INVERSE;
    return modExpBits(r, base, exponent, Zorq_BN_bitLength(exponent), false, m);
}

NimbraxStatus Zorq_BN_modExpSecret(NimbraxBigNum* r, const NimbraxBigNum* base, const NimbraxBigNum* exponent,
                                   std::uint32_t exponentBits, const NimbraxBigNum* m)
{
    if (r == nullptr || base == nullptr || exponent == nullptr || m == nullptr)
        return NIMBRAX_ERR_NULL;
    if (isNegative(m) || exponent->negative != 0)
        return NIMBRAX_ERR_INVALID;
    if (!isOdd(m))
        return NIMBRAX_ERR_NO_INVERSE;
    // Every word the exponent holds is worked through, so that a long exponent is never cut; its
    // word count is a property of its layout, not of its bits.
    const u64 held = 32 * static_cast<u64>(exponent->used);
    const u32 bits = held > exponentBits ? static_cast<u32>(held) : exponentBits;
    return modExpBits(r, base, exponent, bits, true, m);
}

namespace {
// Operands of the constant-time modular operations: both in [0, m) for an odd positive m.
NimbraxStatus checkSecretOperands(const NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b, const NimbraxBigNum* m)
{
    if (r == nullptr || a == nullptr || b == nullptr || m == nullptr)
        return NIMBRAX_ERR_NULL;
    if (isNegative(m) || isNegative(a) || isNegative(b))
        return NIMBRAX_ERR_INVALID;
    if (!isOdd(m))
        return NIMBRAX_ERR_NO_INVERSE;
    const u32 n = sigUsed(m);
    if (compareWords(a->words, a->used, m->words, n) >= 0 || compareWords(b->words, b->used, m->words, n) >= 0)
        return NIMBRAX_ERR_INVALID;
    return NIMBRAX_OK;
}
} // namespace

NimbraxStatus Zorq_BN_modAddSecret(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b, const NimbraxBigNum* m)
{
    if (const NimbraxStatus checked = checkSecretOperands(r, a, b, m); checked != NIMBRAX_OK)
        return checked;
    const u32 n = sigUsed(m);
    Scratch scratch(4 * static_cast<u64>(n));
    if (!scratch.ok())
        return NIMBRAX_ERR_MEMORY;
    u32* x = scratch.take(n);
    u32* y = scratch.take(n);
    u32* out = scratch.take(n);
    u32* t = scratch.take(n);
    // Below m, so nothing of a or b lies above its n words.
    copyWords(x, a->words, a->used < n ? a->used : n);
    copyWords(y, b->words, b->used < n ? b->used : n);
    Zorq_words_modAdd(out, x, y, m->words, n, t);
    return store(r, out, n, false);
}

NimbraxStatus Zorq_BN_modMulSecret(NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b, const NimbraxBigNum* m)
{
    if (const NimbraxStatus checked = checkSecretOperands(r, a, b, m); checked != NIMBRAX_OK)
        return checked;
    const u32 n = sigUsed(m);
    NimbraxMontContext* context = Zorq_BN_montAlloc(n);
    if (context == nullptr)
        return NIMBRAX_ERR_MEMORY;
    NimbraxStatus status = Zorq_BN_montSetup(context, m);
    Scratch scratch(5 * static_cast<u64>(n) + 1);
    if (status == NIMBRAX_OK && !scratch.ok())
        status = NIMBRAX_ERR_MEMORY;
    if (status == NIMBRAX_OK) {
        u32* x = scratch.take(n);
        u32* y = scratch.take(n);
        u32* out = scratch.take(n);
        u32* t = scratch.take(2 * n + 1);
        copyWords(x, a->words, a->used < n ? a->used : n);
        copyWords(y, b->words, b->used < n ? b->used : n);
        // (a b R^-1) R^2 R^-1 = a b mod m: two Montgomery products, no division.
        montMulWords(out, x, y, context->modulus->words, n, context->wordInverse, t);
        zeroWords(y, n);
        copyWords(y, context->rr->words, sigUsed(context->rr));
        montMulWords(x, out, y, context->modulus->words, n, context->wordInverse, t);
        status = store(r, x, n, false);
    }
    Zorq_BN_montFree(context);
    return status;
}

// ---- bit lengths and gcd ---------------------------------------------------------------------

std::uint32_t Zorq_word_bitLength(const std::uint32_t* word)
{
    if (word == nullptr)
        return 0;
    u32 w = *word;
    u32 bits = 0;
    while (w != 0) {
        ++bits;
        w >>= 1;
    }
    return bits;
}

std::uint32_t Zorq_BN_bitLength(const NimbraxBigNum* n)
{
    u32 used = sigUsed(n);
    if (used == 0)
        return 0;
    return 32 * (used - 1) + Zorq_word_bitLength(&n->words[used - 1]);
}

std::uint32_t Zorq_int_bitLength(int value)
{
    // Counting arithmetic shifts of a negative value would never reach zero.
    if (value < 0)
        return 0;
    u32 bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

std::uint32_t Zorq_word_gcd(std::uint32_t a, std::uint32_t b)
{
    while (b != 0) {
        u32 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

NimbraxStatus Zorq_BN_isCoprime(const NimbraxBigNum* a, const NimbraxBigNum* b)
{
    if (a == nullptr || b == nullptr)
        return NIMBRAX_ERR_NULL;
    u32 an = sigUsed(a);
    u32 bn = sigUsed(b);
    u32 n = (an > bn ? an : bn) + 1;
    Scratch scratch(3 * static_cast<u64>(n) + divWorkWords(n, n));
    if (!scratch.ok())
        return NIMBRAX_ERR_MEMORY;
    u32* x = scratch.take(n);
    u32* y = scratch.take(n);
    u32* rem = scratch.take(n);
    u32* work = scratch.take(static_cast<u32>(divWorkWords(n, n)));
    // The larger magnitude first, then repeated remainders until the smaller one is zero.
    if (compareWords(a->words, an, b->words, bn) >= 0) {
        copyWords(x, a->words, an);
        copyWords(y, b->words, bn);
    } else {
        copyWords(x, b->words, bn);
        copyWords(y, a->words, an);
    }
    for (;;) {
        u32 yn = normLen(y, n);
        if (yn == 0)
            break;
        zeroWords(rem, n);
        modWork(rem, x, n, y, yn, work);
        copyWords(x, y, n);
        copyWords(y, rem, n);
    }
    return normLen(x, n) == 1 && x[0] == 1 ? NIMBRAX_OK : NIMBRAX_ERR_FAILED;
}

// ---- primality -------------------------------------------------------------------------------

namespace {
// Products of runs of consecutive primes from 2 to 541, taken modulo 2^32, ending in 0.
const u32 kSieveWords[] = {
    0xC8E15F2Au, 0x16FA4227u, 0x87B81DA9u, 0xDA38C071u, 0xFDB17C23u, 0xFE5E796Bu, 0xC7E4CBF5u,
    0x7EB0F0B1u, 0xB72EFC93u, 0xF46CEE57u, 0x80B2C2BBu, 0x34A77199u, 0x447D1BD5u, 0xEA4C7C31u,
    0xF046D45Bu, 0xFF55A7BFu, 0x9B287041u, 0x85663BEFu, 0x7856625Bu, 0u,
};
} // namespace

NimbraxStatus Zorq_BN_isProbablePrime(const NimbraxBigNum* n, std::uint32_t iterations)
{
    if (n == nullptr)
        return NIMBRAX_ERR_NULL;
    const u32 used = sigUsed(n);
    if (!isOdd(n) || isNegative(n) || (used == 1 && n->words[0] == 1))
        return NIMBRAX_ERR_INVALID;

    // Sieve: one remainder pass and one word gcd per table word.
    for (const u32* w = kSieveWords; *w != 0; ++w) {
        u64 rem = 0;
        for (u32 i = used; i-- > 0;)
            rem = ((rem << 32) | n->words[i]) % *w;
        if (Zorq_word_gcd(*w, static_cast<u32>(rem)) != 1)
            return NIMBRAX_ERR_INVALID;
    }

    // n - 1 = 2^s * d with d odd.
    std::int32_t numberBytes = Zorq_BN_size(used + 1);
    if (numberBytes == 0 || numberBytes > std::numeric_limits<std::int32_t>::max() / 4)
        return NIMBRAX_ERR_MEMORY;
    auto* block = static_cast<unsigned char*>(NBMalloc(4 * numberBytes));
    if (block == nullptr)
        return NIMBRAX_ERR_MEMORY;
    NimbraxBigNum* nMinus1 = Zorq_BN_place(block, used + 1);
    NimbraxBigNum* d = Zorq_BN_place(block + numberBytes, used + 1);
    NimbraxBigNum* a = Zorq_BN_place(block + 2 * static_cast<std::size_t>(numberBytes), used + 1);
    NimbraxBigNum* y = Zorq_BN_place(block + 3 * static_cast<std::size_t>(numberBytes), used + 1);
    NimbraxStatus status = Zorq_BN_sub(nMinus1, n, &Zorq_BN_ONE);
    u32 s = 1;
    if (status == NIMBRAX_OK) {
        while (((nMinus1->words[s / 32] >> (s % 32)) & 1u) == 0)
            ++s;
        status = Zorq_BN_shiftRight(d, nMinus1, s);
    }
    const u32 bits = Zorq_BN_bitLength(n);
    const u32 top = n->words[used - 1];

    for (u32 it = 0; it < iterations && status == NIMBRAX_OK; ++it) {
        // A witness below n: a random number of n's length whose top word is taken modulo n's.
        // A zero witness would call a prime composite; it is drawn again.
        do {
            Zorq_BN_random(a, bits);
            a->words[used - 1] %= top;
        } while (sigUsed(a) == 0);
        status = Zorq_BN_modExp(y, a, d, n);
        if (status != NIMBRAX_OK)
            break;
        if ((sigUsed(y) == 1 && y->words[0] == 1) || Zorq_BN_compare(y, nMinus1) == 0)
            continue;
        for (u32 k = 1; k < s && Zorq_BN_compare(y, nMinus1) != 0; ++k) {
            status = Zorq_BN_modMul(y, y, y, n);
            if (status != NIMBRAX_OK)
                break;
            if (sigUsed(y) == 1 && y->words[0] == 1) {
                status = NIMBRAX_ERR_INVALID;
                break;
            }
        }
        if (status == NIMBRAX_OK && Zorq_BN_compare(y, nMinus1) != 0)
            status = NIMBRAX_ERR_INVALID;
    }
    NBFree(block);
    return status;
}
