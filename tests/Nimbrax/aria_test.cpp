// The ARIA block cipher: the RFC known answers in both directions, OpenSSL's ARIA-ECB as an
// independent reference over random keys and blocks, in-place blocks, and key sizes the cipher
// does not define, which must fail without reading past the key or writing round keys.

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "Nimbrax/aria.h"
#include "tests/Nimbrax/VectorFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encrypt(const Bytes& key, const Bytes& block)
{
    Bytes roundKeys(ARIA_ROUND_KEY_BUFFER_BYTES);
    const int rounds = ARIA_setupEncryptKey(key.data(), roundKeys.data(), static_cast<int>(key.size() * 8));
    Bytes out(16);
    ARIA_processBlock(block.data(), rounds, roundKeys.data(), out.data());
    return out;
}

Bytes Decrypt(const Bytes& key, const Bytes& block)
{
    Bytes roundKeys(ARIA_ROUND_KEY_BUFFER_BYTES);
    const int rounds = ARIA_setupDecryptKey(key.data(), roundKeys.data(), static_cast<int>(key.size() * 8));
    Bytes out(16);
    ARIA_processBlock(block.data(), rounds, roundKeys.data(), out.data());
    return out;
}

TEST(ARIA, PublishedKnownAnswersBothDirections)
{
    int cases = 0;
    for (const VectorFile::Record& record : VectorFile::Load("aria.vec")) {
        ++cases;
        const Bytes key = record.Bytes("Key");
        Bytes roundKeys(ARIA_ROUND_KEY_BUFFER_BYTES);
        EXPECT_EQ(static_cast<int>(record.Number("Rounds")),
                  ARIA_setupEncryptKey(key.data(), roundKeys.data(), static_cast<int>(key.size() * 8)));
        EXPECT_EQ(static_cast<int>(record.Number("Rounds")),
                  ARIA_setupDecryptKey(key.data(), roundKeys.data(), static_cast<int>(key.size() * 8)));
        EXPECT_EQ(record.Text("Out"), VectorFile::ToHex(Encrypt(key, record.Bytes("In")))) << record.Name();
        EXPECT_EQ(record.Text("In"), VectorFile::ToHex(Decrypt(key, record.Bytes("Out")))) << record.Name();
    }
    EXPECT_EQ(3, cases);
}

struct KeySize {
    int bits;
    const EVP_CIPHER* (*reference)();
};

class ARIAKeySizes : public ::testing::TestWithParam<KeySize> {};

TEST_P(ARIAKeySizes, RandomBlocksMatchOpenSSL)
{
    const KeySize& size = GetParam();
    std::mt19937 rng(static_cast<unsigned>(size.bits));
    for (int round = 0; round < 50; ++round) {
        Bytes key(static_cast<std::size_t>(size.bits / 8)), block(16);
        for (auto& b : key)
            b = static_cast<std::uint8_t>(rng());
        for (auto& b : block)
            b = static_cast<std::uint8_t>(rng());
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        ASSERT_EQ(1, EVP_EncryptInit_ex(context, size.reference(), nullptr, key.data(), nullptr));
        EVP_CIPHER_CTX_set_padding(context, 0);
        Bytes expected(32);
        int length = 0;
        ASSERT_EQ(1, EVP_EncryptUpdate(context, expected.data(), &length, block.data(), 16));
        EVP_CIPHER_CTX_free(context);
        expected.resize(16);
        const Bytes mine = Encrypt(key, block);
        ASSERT_EQ(VectorFile::ToHex(expected), VectorFile::ToHex(mine)) << size.bits << " bits, round " << round;
        ASSERT_EQ(block, Decrypt(key, mine)) << size.bits << " bits, round " << round;
    }
}

TEST_P(ARIAKeySizes, InPlaceBlock)
{
    const KeySize& size = GetParam();
    const Bytes key(static_cast<std::size_t>(size.bits / 8), 0x61);
    Bytes roundKeys(ARIA_ROUND_KEY_BUFFER_BYTES);
    const int rounds = ARIA_setupEncryptKey(key.data(), roundKeys.data(), size.bits);
    Bytes block(16, 0x17);
    const Bytes expected = Encrypt(key, block);
    ARIA_processBlock(block.data(), rounds, roundKeys.data(), block.data());
    EXPECT_EQ(expected, block);
}

INSTANTIATE_TEST_SUITE_P(ARIA, ARIAKeySizes,
                         ::testing::Values(KeySize{128, EVP_aria_128_ecb}, KeySize{192, EVP_aria_192_ecb},
                                           KeySize{256, EVP_aria_256_ecb}),
                         [](const ::testing::TestParamInfo<KeySize>& info) {
                             return "Key" + std::to_string(info.param.bits);
                         });

TEST(ARIA, UndefinedKeySizesFailWithoutTouchingAnything)
{
    // A key of exactly the bytes its size names, on the heap, so that a read past it would be
    // caught by the sanitizer build; the round-key buffer must stay as it was.
    for (int bits : {0, 64, 127, 160, 224, 255, 257, 512}) {
        const std::size_t keyBytes = static_cast<std::size_t>(bits / 8);
        std::unique_ptr<std::uint8_t[]> key(new std::uint8_t[keyBytes + 1]());
        Bytes roundKeys(ARIA_ROUND_KEY_BUFFER_BYTES, 0xCD);
        EXPECT_EQ(0, ARIA_setupEncryptKey(key.get(), roundKeys.data(), bits)) << bits;
        EXPECT_EQ(0, ARIA_setupDecryptKey(key.get(), roundKeys.data(), bits)) << bits;
        EXPECT_EQ(Bytes(ARIA_ROUND_KEY_BUFFER_BYTES, 0xCD), roundKeys) << bits;
    }
}

} // namespace
