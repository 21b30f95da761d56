// The stream ciphers RC4 and SNOW 2.0: published keystreams, OpenSSL's RC4 (legacy provider) as
// an independent reference over random keys and random split points, a keystream that continues
// across updates, and the argument checks of the two containers.

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/rc4.h"
#include "Nimbrax/snow2.h"
#include "tests/Nimbrax/TestSupport.h"
#include "tests/Nimbrax/VectorFile.h"

namespace {

using NimbraxTest::Bytes;
using NimbraxTest::Container;

// Enciphers the input through the container in the given pieces (the last piece takes the rest).
Bytes Crypt(const Container& c, const Bytes& in, const std::vector<std::size_t>& pieces)
{
    Bytes out(in.size());
    std::size_t at = 0;
    auto run = [&](std::size_t n) {
        std::uint32_t written = 0xFFFFFFFF;
        EXPECT_EQ(NIMBRAX_OK, c->cipherUpdate(c.c, in.data() + at, static_cast<std::uint32_t>(n), out.data() + at,
                                              &written));
        EXPECT_EQ(n, written);
        at += n;
    };
    for (std::size_t piece : pieces)
        run(std::min(piece, in.size() - at));
    run(in.size() - at);
    return out;
}

void ExpectOnlyStreamSlots(const Container& c)
{
    const auto* slots = reinterpret_cast<void* const*>(&c->setSeed);
    for (int slot = 0; slot < 31; ++slot)
        EXPECT_EQ(slot == 12 || slot == 13, slots[slot] != nullptr) << "slot " << slot + 1;
}

TEST(RC4, PublishedKeystreams)
{
    Container c(NIMBRAX_ID_RC4);
    ASSERT_NE(nullptr, c.c);
    ExpectOnlyStreamSlots(c);
    int cases = 0;
    for (const VectorFile::Record& record : VectorFile::Load("rc4.vec")) {
        ++cases;
        const Bytes key = record.Bytes("Key");
        const std::size_t offset = record.Number("Offset");
        ASSERT_EQ(NIMBRAX_OK, c->cipherInit(c.c, 0, 0, key.data(), static_cast<std::int32_t>(key.size()), nullptr));
        // The keystream is the encryption of zeros; run up to the offset in uneven pieces.
        const Bytes zeros(offset + 16, 0);
        const Bytes stream = Crypt(c, zeros, {1, 7, 100});
        EXPECT_EQ(record.Text("Out"), VectorFile::ToHex(stream.data() + offset, 16)) << record.Name();
    }
    EXPECT_GT(cases, 100);
}

TEST(RC4, RandomKeysAndSplitsMatchOpenSSL)
{
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (rc4 == nullptr)
        GTEST_SKIP() << "OpenSSL offers no RC4 (legacy provider missing)";
    Container c(NIMBRAX_ID_RC4);
    std::mt19937 rng(4);
    for (int round = 0; round < 100; ++round) {
        Bytes key(1 + rng() % 32);
        for (auto& b : key)
            b = static_cast<std::uint8_t>(rng());
        Bytes data(rng() % 1500);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng());
        std::vector<std::size_t> pieces(rng() % 5);
        for (auto& p : pieces)
            p = rng() % 400;

        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        ASSERT_EQ(1, EVP_EncryptInit_ex2(context, rc4, nullptr, nullptr, nullptr));
        ASSERT_EQ(1, EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(key.size())));
        ASSERT_EQ(1, EVP_EncryptInit_ex2(context, nullptr, key.data(), nullptr, nullptr));
        Bytes expected(data.size() + 1);
        int length = 0;
        ASSERT_EQ(1, EVP_EncryptUpdate(context, expected.data(), &length, data.data(), static_cast<int>(data.size())));
        expected.resize(static_cast<std::size_t>(length));
        EVP_CIPHER_CTX_free(context);

        ASSERT_EQ(NIMBRAX_OK, c->cipherInit(c.c, 0, 0, key.data(), static_cast<std::int32_t>(key.size()), nullptr));
        ASSERT_EQ(VectorFile::ToHex(expected), VectorFile::ToHex(Crypt(c, data, pieces)))
            << "key " << key.size() << " data " << data.size() << " round " << round;
    }
    EVP_CIPHER_free(rc4);
    OSSL_PROVIDER_unload(base);
    OSSL_PROVIDER_unload(legacy);
}

TEST(RC4, InPlaceAndANewInitRestartsTheKeystream)
{
    Container c(NIMBRAX_ID_RC4);
    const Bytes key = VectorFile::Hex("0102030405");
    Bytes data(64, 0);
    ASSERT_EQ(NIMBRAX_OK, c->cipherInit(c.c, 0, 0, key.data(), 5, nullptr));
    const Bytes first = Crypt(c, data, {});
    ASSERT_EQ(NIMBRAX_OK, c->cipherInit(c.c, 0, 0, key.data(), 5, nullptr));
    ASSERT_EQ(NIMBRAX_OK, c->cipherUpdate(c.c, data.data(), 64, data.data(), nullptr));
    EXPECT_EQ(first, data);
}

