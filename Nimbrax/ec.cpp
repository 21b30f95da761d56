#include "Nimbrax/ec.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/NimbraxRand.h"
#include "Nimbrax/pk_numbers.h"
#include "Nimbrax/random.h"

namespace {

using u32 = std::uint32_t;

// Lays the five numbers of a point out from `numbers` on; returns the byte after them.
unsigned char* placePointNumbers(NimbraxECPoint* point, unsigned char* numbers)
{
    return Zorq_placeNumbers(numbers, NIMBRAX_EC_WORDS, {&point->X, &point->Y, &point->Z, &point->cache1, &point->cache2});
}

std::size_t pointBytes() { return Zorq_recordBlockBytes(sizeof(NimbraxECPoint), NIMBRAX_EC_WORDS, 5); }

NimbraxECPoint* placePoint(unsigned char* block)
{
    auto* point = new (block) NimbraxECPoint{};
    placePointNumbers(point, block + Zorq_recordHeaderBytes(sizeof(NimbraxECPoint)));
    return point;
}

bool isZero(const NimbraxBigNum* n) { return Zorq_BN_compareMagnitude(n, &Zorq_BN_ZERO) == 0; }
NimbraxStatus setZero(NimbraxBigNum* n) { return Zorq_BN_copy(n, &Zorq_BN_ZERO); }

// A step that cannot be completed in Montgomery form is a failed computation; only a refused
// allocation keeps its own status.
NimbraxStatus asFailed(NimbraxStatus status)
{
    return (status == NIMBRAX_OK || status == NIMBRAX_ERR_MEMORY) ? status : NIMBRAX_ERR_FAILED;
}

// Several points in one zero-filled block, wiped and freed at the end of the scope.
class PointBlock {
public:
    explicit PointBlock(u32 count) : count_(count)
    {
        block_ = static_cast<unsigned char*>(NBMalloc(static_cast<std::int32_t>(count * pointBytes())));
    }
    ~PointBlock() { NBFree(block_); }
    PointBlock(const PointBlock&) = delete;
    PointBlock& operator=(const PointBlock&) = delete;
    bool ok() const { return block_ != nullptr; }
    // Lays all points out; call once after ok().
    void place(NimbraxECPoint** points)
    {
        for (u32 i = 0; i < count_; ++i)
            points[i] = placePoint(block_ + i * pointBytes());
    }

private:
    u32 count_;
    unsigned char* block_ = nullptr;
};

// ---- field arithmetic on Montgomery-form residues ----

NimbraxStatus fmul(NimbraxECField* f, NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b)
{
    return Zorq_BN_montMul(r, a, b, f->mont);
}
NimbraxStatus fadd(NimbraxECField* f, NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b)
{
    return Zorq_BN_modAdd(r, a, b, f->p);
}
NimbraxStatus fsub(NimbraxECField* f, NimbraxBigNum* r, const NimbraxBigNum* a, const NimbraxBigNum* b)
{
    return Zorq_BN_modSub(r, a, b, f->p);
}

// The field of one curve: its Montgomery context, a in Montgomery form and the temporaries.
class FieldWork {
public:
    FieldWork() : mont_(Zorq_BN_montAlloc(NIMBRAX_EC_WORDS)), numbers_(NIMBRAX_EC_WORDS) {}
    ~FieldWork() { NBFree(mont_); }
    FieldWork(const FieldWork&) = delete;
    FieldWork& operator=(const FieldWork&) = delete;

    NimbraxStatus setUp(const NimbraxECContext* curve)
    {
        if (mont_ == nullptr || !numbers_.ok())
            return NIMBRAX_ERR_MEMORY;
        field.mont = mont_;
        field.p = curve->p;
        field.a = numbers_[0];
        for (u32 i = 0; i < 12; ++i)
            field.t[i] = numbers_[i + 1];
        NIMBRAX_TRY(asFailed(Zorq_BN_montSetup(mont_, curve->p)));
        // a * R mod p, the form in which every step uses it.
        return asFailed(Zorq_BN_montMul(field.a, curve->a, mont_->rr, mont_));
    }

    NimbraxECField field{};

private:
    NimbraxMontContext* mont_;
    NimbraxNumberBlock<13> numbers_;
};

// Z^2 and Z^3 of a point into its caches.
NimbraxStatus refreshCaches(NimbraxECField* f, NimbraxECPoint* P)
{
    NIMBRAX_TRY(fmul(f, P->cache1, P->Z, P->Z));
    return fmul(f, P->cache2, P->cache1, P->Z);
}

// ---- multiplication engine ----

struct Chain {
    int digits[NIMBRAX_EC_DIGITS];
    u32 count = 0;     // index of the last entry
    u32 doublings = 0; // zero entries
    u32 next = 1;      // index of the next entry to run
    u32 left = 0;      // doublings not yet run

