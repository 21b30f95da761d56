// Timing check of the private-key operations: their time must not depend on the secret.
//
// - 2048-bit RSA private operations (raw decryption: blinding, the fixed-window exponentiation)
//   with a private exponent of low Hamming weight (2^2046 + 1) and one of high weight (2^2047 - 1),
//   both of the modulus's length, and the key's own exponent beside OpenSSL's private operation on
//   the same key in the same run (OpenSSL without its primes, so one full exponentiation as well).
// - P-192 scalar multiplications k*G with a scalar of low weight (2^190 + 1) and one of high
//   weight (2^191 - 1), beside OpenSSL's.
//
// The operations of a check run interleaved, in rounds, so that a change of machine load
// falls on both. The program prints each mean time and the ratio high / low (goal: within 1.05).
// Usage: nimbrax_secret_timing_bench [rounds]   (default 40 rounds)

#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/ec.h"
#include "Nimbrax/rsa.h"
#include "tests/Nimbrax/RsaPeer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Mean time in microseconds of each operation, measured in `rounds` interleaved rounds of
// `perRound` calls each, after one warm-up round.
std::vector<double> MeanTimes(const std::vector<std::function<void()>>& operations, int rounds, int perRound)
{
    std::vector<double> total(operations.size(), 0.0);
    for (int round = -1; round < rounds; ++round) {
        for (std::size_t i = 0; i < operations.size(); ++i) {
            const auto start = Clock::now();
            for (int j = 0; j < perRound; ++j)
                operations[i]();
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            if (round >= 0)
                total[i] += us;
        }
    }
    for (double& t : total)
        t /= static_cast<double>(rounds) * perRound;
    return total;
}

int Popcount(const Bytes& b)
{
    int n = 0;
    for (std::uint8_t o : b)
        n += __builtin_popcount(o);
    return n;
}

// A raw RSA container over n, e and a chosen private exponent.
struct RawRsa {
    RawRsa(const RsaPeer::Key& key, const Bytes& d) : container(RsaPeer::ContainerFor(key.k)), k(key.k)
    {
        if (container->RSA_setKey(container.c, NIMBRAX_RSA_RAW, key.n.data(), static_cast<std::uint32_t>(key.n.size()),
                                  key.e.data(), static_cast<std::uint32_t>(key.e.size()), d.data(),
                                  static_cast<std::uint32_t>(d.size())) != NIMBRAX_OK) {
            std::fprintf(stderr, "RSA key refused\n");
            std::exit(1);
        }
    }
    void decrypt(const Bytes& c)
    {
        std::uint32_t length = 0;
        if (container->pkDecrypt(container.c, c.data(), static_cast<std::uint32_t>(c.size()), out.data(), &length) !=
            NIMBRAX_OK) {
            std::fprintf(stderr, "RSA private operation failed\n");
            std::exit(1);
        }
    }
    RsaPeer::Container container;
    std::uint32_t k;
    Bytes out = Bytes(512);
};

void CheckRsa(int rounds)
{
    const RsaPeer::Key key = RsaPeer::Generate(2048);
    const std::uint32_t bits = 2048;
    // Both exponents have the modulus's bit length less one, so only their weight differs.
    Bytes low(key.k, 0), high(key.k, 0xFF);
    low[0] = 0x40;
    low[key.k - 1] = 0x01;
    high[0] = 0x7F;
    RawRsa lowRsa(key, low), highRsa(key, high), own(key, key.d);
    // A ciphertext below n.
    Bytes c = key.n;
    c[0] = static_cast<std::uint8_t>(c[0] / 2);
    c.back() ^= 0x5A;

    // The key's own exponent and OpenSSL on the same key without its primes, interleaved with
    // the two above.
    RSA* rsa = RSA_new();
    RSA_set0_key(rsa, BN_bin2bn(key.n.data(), static_cast<int>(key.n.size()), nullptr),
                 BN_bin2bn(key.e.data(), static_cast<int>(key.e.size()), nullptr),
                 BN_bin2bn(key.d.data(), static_cast<int>(key.d.size()), nullptr));
    Bytes theirs(key.k);
    const Bytes padded = RsaPeer::LeftPad(c, key.k);
    auto openSsl = [&] {
        if (RSA_private_decrypt(static_cast<int>(padded.size()), padded.data(), theirs.data(), rsa, RSA_NO_PADDING) < 0) {
            std::fprintf(stderr, "OpenSSL private operation failed\n");
            std::exit(1);
        }
    };

    std::printf("RSA-%u private operation (raw), %d rounds\n", bits, rounds);
    const auto t = MeanTimes({[&] { lowRsa.decrypt(c); }, [&] { highRsa.decrypt(c); }, [&] { own.decrypt(c); }, openSsl},
                             rounds, 2);
    RSA_free(rsa);
    std::printf("  exponent of weight %4d: %10.1f us\n", Popcount(low), t[0]);
    std::printf("  exponent of weight %4d: %10.1f us\n", Popcount(high), t[1]);
    std::printf("  ratio high / low: %.4f (goal: within 1.05)\n", t[1] / t[0]);
    std::printf("  the key's own exponent (weight %d): ours %10.1f us, OpenSSL (no CRT) %10.1f us, ours / OpenSSL %.2f\n",
                Popcount(key.d), t[2], t[3], t[2] / t[3]);
}