TEST(RC4, ArgumentChecks)
{
    Container c(NIMBRAX_ID_RC4);
    const Bytes key(33, 1);
    Bytes buffer(8);
    EXPECT_EQ(NIMBRAX_ERR_INVALID, c->cipherInit(c.c, 0, 0, key.data(), 33, nullptr));
    EXPECT_EQ(NIMBRAX_ERR_INVALID, c->cipherInit(c.c, 0, 0, key.data(), 0, nullptr));
    EXPECT_EQ(NIMBRAX_ERR_INVALID, c->cipherInit(c.c, 0, 0, key.data(), -1, nullptr));
    EXPECT_EQ(NIMBRAX_OK, c->cipherInit(c.c, 1111, 1201, key.data(), 32, buffer.data()));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->cipherInit(c.c, 0, 0, nullptr, 16, nullptr));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->cipherInit(nullptr, 0, 0, key.data(), 16, nullptr));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->cipherUpdate(c.c, nullptr, 8, buffer.data(), nullptr));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->cipherUpdate(c.c, buffer.data(), 8, nullptr, nullptr));
    void* context = *c->ctx;
    *c->ctx = nullptr;
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->cipherInit(c.c, 0, 0, key.data(), 16, nullptr));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->cipherUpdate(c.c, buffer.data(), 8, buffer.data(), nullptr));
    *c->ctx = context;
}

std::vector<std::uint32_t> Words(const std::string& text)
{
    std::vector<std::uint32_t> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        words.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
    return words;
}

TEST(SNOW2, PublishedKeystreamWords)
{
    int cases = 0;
    for (const VectorFile::Record& record : VectorFile::Load("snow2.vec")) {
        ++cases;
        const Bytes key = record.Bytes("Key");
        const Bytes iv = record.Bytes("IV");
        const std::vector<std::uint32_t> expected = Words(record.Text("Words"));

        // Word by word through the core.
        SNOWState state{};
        ASSERT_EQ(NIMBRAX_OK, Zorq_loadSNOWKey(&state, key.data(), static_cast<std::uint32_t>(key.size()), iv.data()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            std::uint32_t z = 0;
            Zorq_snowKeystreamWord(&state, &z);
            EXPECT_EQ(expected[i], z) << record.Name() << " word " << i;
        }

        // Through the container: the words enciphered onto zeros, most significant byte first.
        Container c(NIMBRAX_ID_SNOW2);
        ASSERT_EQ(NIMBRAX_OK, c->cipherInit(c.c, 0, 0, key.data(), static_cast<std::int32_t>(key.size()), iv.data()));
        const Bytes stream = Crypt(c, Bytes(4 * expected.size(), 0), {});
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::uint32_t z = static_cast<std::uint32_t>(stream[4 * i]) << 24 | stream[4 * i + 1] << 16 |
                                    stream[4 * i + 2] << 8 | stream[4 * i + 3];
            EXPECT_EQ(expected[i], z) << record.Name() << " container word " << i;
        }
    }
    EXPECT_EQ(8, cases);
}

TEST(SNOW2, SixteenWordStepEqualsSingleWords)
{
    const Bytes key(32, 0x3c), iv(16, 0xa5);
    SNOWState a{}, b{};
    Zorq_loadSNOWKey(&a, key.data(), 32, iv.data());
    Zorq_loadSNOWKey(&b, key.data(), 32, iv.data());
    for (int round = 0; round < 3; ++round) {
        std::uint32_t sixteen[16];
        Zorq_snowKeystream16(&a, sixteen);
        for (int i = 0; i < 16; ++i) {
            std::uint32_t one = 0;
            Zorq_snowKeystreamWord(&b, &one);
            EXPECT_EQ(one, sixteen[i]) << "round " << round << " word " << i;
        }
    }
}

TEST(SNOW2, KeystreamContinuesAcrossUpdates)
{
    const Bytes key(16, 0x81), iv(16, 0x02);
    Bytes data(84 + 256);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13);
    Container one(NIMBRAX_ID_SNOW2), split(NIMBRAX_ID_SNOW2);
    ASSERT_EQ(NIMBRAX_OK, one->cipherInit(one.c, 0, 0, key.data(), 16, iv.data()));
    ASSERT_EQ(NIMBRAX_OK, split->cipherInit(split.c, 0, 0, key.data(), 16, iv.data()));
    const Bytes whole = Crypt(one, data, {});
    EXPECT_EQ(whole, Crypt(split, data, {20, 64, 4, 128, 60}));
    // Deciphering is the same operation.
    ASSERT_EQ(NIMBRAX_OK, one->cipherInit(one.c, 0, 0, key.data(), 16, iv.data()));
    EXPECT_EQ(data, Crypt(one, whole, {}));
}

TEST(SNOW2, ArgumentChecks)
{
    Container c(NIMBRAX_ID_SNOW2);
    ASSERT_NE(nullptr, c.c);
    ExpectOnlyStreamSlots(c);
    const Bytes key(32, 1), iv(16, 2);
    Bytes buffer(8);
    for (std::int32_t length : {0, 8, 15, 17, 24, 31, 33})
        EXPECT_EQ(NIMBRAX_ERR_INVALID, c->cipherInit(c.c, 0, 0, key.data(), length, iv.data())) << length;
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->cipherInit(c.c, 0, 0, key.data(), 16, nullptr));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->cipherInit(c.c, 0, 0, nullptr, 16, iv.data()));
    ASSERT_EQ(NIMBRAX_OK, c->cipherInit(c.c, 0, 0, key.data(), 16, iv.data()));
    std::uint32_t written = 77;
    EXPECT_EQ(NIMBRAX_ERR_INVALID, c->cipherUpdate(c.c, buffer.data(), 6, buffer.data(), &written));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->cipherUpdate(c.c, nullptr, 8, buffer.data(), &written));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->cipherUpdate(c.c, buffer.data(), 8, nullptr, &written));
    EXPECT_EQ(NIMBRAX_OK, c->cipherUpdate(c.c, buffer.data(), 0, buffer.data(), &written));
    EXPECT_EQ(0u, written);
}

} // namespace