    bool done() const { return next > count; }
    int current() const { return digits[next]; }
};

enum : u32 { TABLE_SIZE = (1u << (NIMBRAX_EC_WINDOW - 1)) + 1 }; // entry i (1..8) = (2i - 1)P

// Entry 1 = P in Montgomery form with Z = 1, entry 0 = 2P, entry i = entry i-1 + 2P.
NimbraxStatus buildTable(NimbraxECField* f, NimbraxECPoint** table, const NimbraxECPoint* P)
{
    NimbraxECPoint* one = table[1];
    const NimbraxBigNum* rr = f->mont->rr;
    NIMBRAX_TRY(asFailed(Zorq_BN_montMul(one->X, P->X, rr, f->mont)));
    NIMBRAX_TRY(asFailed(Zorq_BN_montMul(one->Y, P->Y, rr, f->mont)));
    NIMBRAX_TRY(asFailed(Zorq_BN_montMul(one->Z, &Zorq_BN_ONE, rr, f->mont))); // R mod p
    NIMBRAX_TRY(Zorq_BN_copy(one->cache1, one->Z));
    NIMBRAX_TRY(Zorq_BN_copy(one->cache2, one->Z));
    one->infinity = 0;
    NIMBRAX_TRY(Zorq_EC_double(f, table[0], one));
    for (u32 i = 2; i < TABLE_SIZE; ++i) {
        NimbraxStatus status = Zorq_EC_add(f, table[i], table[i - 1], table[0]);
        if (status != NIMBRAX_OK && status != NIMBRAX_ERR_INFINITY) // a small-order P
            return status;
        NIMBRAX_TRY(refreshCaches(f, table[i]));
    }
    return NIMBRAX_OK;
}

// acc += d*P from the table, acc in the addition form. A negative digit adds the negated entry,
// placed in entry 0 (2P is needed only while the table is built). Reaching infinity on the way
// is not an error: the flag carries it to the end.
NimbraxStatus addDigit(NimbraxECField* f, NimbraxECPoint* acc, NimbraxECPoint** table, int d)
{
    const NimbraxECPoint* entry;
    if (d > 0) {
        entry = table[(d + 1) / 2];
    } else {
        NIMBRAX_TRY(Zorq_EC_copyPoint(table[0], table[(1 - d) / 2]));
        NIMBRAX_TRY(fsub(f, table[0]->Y, &Zorq_BN_ZERO, table[0]->Y));
        entry = table[0];
    }
    NimbraxStatus status = Zorq_EC_add(f, acc, acc, entry);
    return status == NIMBRAX_ERR_INFINITY ? NIMBRAX_OK : status;
}

// Runs the next entry of one chain alone: a doubling, or the addition of a digit.
NimbraxStatus runAlone(NimbraxECField* f, NimbraxECPoint* acc, NimbraxECPoint** table, Chain& chain)
{
    int d = chain.digits[chain.next++];
    if (d == 0) {
        --chain.left;
        return Zorq_EC_doubleModified(f, acc, acc);
    }
    NIMBRAX_TRY(Zorq_EC_makeAddForm(f, acc));
    NIMBRAX_TRY(addDigit(f, acc, table, d));
    return Zorq_EC_makeDoubleForm(f, acc);
}

// The accumulator (doubling form) back to an affine result: x = X/Z^2, y = Y/(2 Z^3).
NimbraxStatus convertBack(NimbraxECField* f, NimbraxECPoint* result, const NimbraxECPoint* acc)
{
    NimbraxBigNum* X = f->t[0];
    NimbraxBigNum* Y = f->t[1];
    NimbraxBigNum* Z = f->t[2];
    NimbraxBigNum* z2 = f->t[3];
    NimbraxBigNum* z3 = f->t[4];
    NimbraxBigNum* inverse = f->t[5];
    const NimbraxBigNum* p = f->p;
    NIMBRAX_TRY(asFailed(Zorq_BN_montReduce(X, acc->X, f->mont)));
    NIMBRAX_TRY(asFailed(Zorq_BN_montReduce(Y, acc->Y, f->mont)));
    NIMBRAX_TRY(asFailed(Zorq_BN_montReduce(Z, acc->Z, f->mont)));
    NIMBRAX_TRY(setZero(result->Z));
    NIMBRAX_TRY(setZero(result->cache1));
    NIMBRAX_TRY(setZero(result->cache2));
    if (acc->infinity != 0 || isZero(Z)) {
        result->infinity = 1;
        NIMBRAX_TRY(setZero(result->X));
        NIMBRAX_TRY(setZero(result->Y));
        return NIMBRAX_ERR_INFINITY;
    }
    NIMBRAX_TRY(Zorq_BN_modMul(z2, Z, Z, p));
    NIMBRAX_TRY(asFailed(Zorq_BN_modInverse(inverse, z2, p)));
    NIMBRAX_TRY(Zorq_BN_modMul(X, X, inverse, p));
    NIMBRAX_TRY(Zorq_BN_modMul(z3, z2, Z, p));
    NIMBRAX_TRY(Zorq_BN_modAdd(z3, z3, z3, p));
    NIMBRAX_TRY(asFailed(Zorq_BN_modInverse(inverse, z3, p)));
    NIMBRAX_TRY(Zorq_BN_modMul(Y, Y, inverse, p));
    NIMBRAX_TRY(Zorq_BN_copy(result->X, X));
    NIMBRAX_TRY(Zorq_BN_copy(result->Y, Y));
    result->infinity = 0;
    return NIMBRAX_OK;
}

bool isNegative(const NimbraxBigNum* n) { return n->negative != 0 && !isZero(n); }

// An affine point with a given flag and coordinates; Z and the caches zero.
NimbraxStatus setAffine(NimbraxECPoint* P, u32 infinity, const NimbraxBigNum* x, const NimbraxBigNum* y)
{
    NIMBRAX_TRY(Zorq_BN_copy(P->X, x));
    NIMBRAX_TRY(Zorq_BN_copy(P->Y, y));
    NIMBRAX_TRY(setZero(P->Z));
    NIMBRAX_TRY(setZero(P->cache1));
    NIMBRAX_TRY(setZero(P->cache2));
    P->infinity = infinity;
    return NIMBRAX_OK;
}

// Reads 20 little-endian octets (the first the least significant) as a number.
NimbraxStatus fromLittleEndian(const std::uint8_t* octets, u32 length, NimbraxBigNum* n)
{
    std::uint8_t reversed[NIMBRAX_EC_OCTETS];
    for (u32 i = 0; i < length; ++i)
        reversed[i] = octets[length - 1 - i];
    NimbraxStatus status = Zorq_BN_fromOctets(reversed, length, n);
    NBWipe(reversed, sizeof reversed);
    return status;
}

} // namespace

// ---- context and points ----------------------------------------------------------------------

NimbraxECContext* Zorq_createECContext()
{
    auto* block = static_cast<unsigned char*>(
        NBMalloc(static_cast<std::int32_t>(Zorq_recordBlockBytes(sizeof(NimbraxECContext), NIMBRAX_EC_WORDS, 15))));
    if (block == nullptr)
        return nullptr;
    auto* context = new (block) NimbraxECContext{};
    unsigned char* numbers = Zorq_placeNumbers(block + Zorq_recordHeaderBytes(sizeof(NimbraxECContext)), NIMBRAX_EC_WORDS,
                                               {&context->p, &context->a, &context->b, &context->n, &context->d});
    numbers = placePointNumbers(&context->G, numbers);
    placePointNumbers(&context->Q, numbers);
    return context;
}

void* Zorq_ECContextConstructor() { return Zorq_createECContext(); }

NimbraxECPoint* Zorq_EC_newPoint()
{
    auto* block = static_cast<unsigned char*>(NBMalloc(static_cast<std::int32_t>(pointBytes())));
    return block == nullptr ? nullptr : placePoint(block);
}

NimbraxStatus Zorq_EC_copyPoint(NimbraxECPoint* dst, const NimbraxECPoint* src)
{
    if (dst == nullptr || src == nullptr)
        return NIMBRAX_ERR_NULL;
    if (dst == src)
        return NIMBRAX_OK;
    NIMBRAX_TRY(Zorq_BN_copy(dst->X, src->X));
    NIMBRAX_TRY(Zorq_BN_copy(dst->Y, src->Y));
    NIMBRAX_TRY(Zorq_BN_copy(dst->Z, src->Z));
    NIMBRAX_TRY(Zorq_BN_copy(dst->cache1, src->cache1));
    NIMBRAX_TRY(Zorq_BN_copy(dst->cache2, src->cache2));
    dst->infinity = src->infinity;
    return NIMBRAX_OK;
}

bool Zorq_EC_isInfinity(const NimbraxECPoint* P, bool jacobian)
{
    if (P->infinity != 0)
        return true;
    return jacobian && isZero(P->Z);
}

