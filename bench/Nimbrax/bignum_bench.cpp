// Modular exponentiation with a full-length exponent: the library's schoolbook Montgomery ladder
// next to OpenSSL's BN_mod_exp on the same operands, for 1024- and 2048-bit odd moduli.

#include "Nimbrax/bignum.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};
using Num = std::unique_ptr<NimbraxBigNum, FreeBlock>;

struct Operands {
    std::vector<std::uint8_t> base, exponent, modulus;
};

// Fixed pseudo-random operands of `bits` bits; the modulus is odd with its top bit set.
Operands makeOperands(int bits)
{
    std::mt19937_64 rng(static_cast<std::uint64_t>(bits));
    auto octets = [&] {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(bits / 8));
        for (auto& o : v)
            o = static_cast<std::uint8_t>(rng());
        return v;
    };
    Operands ops{octets(), octets(), octets()};
    ops.modulus.front() |= 0x80;
    ops.modulus.back() |= 0x01;
    ops.base.front() &= 0x7F; // below the modulus
    return ops;
}

Num load(const std::vector<std::uint8_t>& octets, std::uint32_t capacity)
{
    Num n(Zorq_BN_alloc(capacity));
    Zorq_BN_fromOctets(octets.data(), static_cast<std::uint32_t>(octets.size()), n.get());
    return n;
}

void BM_NimbraxModExp(benchmark::State& state)
{
    const int bits = static_cast<int>(state.range(0));
    const Operands ops = makeOperands(bits);
    // Sized as the RSA context sizes its numbers: twice the modulus words plus one.
    const std::uint32_t capacity = static_cast<std::uint32_t>(bits / 16 + 1);
    Num base = load(ops.base, capacity), exponent = load(ops.exponent, capacity), modulus = load(ops.modulus, capacity);
    Num result(Zorq_BN_alloc(capacity));
    for (auto _ : state) {
        if (Zorq_BN_modExp(result.get(), base.get(), exponent.get(), modulus.get()) != NIMBRAX_OK)
            state.SkipWithError("modular exponentiation failed");
        benchmark::DoNotOptimize(result->words[0]);
    }
}

void BM_OpenSslModExp(benchmark::State& state)
{
    const int bits = static_cast<int>(state.range(0));
    const Operands ops = makeOperands(bits);
    BIGNUM* base = BN_bin2bn(ops.base.data(), static_cast<int>(ops.base.size()), nullptr);
    BIGNUM* exponent = BN_bin2bn(ops.exponent.data(), static_cast<int>(ops.exponent.size()), nullptr);
    BIGNUM* modulus = BN_bin2bn(ops.modulus.data(), static_cast<int>(ops.modulus.size()), nullptr);
    BIGNUM* result = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    for (auto _ : state) {
        if (!BN_mod_exp(result, base, exponent, modulus, ctx))
            state.SkipWithError("BN_mod_exp failed");
        benchmark::DoNotOptimize(result);
    }
    BN_CTX_free(ctx);
    BN_free(result);
    BN_free(modulus);
    BN_free(exponent);
    BN_free(base);
}

} // namespace

BENCHMARK(BM_NimbraxModExp)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslModExp)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
