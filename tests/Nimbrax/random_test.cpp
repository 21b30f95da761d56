// The X9.31-style generator: an independent model of its steps (AES-128 decryption under the
// configured key, through OpenSSL) must give the same bytes for an injected seed block and
// date-time vector; the output lengths; the key setting; the container slots; and two
// processes started in the same second must draw different bytes.

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/random.h"
#include "tests/Nimbrax/VectorFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// F(x): AES-128 decryption of one block under key.
Bytes F(const Bytes& key, const Bytes& block)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    Bytes out(16);
    int length = 0;
    EVP_DecryptUpdate(context, out.data(), &length, block.data(), 16);
    EVP_CIPHER_CTX_free(context);
    return out;
}

Bytes Xor(const Bytes& a, const Bytes& b)
{
    Bytes r(16);
    for (int i = 0; i < 16; ++i)
        r[i] = a[i] ^ b[i];
    return r;
}

// The generator written out from its description, block by block.
Bytes Model(const Bytes& key, Bytes& V, const Bytes& DT, std::uint32_t bitCount)
{
    const std::size_t n = (bitCount + 7) / 8;
    Bytes out;
    const Bytes I = F(key, DT);
    Bytes T;
    while (out.size() < n) {
        T = Xor(I, V);
        const Bytes R = F(key, T);
        T = Xor(T, R);
        V = F(key, T);
        out.insert(out.end(), R.begin(), R.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(16, n - out.size())));
    }
    if (n != 0)
        V = Xor(V, T);
    return out;
}

Bytes g_injectedDT(16);
bool InjectedDT(std::uint8_t* dt)
{
    std::memcpy(dt, g_injectedDT.data(), 16);
    return true;
}

// Runs the generator on an injected DT for the duration of a test.
struct InjectDateTime {
    explicit InjectDateTime(const Bytes& dt)
    {
        g_injectedDT = dt;
        NimbraxTesting::SetX931DateTimeSource(InjectedDT);
    }
    ~InjectDateTime() { NimbraxTesting::SetX931DateTimeSource(nullptr); }
};

Bytes RandomBytes(std::mt19937& rng, std::size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

Bytes CurrentKey()
{
    Bytes key(16);
    Zorq_getX931GeneratorKey(key.data());
    return key;
}

struct LengthCase {
    std::uint32_t bitCount;
    std::size_t bytes;
};

class GeneratorLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(GeneratorLengths, MatchesTheModelAndWritesExactlyTheBytesAsked)
{
    const LengthCase& c = GetParam();
    std::mt19937 rng(c.bitCount);
    const Bytes dt = RandomBytes(rng, 16);
    Bytes seed = RandomBytes(rng, 16);
    Bytes modelSeed = seed;
    const Bytes expected = Model(CurrentKey(), modelSeed, dt, c.bitCount);
    ASSERT_EQ(c.bytes, expected.size());

    InjectDateTime inject(dt);
    Bytes out(c.bytes + 8, 0xEE); // eight guard bytes behind the request
    ASSERT_EQ(NIMBRAX_OK, Zorq_generateX931Random(seed.data(), c.bitCount, out.data()));
    EXPECT_EQ(VectorFile::ToHex(expected), VectorFile::ToHex(out.data(), c.bytes)) << c.bitCount << " bits";
    EXPECT_EQ(Bytes(8, 0xEE), Bytes(out.begin() + static_cast<std::ptrdiff_t>(c.bytes), out.end()));
    EXPECT_EQ(VectorFile::ToHex(modelSeed), VectorFile::ToHex(seed)) << "seed block after " << c.bitCount << " bits";
}

INSTANTIATE_TEST_SUITE_P(Random, GeneratorLengths,
                         ::testing::Values(LengthCase{0, 0}, LengthCase{1, 1}, LengthCase{8, 1}, LengthCase{128, 16},
                                           LengthCase{129, 17}, LengthCase{160, 20}, LengthCase{256, 32},
                                           LengthCase{1000, 125}, LengthCase{4096, 512}));

TEST(Generator, ZeroBitsLeaveTheSeedBlockAlone)
{
    Bytes seed(16, 0x42);
    std::uint8_t out[1] = {0x99};
    ASSERT_EQ(NIMBRAX_OK, Zorq_generateX931Random(seed.data(), 0, out));
    EXPECT_EQ(Bytes(16, 0x42), seed);
    EXPECT_EQ(0x99, out[0]);
}

TEST(Generator, SameSeedAndDateTimeGiveTheSameBytes)
{
    const Bytes dt(16, 0x11);
    InjectDateTime inject(dt);
    Bytes a(16, 0), b(16, 0), outA(40), outB(40);
    Zorq_generateX931Random(a.data(), 320, outA.data());
    Zorq_generateX931Random(b.data(), 320, outB.data());
    EXPECT_EQ(outA, outB);
    // The seed block carries the sequence on: the next call differs.
    Zorq_generateX931Random(a.data(), 320, outB.data());
    EXPECT_NE(outA, outB);
}

TEST(Generator, CallsWithTheSameSeedBlockValueDiffer)
{
    // Without an injected DT the kernel's random bytes enter DT, so even the same seed block
    // value in the same second gives fresh bytes.
    Bytes a(16, 0), b(16, 0), outA(32), outB(32);
    ASSERT_EQ(NIMBRAX_OK, Zorq_generateX931Random(a.data(), 256, outA.data()));
    ASSERT_EQ(NIMBRAX_OK, Zorq_generateX931Random(b.data(), 256, outB.data()));
    EXPECT_NE(outA, outB);
}

// The generator written out with a date-time vector of its own per block: DT XOR the block's
// 16 noise bytes.
Bytes ModelWithNoise(const Bytes& key, Bytes& V, const Bytes& DT, const Bytes& noise, std::uint32_t bitCount)
{
    const std::size_t n = (bitCount + 7) / 8;
    Bytes out;
    Bytes T;
    for (std::size_t block = 0; out.size() < n; ++block) {
        const Bytes I = F(key, Xor(DT, Bytes(noise.begin() + static_cast<long>(16 * block),
                                             noise.begin() + static_cast<long>(16 * block + 16))));
        T = Xor(I, V);
        const Bytes R = F(key, T);
        T = Xor(T, R);
        V = F(key, T);
        out.insert(out.end(), R.begin(), R.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(16, n - out.size())));
    }
    if (n != 0)
        V = Xor(V, T);
    return out;
}