NimbraxStatus Zorq_EC_checkOnCurve(const NimbraxECContext* curve, const NimbraxBigNum* x, const NimbraxBigNum* y)
{
    if (curve == nullptr || x == nullptr || y == nullptr)
        return NIMBRAX_ERR_NULL;
    const NimbraxBigNum* p = curve->p;
    if (isZero(p) || isNegative(x) || isNegative(y) || Zorq_BN_compareMagnitude(x, p) >= 0 ||
        Zorq_BN_compareMagnitude(y, p) >= 0)
        return NIMBRAX_ERR_INVALID;
    NimbraxNumberBlock<2> t(NIMBRAX_EC_WORDS);
    if (!t.ok())
        return NIMBRAX_ERR_MEMORY;
    NimbraxBigNum* left = t[0];
    NimbraxBigNum* right = t[1];
    // y^2 against (x^2 + a) x + b.
    NIMBRAX_TRY(Zorq_BN_modMul(left, y, y, p));
    NIMBRAX_TRY(Zorq_BN_modMul(right, x, x, p));
    NIMBRAX_TRY(Zorq_BN_modAdd(right, right, curve->a, p));
    NIMBRAX_TRY(Zorq_BN_modMul(right, right, x, p));
    NIMBRAX_TRY(Zorq_BN_modAdd(right, right, curve->b, p));
    return Zorq_BN_compareMagnitude(left, right) == 0 ? NIMBRAX_OK : NIMBRAX_ERR_INVALID;
}

// ---- recoding --------------------------------------------------------------------------------

NimbraxStatus Zorq_EC_recode(int* digits, std::uint32_t capacity, std::uint32_t* count, std::uint32_t* doublings,
                             const NimbraxBigNum* k, std::uint32_t width)
{
    if (digits == nullptr || count == nullptr || doublings == nullptr || k == nullptr)
        return NIMBRAX_ERR_NULL;
    if (isNegative(k) || width < 1 || width > 8)
        return NIMBRAX_ERR_INVALID;
    u32 last = 0;
    u32 zeros = 0;
    bool overflow = false;
    auto emit = [&](int digit) {
        if (last + 1 >= capacity) {
            overflow = true;
            return;
        }
        digits[++last] = digit;
        if (digit == 0)
            ++zeros;
    };
    auto bit = [&](long i) -> u32 { return (k->words[i / 32] >> (i % 32)) & 1u; };

    long b = static_cast<long>(Zorq_BN_bitLength(k)) - 1;
    u32 neg = 0; // the window is read complemented
    bool done = false;
    while (b >= 0 && !overflow) {
        long w = static_cast<long>(width) < b + 1 ? static_cast<long>(width) : b + 1;
        // The window's bits, from bit b down, each XORed with neg.
        u32 v = 0;
        for (long i = b; i > b - w; --i)
            v = (v << 1) | (bit(i) ^ neg);
        b -= w;
        const u32 digitNegative = neg;
        // A bit below the window that differs from the reading carries into it.
        u32 c = neg;
        if (b >= 0 && bit(b) == 1 - c) {
            v += 1;
            c = 1 - c;
        } else if (b == -1 && c == 1) {
            v += 1;
        }
        // The run of equal bits below the window becomes doublings; a run of ones is read
        // complemented in the next window.
        u32 run = 0;
        if (b >= 0) {
            const u32 runBit = bit(b);
            while (b >= 0 && bit(b) == runBit) {
                ++run;
                --b;
            }
            neg = runBit;
            if (b < 0)
                done = true;
        }
        const u32 carry = v >> w;
        u32 trailing = 0;
        if (v != 0) {
            while ((v & 1u) == 0) {
                v >>= 1;
                ++trailing;
            }
        }
        if (last != 0)
            for (u32 h = v; h > carry; h >>= 1)
                emit(0);
        emit(digitNegative ? -static_cast<int>(v) : static_cast<int>(v));
        for (u32 i = 0; i < trailing + run; ++i)
            emit(0);
        if (done && c == 1)
            emit(-1);
    }
    if (overflow)
        return NIMBRAX_ERR_INVALID;
    *count = last;
    *doublings = zeros;
    return NIMBRAX_OK;
}

// ---- point steps -----------------------------------------------------------------------------

