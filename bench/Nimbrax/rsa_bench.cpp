// RSA signing and verification with SHA-1 PKCS #1 v1.5 on 1024- and 2048-bit keys: the library's
// container next to OpenSSL on the same key. The key is OpenSSL's, given to both without its primes,
// so that OpenSSL, like the library, signs with one full exponentiation (no CRT).

#include <benchmark/benchmark.h>

#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/rsa.h"
#include "tests/Nimbrax/RsaPeer.h"

#include <map>

namespace {

using RsaPeer::Bytes;

const RsaPeer::Key& KeyOf(int bits)
{
    static std::map<int, RsaPeer::Key> keys;
    auto it = keys.find(bits);
    if (it == keys.end())
        it = keys.emplace(bits, RsaPeer::Generate(bits)).first;
    return it->second;
}

const Bytes& Hash()
{
    static const Bytes hash = RsaPeer::Sha1({0x61, 0x62, 0x63});
    return hash;
}

void BM_NimbraxSign(benchmark::State& state)
{
    RsaPeer::Ours ours(KeyOf(static_cast<int>(state.range(0))), NIMBRAX_RSA_EMSA_PKCS1_V15);
    Bytes signature(ours.k);
    std::uint32_t length = 0;
    for (auto _ : state) {
        if (ours.container->sign(ours.container.c, Hash().data(), 20, signature.data(), &length) != NIMBRAX_OK)
            state.SkipWithError("sign failed");
        benchmark::DoNotOptimize(signature.data());
    }
}

void BM_NimbraxVerify(benchmark::State& state)
{
    RsaPeer::Ours ours(KeyOf(static_cast<int>(state.range(0))), NIMBRAX_RSA_EMSA_PKCS1_V15);
    const Bytes signature = ours.Sign(Hash()).out;
    for (auto _ : state) {
        NimbraxStatus cell = 1;
        ours.container->verify(ours.container.c, Hash().data(), 20, signature.data(),
                               static_cast<std::uint32_t>(signature.size()), &cell);
        if (cell != NIMBRAX_OK)
            state.SkipWithError("verify failed");
    }
}

void BM_OpenSslSign(benchmark::State& state)
{
    RsaPeer::Pkey pkey = RsaPeer::FromKey(KeyOf(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        auto signature = RsaPeer::Sign(pkey.get(), NIMBRAX_RSA_EMSA_PKCS1_V15, Hash());
        if (!signature)
            state.SkipWithError("OpenSSL sign failed");
        benchmark::DoNotOptimize(signature);
    }
}

void BM_OpenSslVerify(benchmark::State& state)
{
    RsaPeer::Pkey pkey = RsaPeer::FromKey(KeyOf(static_cast<int>(state.range(0))));
    const Bytes signature = *RsaPeer::Sign(pkey.get(), NIMBRAX_RSA_EMSA_PKCS1_V15, Hash());
    for (auto _ : state) {
        if (!RsaPeer::Verify(pkey.get(), NIMBRAX_RSA_EMSA_PKCS1_V15, Hash(), signature))
            state.SkipWithError("OpenSSL verify failed");
    }
}

} // namespace

BENCHMARK(BM_NimbraxSign)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslSign)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NimbraxVerify)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslVerify)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