TEST(Generator, EveryBlockTakesFreshNoise)
{
    // Each block's date-time vector carries 16 noise bytes of its own, so the second half of a
    // 256-bit request does not follow from the first: changing the second block's noise changes
    // the second block alone.
    std::mt19937 rng(31);
    for (std::uint32_t bitCount : {8u, 128u, 160u, 256u, 1000u}) {
        const Bytes dt = RandomBytes(rng, 16);
        const std::size_t blocks = ((bitCount + 7) / 8 + 15) / 16;
        Bytes noise = RandomBytes(rng, 16 * blocks);
        Bytes seed = RandomBytes(rng, 16), modelSeed = seed;
        const Bytes expected = ModelWithNoise(CurrentKey(), modelSeed, dt, noise, bitCount);
        Bytes out(expected.size());
        ASSERT_EQ(NIMBRAX_OK, Zorq_generateX931RandomWithNoise(seed.data(), bitCount, out.data(), dt.data(), noise.data()));
        EXPECT_EQ(VectorFile::ToHex(expected), VectorFile::ToHex(out)) << bitCount << " bits";
        EXPECT_EQ(modelSeed, seed) << bitCount << " bits";
    }
    const Bytes dt = RandomBytes(rng, 16);
    Bytes noise = RandomBytes(rng, 32);
    Bytes seedA(16, 7), seedB(16, 7), a(32), b(32);
    Zorq_generateX931RandomWithNoise(seedA.data(), 256, a.data(), dt.data(), noise.data());
    noise[20] ^= 1;
    Zorq_generateX931RandomWithNoise(seedB.data(), 256, b.data(), dt.data(), noise.data());
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 16), Bytes(b.begin(), b.begin() + 16));
    EXPECT_NE(Bytes(a.begin() + 16, a.end()), Bytes(b.begin() + 16, b.end()));
}

// A kernel source that counts what it is asked for and can run dry after a number of calls.
struct KernelSource {
    static inline std::vector<std::size_t> asked;
    static inline int callsLeft = -1; // -1: never runs dry
    static bool Fill(std::uint8_t* out, std::size_t count)
    {
        asked.push_back(count);
        if (callsLeft == 0)
            return false;
        if (callsLeft > 0)
            --callsLeft;
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::uint8_t>(asked.size() * 16 + i);
        return true;
    }
    explicit KernelSource(int dryAfter)
    {
        asked.clear();
        callsLeft = dryAfter;
        NimbraxTesting::SetX931KernelSource(Fill);
    }
    ~KernelSource() { NimbraxTesting::SetX931KernelSource(nullptr); }
};

TEST(Generator, TheKernelIsAskedForSixteenBytesPerBlock)
{
    const struct {
        std::uint32_t bitCount;
        std::size_t blocks;
    } cases[] = {{8, 1}, {128, 1}, {129, 2}, {256, 2}, {4096, 32}};
    for (const auto& c : cases) {
        KernelSource source(-1);
        Bytes seed(16, 1), out(c.bitCount / 8 + 1);
        ASSERT_EQ(NIMBRAX_OK, Zorq_generateX931Random(seed.data(), c.bitCount, out.data()));
        EXPECT_EQ(std::vector<std::size_t>(c.blocks, 16), KernelSource::asked) << c.bitCount << " bits";
    }
    // A source that runs dry at the second block fails the call: nothing is handed out and the
    // seed block stays as it was.
    KernelSource source(1);
    Bytes seed(16, 1), out(32, 0xEE);
    EXPECT_EQ(NIMBRAX_ERR_FAILED, Zorq_generateX931Random(seed.data(), 256, out.data()));
    EXPECT_EQ(Bytes(32, 0), out);
    EXPECT_EQ(Bytes(16, 1), seed);
}

