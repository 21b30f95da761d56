// Block-cipher throughput of the stream interface next to OpenSSL's EVP in the same run:
// AES-128 ECB and CBC, two-key triple-DES CBC, with the ratios of both OpenSSL passes (all CPU
// features, then OPENSSL_ia32cap=0: OpenSSL's portable code, no AES-NI).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Nimbrax/modes.h"
#include "bench/Nimbrax/OpenSslPasses.h"

namespace {

constexpr std::size_t kChunk = 16 * 1024;

void Ours(benchmark::State& state, std::uint32_t id, std::uint32_t mode, int keyBytes)
{
    std::vector<std::uint8_t> in(kChunk, 0x5A), out(kChunk), key(keyBytes, 0x17), iv(16, 0x29);
    NimbraxContainer* c = create_NimbraxContainer(id);
    c->cipherInit(c, mode, NIMBRAX_PAD_NONE, key.data(), keyBytes, iv.data());
    for (auto _ : state) {
        std::uint32_t produced = 0;
        c->cipherUpdate(c, in.data(), kChunk, out.data(), &produced);
        benchmark::DoNotOptimize(out.data());
    }
    release_NimbraxContainer(c);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}

void OpenSsl(benchmark::State& state, const EVP_CIPHER* cipher)
{
    std::vector<std::uint8_t> in(kChunk, 0x5A), out(kChunk + 32), key(32, 0x17), iv(16, 0x29);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv.data());
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : state) {
        int produced = 0;
        EVP_EncryptUpdate(ctx, out.data(), &produced, in.data(), static_cast<int>(kChunk));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}

void Register()
{
    benchmark::RegisterBenchmark("AES-128-ECB/ours", [](benchmark::State& s) { Ours(s, NIMBRAX_ID_AES128, NIMBRAX_MODE_ECB_ENCRYPT, 16); });
    benchmark::RegisterBenchmark("AES-128-ECB/openssl", [](benchmark::State& s) { OpenSsl(s, EVP_aes_128_ecb()); });
    benchmark::RegisterBenchmark("AES-128-CBC/ours", [](benchmark::State& s) { Ours(s, NIMBRAX_ID_AES128, NIMBRAX_MODE_CBC_ENCRYPT, 16); });
    benchmark::RegisterBenchmark("AES-128-CBC/openssl", [](benchmark::State& s) { OpenSsl(s, EVP_aes_128_cbc()); });
    benchmark::RegisterBenchmark("AES-128-CBC-decrypt/ours", [](benchmark::State& s) { Ours(s, NIMBRAX_ID_AES128, NIMBRAX_MODE_CBC_DECRYPT, 16); });
    benchmark::RegisterBenchmark("TDES-2KEY-CBC/ours", [](benchmark::State& s) { Ours(s, NIMBRAX_ID_TDES, NIMBRAX_MODE_CBC_ENCRYPT, 16); });
    benchmark::RegisterBenchmark("TDES-2KEY-CBC/openssl", [](benchmark::State& s) { OpenSsl(s, EVP_des_ede_cbc()); });
}

// Keeps each run's throughput so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                mbPerSecond[run.benchmark_name()] = it->second.value / 1e6;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> mbPerSecond;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> original = NimbraxBench::BeginOpenSslPass(argc, argv);
    Register();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"AES-128-ECB", "AES-128-CBC", "TDES-2KEY-CBC"}) {
        const double ours = reporter.mbPerSecond[std::string(name) + "/ours"];
        const double theirs = reporter.mbPerSecond[std::string(name) + "/openssl"];
        if (theirs > 0)
            std::printf("%-14s ours %8.1f MB/s  openssl %8.1f MB/s  ratio %.2f\n", name, ours, theirs, ours / theirs);
    }
    std::fflush(stdout);
    benchmark::Shutdown();

    NimbraxBench::RunPortablePass(original);
    return 0;
}
