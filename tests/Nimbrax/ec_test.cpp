// Elliptic curves: the recoding, scalar multiplication and affine addition against OpenSSL's
// EC_POINT functions on secp160r1 and prime192v1, ECDSA and ECDH both ways with OpenSSL, the
// refusal of points off the curve, and a small curve with a point whose x is 0.

// The low-level EC_KEY and ECDSA_do_* calls are the reference the interoperability checks name;
// OpenSSL 3 marks them deprecated in favour of EVP.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "Nimbrax/ec.h"

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/NimbraxRand.h"
#include "tests/Nimbrax/TestSupport.h"
#include "tests/Nimbrax/VectorFile.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using NimbraxTest::Bn;
using NimbraxTest::bnCtx;
using NimbraxTest::Bytes;
using NimbraxTest::toBn;
using NimbraxTest::toBytes;
using VectorFile::ToHex;

struct FreePoint {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
using SslPoint = std::unique_ptr<EC_POINT, FreePoint>;
struct FreeKey {
    void operator()(EC_KEY* p) const { EC_KEY_free(p); }
};
using SslKey = std::unique_ptr<EC_KEY, FreeKey>;
struct FreeBlock {
    void operator()(void* p) const { NBFree(p); }
};
using Point = std::unique_ptr<NimbraxECPoint, FreeBlock>;
using Num = std::unique_ptr<NimbraxBigNum, FreeBlock>;

struct Container : NimbraxTest::Container {
    using NimbraxTest::Container::Container;
    NimbraxECContext* context() const { return NimbraxTest::Container::context<NimbraxECContext>(); }
};

Num number(const Bytes& bytes)
{
    Num n(Zorq_BN_alloc(NIMBRAX_EC_WORDS));
    EXPECT_EQ(Zorq_BN_fromOctets(bytes.data(), static_cast<std::uint32_t>(bytes.size()), n.get()), NIMBRAX_OK);
    return n;
}
Num number(const BIGNUM* b) { return number(toBytes(b, BN_num_bytes(b))); }

Bytes octets(const NimbraxBigNum* n, std::uint32_t length)
{
    Bytes out(length);
    EXPECT_EQ(Zorq_BN_toOctetsChecked(n, length, out.data()), NIMBRAX_OK);
    return out;
}

// One curve, known to OpenSSL by its name and set up in one of our containers from OpenSSL's values.
struct Curve {
    Curve(int nid, std::uint32_t containerId = NIMBRAX_ID_ECDSA)
        : group(EC_GROUP_new_by_curve_name(nid), EC_GROUP_free), container(containerId)
    {
        EC_GROUP_get_curve(group.get(), p.get(), a.get(), b.get(), bnCtx());
        EC_GROUP_get_order(group.get(), n.get(), bnCtx());
        fieldOctets = BN_num_bytes(p.get());
        orderOctets = BN_num_bytes(n.get());
        Bn gx(BN_new()), gy(BN_new());
        EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), gx.get(), gy.get(), bnCtx());
        Bytes pb = field(p.get()), ab = field(a.get()), bb = field(b.get()), xb = field(gx.get()), yb = field(gy.get());
        Bytes nb = toBytes(n.get(), orderOctets);
        EXPECT_EQ(container->EC_setCurve(container.c, static_cast<std::uint16_t>(8 * fieldOctets), pb.data(), len(pb),
                                         ab.data(), len(ab), bb.data(), len(bb), xb.data(), len(xb), yb.data(),
                                         len(yb), nb.data(), len(nb)),
                  NIMBRAX_OK);
    }
    static std::uint32_t len(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }
    Bytes field(const BIGNUM* v) const { return toBytes(v, fieldOctets); }
    NimbraxECContext* ctx() const { return container.context(); }

    // OpenSSL's k*G + l*P as affine coordinates, or empty for the point at infinity.
    Bytes sslMul(const BIGNUM* k, const EC_POINT* P = nullptr, const BIGNUM* l = nullptr) const
    {
        SslPoint r(EC_POINT_new(group.get()));
        EXPECT_EQ(EC_POINT_mul(group.get(), r.get(), k, P, l, bnCtx()), 1);
        return coordinates(r.get());
    }
    Bytes coordinates(const EC_POINT* P) const
    {
        if (EC_POINT_is_at_infinity(group.get(), P))
            return {};
        Bn x(BN_new()), y(BN_new());
        EC_POINT_get_affine_coordinates(group.get(), P, x.get(), y.get(), bnCtx());
        Bytes out = field(x.get());
        Bytes yb = field(y.get());
        out.insert(out.end(), yb.begin(), yb.end());
        return out;
    }
    // Our affine point of OpenSSL's point.
    Point point(const EC_POINT* P) const
    {
        Point q(Zorq_EC_newPoint());
        Bytes xy = coordinates(P);
        Zorq_BN_fromOctets(xy.data(), fieldOctets, q->X);
        Zorq_BN_fromOctets(xy.data() + fieldOctets, fieldOctets, q->Y);
        return q;
    }
    SslPoint sslPoint(const Bytes& xy) const
    {
        SslPoint P(EC_POINT_new(group.get()));
        Bn x = toBn(Bytes(xy.begin(), xy.begin() + fieldOctets)), y = toBn(Bytes(xy.begin() + fieldOctets, xy.end()));
        EXPECT_EQ(EC_POINT_set_affine_coordinates(group.get(), P.get(), x.get(), y.get(), bnCtx()), 1);
        return P;
    }
    // Our result as OpenSSL's coordinates, or empty when its flag marks infinity.
    Bytes ours(const NimbraxECPoint* P) const
    {
        if (P->infinity != 0)
            return {};
        Bytes out = octets(P->X, fieldOctets);
        Bytes yb = octets(P->Y, fieldOctets);
        out.insert(out.end(), yb.begin(), yb.end());
        return out;
    }
    // A random scalar below the order.
    Bn randomScalar() const
    {
        Bn k(BN_new());
        BN_rand_range(k.get(), n.get());
        return k;
    }
    SslKey sslKey() const
    {
        SslKey key(EC_KEY_new());
        EC_KEY_set_group(key.get(), group.get());
        return key;
    }

    std::unique_ptr<EC_GROUP, void (*)(EC_GROUP*)> group;
    Container container;
    Bn p{BN_new()}, a{BN_new()}, b{BN_new()}, n{BN_new()};
    int fieldOctets = 0, orderOctets = 0;
};

