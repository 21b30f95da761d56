// Public-key operations of the curve and DSA containers: a scalar multiplication k*G, ECDSA sign
// and verify on secp160r1 next to OpenSSL's, and DSA sign and verify with 1024-bit parameters.

// The low-level EC_KEY and ECDSA_do_* calls are OpenSSL's counterparts of the slots measured.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/dsa.h"
#include "Nimbrax/ec.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes toBytes(const BIGNUM* b, int length)
{
    Bytes out(static_cast<std::size_t>(length));
    BN_bn2binpad(b, out.data(), length);
    return out;
}

// secp160r1 in an ECDSA container with a fresh key pair, and the same key in OpenSSL.
struct Secp160 {
    Secp160()
    {
        group = EC_GROUP_new_by_curve_name(NID_secp160r1);
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *n = BN_new(), *x = BN_new(), *y = BN_new();
        EC_GROUP_get_curve(group, p, a, b, ctx);
        EC_GROUP_get_order(group, n, ctx);
        EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), x, y, ctx);
        Bytes pb = toBytes(p, 20), ab = toBytes(a, 20), bb = toBytes(b, 20), xb = toBytes(x, 20),
              yb = toBytes(y, 20), nb = toBytes(n, 21);
        container = create_NimbraxContainer(NIMBRAX_ID_ECDSA);
        container->EC_setCurve(container, 160, pb.data(), 20, ab.data(), 20, bb.data(), 20, xb.data(), 20, yb.data(),
                               20, nb.data(), 21);
        std::uint8_t d[20], qx[20], qy[20];
        container->Nimbrax_gen_EC_keypair(container, d, nullptr, qx, nullptr, qy, nullptr);
        key = EC_KEY_new();
        EC_KEY_set_group(key, group);
        BIGNUM* priv = BN_bin2bn(d, 20, nullptr);
        EC_POINT* pub = EC_POINT_new(group);
        EC_POINT_mul(group, pub, priv, nullptr, nullptr, ctx);
        EC_KEY_set_private_key(key, priv);
        EC_KEY_set_public_key(key, pub);
        EC_POINT_free(pub);
        BN_clear_free(priv);
        for (BIGNUM* v : {p, a, b, n, x, y})
            BN_free(v);
        BN_CTX_free(ctx);
    }
    ~Secp160()
    {
        release_NimbraxContainer(container);
        EC_KEY_free(key);
        EC_GROUP_free(group);
    }
    NimbraxECContext* context() const { return static_cast<NimbraxECContext*>(NimbraxContext(container)); }
    EC_GROUP* group;
    NimbraxContainer* container;
    EC_KEY* key;
};

Secp160& curve()
{
    static Secp160 instance;
    return instance;
}

const std::uint8_t kHash[20] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                                0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05};

void BM_EcMulGenerator(benchmark::State& state)
{
    NimbraxECContext* ctx = curve().context();
    NimbraxECPoint* r = Zorq_EC_newPoint();
    for (auto _ : state)
        benchmark::DoNotOptimize(Zorq_EC_mul(ctx, r, &ctx->G, ctx->d));
    NBFree(r);
}
BENCHMARK(BM_EcMulGenerator);

void BM_OpenSslEcMulGenerator(benchmark::State& state)
{
    EC_POINT* r = EC_POINT_new(curve().group);
    BN_CTX* ctx = BN_CTX_new();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EC_POINT_mul(curve().group, r, EC_KEY_get0_private_key(curve().key), nullptr, nullptr, ctx));
    BN_CTX_free(ctx);
    EC_POINT_free(r);
}
BENCHMARK(BM_OpenSslEcMulGenerator);

void BM_EcdsaSign(benchmark::State& state)
{
    NimbraxContainer* c = curve().container;
    std::uint8_t signature[40];
    for (auto _ : state)
        benchmark::DoNotOptimize(c->sign(c, kHash, 20, signature, nullptr));
}
BENCHMARK(BM_EcdsaSign);

void BM_EcdsaVerify(benchmark::State& state)
{
    NimbraxContainer* c = curve().container;
    std::uint8_t signature[40];
    c->sign(c, kHash, 20, signature, nullptr);
    NimbraxStatus result = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(c->verify(c, kHash, 20, signature, 40, &result));
}
BENCHMARK(BM_EcdsaVerify);

void BM_OpenSslEcdsaSign(benchmark::State& state)
{
    for (auto _ : state)
        ECDSA_SIG_free(ECDSA_do_sign(kHash, 20, curve().key));
}
BENCHMARK(BM_OpenSslEcdsaSign);

void BM_OpenSslEcdsaVerify(benchmark::State& state)
{
    ECDSA_SIG* signature = ECDSA_do_sign(kHash, 20, curve().key);
    for (auto _ : state)
        benchmark::DoNotOptimize(ECDSA_do_verify(kHash, 20, signature, curve().key));
    ECDSA_SIG_free(signature);
}
BENCHMARK(BM_OpenSslEcdsaVerify);

// A DSA container with generated 1024-bit parameters and a key pair.
NimbraxContainer* dsa()
{
    static std::unique_ptr<NimbraxContainer, void (*)(NimbraxContainer*)> container(
        [] {
            NimbraxContainer* c = create_NimbraxContainer(NIMBRAX_ID_DSA);
            c->DSA_generateParams(c, NIMBRAX_DSA_MAX_SIZE_INDEX, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            c->DSA_generateKeypair(c, nullptr, nullptr, nullptr, nullptr);
            return c;
        }(),
        release_NimbraxContainer);
    return container.get();
}

void BM_DsaSign1024(benchmark::State& state)
{
    NimbraxContainer* c = dsa();
    std::uint8_t signature[40];
    for (auto _ : state)
        benchmark::DoNotOptimize(c->sign(c, kHash, 20, signature, nullptr));
}
BENCHMARK(BM_DsaSign1024);

void BM_DsaVerify1024(benchmark::State& state)
{
    NimbraxContainer* c = dsa();
    std::uint8_t signature[40];
    c->sign(c, kHash, 20, signature, nullptr);
    NimbraxStatus result = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(c->verify(c, kHash, 20, signature, 40, &result));
}
BENCHMARK(BM_DsaVerify1024);

} // namespace

BENCHMARK_MAIN();