NimbraxStatus Zorq_EC_add(NimbraxECField* f, NimbraxECPoint* r, const NimbraxECPoint* P1, const NimbraxECPoint* P2)
{
    if (f == nullptr || r == nullptr || P1 == nullptr || P2 == nullptr)
        return NIMBRAX_ERR_NULL;
    if (Zorq_EC_isInfinity(P1, true))
        return Zorq_EC_copyPoint(r, P2);
    if (Zorq_EC_isInfinity(P2, true))
        return Zorq_EC_copyPoint(r, P1);
    NimbraxBigNum** t = f->t;
    NimbraxBigNum *U1 = t[0], *U2 = t[1], *S1 = t[2], *S2 = t[3], *H = t[4], *R = t[5];
    NimbraxBigNum *H2 = t[6], *H3 = t[7], *V = t[8], *X3 = t[9], *Y3 = t[10], *Z3 = t[11];
    NIMBRAX_TRY(fmul(f, U1, P1->X, P2->cache1));
    NIMBRAX_TRY(fmul(f, U2, P2->X, P1->cache1));
    NIMBRAX_TRY(fmul(f, S1, P1->Y, P2->cache2));
    NIMBRAX_TRY(fmul(f, S2, P2->Y, P1->cache2));
    NIMBRAX_TRY(fsub(f, H, U2, U1));
    NIMBRAX_TRY(fsub(f, R, S2, S1));
    if (isZero(H)) {
        if (isZero(R))
            return Zorq_EC_double(f, r, P1);
        r->infinity = 1;
        return NIMBRAX_ERR_INFINITY;
    }
    NIMBRAX_TRY(fmul(f, H2, H, H));
    NIMBRAX_TRY(fmul(f, H3, H2, H));
    NIMBRAX_TRY(fmul(f, V, U1, H2));
    // X3 = R^2 - H^3 - 2 U1 H^2
    NIMBRAX_TRY(fmul(f, X3, R, R));
    NIMBRAX_TRY(fsub(f, X3, X3, H3));
    NIMBRAX_TRY(fsub(f, X3, X3, V));
    NIMBRAX_TRY(fsub(f, X3, X3, V));
    // Y3 = R (U1 H^2 - X3) - S1 H^3
    NIMBRAX_TRY(fsub(f, Y3, V, X3));
    NIMBRAX_TRY(fmul(f, Y3, R, Y3));
    NIMBRAX_TRY(fmul(f, H2, S1, H3));
    NIMBRAX_TRY(fsub(f, Y3, Y3, H2));
    // Z3 = Z1 Z2 H
    NIMBRAX_TRY(fmul(f, Z3, P1->Z, P2->Z));
    NIMBRAX_TRY(fmul(f, Z3, Z3, H));
    NIMBRAX_TRY(Zorq_BN_copy(r->X, X3));
    NIMBRAX_TRY(Zorq_BN_copy(r->Y, Y3));
    NIMBRAX_TRY(Zorq_BN_copy(r->Z, Z3));
    r->infinity = 0;
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_EC_double(NimbraxECField* f, NimbraxECPoint* r, const NimbraxECPoint* P)
{
    if (f == nullptr || r == nullptr || P == nullptr)
        return NIMBRAX_ERR_NULL;
    if (Zorq_EC_isInfinity(P, true)) {
        r->infinity = 1;
        return NIMBRAX_OK;
    }
    NimbraxBigNum** t = f->t;
    NimbraxBigNum *Y2 = t[0], *S = t[1], *M = t[2], *T = t[3], *X3 = t[4], *Y4 = t[5], *Y3 = t[6], *Z3 = t[7];
    // S = 4 X Y^2
    NIMBRAX_TRY(fmul(f, Y2, P->Y, P->Y));
    NIMBRAX_TRY(fmul(f, S, P->X, Y2));
    NIMBRAX_TRY(fadd(f, S, S, S));
    NIMBRAX_TRY(fadd(f, S, S, S));
    // M = 3 X^2 + a Z^4, Z^4 as Z Z^3
    NIMBRAX_TRY(fmul(f, M, P->X, P->X));
    NIMBRAX_TRY(fadd(f, T, M, M));
    NIMBRAX_TRY(fadd(f, M, T, M));
    NIMBRAX_TRY(fmul(f, T, P->Z, P->cache2));
    NIMBRAX_TRY(fmul(f, T, f->a, T));
    NIMBRAX_TRY(fadd(f, M, M, T));
    // X3 = M^2 - 2S
    NIMBRAX_TRY(fmul(f, X3, M, M));
    NIMBRAX_TRY(fsub(f, X3, X3, S));
    NIMBRAX_TRY(fsub(f, X3, X3, S));
    // Y3 = M (S - X3) - 8 Y^4
    NIMBRAX_TRY(fmul(f, Y4, Y2, Y2));
    NIMBRAX_TRY(fadd(f, Y4, Y4, Y4));
    NIMBRAX_TRY(fadd(f, Y4, Y4, Y4));
    NIMBRAX_TRY(fadd(f, Y4, Y4, Y4));
    NIMBRAX_TRY(fsub(f, Y3, S, X3));
    NIMBRAX_TRY(fmul(f, Y3, M, Y3));
    NIMBRAX_TRY(fsub(f, Y3, Y3, Y4));
    // Z3 = 2 Y Z
    NIMBRAX_TRY(fmul(f, Z3, P->Y, P->Z));
    NIMBRAX_TRY(fadd(f, Z3, Z3, Z3));
    NIMBRAX_TRY(Zorq_BN_copy(r->X, X3));
    NIMBRAX_TRY(Zorq_BN_copy(r->Y, Y3));
    NIMBRAX_TRY(Zorq_BN_copy(r->Z, Z3));
    r->infinity = 0;
    return refreshCaches(f, r);
}

NimbraxStatus Zorq_EC_doubleModified(NimbraxECField* f, NimbraxECPoint* r, const NimbraxECPoint* P)
{
    if (f == nullptr || r == nullptr || P == nullptr)
        return NIMBRAX_ERR_NULL;
    if (Zorq_EC_isInfinity(P, true)) {
        r->infinity = 1;
        return NIMBRAX_OK;
    }
    NimbraxBigNum** t = f->t;
    NimbraxBigNum *M = t[0], *U = t[1], *Y2 = t[2], *T = t[3], *X3 = t[4], *Z3 = t[5], *Y4 = t[6], *Y3 = t[7],
                  *W3 = t[8];
    // M = 3 X^2 + W
    NIMBRAX_TRY(fmul(f, M, P->X, P->X));
    NIMBRAX_TRY(fadd(f, U, M, M));
    NIMBRAX_TRY(fadd(f, M, U, M));
    NIMBRAX_TRY(fadd(f, M, M, P->cache1));
    // T = 2 X Y'^2
    NIMBRAX_TRY(fmul(f, Y2, P->Y, P->Y));
    NIMBRAX_TRY(fmul(f, T, P->X, Y2));
    NIMBRAX_TRY(fadd(f, T, T, T));
    // X3 = M^2 - T
    NIMBRAX_TRY(fmul(f, X3, M, M));
    NIMBRAX_TRY(fsub(f, X3, X3, T));
    // Z3 = Y' Z
    NIMBRAX_TRY(fmul(f, Z3, P->Y, P->Z));
    // Y3' = M (T - 2 X3) - Y'^4
    NIMBRAX_TRY(fmul(f, Y4, Y2, Y2));
    NIMBRAX_TRY(fsub(f, Y3, T, X3));
    NIMBRAX_TRY(fsub(f, Y3, Y3, X3));
    NIMBRAX_TRY(fmul(f, Y3, M, Y3));
    NIMBRAX_TRY(fsub(f, Y3, Y3, Y4));
    // W3 = Y'^4 W
    NIMBRAX_TRY(fmul(f, W3, Y4, P->cache1));
    NIMBRAX_TRY(Zorq_BN_copy(r->X, X3));
    NIMBRAX_TRY(Zorq_BN_copy(r->Y, Y3));
    NIMBRAX_TRY(Zorq_BN_copy(r->Z, Z3));
    NIMBRAX_TRY(Zorq_BN_copy(r->cache1, W3));
    r->infinity = 0;
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_EC_makeAddForm(NimbraxECField* f, NimbraxECPoint* P)
{
    if (f == nullptr || P == nullptr)
        return NIMBRAX_ERR_NULL;
    // Y / 2 mod p: add p to an odd Y first, then shift.
    if (P->Y->used != 0 && (P->Y->words[0] & 1u) != 0)
        NIMBRAX_TRY(asFailed(Zorq_BN_add(P->Y, P->Y, f->p)));
    NIMBRAX_TRY(asFailed(Zorq_BN_shiftRight(P->Y, P->Y, 1)));
    return refreshCaches(f, P);
}

NimbraxStatus Zorq_EC_makeDoubleForm(NimbraxECField* f, NimbraxECPoint* P)
{
    if (f == nullptr || P == nullptr)
        return NIMBRAX_ERR_NULL;
    NIMBRAX_TRY(asFailed(fadd(f, P->Y, P->Y, P->Y)));
    NimbraxBigNum* z4 = f->t[0];
    NIMBRAX_TRY(fmul(f, z4, P->Z, P->Z));
    NIMBRAX_TRY(fmul(f, z4, z4, z4));
    return fmul(f, P->cache1, f->a, z4);
}

// ---- multiplication --------------------------------------------------------------------------

namespace {

// ---- constant-time scalar multiplication ----
//
// k*P for a secret k (a private key, a nonce, an ECDH key) runs the same operations and reads the
// same memory whatever k is: a fixed window of 4 bits over a bit count fixed by the group order,
// one table entry per window chosen by masks, and the complete addition law of Renes, Costello and
// Batina for short Weierstrass curves in homogeneous projective coordinates, which has no case of
// its own for doubling, for the point at infinity or for P + (-P). The law is complete on curves
// of odd order, which the library's curves are (their order is prime).

constexpr u32 kWords = NIMBRAX_EC_WORDS;
constexpr u32 kScalarWindow = 4;
constexpr u32 kScalarTable = 1u << kScalarWindow;

// (X : Y : Z) stands for (X/Z, Y/Z); (0 : 1 : 0) is the point at infinity. Montgomery-form words.
struct CtPoint {
    u32 X[kWords];
    u32 Y[kWords];
    u32 Z[kWords];
};

struct CtField {
    const u32* p;
    u32 n;
    u32 inverse;
    u32 a[kWords];
    u32 b3[kWords]; // 3b
    u32 t[3 * kWords + 1];

    void mul(u32* r, const u32* x, const u32* y) { Zorq_words_montMul(r, x, y, p, n, inverse, t); }
    void add(u32* r, const u32* x, const u32* y) { Zorq_words_modAdd(r, x, y, p, n, t); }
    void sub(u32* r, const u32* x, const u32* y) { Zorq_words_modSub(r, x, y, p, n, t); }
};

// R = P + Q for any two points of the curve, equal, opposite or at infinity (R may be P or Q).
void completeAdd(CtField& f, CtPoint& R, const CtPoint& P, const CtPoint& Q)
{
    u32 t0[kWords], t1[kWords], t2[kWords], t3[kWords], t4[kWords], t5[kWords];
    u32 X3[kWords], Y3[kWords], Z3[kWords];
    f.mul(t0, P.X, Q.X);
    f.mul(t1, P.Y, Q.Y);
    f.mul(t2, P.Z, Q.Z);
    f.add(t3, P.X, P.Y);
    f.add(t4, Q.X, Q.Y);
    f.mul(t3, t3, t4);
    f.add(t4, t0, t1);
    f.sub(t3, t3, t4);
    f.add(t4, P.X, P.Z);
    f.add(t5, Q.X, Q.Z);
    f.mul(t4, t4, t5);
    f.add(t5, t0, t2);
    f.sub(t4, t4, t5);
    f.add(t5, P.Y, P.Z);
    f.add(X3, Q.Y, Q.Z);
    f.mul(t5, t5, X3);
    f.add(X3, t1, t2);
    f.sub(t5, t5, X3);
    f.mul(Z3, f.a, t4);
    f.mul(X3, f.b3, t2);
    f.add(Z3, X3, Z3);
    f.sub(X3, t1, Z3);
    f.add(Z3, t1, Z3);
    f.mul(Y3, X3, Z3);
    f.add(t1, t0, t0);
    f.add(t1, t1, t0);
    f.mul(t2, f.a, t2);
    f.mul(t4, f.b3, t4);
    f.add(t1, t1, t2);
    f.sub(t2, t0, t2);
    f.mul(t2, f.a, t2);
    f.add(t4, t4, t2);
    f.mul(t0, t1, t4);
    f.add(Y3, Y3, t0);
    f.mul(t0, t5, t4);
    f.mul(X3, t3, X3);
    f.sub(X3, X3, t0);
    f.mul(t0, t3, t1);
    f.mul(Z3, t5, Z3);
    f.add(Z3, Z3, t0);
    std::memcpy(R.X, X3, sizeof X3);
    std::memcpy(R.Y, Y3, sizeof Y3);
    std::memcpy(R.Z, Z3, sizeof Z3);
    for (u32* w : {t0, t1, t2, t3, t4, t5, X3, Y3, Z3})
        NBWipe(w, kWords * sizeof(u32));
}

// The low n words of a number below p (it is reduced when it is not), in Montgomery form.
NimbraxStatus toField(CtField& f, u32* out, const NimbraxBigNum* v, const NimbraxMontContext* mont,
                      NimbraxBigNum* scratch)
{
    const NimbraxBigNum* reduced = v;
    if (Zorq_BN_compareMagnitude(v, mont->modulus) >= 0) {
        NIMBRAX_TRY(Zorq_BN_mod(scratch, v, mont->modulus));
        reduced = scratch;
    }
    u32 plain[kWords] = {};
    for (u32 i = 0; i < reduced->used && i < f.n; ++i)
        plain[i] = reduced->words[i];
    u32 rr[kWords] = {};
    for (u32 i = 0; i < mont->rr->used && i < f.n; ++i)
        rr[i] = mont->rr->words[i];
    f.mul(out, plain, rr);
    NBWipe(plain, sizeof plain);
    return NIMBRAX_OK;
}

// A number from n Montgomery-form words.
NimbraxStatus fromField(CtField& f, NimbraxBigNum* out, const u32* v)
{
    u32 one[kWords] = {1};
    u32 plain[kWords];
    f.mul(plain, v, one);
    out->negative = 0;
    for (u32 i = 0; i < f.n; ++i)
        out->words[i] = plain[i];
    out->used = f.n;
    NBWipe(plain, sizeof plain);
    return NIMBRAX_OK;
}

// The window digit of k at bit `position`; bits past k's words are 0.
u32 scalarDigit(const NimbraxBigNum* k, u32 position)
{
    u32 digit = 0;
    for (u32 i = kScalarWindow; i-- > 0;) {
        const u32 bit = position + i;
        const u32 word = bit / 32;
        digit = (digit << 1) | (word < k->used ? (k->words[word] >> (bit % 32)) & 1u : 0u);
    }
    return digit;
}

// k*P by the signed-window chain in Jacobian coordinates, whose steps depend on k. It serves
// curves of even order only, where the complete law meets its exceptions (see Zorq_EC_mul).
NimbraxStatus mulByChain(const NimbraxECContext* curve, NimbraxECPoint* result, const NimbraxECPoint* P,
                         const NimbraxBigNum* k)
{
    FieldWork work;
    PointBlock block(TABLE_SIZE + 1);
    if (!block.ok())
        return NIMBRAX_ERR_MEMORY;
    NIMBRAX_TRY(work.setUp(curve));
    NimbraxECField* f = &work.field;
    NimbraxECPoint* points[TABLE_SIZE + 1];
    block.place(points);
    NimbraxECPoint** table = points;
    NimbraxECPoint* acc = points[TABLE_SIZE];

    Chain chain;
    NIMBRAX_TRY(Zorq_EC_recode(chain.digits, NIMBRAX_EC_DIGITS, &chain.count, &chain.doublings, k, NIMBRAX_EC_WINDOW));
    chain.left = chain.doublings;
    acc->infinity = 1;
    if (!Zorq_EC_isInfinity(P, false)) {
        NIMBRAX_TRY(buildTable(f, table, P));
        while (!chain.done())
            NIMBRAX_TRY(runAlone(f, acc, table, chain));
    }
    return convertBack(f, result, acc);
}

// The working memory of one multiplication: one zero-filled block, wiped and freed at the end
// of the scope.
struct CtWork {
    CtField field;
    CtPoint table[kScalarTable];
    CtPoint acc;
    CtPoint pick;
};

struct CtWorkBlock {
    CtWork* work = static_cast<CtWork*>(NBMalloc(static_cast<std::int32_t>(sizeof(CtWork))));
    ~CtWorkBlock() { NBFree(work); }
};

} // namespace

NimbraxStatus Zorq_EC_mul(const NimbraxECContext* curve, NimbraxECPoint* result, const NimbraxECPoint* P,
                          const NimbraxBigNum* k)
{
    if (curve == nullptr || result == nullptr || P == nullptr || k == nullptr)
        return NIMBRAX_ERR_NULL;
    if (isNegative(k) || isNegative(P->X) || isNegative(P->Y))
        return NIMBRAX_ERR_INVALID;
    if (Zorq_EC_isInfinity(P, false)) {
        NIMBRAX_TRY(setAffine(result, 1, &Zorq_BN_ZERO, &Zorq_BN_ZERO));
        return NIMBRAX_ERR_INFINITY;
    }
    NimbraxMontContext* mont = Zorq_BN_montAlloc(NIMBRAX_EC_WORDS);
    NimbraxNumberBlock<4> numbers(NIMBRAX_EC_WORDS);
    CtWorkBlock block;
    CtWork* work = block.work;
    if (mont == nullptr || !numbers.ok() || work == nullptr) {
        NBFree(mont);
        return NIMBRAX_ERR_MEMORY;
    }
    struct MontGuard {
        NimbraxMontContext* m;
        ~MontGuard() { NBFree(m); }
    } guard{mont};
    NIMBRAX_TRY(asFailed(Zorq_BN_montSetup(mont, curve->p)));
    CtField& f = work->field;
    f.p = mont->modulus->words;
    f.n = mont->modulus->used;
    f.inverse = mont->wordInverse;
    if (f.n > kWords)
        return NIMBRAX_ERR_INVALID;
    NimbraxBigNum* scratch = numbers[0];
    u32 b[kWords] = {};
    NIMBRAX_TRY(toField(f, f.a, curve->a, mont, scratch));
    NIMBRAX_TRY(toField(f, b, curve->b, mont, scratch));
    f.add(f.b3, b, b);
    f.add(f.b3, f.b3, b);

    // table[i] = i*P; table[0] is the point at infinity.
    CtPoint* table = work->table;
    NIMBRAX_TRY(toField(f, table[0].Y, &Zorq_BN_ONE, mont, scratch));
    NIMBRAX_TRY(toField(f, table[1].X, P->X, mont, scratch));
    NIMBRAX_TRY(toField(f, table[1].Y, P->Y, mont, scratch));
    std::memcpy(table[1].Z, table[0].Y, sizeof table[1].Z);
    for (u32 i = 2; i < kScalarTable; ++i)
        completeAdd(f, table[i], table[i - 1], table[1]);

    // Windows over the bits of the order (or of k's words, when those are more): the count does
    // not depend on k's value.
    const u32 orderBits = Zorq_BN_bitLength(curve->n);
    const u32 heldBits = 32 * k->used;
    const u32 bits = orderBits > heldBits ? orderBits : heldBits;
    const u32 windows = (bits + kScalarWindow - 1) / kScalarWindow;
    const u32 pointWords = sizeof(CtPoint) / sizeof(u32);
    CtPoint& acc = work->acc;
    CtPoint& pick = work->pick;
    Zorq_words_select(acc.X, table[0].X, kScalarTable, pointWords, scalarDigit(k, (windows - 1) * kScalarWindow));
    for (u32 w = windows - 1; w-- > 0;) {
        for (u32 i = 0; i < kScalarWindow; ++i)
            completeAdd(f, acc, acc, acc);
        Zorq_words_select(pick.X, table[0].X, kScalarTable, pointWords, scalarDigit(k, w * kScalarWindow));
        completeAdd(f, acc, acc, pick);
    }

    // Back to affine: x = X/Z, y = Y/Z, the inverse as Z^(p-2) by the constant-time exponentiation.
    NimbraxBigNum* X = numbers[0];
    NimbraxBigNum* Y = numbers[1];
    NimbraxBigNum* Z = numbers[2];
    NimbraxBigNum* e = numbers[3];
    NIMBRAX_TRY(fromField(f, X, acc.X));
    NIMBRAX_TRY(fromField(f, Y, acc.Y));
    NIMBRAX_TRY(fromField(f, Z, acc.Z));
    // The law's only exceptions, sums whose difference has order 2, give (0 : 0 : 0), and they
    // exist on curves of even order alone; such a curve is worked by the chain instead.
    if (isZero(X) && isZero(Y) && isZero(Z))
        return mulByChain(curve, result, P, k);
    if (isZero(Z)) {
        NIMBRAX_TRY(setAffine(result, 1, &Zorq_BN_ZERO, &Zorq_BN_ZERO));
        return NIMBRAX_ERR_INFINITY;
    }
    NIMBRAX_TRY(Zorq_BN_sub(e, mont->modulus, &Zorq_BN_ONE));
    NIMBRAX_TRY(Zorq_BN_sub(e, e, &Zorq_BN_ONE));
    NIMBRAX_TRY(Zorq_BN_modExpSecret(Z, Z, e, Zorq_BN_bitLength(mont->modulus), mont->modulus));
    NIMBRAX_TRY(Zorq_BN_modMulSecret(X, X, Z, mont->modulus));
    NIMBRAX_TRY(Zorq_BN_modMulSecret(Y, Y, Z, mont->modulus));
    return setAffine(result, 0, X, Y);
}

NimbraxStatus Zorq_EC_mul2(const NimbraxECContext* curve, NimbraxECPoint* result, const NimbraxBigNum* u1,
                           const NimbraxECPoint* P1, const NimbraxBigNum* u2, const NimbraxECPoint* P2)
{
    if (curve == nullptr || result == nullptr || u1 == nullptr || P1 == nullptr || u2 == nullptr || P2 == nullptr)
        return NIMBRAX_ERR_NULL;
    if (isNegative(u1) || isNegative(u2) || isNegative(P1->X) || isNegative(P1->Y) || isNegative(P2->X) ||
        isNegative(P2->Y))
        return NIMBRAX_ERR_FAILED;
    FieldWork work;
    PointBlock block(2 * TABLE_SIZE + 1);
    if (!block.ok())
        return NIMBRAX_ERR_MEMORY;
    NIMBRAX_TRY(work.setUp(curve));
    NimbraxECField* f = &work.field;
    NimbraxECPoint* points[2 * TABLE_SIZE + 1];
    block.place(points);
    NimbraxECPoint** table1 = points;
    NimbraxECPoint** table2 = points + TABLE_SIZE;
    NimbraxECPoint* acc = points[2 * TABLE_SIZE];

    Chain chain1, chain2;
    NIMBRAX_TRY(Zorq_EC_recode(chain1.digits, NIMBRAX_EC_DIGITS, &chain1.count, &chain1.doublings, u1, NIMBRAX_EC_WINDOW));
    NIMBRAX_TRY(Zorq_EC_recode(chain2.digits, NIMBRAX_EC_DIGITS, &chain2.count, &chain2.doublings, u2, NIMBRAX_EC_WINDOW));
    // A point at infinity adds nothing, whatever its scalar.
    if (Zorq_EC_isInfinity(P1, false))
        chain1.count = chain1.doublings = 0;
    if (Zorq_EC_isInfinity(P2, false))
        chain2.count = chain2.doublings = 0;
    chain1.left = chain1.doublings;
    chain2.left = chain2.doublings;
    if (chain1.count != 0)
        NIMBRAX_TRY(buildTable(f, table1, P1));
    if (chain2.count != 0)
        NIMBRAX_TRY(buildTable(f, table2, P2));
    acc->infinity = 1;

    // The chain with more doublings runs alone until both have as many left.
    while (chain1.left != chain2.left) {
        if (chain1.left > chain2.left)
            NIMBRAX_TRY(runAlone(f, acc, table1, chain1));
        else
            NIMBRAX_TRY(runAlone(f, acc, table2, chain2));
    }
    // Then they share every doubling.
    while (!chain1.done() && !chain2.done()) {
        const int d1 = chain1.current();
        const int d2 = chain2.current();
        if (d1 == 0 && d2 == 0) {
            NIMBRAX_TRY(Zorq_EC_doubleModified(f, acc, acc));
            ++chain1.next;
            ++chain2.next;
            --chain1.left;
            --chain2.left;
            continue;
        }
        NIMBRAX_TRY(Zorq_EC_makeAddForm(f, acc));
        if (d1 != 0) {
            NIMBRAX_TRY(addDigit(f, acc, table1, d1));
            ++chain1.next;
        }
        if (d2 != 0) {
            if (d1 != 0) // the first addition left the caches stale
                NIMBRAX_TRY(refreshCaches(f, acc));
            NIMBRAX_TRY(addDigit(f, acc, table2, d2));
            ++chain2.next;
        }
        NIMBRAX_TRY(Zorq_EC_makeDoubleForm(f, acc));
    }
    // What is left has no doublings: at most the final digit of one chain.
    while (!chain1.done())
        NIMBRAX_TRY(runAlone(f, acc, table1, chain1));
    while (!chain2.done())
        NIMBRAX_TRY(runAlone(f, acc, table2, chain2));
    return convertBack(f, result, acc);
}

NimbraxStatus Zorq_EC_addAffine(const NimbraxECContext* curve, NimbraxECPoint* result, const NimbraxECPoint* P1,
                                const NimbraxECPoint* P2)
{
    if (curve == nullptr || result == nullptr || P1 == nullptr || P2 == nullptr)
        return NIMBRAX_ERR_NULL;
    if (Zorq_EC_isInfinity(P1, false) || Zorq_EC_isInfinity(P2, false)) {
        const NimbraxECPoint* other = Zorq_EC_isInfinity(P1, false) ? P2 : P1;
        NIMBRAX_TRY(setAffine(result, other->infinity, other->X, other->Y));
        return result->infinity != 0 ? NIMBRAX_ERR_INFINITY : NIMBRAX_OK;
    }
    const NimbraxBigNum* p = curve->p;
    NimbraxNumberBlock<5> t(NIMBRAX_EC_WORDS);
    if (!t.ok())
        return NIMBRAX_ERR_MEMORY;
    NimbraxBigNum *slope = t[0], *num = t[1], *den = t[2], *x3 = t[3], *y3 = t[4];
    if (Zorq_BN_compareMagnitude(P1->X, P2->X) == 0) {
        // Vertical line: P2 = -P1 (and 2P for a point with y = 0) is the point at infinity.
        if (Zorq_BN_compareMagnitude(P1->Y, P2->Y) != 0 || isZero(P1->Y)) {
            NIMBRAX_TRY(setAffine(result, 1, &Zorq_BN_ZERO, &Zorq_BN_ZERO));
            return NIMBRAX_ERR_INFINITY;
        }
        // (3 x1^2 + a) / (2 y1)
        NIMBRAX_TRY(Zorq_BN_modMul(num, P1->X, P1->X, p));
        NIMBRAX_TRY(Zorq_BN_modAdd(den, num, num, p));
        NIMBRAX_TRY(Zorq_BN_modAdd(num, den, num, p));
        NIMBRAX_TRY(Zorq_BN_modAdd(num, num, curve->a, p));
        NIMBRAX_TRY(Zorq_BN_modAdd(den, P1->Y, P1->Y, p));
    } else {
        // (y2 - y1) / (x2 - x1)
        NIMBRAX_TRY(Zorq_BN_modSub(num, P2->Y, P1->Y, p));
        NIMBRAX_TRY(Zorq_BN_modSub(den, P2->X, P1->X, p));
    }
    NIMBRAX_TRY(asFailed(Zorq_BN_modInverse(den, den, p)));
    NIMBRAX_TRY(Zorq_BN_modMul(slope, num, den, p));
    // x3 = slope^2 - x1 - x2, y3 = slope (x1 - x3) - y1
    NIMBRAX_TRY(Zorq_BN_modMul(x3, slope, slope, p));
    NIMBRAX_TRY(Zorq_BN_modSub(x3, x3, P1->X, p));
    NIMBRAX_TRY(Zorq_BN_modSub(x3, x3, P2->X, p));
    NIMBRAX_TRY(Zorq_BN_modSub(y3, P1->X, x3, p));
    NIMBRAX_TRY(Zorq_BN_modMul(y3, slope, y3, p));
    NIMBRAX_TRY(Zorq_BN_modSub(y3, y3, P1->Y, p));
    return setAffine(result, 0, x3, y3);
}

// ---- keys ------------------------------------------------------------------------------------

void Zorq_maskScalarOctets(std::uint8_t* octets, std::uint32_t length, std::uint32_t bits, bool bigEndian)
{
    if (bits >= 8 * length)
        return;
    for (u32 i = 0; i < length; ++i) {
        const u32 position = bigEndian ? length - 1 - i : i; // octet index from the least significant
        if (8 * position >= bits)
            octets[i] = 0;
        else if (8 * position + 8 > bits)
            octets[i] &= static_cast<std::uint8_t>((1u << (bits - 8 * position)) - 1);
    }
}

NimbraxStatus Zorq_EC_generateKey(NimbraxECContext* curve)
{
    if (curve == nullptr)
        return NIMBRAX_ERR_NULL;
    // Without an order of at least 2 no private key exists: refuse instead of drawing forever.
    if (Zorq_BN_compareMagnitude(curve->n, &Zorq_BN_ONE) <= 0)
        return NIMBRAX_ERR_INVALID;
    NimbraxNumberBlock<1> numbers(NIMBRAX_EC_WORDS);
    NimbraxECPoint* Q = Zorq_EC_newPoint();
    if (!numbers.ok() || Q == nullptr) {
        NBFree(Q);
        return NIMBRAX_ERR_MEMORY;
    }
    NimbraxBigNum* d = numbers[0];
    std::uint8_t seed[X931_SEED_BYTES];
    std::uint8_t octets[NIMBRAX_EC_OCTETS];
    Zorq_randSeedWords(seed);
    const u32 nBits = Zorq_BN_bitLength(curve->n);
    NimbraxStatus status;
    for (;;) {
        status = Zorq_generateX931Random(seed, NIMBRAX_EC_SCALAR_BITS, octets);
        if (status != NIMBRAX_OK)
            break;
        // The generator's first octet is the least significant.
        Zorq_maskScalarOctets(octets, NIMBRAX_EC_OCTETS, nBits, false);
        status = fromLittleEndian(octets, NIMBRAX_EC_OCTETS, d);
        if (status != NIMBRAX_OK)
            break;
        if (!isZero(d) && Zorq_BN_compareMagnitude(d, curve->n) < 0)
            break;
    }
    if (status == NIMBRAX_OK)
        status = Zorq_EC_mul(curve, Q, &curve->G, d);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_copy(curve->d, d);
    if (status == NIMBRAX_OK)
        status = setAffine(&curve->Q, Q->infinity, Q->X, Q->Y);
    NBWipe(seed, sizeof seed);
    NBWipe(octets, sizeof octets);
    NBFree(Q);
    return status;
}

// ---- slots -----------------------------------------------------------------------------------

NimbraxStatus Zorq_EC_setCurve(NimbraxContainer* container, std::uint16_t fieldBits, const std::uint8_t* p,
                               std::uint32_t pLength, const std::uint8_t* a, std::uint32_t aLength,
                               const std::uint8_t* b, std::uint32_t bLength, const std::uint8_t* gx,
                               std::uint32_t gxLength, const std::uint8_t* gy, std::uint32_t gyLength,
                               const std::uint8_t* n, std::uint32_t nLength)
{
    auto* curve = static_cast<NimbraxECContext*>(NimbraxContext(container));
    if (curve == nullptr || p == nullptr || a == nullptr || b == nullptr || gx == nullptr || gy == nullptr ||
        n == nullptr)
        return NIMBRAX_ERR_NULL;
    curve->fieldBits = fieldBits;
    NIMBRAX_TRY(Zorq_BN_fromOctets(p, pLength, curve->p));
    NIMBRAX_TRY(Zorq_BN_fromOctets(a, aLength, curve->a));
    NIMBRAX_TRY(Zorq_BN_fromOctets(b, bLength, curve->b));
    NIMBRAX_TRY(Zorq_BN_fromOctets(n, nLength, curve->n));
    curve->G.infinity = 0;
    NIMBRAX_TRY(Zorq_BN_fromOctets(gx, gxLength, curve->G.X));
    NIMBRAX_TRY(Zorq_BN_fromOctets(gy, gyLength, curve->G.Y));
    NIMBRAX_TRY(setZero(curve->G.Z));
    NIMBRAX_TRY(setZero(curve->G.cache1));
    return setZero(curve->G.cache2);
}

NimbraxStatus Zorq_EC_setKey(NimbraxContainer* container, const std::uint8_t* d, std::uint32_t dLength,
                             const std::uint8_t* qx, std::uint32_t qxLength, const std::uint8_t* qy,
                             std::uint32_t qyLength)
{
    auto* curve = static_cast<NimbraxECContext*>(NimbraxContext(container));
    if (curve == nullptr)
        return NIMBRAX_ERR_NULL;
    const bool withQ = qx != nullptr && qy != nullptr;
    NimbraxNumberBlock<2> q(NIMBRAX_EC_WORDS);
    if (withQ) {
        // A public key off the curve would let a peer steer the arithmetic to a weak curve:
        // it is checked before anything of the context changes.
        if (!q.ok())
            return NIMBRAX_ERR_MEMORY;
        NIMBRAX_TRY(Zorq_BN_fromOctets(qx, qxLength, q[0]));
        NIMBRAX_TRY(Zorq_BN_fromOctets(qy, qyLength, q[1]));
        NIMBRAX_TRY(Zorq_EC_checkOnCurve(curve, q[0], q[1]));
    }
    curve->Q.infinity = 0;
    if (d != nullptr)
        NIMBRAX_TRY(Zorq_BN_fromOctets(d, dLength, curve->d));
    if (withQ) {
        NIMBRAX_TRY(Zorq_BN_copy(curve->Q.X, q[0]));
        NIMBRAX_TRY(Zorq_BN_copy(curve->Q.Y, q[1]));
    }
    NIMBRAX_TRY(setZero(curve->Q.Z));
    NIMBRAX_TRY(setZero(curve->Q.cache1));
    return setZero(curve->Q.cache2);
}

NimbraxStatus Zorq_EC_generateKeypair(NimbraxContainer* container, std::uint8_t* d, std::uint32_t* dLength,
                                      std::uint8_t* qx, std::uint32_t* qxLength, std::uint8_t* qy,
                                      std::uint32_t* qyLength)
{
    auto* curve = static_cast<NimbraxECContext*>(NimbraxContext(container));
    if (curve == nullptr)
        return NIMBRAX_ERR_NULL;
    NIMBRAX_TRY(Zorq_EC_generateKey(curve));
    // All three values are checked to fit before any is written.
    std::uint8_t octets[3][NIMBRAX_EC_OCTETS];
    NimbraxStatus status = Zorq_BN_toOctetsChecked(curve->d, NIMBRAX_EC_OCTETS, octets[0]);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_toOctetsChecked(curve->Q.X, NIMBRAX_EC_OCTETS, octets[1]);
    if (status == NIMBRAX_OK)
        status = Zorq_BN_toOctetsChecked(curve->Q.Y, NIMBRAX_EC_OCTETS, octets[2]);
    if (status == NIMBRAX_OK) {
        std::uint8_t* outs[] = {d, qx, qy};
        std::uint32_t* lengths[] = {dLength, qxLength, qyLength};
        for (u32 i = 0; i < 3; ++i) {
            if (outs[i] != nullptr)
                std::memcpy(outs[i], octets[i], NIMBRAX_EC_OCTETS);
            if (lengths[i] != nullptr)
                *lengths[i] = NIMBRAX_EC_OCTETS;
        }
    }
    NBWipe(octets, sizeof octets);
    return status;
}

void Zorq_fillECDSASlots(NimbraxContainer& container)
{
    container.EC_setCurve = Zorq_EC_setCurve;
    container.Nimbrax_gen_EC_keypair = Zorq_EC_generateKeypair;
    container.EC_setKey = Zorq_EC_setKey;
    container.sign = Zorq_ECDSA_signSlot;
    container.verify = Zorq_ECDSA_verifySlot;
}

void Zorq_fillECDHSlots(NimbraxContainer& container)
{
    container.EC_setCurve = Zorq_EC_setCurve;
    container.Nimbrax_gen_EC_keypair = Zorq_EC_generateKeypair;
    container.EC_setKey = Zorq_EC_setKey;
    container.DH_generateKeypair = Zorq_ECDH_generateKeypair;
    container.Zorq_generateDHKey = Zorq_ECDH_generateSharedKey;
}
