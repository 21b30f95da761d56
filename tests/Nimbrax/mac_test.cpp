// HMAC over the five digests and AES-CMAC: published known answers, OpenSSL as an independent
// reference over random keys and messages fed in random pieces, the slot contracts, and the
// calling-order faults (a final twice, an update after the final, a final before any init, a
// second init) that must answer -3002 or start over instead of touching freed memory.

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/cmac.h"
#include "Nimbrax/hmac.h"
#include "tests/Nimbrax/TestSupport.h"
#include "tests/Nimbrax/VectorFile.h"

namespace {

using NimbraxTest::Container;

using Bytes = std::vector<std::uint8_t>;

struct MacCase {
    const char* group; // the group in mac.vec
    std::uint32_t id;
    std::uint32_t macLength;
    const EVP_MD* (*digest)(); // null for CMAC
};

const MacCase kMacs[] = {
    {"HMAC-MD5", NIMBRAX_ID_HMAC_MD5, 16, EVP_md5},
    {"HMAC-SHA-1", NIMBRAX_ID_HMAC_SHA1, 20, EVP_sha1},
    {"HMAC-SHA-256", NIMBRAX_ID_HMAC_SHA256, 32, EVP_sha256},
    {"HMAC-SHA-384", NIMBRAX_ID_HMAC_SHA384, 48, EVP_sha384},
    {"HMAC-SHA-512", NIMBRAX_ID_HMAC_SHA512, 64, EVP_sha512},
    {"AES-CMAC", NIMBRAX_ID_AES_CMAC, 16, nullptr},
};

Bytes Reference(const MacCase& mac, const Bytes& key, const Bytes& message)
{
    Bytes out(EVP_MAX_MD_SIZE);
    if (mac.digest != nullptr) {
        unsigned int length = 0;
        HMAC(mac.digest(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(),
             &length);
        out.resize(length);
        return out;
    }
    EVP_MAC* cmac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(cmac);
    char cipher[] = "AES-128-CBC";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher, 0), OSSL_PARAM_END};
    std::size_t length = 0;
    EVP_MAC_init(context, key.data(), key.size(), params);
    EVP_MAC_update(context, message.data(), message.size());
    EVP_MAC_final(context, out.data(), &length, out.size());
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(cmac);
    out.resize(length);
    return out;
}

Bytes Mac(const Container& c, const MacCase& mac, const Bytes& key, const Bytes& message,
          const std::vector<std::size_t>& pieces)
{
    // An empty key still needs a key pointer; only a missing key is refused.
    static const std::uint8_t kNoKeyBytes[1] = {0};
    const std::uint8_t* keyBytes = key.empty() ? kNoKeyBytes : key.data();
    EXPECT_EQ(NIMBRAX_OK, c->macInit(c.c, keyBytes, static_cast<std::uint32_t>(key.size())));
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        piece = std::min(piece, message.size() - at);
        EXPECT_EQ(NIMBRAX_OK, c->macUpdate(c.c, message.data() + at, static_cast<std::uint32_t>(piece)));
        at += piece;
    }
    EXPECT_EQ(NIMBRAX_OK, c->macUpdate(c.c, message.data() + at, static_cast<std::uint32_t>(message.size() - at)));
    Bytes out(mac.macLength);
    std::uint32_t length = 0;
    EXPECT_EQ(NIMBRAX_OK, c->macFinal(c.c, out.data(), &length));
    EXPECT_EQ(mac.macLength, length);
    return out;
}

class MacTest : public ::testing::TestWithParam<MacCase> {};

TEST_P(MacTest, PublishedKnownAnswers)
{
    const MacCase& mac = GetParam();
    Container c(mac.id);
    ASSERT_NE(nullptr, c.c);
    int cases = 0;
    for (const VectorFile::Record& record : VectorFile::Load("mac.vec")) {
        if (record.group != mac.group)
            continue;
        ++cases;
        const Bytes key = record.Bytes("Key");
        Bytes message = record.Bytes("Msg");
        message.resize(record.Number("Len") / 8);
        EXPECT_EQ(record.Text("Mac"), VectorFile::ToHex(Mac(c, mac, key, message, {}))) << record.Name();

        Bytes once(mac.macLength);
        std::uint32_t length = 0;
        ASSERT_EQ(NIMBRAX_OK, c->macCompute(c.c, key.data(), static_cast<std::uint32_t>(key.size()), message.data(),
                                            static_cast<std::uint32_t>(message.size()), once.data(), &length));
        EXPECT_EQ(record.Text("Mac"), VectorFile::ToHex(once)) << record.Name() << " one-shot";
    }
    EXPECT_GE(cases, 4);
}