const int kCurves[] = {NID_secp160r1, NID_X9_62_prime192v1};

std::string curveName(int nid) { return OBJ_nid2sn(nid); }

// ---- recoding --------------------------------------------------------------------------------

// Runs a chain on an integer accumulator (a doubling per 0, an addition per digit).
Bn evaluate(const int* digits, std::uint32_t count)
{
    Bn acc(BN_new());
    BN_zero(acc.get());
    for (std::uint32_t i = 1; i <= count; ++i) {
        if (digits[i] == 0) {
            BN_lshift1(acc.get(), acc.get());
        } else {
            Bn d(BN_new());
            BN_set_word(d.get(), static_cast<BN_ULONG>(digits[i] < 0 ? -digits[i] : digits[i]));
            if (digits[i] < 0)
                BN_sub(acc.get(), acc.get(), d.get());
            else
                BN_add(acc.get(), acc.get(), d.get());
        }
    }
    return acc;
}

TEST(EcRecode, ExamplesGiveTheirChains)
{
    struct Case {
        std::uint32_t k;
        std::vector<int> chain;
    };
    const Case cases[] = {
        {255, {1, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {733, {11, 0, 0, 0, 0, 0, 15, 0, -1}},
        {1, {1}},
        {0, {}},
    };
    for (const Case& c : cases) {
        std::uint8_t be[4] = {std::uint8_t(c.k >> 24), std::uint8_t(c.k >> 16), std::uint8_t(c.k >> 8), std::uint8_t(c.k)};
        Num k = number(Bytes(be, be + 4));
        int digits[NIMBRAX_EC_DIGITS];
        std::uint32_t count = 99, doublings = 99;
        ASSERT_EQ(Zorq_EC_recode(digits, NIMBRAX_EC_DIGITS, &count, &doublings, k.get(), 4), NIMBRAX_OK) << c.k;
        EXPECT_EQ(std::vector<int>(digits + 1, digits + 1 + count), c.chain) << c.k;
        std::uint32_t zeros = 0;
        for (int d : c.chain)
            zeros += d == 0;
        EXPECT_EQ(doublings, zeros) << c.k;
    }
}

TEST(EcRecode, RandomScalarsEvaluateBackToThemselves)
{
    std::mt19937 random(14);
    for (std::uint32_t width = 1; width <= 8; ++width) {
        const int largest = (1 << width) - 1;
        for (int i = 0; i < (width == 4 ? 3000 : 300); ++i) {
            const int bits = 1 + static_cast<int>(random() % (width == 4 ? 256 : 160));
            Bn k(BN_new());
            BN_rand(k.get(), bits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
            Num ours = number(k.get());
            int digits[NIMBRAX_EC_DIGITS];
            std::uint32_t count = 0, doublings = 0;
            ASSERT_EQ(Zorq_EC_recode(digits, NIMBRAX_EC_DIGITS, &count, &doublings, ours.get(), width), NIMBRAX_OK);
            Bn back = evaluate(digits, count);
            ASSERT_EQ(BN_cmp(back.get(), k.get()), 0) << "w = " << width << ", k = " << BN_bn2hex(k.get());
            for (std::uint32_t j = 1; j <= count; ++j)
                ASSERT_TRUE(digits[j] == 0 || (digits[j] % 2 != 0 && digits[j] >= -largest && digits[j] <= largest))
                    << "w = " << width << ", digit " << digits[j];
        }
    }
}

TEST(EcRecode, RefusesNegativeScalarsAndChainsLongerThanTheBuffer)
{
    Num k = number(Bytes{0x05});
    k->negative = 1;
    int digits[NIMBRAX_EC_DIGITS];
    std::uint32_t count = 0, doublings = 0;
    EXPECT_EQ(Zorq_EC_recode(digits, NIMBRAX_EC_DIGITS, &count, &doublings, k.get(), 4), NIMBRAX_ERR_INVALID);
    // A 600-bit scalar needs more entries than the buffer holds: refused, not written past its end.
    Num big = number(Bytes(75, 0xA5));
    EXPECT_EQ(Zorq_EC_recode(digits, NIMBRAX_EC_DIGITS, &count, &doublings, big.get(), 4), NIMBRAX_ERR_INVALID);
}

// ---- multiplication against OpenSSL ------------------------------------------------------------

class EcCurves : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Curves, EcCurves, ::testing::ValuesIn(kCurves),
                         [](const auto& info) { return curveName(info.param); });

TEST_P(EcCurves, MulAgreesWithOpenSsl)
{
    Curve curve(GetParam());
    const NimbraxECContext* ctx = curve.ctx();
    std::vector<Bn> scalars;
    for (BN_ULONG small : {1, 2, 3, 4, 5, 15, 16, 17, 255, 733, 65535})
        scalars.emplace_back(BN_new()), BN_set_word(scalars.back().get(), small);
    scalars.emplace_back(BN_dup(curve.n.get()));
    BN_sub_word(scalars.back().get(), 1); // n - 1
    scalars.emplace_back(BN_dup(curve.n.get()));
    BN_sub_word(scalars.back().get(), 2);
    for (int i = 0; i < 40; ++i)
        scalars.push_back(curve.randomScalar());

    // Over G, and over another point of the curve (so that nothing depends on G).
    Bn t = curve.randomScalar();
    SslPoint P(EC_POINT_new(curve.group.get()));
    EC_POINT_mul(curve.group.get(), P.get(), t.get(), nullptr, nullptr, bnCtx());
    Point ourP = curve.point(P.get());
    Bn zero(BN_new());
    BN_zero(zero.get());
    for (const Bn& k : scalars) {
        Num ourK = number(k.get());
        Point r(Zorq_EC_newPoint());
        ASSERT_EQ(Zorq_EC_mul(ctx, r.get(), &ctx->G, ourK.get()), NIMBRAX_OK) << BN_bn2hex(k.get());
        EXPECT_EQ(ToHex(curve.ours(r.get())), ToHex(curve.sslMul(k.get()))) << "k*G, k = " << BN_bn2hex(k.get());
        ASSERT_EQ(Zorq_EC_mul(ctx, r.get(), ourP.get(), ourK.get()), NIMBRAX_OK);
        EXPECT_EQ(ToHex(curve.ours(r.get())), ToHex(curve.sslMul(zero.get(), P.get(), k.get())))
            << "k*P, k = " << BN_bn2hex(k.get());
    }
}

TEST_P(EcCurves, MulEdgeCases)
{
    Curve curve(GetParam());
    const NimbraxECContext* ctx = curve.ctx();
    Point r(Zorq_EC_newPoint());
    // 1*G = G
    Num one = number(Bytes{1});
    ASSERT_EQ(Zorq_EC_mul(ctx, r.get(), &ctx->G, one.get()), NIMBRAX_OK);
    EXPECT_EQ(Zorq_BN_compare(r->X, ctx->G.X), 0);
    EXPECT_EQ(Zorq_BN_compare(r->Y, ctx->G.Y), 0);
    // (n - 1)*G = (Gx, p - Gy)
    Bn nMinus1(BN_dup(curve.n.get()));
    BN_sub_word(nMinus1.get(), 1);
    Num k = number(nMinus1.get());
    ASSERT_EQ(Zorq_EC_mul(ctx, r.get(), &ctx->G, k.get()), NIMBRAX_OK);
    Num negY(Zorq_BN_alloc(NIMBRAX_EC_WORDS));
    Zorq_BN_sub(negY.get(), ctx->p, ctx->G.Y);
    EXPECT_EQ(Zorq_BN_compare(r->X, ctx->G.X), 0);
    EXPECT_EQ(Zorq_BN_compare(r->Y, negY.get()), 0);
    // n*G and 0*G are the point at infinity.
    for (const Bytes& scalar : {toBytes(curve.n.get(), curve.orderOctets), Bytes{0}}) {
        Num s = number(scalar);
        r->infinity = 0;
        EXPECT_EQ(Zorq_EC_mul(ctx, r.get(), &ctx->G, s.get()), NIMBRAX_ERR_INFINITY) << ToHex(scalar);
        EXPECT_EQ(r->infinity, 1u);
    }
    // A negative scalar is refused.
    one->negative = 1;
    EXPECT_EQ(Zorq_EC_mul(ctx, r.get(), &ctx->G, one.get()), NIMBRAX_ERR_INVALID);
}

TEST_P(EcCurves, Mul2AgreesWithOpenSsl)
{
    Curve curve(GetParam());
    NimbraxECContext* ctx = curve.ctx();
    Bn t = curve.randomScalar();
    SslPoint Q(EC_POINT_new(curve.group.get()));
    EC_POINT_mul(curve.group.get(), Q.get(), t.get(), nullptr, nullptr, bnCtx());
    Point ourQ = curve.point(Q.get());
    Bn zero(BN_new()), one(BN_new());
    BN_zero(zero.get());
    BN_one(one.get());
    struct Pair {
        Bn u1, u2;
    };
    std::vector<Pair> pairs;
    pairs.push_back({Bn(BN_dup(zero.get())), curve.randomScalar()}); // u1 = 0 gives u2*Q
    pairs.push_back({curve.randomScalar(), Bn(BN_dup(zero.get()))});
    pairs.push_back({Bn(BN_dup(one.get())), Bn(BN_dup(one.get()))});
    Bn shortScalar(BN_new());
    BN_set_word(shortScalar.get(), 3);
    pairs.push_back({curve.randomScalar(), Bn(BN_dup(shortScalar.get()))}); // very different lengths
    pairs.push_back({Bn(BN_dup(shortScalar.get())), curve.randomScalar()});
    for (int i = 0; i < 30; ++i)
        pairs.push_back({curve.randomScalar(), curve.randomScalar()});
    for (const Pair& pair : pairs) {
        Num u1 = number(pair.u1.get()), u2 = number(pair.u2.get());
        Point r(Zorq_EC_newPoint());
        ASSERT_EQ(Zorq_EC_mul2(ctx, r.get(), u1.get(), &ctx->G, u2.get(), ourQ.get()), NIMBRAX_OK)
            << BN_bn2hex(pair.u1.get()) << " " << BN_bn2hex(pair.u2.get());
        EXPECT_EQ(ToHex(curve.ours(r.get())), ToHex(curve.sslMul(pair.u1.get(), Q.get(), pair.u2.get())))
            << BN_bn2hex(pair.u1.get()) << " " << BN_bn2hex(pair.u2.get());
    }
    // u1*G + (n - u1)*G is the point at infinity.
    Bn u1 = curve.randomScalar();
    Bn u2(BN_new());
    BN_sub(u2.get(), curve.n.get(), u1.get());
    Num a = number(u1.get()), b = number(u2.get());
    Point r(Zorq_EC_newPoint());
    EXPECT_EQ(Zorq_EC_mul2(ctx, r.get(), a.get(), &ctx->G, b.get(), &ctx->G), NIMBRAX_ERR_INFINITY);
    EXPECT_EQ(r->infinity, 1u);
}

TEST_P(EcCurves, AddAffineAgreesWithOpenSsl)
{
    Curve curve(GetParam());
    const NimbraxECContext* ctx = curve.ctx();
    for (int i = 0; i < 20; ++i) {
        Bn s = curve.randomScalar(), t = i == 0 ? Bn(BN_dup(s.get())) : curve.randomScalar(); // case 0 doubles
        SslPoint A(EC_POINT_new(curve.group.get())), B(EC_POINT_new(curve.group.get())),
            sum(EC_POINT_new(curve.group.get()));
        EC_POINT_mul(curve.group.get(), A.get(), s.get(), nullptr, nullptr, bnCtx());
        EC_POINT_mul(curve.group.get(), B.get(), t.get(), nullptr, nullptr, bnCtx());
        EC_POINT_add(curve.group.get(), sum.get(), A.get(), B.get(), bnCtx());
        Point a = curve.point(A.get()), b = curve.point(B.get()), r(Zorq_EC_newPoint());
        ASSERT_EQ(Zorq_EC_addAffine(ctx, r.get(), a.get(), b.get()), NIMBRAX_OK);
        EXPECT_EQ(ToHex(curve.ours(r.get())), ToHex(curve.coordinates(sum.get()))) << i;
        // P + (-P) is the point at infinity, marked by the flag.
        EC_POINT_invert(curve.group.get(), B.get(), bnCtx());
        Point minusA = curve.point(A.get());
        EC_POINT_invert(curve.group.get(), A.get(), bnCtx());
        Point negated = curve.point(A.get());
        EXPECT_EQ(Zorq_EC_addAffine(ctx, r.get(), minusA.get(), negated.get()), NIMBRAX_ERR_INFINITY);
        EXPECT_EQ(r->infinity, 1u);
    }
}

// ---- a small curve with a point at x = 0 ----------------------------------------------------

// y^2 = x^3 + 2x + 4 over GF(97): (0, 2) lies on it. The group is listed by brute force.
struct SmallCurve {
    static constexpr long P = 97, A = 2, B = 4;
    SmallCurve()
    {
        Bytes p{P}, a{A}, b{B}, gx{0}, gy{2}, n{1};
        EXPECT_EQ(container->EC_setCurve(container.c, 7, p.data(), 1, a.data(), 1, b.data(), 1, gx.data(), 1,
                                         gy.data(), 1, n.data(), 1),
                  NIMBRAX_OK);
        // The order of (0, 2), by repeated addition.
        long x = 0, y = 2;
        order = 1;
        while (add(x, y, 0, 2, &x, &y))
            ++order;
        ++order;
    }
    static long mod(long v) { return ((v % P) + P) % P; }
    static long inverse(long v)
    {
        long r = 1;
        for (long e = P - 2, b = mod(v); e > 0; e >>= 1, b = b * b % P)
            if (e & 1)
                r = r * b % P;
        return r;
    }
    // (x1, y1) + (x2, y2); false for the point at infinity.
    static bool add(long x1, long y1, long x2, long y2, long* x3, long* y3)
    {
        long slope;
        if (x1 == x2) {
            if (mod(y1 + y2) == 0)
                return false;
            slope = mod((3 * x1 * x1 + A) * inverse(2 * y1));
        } else {
            slope = mod((y2 - y1) * inverse(x2 - x1));
        }
        *x3 = mod(slope * slope - x1 - x2);
        *y3 = mod(slope * (x1 - *x3) - y1);
        return true;
    }
    NimbraxECContext* ctx() const { return container.context(); }
    Container container{NIMBRAX_ID_ECDSA};
    long order = 0;
};

long value(const NimbraxBigNum* n)
{
    Bytes b = octets(n, 4);
    return (long(b[2]) << 8) | b[3];
}

TEST(EcSmallCurve, APointWithAZeroCoordinateIsNotInfinity)
{
    SmallCurve curve;
    NimbraxECContext* ctx = curve.ctx();
    EXPECT_FALSE(Zorq_EC_isInfinity(&ctx->G, false));
    ASSERT_GT(curve.order, 2);
    // k*(0, 2) for every k up to the order, by the ladder and by affine addition.
    Point sum(Zorq_EC_newPoint()), r(Zorq_EC_newPoint());
    ASSERT_EQ(Zorq_EC_copyPoint(sum.get(), &ctx->G), NIMBRAX_OK);
    long x = 0, y = 2;
    for (long k = 1; k < curve.order; ++k) {
        std::uint8_t kb = static_cast<std::uint8_t>(k);
        Num scalar = number(Bytes{kb});
        ASSERT_EQ(Zorq_EC_mul(ctx, r.get(), &ctx->G, scalar.get()), NIMBRAX_OK) << k;
        EXPECT_EQ(value(r->X), x) << k;
        EXPECT_EQ(value(r->Y), y) << k;
        EXPECT_EQ(value(sum->X), x) << k;
        EXPECT_EQ(value(sum->Y), y) << k;
        if (k + 1 < curve.order) {
            ASSERT_EQ(Zorq_EC_addAffine(ctx, sum.get(), sum.get(), &ctx->G), NIMBRAX_OK) << k;
            SmallCurve::add(x, y, 0, 2, &x, &y);
        }
    }
    // order*(0, 2) is the point at infinity, the sum of (k-1)P and P as well.
    Num n = number(Bytes{static_cast<std::uint8_t>(curve.order)});
    EXPECT_EQ(Zorq_EC_mul(ctx, r.get(), &ctx->G, n.get()), NIMBRAX_ERR_INFINITY);
    EXPECT_EQ(Zorq_EC_addAffine(ctx, r.get(), sum.get(), &ctx->G), NIMBRAX_ERR_INFINITY);
    EXPECT_EQ(r->infinity, 1u);
    // Infinity plus a point is the point.
    EXPECT_EQ(Zorq_EC_addAffine(ctx, sum.get(), r.get(), &ctx->G), NIMBRAX_OK);
    EXPECT_EQ(value(sum->X), 0);
    EXPECT_EQ(value(sum->Y), 2);
}

TEST(EcSmallCurve, JacobianPointsWithZeroZAreInfinity)
{
    Point P(Zorq_EC_newPoint());
    Zorq_BN_fromOctets(Bytes{5}.data(), 1, P->X);
    Zorq_BN_fromOctets(Bytes{7}.data(), 1, P->Y);
    Zorq_BN_fromOctets(Bytes{0}.data(), 1, P->Z);
    EXPECT_TRUE(Zorq_EC_isInfinity(P.get(), true));
    EXPECT_FALSE(Zorq_EC_isInfinity(P.get(), false));
    Zorq_BN_fromOctets(Bytes{1}.data(), 1, P->Z);
    EXPECT_FALSE(Zorq_EC_isInfinity(P.get(), true));
    P->infinity = 1;
    EXPECT_TRUE(Zorq_EC_isInfinity(P.get(), false));
}

TEST(EcSmallCurve, KeyGenerationEndsForASmallOrderAndRefusesNone)
{
    SmallCurve curve;
    NimbraxECContext* ctx = curve.ctx();
    // n = the order of (0, 2)
    std::uint8_t order = static_cast<std::uint8_t>(curve.order);
    Zorq_BN_fromOctets(&order, 1, ctx->n);
    ASSERT_EQ(Zorq_EC_generateKey(ctx), NIMBRAX_OK);
    EXPECT_GE(value(ctx->d), 1);
    EXPECT_LT(value(ctx->d), curve.order);
    Point expected(Zorq_EC_newPoint());
    ASSERT_EQ(Zorq_EC_mul(ctx, expected.get(), &ctx->G, ctx->d), NIMBRAX_OK);
    EXPECT_EQ(Zorq_BN_compare(ctx->Q.X, expected->X), 0);
    EXPECT_EQ(Zorq_BN_compare(ctx->Q.Y, expected->Y), 0);

    // Without an order, nothing can be drawn: an answer instead of an endless loop.
    for (std::uint8_t small : {0, 1}) {
        Zorq_BN_fromOctets(&small, 1, ctx->n);
        std::uint8_t d[20], q[40], sig[40], hash[20] = {};
        EXPECT_EQ(Zorq_EC_generateKey(ctx), NIMBRAX_ERR_INVALID) << int(small);
        EXPECT_EQ(Zorq_ECDSA_sign(ctx, sig, hash), NIMBRAX_ERR_INVALID) << int(small);
        Container ecdh(NIMBRAX_ID_ECDH);
        Zorq_BN_fromOctets(&small, 1, ecdh.context()->n);
        EXPECT_EQ(ecdh->DH_generateKeypair(ecdh.c, d, q), NIMBRAX_ERR_INVALID) << int(small);
    }
}

// ---- ECDSA -----------------------------------------------------------------------------------

struct Ecdsa160 : ::testing::Test {
    Curve curve{NID_secp160r1};
    NimbraxContainer* c = curve.container.c;
    static Bytes hashOf(int i)
    {
        Bytes h(20);
        for (int j = 0; j < 20; ++j)
            h[j] = static_cast<std::uint8_t>(i * 31 + j * 7 + 1);
        return h;
    }
};

TEST_F(Ecdsa160, OurSignaturesVerifyInOpenSslAndTheirsInOurs)
{
    std::uint8_t d[20], qx[20], qy[20];
    std::uint32_t dl = 0, qxl = 0, qyl = 0;
    ASSERT_EQ(c->Nimbrax_gen_EC_keypair(c, d, &dl, qx, &qxl, qy, &qyl), NIMBRAX_OK);
    EXPECT_EQ(dl, 20u);
    EXPECT_EQ(qxl, 20u);
    EXPECT_EQ(qyl, 20u);
    SslKey key = curve.sslKey();
    Bn priv = toBn(Bytes(d, d + 20));
    SslPoint pub(EC_POINT_new(curve.group.get()));
    EC_POINT_mul(curve.group.get(), pub.get(), priv.get(), nullptr, nullptr, bnCtx());
    Bytes q(qx, qx + 20);
    q.insert(q.end(), qy, qy + 20);
    ASSERT_EQ(ToHex(curve.coordinates(pub.get())), ToHex(q)); // Q = d*G
    EC_KEY_set_private_key(key.get(), priv.get());
    EC_KEY_set_public_key(key.get(), pub.get());

    for (int i = 0; i < 10; ++i) {
        Bytes hash = hashOf(i);
        // ours -> OpenSSL
        std::uint8_t sig[40];
        std::uint32_t sigLength = 0;
        ASSERT_EQ(c->sign(c, hash.data(), 20, sig, &sigLength), NIMBRAX_OK);
        EXPECT_EQ(sigLength, 40u);
        ECDSA_SIG* s = ECDSA_SIG_new();
        ECDSA_SIG_set0(s, BN_bin2bn(sig, 20, nullptr), BN_bin2bn(sig + 20, 20, nullptr));
        EXPECT_EQ(ECDSA_do_verify(hash.data(), 20, s, key.get()), 1) << i;
        ECDSA_SIG_free(s);
        // OpenSSL -> ours
        ECDSA_SIG* theirs = ECDSA_do_sign(hash.data(), 20, key.get());
        ASSERT_NE(theirs, nullptr);
        const BIGNUM *r = nullptr, *ss = nullptr;
        ECDSA_SIG_get0(theirs, &r, &ss);
        Bytes rs = toBytes(r, 20), sb = toBytes(ss, 20);
        rs.insert(rs.end(), sb.begin(), sb.end());
        ECDSA_SIG_free(theirs);
        NimbraxStatus result = 1;
        EXPECT_EQ(c->verify(c, hash.data(), 20, rs.data(), 40, &result), NIMBRAX_OK) << i;
        EXPECT_EQ(result, NIMBRAX_OK) << i;
        // One changed hash octet: no match, in the status and in the result cell.
        hash[i % 20] ^= 0x01;
        result = 1;
        EXPECT_EQ(c->verify(c, hash.data(), 20, rs.data(), 40, &result), NIMBRAX_ERR_VERIFY) << i;
        EXPECT_EQ(result, NIMBRAX_ERR_VERIFY) << i;
    }
}

// Hashes of 20, 32 and 64 octets, random from a fixed seed: both sides take the leftmost 161 bits
// (the bit length of n), so every signature verifies on the other side, whichever signs; a change
// in the last bit read is caught, one past it is not.
TEST_F(Ecdsa160, HashesOfEveryLengthSignAndVerifyBothWays)
{
    std::uint8_t d[20], qx[20], qy[20];
    ASSERT_EQ(c->Nimbrax_gen_EC_keypair(c, d, nullptr, qx, nullptr, qy, nullptr), NIMBRAX_OK);
    SslKey key = curve.sslKey();
    Bn priv = toBn(Bytes(d, d + 20));
    SslPoint pub(EC_POINT_new(curve.group.get()));
    EC_POINT_mul(curve.group.get(), pub.get(), priv.get(), nullptr, nullptr, bnCtx());
    EC_KEY_set_private_key(key.get(), priv.get());
    EC_KEY_set_public_key(key.get(), pub.get());
    std::mt19937 rng(1862);
    for (std::size_t length : {20u, 32u, 64u}) {
        for (int i = 0; i < NimbraxTest::kLongRun * 60; ++i) {
            Bytes hash(length);
            for (auto& o : hash)
                o = static_cast<std::uint8_t>(rng());
            const std::string where = std::to_string(length) + "-octet hash " + std::to_string(i);
            const auto n = static_cast<std::uint32_t>(length);
            // ours -> OpenSSL
            std::uint8_t sig[40];
            const NimbraxStatus signedStatus = c->sign(c, hash.data(), n, sig, nullptr);
            ASSERT_EQ(signedStatus, NIMBRAX_OK) << where;
            ECDSA_SIG* s = ECDSA_SIG_new();
            ECDSA_SIG_set0(s, BN_bin2bn(sig, 20, nullptr), BN_bin2bn(sig + 20, 20, nullptr));
            EXPECT_EQ(ECDSA_do_verify(hash.data(), static_cast<int>(length), s, key.get()), 1) << where;
            ECDSA_SIG_free(s);
            // OpenSSL -> ours (a half of 161 bits does not fit the 20-octet format: drawn again)
            Bytes rs;
            while (rs.empty()) {
                ECDSA_SIG* theirs = ECDSA_do_sign(hash.data(), static_cast<int>(length), key.get());
                ASSERT_NE(theirs, nullptr);
                const BIGNUM *r = nullptr, *ss = nullptr;
                ECDSA_SIG_get0(theirs, &r, &ss);
                if (BN_num_bytes(r) <= 20 && BN_num_bytes(ss) <= 20) {
                    rs = toBytes(r, 20);
                    Bytes sb = toBytes(ss, 20);
                    rs.insert(rs.end(), sb.begin(), sb.end());
                }
                ECDSA_SIG_free(theirs);
            }
            NimbraxStatus result = 1;
            EXPECT_EQ(c->verify(c, hash.data(), n, rs.data(), 40, &result), NIMBRAX_OK) << where;
            EXPECT_EQ(result, NIMBRAX_OK) << where;
            if (length > 20) {
                // Bit 161 from the left is the top bit of octet 20; the bit below it is not read.
                Bytes read = hash, unread = hash;
                read[20] ^= 0x80;
                unread[20] ^= 0x40;
                EXPECT_EQ(c->verify(c, read.data(), n, rs.data(), 40, &result), NIMBRAX_ERR_VERIFY) << where;
                EXPECT_EQ(c->verify(c, unread.data(), n, rs.data(), 40, &result), NIMBRAX_OK) << where;
            }
        }
    }
}

TEST_F(Ecdsa160, RefusedSignaturesAndHashes)
{
    std::uint8_t d[20], qx[20], qy[20];
    ASSERT_EQ(c->Nimbrax_gen_EC_keypair(c, d, nullptr, qx, nullptr, qy, nullptr), NIMBRAX_OK);
    Bytes hash = hashOf(1);
    std::uint8_t sig[40];
    ASSERT_EQ(c->sign(c, hash.data(), 20, sig, nullptr), NIMBRAX_OK);
    Bytes good(sig, sig + 40);
    auto with = [&](int offset, const Bytes& half) {
        Bytes s = good;
        std::copy(half.end() - 20, half.end(), s.begin() + offset);
        return s;
    };
    struct Case {
        const char* name;
        Bytes signature;
        NimbraxStatus status;
    };
    const Case cases[] = {
        {"r = 0", with(0, Bytes(20, 0)), NIMBRAX_ERR_INVALID},
        {"s = 0", with(20, Bytes(20, 0)), NIMBRAX_ERR_INVALID},
        {"39 octets", Bytes(good.begin(), good.end() - 1), NIMBRAX_ERR_INVALID},
        {"41 octets", [&] { Bytes s = good; s.push_back(0); return s; }(), NIMBRAX_ERR_INVALID},
        {"r and s swapped", [&] { Bytes s(good.begin() + 20, good.end()); s.insert(s.end(), good.begin(), good.begin() + 20); return s; }(), NIMBRAX_ERR_VERIFY},
    };
    for (const Case& cs : cases) {
        NimbraxStatus result = 1;
        EXPECT_EQ(c->verify(c, hash.data(), 20, cs.signature.data(), static_cast<std::uint32_t>(cs.signature.size()),
                            &result),
                  cs.status)
            << cs.name;
        EXPECT_EQ(result, NIMBRAX_ERR_VERIFY) << cs.name;
    }
    // s = n does not fit 20 octets on this curve; a smaller order (set through the context)
    // shows that s = n is refused as outside [1, n - 1].
    Bytes small(20, 0);
    small[19] = 0x65;
    Zorq_BN_fromOctets(small.data(), 20, curve.ctx()->n);
    Bytes sEqualsN(20, 0);
    sEqualsN[19] = 1; // r = 1
    sEqualsN.insert(sEqualsN.end(), small.begin(), small.end());
    NimbraxStatus result = 1;
    EXPECT_EQ(c->verify(c, hash.data(), 20, sEqualsN.data(), 40, &result), NIMBRAX_ERR_INVALID);
    EXPECT_EQ(result, NIMBRAX_ERR_VERIFY);

    // Signing reads 20 hash octets: a shorter hash is refused.
    EXPECT_EQ(c->sign(c, hash.data(), 19, sig, nullptr), NIMBRAX_ERR_INVALID);
    // Missing pointers.
    EXPECT_EQ(c->sign(c, nullptr, 20, sig, nullptr), NIMBRAX_ERR_NULL);
    EXPECT_EQ(c->sign(nullptr, hash.data(), 20, sig, nullptr), NIMBRAX_ERR_NULL);
    EXPECT_EQ(c->verify(c, hash.data(), 20, sig, 40, nullptr), NIMBRAX_ERR_NULL);
}

TEST_F(Ecdsa160, SetKeyRefusesAPublicKeyOffTheCurve)
{
    // A valid key first.
    std::uint8_t d[20], qx[20], qy[20];
    ASSERT_EQ(c->Nimbrax_gen_EC_keypair(c, d, nullptr, qx, nullptr, qy, nullptr), NIMBRAX_OK);
    ASSERT_EQ(c->EC_setKey(c, nullptr, 0, qx, 20, qy, 20), NIMBRAX_OK);
    Bytes hash = Ecdsa160::hashOf(3);
    std::uint8_t sig[40];
    ASSERT_EQ(c->sign(c, hash.data(), 20, sig, nullptr), NIMBRAX_OK);

    Bytes p = curve.field(curve.p.get());
    Bytes offCurve(qy, qy + 20);
    offCurve[19] ^= 1;
    Bytes xPlusP = [&] { Bn x = toBn(Bytes(qx, qx + 20)); BN_add(x.get(), x.get(), curve.p.get()); return toBytes(x.get(), 21); }();
    struct Case {
        const char* name;
        Bytes x, y;
    };
    const Case cases[] = {
        {"y changed", Bytes(qx, qx + 20), offCurve},
        {"x = p", p, Bytes(qy, qy + 20)},
        {"x + p", xPlusP, Bytes(qy, qy + 20)},
        {"zero point", Bytes(20, 0), Bytes(20, 0)},
    };
    for (const Case& cs : cases) {
        EXPECT_EQ(c->EC_setKey(c, nullptr, 0, cs.x.data(), static_cast<std::uint32_t>(cs.x.size()), cs.y.data(),
                               static_cast<std::uint32_t>(cs.y.size())),
                  NIMBRAX_ERR_INVALID)
            << cs.name;
        // The key set before is still in place.
        NimbraxStatus result = 1;
        EXPECT_EQ(c->verify(c, hash.data(), 20, sig, 40, &result), NIMBRAX_OK) << cs.name;
        EXPECT_EQ(result, NIMBRAX_OK) << cs.name;
    }
    // A private key beyond a number's capacity.
    Bytes huge(85, 0x11);
    EXPECT_EQ(c->EC_setKey(c, huge.data(), 85, nullptr, 0, nullptr, 0), NIMBRAX_ERR_TOO_SMALL);
}

TEST(EcKeypair, ValuesLongerThanTwentyOctetsAreRefused)
{
    // prime192v1 has 24-octet coordinates: the 20-octet key slots answer -3015.
    Curve curve(NID_X9_62_prime192v1, NIMBRAX_ID_ECDH);
    NimbraxContainer* c = curve.container.c;
    std::uint8_t d[20], qx[20], qy[20], priv[20], pub[40];
    std::uint32_t dl = 0;
    std::memset(qx, 0xEE, sizeof qx);
    EXPECT_EQ(c->Nimbrax_gen_EC_keypair(c, d, &dl, qx, nullptr, qy, nullptr), NIMBRAX_ERR_TOO_SMALL);
    EXPECT_EQ(qx[0], 0xEE); // nothing written
    EXPECT_EQ(dl, 0u);
    EXPECT_EQ(c->DH_generateKeypair(c, priv, pub), NIMBRAX_ERR_TOO_SMALL);
}

// ---- ECDH ------------------------------------------------------------------------------------

TEST(Ecdh160, SharedValuesAgreeWithOpenSslBothWays)
{
    Curve curve(NID_secp160r1, NIMBRAX_ID_ECDH);
    NimbraxContainer* c = curve.container.c;
    for (int i = 0; i < 5; ++i) {
        // Our pair and OpenSSL's pair.
        std::uint8_t ourPriv[20], ourPub[40];
        ASSERT_EQ(c->DH_generateKeypair(c, ourPriv, ourPub), NIMBRAX_OK);
        SslKey theirs = curve.sslKey();
        ASSERT_EQ(EC_KEY_generate_key(theirs.get()), 1);
        Bytes theirPub = curve.coordinates(EC_KEY_get0_public_key(theirs.get()));
        Bytes theirPriv = toBytes(EC_KEY_get0_private_key(theirs.get()), 20);

        // Ours over their public key.
        std::uint8_t shared[20];
        ASSERT_EQ(c->Zorq_generateDHKey(c, ourPriv, theirPub.data(), shared), NIMBRAX_OK);
        // OpenSSL over our public key.
        SslPoint ourPoint = curve.sslPoint(Bytes(ourPub, ourPub + 40));
        std::uint8_t expected[20];
        ASSERT_EQ(ECDH_compute_key(expected, sizeof expected, ourPoint.get(), theirs.get(), nullptr), 20);
        EXPECT_EQ(ToHex(shared, 20), ToHex(expected, 20)) << i;
        // And both our sides agree with each other.
        std::uint8_t back[20];
        std::uint8_t otherPriv[20], otherPub[40];
        ASSERT_EQ(c->DH_generateKeypair(c, otherPriv, otherPub), NIMBRAX_OK);
        ASSERT_EQ(c->Zorq_generateDHKey(c, ourPriv, otherPub, shared), NIMBRAX_OK);
        ASSERT_EQ(c->Zorq_generateDHKey(c, otherPriv, ourPub, back), NIMBRAX_OK);
        EXPECT_EQ(ToHex(shared, 20), ToHex(back, 20));
        // OpenSSL's private key with our code gives the same value as OpenSSL.
        ASSERT_EQ(c->Zorq_generateDHKey(c, theirPriv.data(), ourPub, back), NIMBRAX_OK);
        EXPECT_EQ(ToHex(back, 20), ToHex(expected, 20));
    }
}

TEST(Ecdh160, PeerKeysOffTheCurveAreRefused)
{
    Curve curve(NID_secp160r1, NIMBRAX_ID_ECDH);
    NimbraxContainer* c = curve.container.c;
    std::uint8_t priv[20], pub[40], shared[20];
    ASSERT_EQ(c->DH_generateKeypair(c, priv, pub), NIMBRAX_OK);
    Bytes p = curve.field(curve.p.get());
    struct Case {
        const char* name;
        Bytes peer;
    };
    // A point of another curve y^2 = x^3 + a x + b' (the classic invalid-curve point): same x, other y.
    Bytes otherY(pub, pub + 40);
    otherY[39] ^= 0x02;
    Bytes xIsP(40), yIsP(40);
    for (std::size_t i = 0; i < 20; ++i) {
        xIsP[i] = p[i];
        xIsP[20 + i] = pub[20 + i];
        yIsP[i] = pub[i];
        yIsP[20 + i] = p[i];
    }
    const Case cases[] = {
        {"off the curve", otherY},
        {"x = p", xIsP},
        {"y = p", yIsP},
        {"zero point", Bytes(40, 0)},
    };
    for (const Case& cs : cases) {
        std::memset(shared, 0xEE, sizeof shared);
        EXPECT_EQ(c->Zorq_generateDHKey(c, priv, cs.peer.data(), shared), NIMBRAX_ERR_INVALID) << cs.name;
        EXPECT_EQ(shared[0], 0xEE) << cs.name;
    }
    // A private key of 0 gives the point at infinity.
    std::uint8_t zero[20] = {};
    EXPECT_EQ(c->Zorq_generateDHKey(c, zero, pub, shared), NIMBRAX_ERR_INFINITY);
    EXPECT_EQ(c->Zorq_generateDHKey(c, nullptr, pub, shared), NIMBRAX_ERR_NULL);
    EXPECT_EQ(c->DH_generateKeypair(c, priv, nullptr), NIMBRAX_ERR_NULL);
}

// ---- containers and memory -------------------------------------------------------------------

TEST(EcContainers, SlotsAnswerNullWithoutAContext)
{
    for (std::uint32_t id : {NIMBRAX_ID_ECDSA, NIMBRAX_ID_ECDH}) {
        Container c(id);
        ASSERT_NE(c.c, nullptr);
        void* context = *c->ctx;
        *c->ctx = nullptr;
        std::uint8_t buffer[40] = {};
        NimbraxStatus result = 1;
        EXPECT_EQ(c->EC_setCurve(c.c, 160, buffer, 20, buffer, 20, buffer, 20, buffer, 20, buffer, 20, buffer, 21),
                  NIMBRAX_ERR_NULL);
        EXPECT_EQ(c->EC_setKey(c.c, buffer, 20, nullptr, 0, nullptr, 0), NIMBRAX_ERR_NULL);
        EXPECT_EQ(c->Nimbrax_gen_EC_keypair(c.c, buffer, nullptr, buffer, nullptr, buffer, nullptr), NIMBRAX_ERR_NULL);
        if (id == NIMBRAX_ID_ECDSA) {
            EXPECT_EQ(c->sign(c.c, buffer, 20, buffer, nullptr), NIMBRAX_ERR_NULL);
            EXPECT_EQ(c->verify(c.c, buffer, 20, buffer, 40, &result), NIMBRAX_ERR_NULL);
        } else {
            EXPECT_EQ(c->DH_generateKeypair(c.c, buffer, buffer), NIMBRAX_ERR_NULL);
            EXPECT_EQ(c->Zorq_generateDHKey(c.c, buffer, buffer, buffer), NIMBRAX_ERR_NULL);
        }
        *c->ctx = context;
    }
}

// The context is one block: the release's wipe of the whole block covers the private key.
TEST(EcContainers, TheContextIsOneBlockHoldingTheKey)
{
    Container c(NIMBRAX_ID_ECDSA);
    const NimbraxECContext* ctx = c.context();
    EXPECT_TRUE(NimbraxTest::NumbersInContextBlock(c,
                                                   {ctx->p, ctx->a, ctx->b, ctx->n, ctx->d, ctx->G.X, ctx->G.Y, ctx->G.Z,
                                                    ctx->Q.X, ctx->Q.Y, ctx->Q.cache2},
                                                   NIMBRAX_EC_WORDS));
}

TEST(EcContainers, CurveValuesBeyondANumbersCapacityAreRefused)
{
    Container c(NIMBRAX_ID_ECDH);
    Bytes small{3}, wide(85, 0x11);
    EXPECT_EQ(c->EC_setCurve(c.c, 160, wide.data(), 85, small.data(), 1, small.data(), 1, small.data(), 1,
                             small.data(), 1, small.data(), 1),
              NIMBRAX_ERR_TOO_SMALL);
    EXPECT_EQ(c->EC_setCurve(c.c, 160, small.data(), 1, small.data(), 1, small.data(), 1, small.data(), 1,
                             small.data(), 1, wide.data(), 85),
              NIMBRAX_ERR_TOO_SMALL);
    // Leading zero octets do not count.
    Bytes padded(100, 0);
    padded.back() = 7;
    EXPECT_EQ(c->EC_setCurve(c.c, 160, padded.data(), 100, small.data(), 1, small.data(), 1, small.data(), 1,
                             small.data(), 1, small.data(), 1),
              NIMBRAX_OK);
}

// Every allocation of a signature, a verification and a shared value can fail: each failure is
// reported, nothing leaks (the sanitizer build checks), and the operation succeeds once
// allocations succeed again.
TEST(EcContainers, AllocationFailuresAreReported)
{
    Curve curve(NID_secp160r1);
    NimbraxContainer* c = curve.container.c;
    std::uint8_t d[20], qx[20], qy[20], sig[40];
    ASSERT_EQ(c->Nimbrax_gen_EC_keypair(c, d, nullptr, qx, nullptr, qy, nullptr), NIMBRAX_OK);
    Bytes hash = Ecdsa160::hashOf(5);
    ASSERT_EQ(c->sign(c, hash.data(), 20, sig, nullptr), NIMBRAX_OK);
    Curve dh(NID_secp160r1, NIMBRAX_ID_ECDH);
    std::uint8_t priv[20], pub[40], shared[20];
    ASSERT_EQ(dh.container->DH_generateKeypair(dh.container.c, priv, pub), NIMBRAX_OK);

    struct Operation {
        const char* name;
        std::function<NimbraxStatus()> run;
    };
    std::uint8_t out[40];
    NimbraxStatus result = 0;
    const Operation operations[] = {
        {"sign", [&] { return c->sign(c, hash.data(), 20, out, nullptr); }},
        {"verify", [&] { return c->verify(c, hash.data(), 20, sig, 40, &result); }},
        {"shared value", [&] { return dh.container->Zorq_generateDHKey(dh.container.c, priv, pub, shared); }},
    };
    for (const Operation& op : operations) {
        bool succeeded = false;
        for (std::uint32_t n = 1; n < 20000 && !succeeded; n += (n < 64 ? 1 : 97)) {
            NimbraxTesting::FailAllocation(n);
            NimbraxStatus status = op.run();
            NimbraxTesting::FailAllocation(0);
            if (status == NIMBRAX_OK)
                succeeded = true;
            else
                ASSERT_TRUE(status == NIMBRAX_ERR_MEMORY || status == NIMBRAX_ERR_FAILED)
                    << op.name << " with allocation " << n << " failing: " << NimbraxStatusName(status);
        }
        EXPECT_TRUE(succeeded) << op.name;
    }
}

} // namespace
