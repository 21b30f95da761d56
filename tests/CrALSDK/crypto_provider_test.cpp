// The crypto provider of stored values: AES-128-CBC with PKCS #7 padding and the fixed IV,
// checked against OpenSSL; its refusals, its messages and its sticky failure.

#include "Cmn/CrALSDK/VCrALCryptoProvider.h"
#include "CrAL/CrALSession.h"
#include "tests/CrALSDK/CrALTestEnvironment.h"
#include "tests/Startup/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace CrALSDKTest;
using VeltrixFramework::CrALSDK::VCrALCryptoProvider;
using StartupTest::LogCapture;

constexpr int kError = 40000; // log4cplus ERROR, the framework's level 4

// The provider's lines are its messages as they stand: the logger adds the method's name itself.
bool HasLine(const LogCapture& log, int level, const std::string& message)
{
    for (const auto& line : log.lines()) {
        if (line.level == level && line.message == message) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<VCrALCryptoProvider> MakeProvider(const Bytes& key = kKey, std::int32_t selector = 0)
{
    return std::make_unique<VCrALCryptoProvider>(key.empty() ? nullptr : key.data(),
                                                 static_cast<std::uint32_t>(key.size()), selector);
}

TEST(CrALCryptoProvider, FixedIVIsTheStoredOne)
{
    EXPECT_EQ(0, std::memcmp(CRAL_FIXED_IV, kFixedIV.data(), kFixedIV.size()));
}

TEST(CrALCryptoProvider, EncodesLikeOpenSSLAndDecodesOpenSSLOutput)
{
    for (std::size_t length : {1u, 15u, 16u, 17u, 32u, 2047u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes plain = Pattern(length, static_cast<std::uint8_t>(length));
        Bytes reference;
        ASSERT_TRUE(OpenSSLCbc(true, kKey, kFixedIV, plain, reference));
        EXPECT_EQ(reference.size(), (length / 16 + 1) * 16);

        auto provider = MakeProvider();
        ASSERT_TRUE(provider->isInitialized());
        Bytes encoded;
        ASSERT_TRUE(provider->encodeData(plain, encoded));
        EXPECT_EQ(encoded, reference);
        // The IV is fixed: the same value encodes the same way again.
        Bytes again;
        ASSERT_TRUE(provider->encodeData(plain, again));
        EXPECT_EQ(again, reference);

        Bytes decoded;
        ASSERT_TRUE(provider->decodeData(reference, decoded));
        EXPECT_EQ(decoded, plain);

        // The byte forms serve the same operations.
        Bytes viaBytes;
        ASSERT_TRUE(provider->encodeData(plain.data(), static_cast<std::uint32_t>(plain.size()), viaBytes));
        EXPECT_EQ(viaBytes, reference);
        ASSERT_TRUE(provider->decodeData(reference.data(), static_cast<std::uint32_t>(reference.size()), viaBytes));
        EXPECT_EQ(viaBytes, plain);
    }
}

TEST(CrALCryptoProvider, AnotherProviderOverTheSameKeyReadsTheValue)
{
    const Bytes plain = Pattern(40, 3);
    Bytes encoded;
    ASSERT_TRUE(MakeProvider()->encodeData(plain, encoded));
    Bytes decoded;
    ASSERT_TRUE(MakeProvider()->decodeData(encoded, decoded));
    EXPECT_EQ(decoded, plain);
}

// A failed operation leaves the provider's session with an active operation: from then on,
// every encoding and decoding of that provider fails, while a fresh provider works.
TEST(CrALCryptoProvider, FailuresAreStickyForThatProviderOnly)
{
    Bytes valid;
    ASSERT_TRUE(OpenSSLCbc(true, kKey, kFixedIV, Pattern(20, 9), valid));
    Bytes badPadding = valid;
    badPadding.back() ^= 0x5A; // the last block no longer decrypts to a valid PKCS #7 pad

    struct Case {
        const char* label;
        bool encode;
        Bytes input;
    };
    const Case cases[] = {
        {"encoding an empty value", true, {}},
        {"decoding an empty vector", false, {}},
        {"decoding a value shorter than a block", false, Bytes(valid.begin(), valid.begin() + 15)},
        {"decoding a bad padding", false, badPadding},
        {"decoding a length that is not a whole block", false, Bytes(valid.begin(), valid.begin() + 17)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log("VF_CRAL_SDK");
        auto provider = MakeProvider();
        ASSERT_TRUE(provider->isInitialized());
        Bytes out;
        EXPECT_FALSE(c.encode ? provider->encodeData(c.input, out) : provider->decodeData(c.input, out));
        EXPECT_TRUE(HasLine(log, kError, "Cannot encrypt error: UNKNOWN"));

        // Both directions now fail on this provider, even for good input.
        Bytes plain;
        EXPECT_FALSE(provider->decodeData(valid, plain));
        EXPECT_FALSE(provider->encodeData(Pattern(5, 1), plain));
        // A new provider is not affected.
        auto fresh = MakeProvider();
        EXPECT_TRUE(fresh->decodeData(valid, plain));
        EXPECT_EQ(plain, Pattern(20, 9));
    }
}

TEST(CrALCryptoProvider, KeySizeSelectors)
{
    struct Case {
        std::int32_t selector;
        bool initialized;
        bool encodes;
    };
    const Case cases[] = {
        {0, true, true},   // 128-bit key
        {1, true, false},  // the import takes 16 bytes; every encryption wants 256 bits
        {2, false, false}, // 40 bits: no AES mapping accepts it
        {-1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("selector " + std::to_string(c.selector));
        LogCapture log("VF_CRAL_SDK");
        auto provider = MakeProvider(kKey, c.selector);
        EXPECT_EQ(provider->isInitialized(), c.initialized);
        EXPECT_EQ(HasLine(log, kError, "Cannot initialize CrALKey"), !c.initialized);
        Bytes out;
        EXPECT_EQ(provider->encodeData(Pattern(3, 3), out), c.encodes);
        if (!c.initialized) {
            EXPECT_TRUE(HasLine(log, kError, "Problem was in initialization time"));
        } else if (!c.encodes) {
            EXPECT_TRUE(HasLine(log, kError, "Cannot encrypt error: UNKNOWN"));
        }
    }
}

TEST(CrALCryptoProvider, DeadProvidersRefuseEveryOperation)
{
    struct Case {
        const char* label;
        Bytes key;
        const char* message;
    };
    const Case cases[] = {
        {"empty key", {}, "Cannot initialize CrALKey"},
        {"15-byte key", Bytes(kKey.begin(), kKey.begin() + 15), "Cannot initialize CrALKey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log("VF_CRAL_SDK");
        auto provider = MakeProvider(c.key);
        EXPECT_FALSE(provider->isInitialized());
        EXPECT_TRUE(HasLine(log, kError, c.message));
        Bytes out = {1, 2, 3};
        EXPECT_FALSE(provider->encodeData(Pattern(4, 4), out));
        EXPECT_FALSE(provider->decodeData(Pattern(16, 4), out));
        EXPECT_EQ(out, (Bytes{1, 2, 3})) << "a dead provider leaves out untouched";
        EXPECT_TRUE(HasLine(log, kError, "Problem was in initialization time"));
    }
}

TEST(CrALCryptoProvider, DecodingZeroBytesInTheByteFormFailsAtOnce)
{
    LogCapture log("VF_CRAL_SDK");
    auto provider = MakeProvider();
    const std::uint8_t unused = 0;
    Bytes out;
    EXPECT_FALSE(provider->decodeData(&unused, 0, out));
    EXPECT_TRUE(HasLine(log, kError, "Input length is zero"));
    // It never reached the C layer, so the provider still works.
    Bytes encoded;
    EXPECT_TRUE(provider->encodeData(Pattern(8, 8), encoded));
}

TEST(CrALCryptoProvider, ProviderMadeBeforeTheCrALInterfaceStartsStaysDead)
{
    ASSERT_EQ(C_Finalize(), CRAL_OK);
    {
        LogCapture log("VF_CRAL_SDK");
        auto provider = MakeProvider();
        EXPECT_FALSE(provider->isInitialized());
        EXPECT_TRUE(HasLine(log, kError, "Cannot open CrAL session"));
        EXPECT_TRUE(HasLine(log, kError, "VCrALSessionInstance::open: C_OpenSession failed: CrAL not initialized"));
    }
    ASSERT_EQ(C_Initialize(), CRAL_OK);
    EXPECT_TRUE(MakeProvider()->isInitialized());
}

// Providers on several threads at once: every C call is serialised by the CrALSDK lock, so
// each thread's values come out as OpenSSL makes them.
TEST(CrALCryptoProvider, ProvidersOnSeveralThreads)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            auto provider = MakeProvider();
            for (int round = 0; round < kRounds; ++round) {
                const Bytes plain = Pattern(static_cast<std::size_t>(1 + (round * 13 + t) % 70),
                                            static_cast<std::uint8_t>(t * 31 + round));
                Bytes reference;
                Bytes encoded;
                Bytes decoded;
                if (!OpenSSLCbc(true, kKey, kFixedIV, plain, reference) || !provider->encodeData(plain, encoded) ||
                    encoded != reference || !provider->decodeData(encoded, decoded) || decoded != plain) {
                    ++mismatches[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
    }
}

} // namespace