TEST_P(MacTest, RandomKeysAndMessagesInRandomPiecesMatchOpenSSL)
{
    const MacCase& mac = GetParam();
    Container c(mac.id);
    std::mt19937 rng(0xacac0000 + mac.id);
    // Key lengths around the block length (64 or 128): used as they are, or hashed first.
    const std::vector<std::size_t> hmacKeyLengths = {0, 1, 20, 63, 64, 65, 127, 128, 129, 300};
    for (int round = 0; round < 150; ++round) {
        Bytes key(mac.digest != nullptr ? hmacKeyLengths[rng() % hmacKeyLengths.size()] : 16);
        for (auto& b : key)
            b = static_cast<std::uint8_t>(rng());
        Bytes message(rng() % 700);
        for (auto& b : message)
            b = static_cast<std::uint8_t>(rng());
        std::vector<std::size_t> pieces(rng() % 6);
        for (auto& p : pieces)
            p = rng() % 70;
        ASSERT_EQ(VectorFile::ToHex(Reference(mac, key, message)), VectorFile::ToHex(Mac(c, mac, key, message, pieces)))
            << mac.group << " key " << key.size() << " message " << message.size() << " round " << round;
    }
}

TEST_P(MacTest, CallingOrderFaultsAnswerNull)
{
    const MacCase& mac = GetParam();
    Container c(mac.id);
    const Bytes key(16, 0x4b);
    const Bytes data(40, 0x44);
    Bytes out(mac.macLength);
    std::uint32_t length = 0;
    const bool hmac = mac.digest != nullptr;
    if (hmac) {
        // A final or an update before any init.
        EXPECT_EQ(NIMBRAX_ERR_NULL, c->macFinal(c.c, out.data(), &length));
        EXPECT_EQ(NIMBRAX_ERR_NULL, c->macUpdate(c.c, data.data(), 40));
    }

    // A second init starts over (and leaks nothing: the sanitizer build checks at exit).
    const Bytes firstKey(hmac ? 200 : 16, 1);
    ASSERT_EQ(NIMBRAX_OK, c->macInit(c.c, firstKey.data(), static_cast<std::uint32_t>(firstKey.size())));
    ASSERT_EQ(NIMBRAX_OK, c->macUpdate(c.c, data.data(), 17));
    ASSERT_EQ(NIMBRAX_OK, c->macInit(c.c, key.data(), 16));
    ASSERT_EQ(NIMBRAX_OK, c->macUpdate(c.c, data.data(), 40));
    ASSERT_EQ(NIMBRAX_OK, c->macFinal(c.c, out.data(), nullptr));
    EXPECT_EQ(Reference(mac, key, data), out);

    if (hmac) {
        // A second final and an update after the final.
        EXPECT_EQ(NIMBRAX_ERR_NULL, c->macFinal(c.c, out.data(), &length));
        EXPECT_EQ(NIMBRAX_ERR_NULL, c->macUpdate(c.c, data.data(), 40));
        // A new init makes the container usable again.
        ASSERT_EQ(NIMBRAX_OK, c->macInit(c.c, key.data(), 16));
        ASSERT_EQ(NIMBRAX_OK, c->macFinal(c.c, out.data(), &length));
        EXPECT_EQ(Reference(mac, key, {}), out);
    }
}

TEST_P(MacTest, SlotContracts)
{
    const MacCase& mac = GetParam();
    Container c(mac.id);
    ASSERT_NE(nullptr, c.c);
    const auto* slots = reinterpret_cast<void* const*>(&c->setSeed);
    for (int slot = 0; slot < 31; ++slot)
        EXPECT_EQ(slot >= 6 && slot <= 9, slots[slot] != nullptr) << mac.group << " slot " << slot + 1;

    const Bytes key(16, 7);
    Bytes out(mac.macLength);
    std::uint32_t length = 0;
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->macInit(nullptr, key.data(), 16));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->macInit(c.c, nullptr, 16));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->macCompute(c.c, nullptr, 16, key.data(), 16, out.data(), &length));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->macCompute(c.c, key.data(), 16, key.data(), 16, nullptr, &length));
    ASSERT_EQ(NIMBRAX_OK, c->macInit(c.c, key.data(), 16));
    EXPECT_EQ(NIMBRAX_OK, c->macUpdate(c.c, nullptr, 0)); // length 0 is accepted before any check
    EXPECT_EQ(NIMBRAX_OK, c->macUpdate(nullptr, nullptr, 0));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->macUpdate(c.c, nullptr, 5));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->macFinal(c.c, nullptr, &length));
    ASSERT_EQ(NIMBRAX_OK, c->macFinal(c.c, out.data(), &length)); // the failed final left the MAC intact
    EXPECT_EQ(Reference(mac, key, {}), out);

    void* context = *c->ctx;
    *c->ctx = nullptr;
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->macInit(c.c, key.data(), 16));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->macUpdate(c.c, key.data(), 16));
    EXPECT_EQ(NIMBRAX_ERR_NULL, c->macFinal(c.c, out.data(), &length));
    *c->ctx = context;
}

