#include "Nimbrax/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/NimbraxRand.h"
#include "Nimbrax/aes.h"
#include "Nimbrax/byte_order.h"

const std::uint8_t ZORQ_X931_DEFAULT_KEY[X931_KEY_BYTES] = {0x5a, 0x6f, 0x72, 0x71, 0x58, 0x39, 0x33, 0x31,
                                                            0x9e, 0x37, 0x79, 0xb9, 0x7f, 0x4a, 0x7c, 0x15};

namespace {

std::mutex g_keyLock;
std::uint8_t g_key[X931_KEY_BYTES] = {0x5a, 0x6f, 0x72, 0x71, 0x58, 0x39, 0x33, 0x31,
                                      0x9e, 0x37, 0x79, 0xb9, 0x7f, 0x4a, 0x7c, 0x15};
bool (*g_dateTimeSource)(std::uint8_t*) = nullptr;

// Fills n bytes from the kernel's random source; false when it cannot.
bool KernelRandom(std::uint8_t* out, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = getrandom(out + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool (*g_kernelSource)(std::uint8_t*, std::size_t) = KernelRandom;

// DT as the clocks give it: time, clock and two rand draws, little-endian. The kernel's bytes are
// XORed in per block by the generator: the clock values alone repeat between processes started
// in the same second.
void BuildDateTime(std::uint8_t* dt)
{
    Zorq_storeLE32(dt, static_cast<std::uint32_t>(std::time(nullptr)));
    Zorq_storeLE32(dt + 4, static_cast<std::uint32_t>(std::clock()));
    Zorq_storeLE32(dt + 8, static_cast<std::uint32_t>(Zorq_rand()));
    Zorq_storeLE32(dt + 12, static_cast<std::uint32_t>(Zorq_rand()));
}

std::uint32_t OutputBytes(std::uint32_t bitCount) { return bitCount / 8 + (bitCount % 8 != 0 ? 1 : 0); }

std::uint8_t* SeedOf(NimbraxContainer* container)
{
    return static_cast<std::uint8_t*>(NimbraxContext(container));
}

} // namespace

NimbraxStatus Zorq_setX931GeneratorKey(const std::uint8_t* key)
{
    std::lock_guard<std::mutex> lock(g_keyLock);
    std::memcpy(g_key, key != nullptr ? key : ZORQ_X931_DEFAULT_KEY, X931_KEY_BYTES);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_getX931GeneratorKey(std::uint8_t* key)
{
    if (key == nullptr)
        return NIMBRAX_ERR_NULL;
    std::lock_guard<std::mutex> lock(g_keyLock);
    std::memcpy(key, g_key, X931_KEY_BYTES);
    return NIMBRAX_OK;
}

namespace {

// The blocks' date-time vectors: DT itself, or DT XOR 16 noise bytes of the block's own.
using BlockNoise = bool (*)(const void* source, std::uint32_t block, std::uint8_t* noise);

bool NoiseFromBuffer(const void* source, std::uint32_t block, std::uint8_t* noise)
{
    std::memcpy(noise, static_cast<const std::uint8_t*>(source) + 16 * static_cast<std::size_t>(block), 16);
    return true;
}

bool NoiseFromKernel(const void*, std::uint32_t, std::uint8_t* noise) { return g_kernelSource(noise, 16); }

// The generator steps; V changes only when every block could be made (a failed noise draw leaves
// V alone and out zero-filled).
NimbraxStatus Generate(std::uint8_t* V, std::uint32_t bitCount, std::uint8_t* out, const std::uint8_t* dateTime,
                       BlockNoise noiseFor, const void* source)
{
    std::uint8_t key[X931_KEY_BYTES];
    Zorq_getX931GeneratorKey(key);
    std::uint32_t schedule[AES_MAX_SCHEDULE_WORDS];
    const int rounds = Zorq_setAESDecryptKey(schedule, key, 128);

    const std::uint32_t n = OutputBytes(bitCount);
    std::memset(out, 0, n);
    std::uint8_t W[16], D[16], I[16], T[16], R[16];
    std::memcpy(W, V, sizeof W);
    if (noiseFor == nullptr)
        Zorq_decryptAESBlock(schedule, rounds, dateTime, I);
    NimbraxStatus status = NIMBRAX_OK;
    std::uint32_t written = 0;
    for (std::uint32_t block = 0; written < n; ++block) {
        if (noiseFor != nullptr) {
            // Each block draws on noise of its own, so every 16 output bytes carry fresh
            // entropy, not only the first.
            if (!noiseFor(source, block, D)) {
                status = NIMBRAX_ERR_FAILED;
                break;
            }
            for (int i = 0; i < 16; ++i)
                D[i] ^= dateTime[i];
            Zorq_decryptAESBlock(schedule, rounds, D, I);
        }
        for (int i = 0; i < 16; ++i)
            T[i] = I[i] ^ W[i];
        Zorq_decryptAESBlock(schedule, rounds, T, R);
        for (int i = 0; i < 16; ++i)
            T[i] ^= R[i];
        Zorq_decryptAESBlock(schedule, rounds, T, W);
        const std::uint32_t take = n - written < 16 ? n - written : 16;
        std::memcpy(out + written, R, take);
        written += take;
    }
    if (status != NIMBRAX_OK) {
        std::memset(out, 0, n);
    } else if (n != 0) {
        for (int i = 0; i < 16; ++i)
            V[i] = W[i] ^ T[i];
    }
    NBWipe(key, sizeof(key));
    NBWipe(schedule, sizeof(schedule));
    NBWipe(W, sizeof(W));
    NBWipe(D, sizeof(D));
    NBWipe(I, sizeof(I));
    NBWipe(T, sizeof(T));
    NBWipe(R, sizeof(R));
    return status;
}

} // namespace

NimbraxStatus Zorq_generateX931RandomWithDT(std::uint8_t* V, std::uint32_t bitCount, std::uint8_t* out,
                                            const std::uint8_t* dateTime)
{
    return Generate(V, bitCount, out, dateTime, nullptr, nullptr);
}

NimbraxStatus Zorq_generateX931RandomWithNoise(std::uint8_t* V, std::uint32_t bitCount, std::uint8_t* out,
                                               const std::uint8_t* dateTime, const std::uint8_t* noise)
{
    if (noise == nullptr)
        return Generate(V, bitCount, out, dateTime, nullptr, nullptr);
    return Generate(V, bitCount, out, dateTime, NoiseFromBuffer, noise);
}

NimbraxStatus Zorq_generateX931Random(std::uint8_t* seed, std::uint32_t bitCount, std::uint8_t* out)
{
    std::uint8_t dt[16];
    NimbraxStatus status;
    if (g_dateTimeSource != nullptr) {
        // An injected DT stands for the whole vector, kernel bytes included.
        if (g_dateTimeSource(dt)) {
            status = Generate(seed, bitCount, out, dt, nullptr, nullptr);
        } else {
            std::memset(out, 0, OutputBytes(bitCount));
            status = NIMBRAX_ERR_FAILED;
        }
    } else {
        BuildDateTime(dt);
        status = Generate(seed, bitCount, out, dt, NoiseFromKernel, nullptr);
    }
    NBWipe(dt, sizeof(dt));
    return status;
}

NimbraxStatus Zorq_randomSetSeed(NimbraxContainer* container, const std::uint8_t* seed)
{
    std::uint8_t* block = SeedOf(container);
    if (block == nullptr || seed == nullptr)
        return NIMBRAX_ERR_NULL;
    std::memcpy(block, seed, X931_SEED_BYTES);
    return NIMBRAX_OK;
}

NimbraxStatus Zorq_randomGenerate(NimbraxContainer* container, std::uint32_t bitCount, std::uint8_t* out)
{
    std::uint8_t* block = SeedOf(container);
    if (block == nullptr || out == nullptr)
        return NIMBRAX_ERR_NULL;
    Zorq_srand(static_cast<std::uint32_t>(std::time(nullptr)));
    return Zorq_generateX931Random(block, bitCount, out);
}

void Zorq_fillRandomSlots(NimbraxContainer& container)
{
    container.setSeed = Zorq_randomSetSeed;
    container.generateRandom = Zorq_randomGenerate;
}

namespace NimbraxTesting {
void SetX931DateTimeSource(bool (*source)(std::uint8_t* dateTime)) { g_dateTimeSource = source; }
void SetX931KernelSource(bool (*source)(std::uint8_t* out, std::size_t count))
{
    g_kernelSource = source != nullptr ? source : KernelRandom;
}
} // namespace NimbraxTesting