TEST(Generator, TheKeyIsASettingWithABuiltInDefault)
{
    EXPECT_EQ(Bytes(ZORQ_X931_DEFAULT_KEY, ZORQ_X931_DEFAULT_KEY + 16), CurrentKey());
    const Bytes dt(16, 0x23);
    InjectDateTime inject(dt);
    Bytes seed(16, 5), out(32);
    Zorq_generateX931Random(seed.data(), 256, out.data());

    const Bytes other = VectorFile::Hex("000102030405060708090a0b0c0d0e0f");
    ASSERT_EQ(NIMBRAX_OK, Zorq_setX931GeneratorKey(other.data()));
    EXPECT_EQ(other, CurrentKey());
    Bytes seed2(16, 5), out2(32), modelSeed(16, 5);
    Zorq_generateX931Random(seed2.data(), 256, out2.data());
    EXPECT_NE(out, out2);
    EXPECT_EQ(Model(other, modelSeed, dt, 256), out2);

    ASSERT_EQ(NIMBRAX_OK, Zorq_setX931GeneratorKey(nullptr));
    EXPECT_EQ(Bytes(ZORQ_X931_DEFAULT_KEY, ZORQ_X931_DEFAULT_KEY + 16), CurrentKey());
    EXPECT_EQ(NIMBRAX_ERR_NULL, Zorq_getX931GeneratorKey(nullptr));
}

TEST(RandomContainer, SetSeedThenGenerateUsesExactlyThatSeed)
{
    NimbraxContainer* c = create_NimbraxContainer(NIMBRAX_ID_RANDOM);
    ASSERT_NE(nullptr, c);
    const auto* slots = reinterpret_cast<void* const*>(&c->setSeed);
    for (int slot = 0; slot < 31; ++slot)
        EXPECT_EQ(slot <= 1, slots[slot] != nullptr) << "slot " << slot + 1;

    std::mt19937 rng(77);
    const Bytes dt = RandomBytes(rng, 16);
    const Bytes seed = RandomBytes(rng, 16);
    InjectDateTime inject(dt);

    // A new container's seed block is zero.
    Bytes zero(16, 0), out(20);
    ASSERT_EQ(NIMBRAX_OK, c->generateRandom(c, 160, out.data()));
    EXPECT_EQ(Model(CurrentKey(), zero, dt, 160), out);

    ASSERT_EQ(NIMBRAX_OK, c->setSeed(c, seed.data()));
    Bytes modelSeed = seed;
    ASSERT_EQ(NIMBRAX_OK, c->generateRandom(c, 160, out.data()));
    EXPECT_EQ(Model(CurrentKey(), modelSeed, dt, 160), out);
    EXPECT_EQ(modelSeed, Bytes(static_cast<std::uint8_t*>(*c->ctx), static_cast<std::uint8_t*>(*c->ctx) + 16));

    EXPECT_EQ(NIMBRAX_ERR_NULL, c->setSeed(c, nullptr));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->generateRandom(c, 8, nullptr));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->setSeed(nullptr, seed.data()));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->generateRandom(nullptr, 8, out.data()));
    void* context = *c->ctx;
    *c->ctx = nullptr;
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->setSeed(c, seed.data()));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->generateRandom(c, 8, out.data()));
    *c->ctx = context;
    release_NimbraxContainer(c);
}

TEST(RandomContainer, TwoProcessesStartedInTheSameSecondDrawDifferentBytes)
{
    // Both children use a fresh container (zero seed block) and reseed rand with the same second,
    // which used to give both the same DT and so the same bytes.
    int pipes[2][2];
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(0, pipe(pipes[i]));
    }
    int gate[2];
    ASSERT_EQ(0, pipe(gate));
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            char go;
            close(gate[1]);
            if (read(gate[0], &go, 1) != 1)
                _exit(2);
            NimbraxContainer* c = create_NimbraxContainer(NIMBRAX_ID_RANDOM);
            std::uint8_t out[32] = {};
            c->generateRandom(c, 256, out);
            release_NimbraxContainer(c);
            const bool written = write(pipes[i][1], out, sizeof(out)) == static_cast<ssize_t>(sizeof(out));
            _exit(written ? 0 : 1);
        }
    }
    close(gate[0]);
    ASSERT_EQ(2, write(gate[1], "gg", 2)); // release both at once
    close(gate[1]);
    Bytes drawn[2];
    for (int i = 0; i < 2; ++i) {
        drawn[i].resize(32);
        ASSERT_EQ(32, read(pipes[i][0], drawn[i].data(), 32));
        int status = 0;
        waitpid(children[i], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        close(pipes[i][0]);
        close(pipes[i][1]);
    }
    EXPECT_NE(drawn[0], drawn[1]);
}

} // namespace