INSTANTIATE_TEST_SUITE_P(Macs, MacTest, ::testing::ValuesIn(kMacs),
                         [](const ::testing::TestParamInfo<MacCase>& info) {
                             std::string name = info.param.group;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST(Cmac, KeyOtherThan16BytesIsRefused)
{
    Container c(NIMBRAX_ID_AES_CMAC);
    const Bytes key(32, 1);
    for (std::uint32_t length : {0u, 15u, 17u, 24u, 32u})
        EXPECT_EQ(NIMBRAX_ERR_INVALID, c->macInit(c.c, key.data(), length)) << length;
}

TEST(Cmac, PendingFullBlockWaitsForTheFinal)
{
    // 40 bytes in one call or as 16 + 16 + 8; 16 bytes stay pending and the final applies k1.
    Container c(NIMBRAX_ID_AES_CMAC);
    const MacCase& cmac = kMacs[5];
    const Bytes key = VectorFile::Hex("2b7e151628aed2a6abf7158809cf4f3c");
    Bytes message(64);
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(i);
    Bytes forty(message.begin(), message.begin() + 40);
    EXPECT_EQ(Mac(c, cmac, key, forty, {}), Mac(c, cmac, key, forty, {16, 16, 8}));
    ASSERT_EQ(NIMBRAX_OK, c->macInit(c.c, key.data(), 16));
    ASSERT_EQ(NIMBRAX_OK, c->macUpdate(c.c, message.data(), 16));
    EXPECT_EQ(16u, static_cast<CmacContext*>(*c->ctx)->pending);
    Bytes out(16);
    ASSERT_EQ(NIMBRAX_OK, c->macFinal(c.c, out.data(), nullptr));
    EXPECT_EQ(Reference(cmac, key, Bytes(message.begin(), message.begin() + 16)), out);
}

TEST(Hmac, IdOutsideTheHmacRangeIsRefused)
{
    // Only the container's id picks the hash: a HMAC context under another id is refused.
    Container c(NIMBRAX_ID_HMAC_SHA256);
    const Bytes key(8, 1);
    c->algorithmId = NIMBRAX_ID_SHA256;
    EXPECT_EQ(NIMBRAX_ERR_INVALID, c->macInit(c.c, key.data(), 8));
    c->algorithmId = NIMBRAX_ID_HMAC_SHA256;
}

TEST(Hmac, RefusedAllocationsAnswerMemory)
{
    const Bytes key(20, 0x0b);
    for (std::uint32_t failing = 1; failing <= 3; ++failing) {
        Container c(NIMBRAX_ID_HMAC_SHA1);
        NimbraxTesting::FailAllocation(failing);
        EXPECT_EQ(NIMBRAX_ERR_MEMORY, c->macInit(c.c, key.data(), 20)) << "allocation " << failing;
        NimbraxTesting::FailAllocation(0);
        // Nothing half-made stays behind: the next use is a clean start.
        EXPECT_EQ(NIMBRAX_ERR_NULL, c->macUpdate(c.c, key.data(), 20));
        Bytes out(20);
        ASSERT_EQ(NIMBRAX_OK, c->macInit(c.c, key.data(), 20));
        ASSERT_EQ(NIMBRAX_OK, c->macFinal(c.c, out.data(), nullptr));
        EXPECT_EQ(Reference(kMacs[1], key, {}), out);
    }
}

TEST(Hmac, FinalReleasesTheKeyBlockAndInnerState)
{
    Container c(NIMBRAX_ID_HMAC_SHA512);
    const Bytes key(10, 3);
    ASSERT_EQ(NIMBRAX_OK, c->macInit(c.c, key.data(), 10));
    auto* context = static_cast<HmacContext*>(*c->ctx);
    EXPECT_NE(nullptr, context->keyBlock);
    EXPECT_NE(nullptr, context->sha512);
    EXPECT_EQ(128u, context->blockLength);
    Bytes out(64);
    ASSERT_EQ(NIMBRAX_OK, c->macFinal(c.c, out.data(), nullptr));
    EXPECT_EQ(nullptr, context->keyBlock);
    EXPECT_EQ(nullptr, context->sha512);
    // A MAC given up before its final is released by the caller's clean-up call.
    ASSERT_EQ(NIMBRAX_OK, c->macInit(c.c, key.data(), 10));
    Zorq_hmacReleaseContext(context);
    EXPECT_EQ(nullptr, context->keyBlock);
    EXPECT_EQ(nullptr, context->sha512);
}

// Containers given up between init and final: the leak checker of the sanitizer build sees
// any key block or hash state left behind.
TEST(Hmac, ReleaseWithoutFinalLeavesNothingBehind)
{
    const Bytes key(200, 7), data(300, 1);
    for (std::uint32_t id = NIMBRAX_ID_HMAC_MD5; id <= NIMBRAX_ID_HMAC_SHA512; ++id) {
        NimbraxContainer* c = create_NimbraxContainer(id);
        ASSERT_NE(nullptr, c) << id;
        ASSERT_EQ(NIMBRAX_OK, c->macInit(c, key.data(), static_cast<std::uint32_t>(key.size()))) << id;
        ASSERT_EQ(NIMBRAX_OK, c->macUpdate(c, data.data(), static_cast<std::uint32_t>(data.size()))) << id;
        release_NimbraxContainer(c);
    }
}

} // namespace
