// AES key schedules and block functions: the published known answers in both directions
// through both schedules, and random blocks against OpenSSL.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "Nimbrax/aes.h"
#include "tests/Nimbrax/VectorFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

int KeyBitsOfGroup(const std::string& group) { return std::stoi(group.substr(4)); } // "AES-192"

TEST(AesKnownAnswers, EncryptAndDecryptThroughBothSchedules)
{
    const auto records = VectorFile::Load("aes.vec");
    ASSERT_GT(records.size(), 30u);
    for (const auto& r : records) {
        SCOPED_TRACE(r.Name());
        const Bytes key = r.Bytes("Key"), in = r.Bytes("In"), expected = r.Bytes("Out");
        const int bits = KeyBitsOfGroup(r.group);
        ASSERT_EQ(key.size() * 8, static_cast<std::size_t>(bits));

        std::uint32_t encrypt[AES_MAX_SCHEDULE_WORDS], decrypt[AES_MAX_SCHEDULE_WORDS];
        const int rounds = Zorq_setAESEncryptKey(encrypt, key.data(), bits);
        ASSERT_EQ(rounds, bits / 32 + 6);
        ASSERT_EQ(Zorq_setAESDecryptKey(decrypt, key.data(), bits), rounds);

        Bytes out(16);
        Zorq_encryptAESBlock(encrypt, rounds, in.data(), out.data());
        EXPECT_EQ(VectorFile::ToHex(out), VectorFile::ToHex(expected));
        Zorq_decryptAESBlock(decrypt, rounds, expected.data(), out.data());
        EXPECT_EQ(VectorFile::ToHex(out), VectorFile::ToHex(in));

        // In place: the block is read whole before it is written.
        Bytes block = in;
        Zorq_encryptAESBlock(encrypt, rounds, block.data(), block.data());
        EXPECT_EQ(block, expected);
        Zorq_decryptAESBlock(decrypt, rounds, block.data(), block.data());
        EXPECT_EQ(block, in);

        if (r.Has("LastRoundKey")) {
            const Bytes last = r.Bytes("LastRoundKey");
            for (int i = 0; i < 4; ++i) {
                const std::uint32_t word = static_cast<std::uint32_t>(last[4 * i]) << 24 | last[4 * i + 1] << 16 |
                                           last[4 * i + 2] << 8 | last[4 * i + 3];
                EXPECT_EQ(encrypt[4 * rounds + i], word) << "word " << 4 * rounds + i;
                // The decryption schedule starts with the last encryption round key, unmixed.
                EXPECT_EQ(decrypt[i], word);
            }
        }
    }
}

TEST(AesKeySchedule, RefusesOtherKeySizes)
{
    std::uint32_t schedule[AES_MAX_SCHEDULE_WORDS];
    const std::uint8_t key[32] = {};
    for (int bits : {0, 64, 127, 160, 224, 512}) {
        EXPECT_EQ(Zorq_setAESEncryptKey(schedule, key, bits), 0) << bits;
        EXPECT_EQ(Zorq_setAESDecryptKey(schedule, key, bits), 0) << bits;
    }
}

TEST(AesAgainstOpenSsl, RandomKeysAndBlocks)
{
    std::mt19937 random(20261226);
    for (int bits : {128, 192, 256}) {
        const EVP_CIPHER* cipher =
            bits == 128 ? EVP_aes_128_ecb() : bits == 192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
        for (int trial = 0; trial < 200; ++trial) {
            Bytes key(bits / 8), block(16);
            for (auto& b : key)
                b = static_cast<std::uint8_t>(random());
            for (auto& b : block)
                b = static_cast<std::uint8_t>(random());

            Bytes reference(32);
            int produced = 0;
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
            ASSERT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr), 1);
            EVP_CIPHER_CTX_set_padding(ctx, 0);
            ASSERT_EQ(EVP_EncryptUpdate(ctx, reference.data(), &produced, block.data(), 16), 1);
            EVP_CIPHER_CTX_free(ctx);
            ASSERT_EQ(produced, 16);
            reference.resize(16);

            std::uint32_t schedule[AES_MAX_SCHEDULE_WORDS];
            Bytes out(16), back(16);
            const int rounds = Zorq_setAESEncryptKey(schedule, key.data(), bits);
            Zorq_encryptAESBlock(schedule, rounds, block.data(), out.data());
            ASSERT_EQ(out, reference) << bits << "-bit key " << VectorFile::ToHex(key);
            Zorq_setAESDecryptKey(schedule, key.data(), bits);
            Zorq_decryptAESBlock(schedule, rounds, out.data(), back.data());
            ASSERT_EQ(back, block);
        }
    }
}

} // namespace