// P-192 set up in an ECDSA container; k*G through the library's scalar multiplication.
struct P192 {
    P192() : container(create_NimbraxContainer(NIMBRAX_ID_ECDSA))
    {
        group = EC_GROUP_new_by_curve_name(NID_X9_62_prime192v1);
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *n = BN_new(), *x = BN_new(), *y = BN_new();
        EC_GROUP_get_curve(group, p, a, b, ctx);
        EC_GROUP_get_order(group, n, ctx);
        EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), x, y, ctx);
        auto bytes = [](const BIGNUM* v) {
            Bytes out(static_cast<std::size_t>(BN_num_bytes(v)));
            BN_bn2bin(v, out.data());
            return out;
        };
        const Bytes pb = bytes(p), ab = bytes(a), bb = bytes(b), nb = bytes(n), xb = bytes(x), yb = bytes(y);
        auto size = [](const Bytes& v) { return static_cast<std::uint32_t>(v.size()); };
        if (container->EC_setCurve(container, 192, pb.data(), size(pb), ab.data(), size(ab), bb.data(), size(bb),
                                   xb.data(), size(xb), yb.data(), size(yb), nb.data(), size(nb)) != NIMBRAX_OK) {
            std::fprintf(stderr, "P-192 refused\n");
            std::exit(1);
        }
        for (BIGNUM* v : {p, a, b, n, x, y})
            BN_free(v);
        BN_CTX_free(ctx);
        result = Zorq_EC_newPoint();
    }
    ~P192()
    {
        NBFree(result);
        release_NimbraxContainer(container);
        EC_GROUP_free(group);
    }
    void mul(const NimbraxBigNum* k)
    {
        const auto* curve = static_cast<const NimbraxECContext*>(NimbraxContext(container));
        if (Zorq_EC_mul(curve, result, &curve->G, k) != NIMBRAX_OK) {
            std::fprintf(stderr, "scalar multiplication failed\n");
            std::exit(1);
        }
    }
    NimbraxContainer* container;
    EC_GROUP* group;
    NimbraxECPoint* result;
};

void CheckP192(int rounds)
{
    P192 curve;
    Bytes low(24, 0), high(24, 0xFF);
    low[0] = 0x40; // 2^190 + 1
    low[23] = 0x01;
    high[0] = 0x7F; // 2^191 - 1
    NimbraxBigNum* kLow = Zorq_BN_alloc(NIMBRAX_EC_WORDS);
    NimbraxBigNum* kHigh = Zorq_BN_alloc(NIMBRAX_EC_WORDS);
    Zorq_BN_fromOctets(low.data(), 24, kLow);
    Zorq_BN_fromOctets(high.data(), 24, kHigh);
    BIGNUM* bnHigh = BN_bin2bn(high.data(), 24, nullptr);
    EC_POINT* theirs = EC_POINT_new(curve.group);
    BN_CTX* ctx = BN_CTX_new();

    std::printf("P-192 scalar multiplication k*G, %d rounds\n", rounds);
    const auto t = MeanTimes({[&] { curve.mul(kLow); }, [&] { curve.mul(kHigh); },
                              [&] { EC_POINT_mul(curve.group, theirs, bnHigh, nullptr, nullptr, ctx); }},
                             rounds, 20);
    std::printf("  scalar of weight %3d: %8.1f us\n", Popcount(low), t[0]);
    std::printf("  scalar of weight %3d: %8.1f us\n", Popcount(high), t[1]);
    std::printf("  ratio high / low: %.4f (goal: within 1.05)\n", t[1] / t[0]);
    std::printf("  OpenSSL k*G (weight %d): %8.1f us; ours / OpenSSL %.2f\n", Popcount(high), t[2], t[1] / t[2]);
    BN_CTX_free(ctx);
    EC_POINT_free(theirs);
    BN_free(bnHigh);
    std::free(kLow);
    std::free(kHigh);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    CheckRsa(rounds);
    CheckP192(rounds);
    return 0;
}
