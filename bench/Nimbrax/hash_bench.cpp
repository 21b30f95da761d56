// Digest and HMAC throughput of the library next to OpenSSL's in the same run, in two OpenSSL
// passes: with every CPU feature, then with OPENSSL_ia32cap=0 (OpenSSL's portable code path).
// The bytes_per_second column gives MB/s for each pair.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "Nimbrax/NimbraxContainer.h"
#include "bench/Nimbrax/OpenSslPasses.h"

namespace {

constexpr std::size_t kMessageBytes = 16 * 1024;

const std::vector<std::uint8_t>& Message()
{
    static const std::vector<std::uint8_t> message = [] {
        std::vector<std::uint8_t> m(kMessageBytes);
        for (std::size_t i = 0; i < m.size(); ++i)
            m[i] = static_cast<std::uint8_t>(i * 31 + 7);
        return m;
    }();
    return message;
}

void Library(benchmark::State& state, std::uint32_t id)
{
    NimbraxContainer* c = create_NimbraxContainer(id);
    const auto& message = Message();
    std::uint8_t digest[64];
    for (auto _ : state) {
        c->hashDigest(c, message.data(), static_cast<std::uint32_t>(message.size()), digest);
        benchmark::DoNotOptimize(digest);
    }
    release_NimbraxContainer(c);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

void OpenSSL(benchmark::State& state, const EVP_MD* (*md)())
{
    const auto& message = Message();
    std::uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD* fetched = EVP_MD_fetch(nullptr, EVP_MD_get0_name(md()), nullptr);
    for (auto _ : state) {
        EVP_Digest(message.data(), message.size(), digest, &length, fetched, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_free(fetched);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

void LibraryHmacSha256(benchmark::State& state)
{
    NimbraxContainer* c = create_NimbraxContainer(NIMBRAX_ID_HMAC_SHA256);
    const auto& message = Message();
    const std::uint8_t key[32] = {1, 2, 3};
    std::uint8_t mac[32];
    for (auto _ : state) {
        c->macCompute(c, key, sizeof(key), message.data(), static_cast<std::uint32_t>(message.size()), mac, nullptr);
        benchmark::DoNotOptimize(mac);
    }
    release_NimbraxContainer(c);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

void OpenSSLHmacSha256(benchmark::State& state)
{
    const auto& message = Message();
    const std::uint8_t key[32] = {1, 2, 3};
    std::uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        HMAC(EVP_sha256(), key, sizeof(key), message.data(), message.size(), mac, &length);
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

} // namespace

BENCHMARK_CAPTURE(Library, MD5, NIMBRAX_ID_MD5);
BENCHMARK_CAPTURE(OpenSSL, MD5, EVP_md5);
BENCHMARK_CAPTURE(Library, SHA1, NIMBRAX_ID_SHA1);
BENCHMARK_CAPTURE(OpenSSL, SHA1, EVP_sha1);
BENCHMARK_CAPTURE(Library, SHA256, NIMBRAX_ID_SHA256);
BENCHMARK_CAPTURE(OpenSSL, SHA256, EVP_sha256);
BENCHMARK_CAPTURE(Library, SHA512, NIMBRAX_ID_SHA512);
BENCHMARK_CAPTURE(OpenSSL, SHA512, EVP_sha512);
BENCHMARK(LibraryHmacSha256);
BENCHMARK(OpenSSLHmacSha256);

int main(int argc, char** argv)
{
    std::vector<char*> original = NimbraxBench::BeginOpenSslPass(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    NimbraxBench::RunPortablePass(original);
    return 0;
}
