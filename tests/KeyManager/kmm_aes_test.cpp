// The key manager's own AES and AES key wrap: known answers, and the wrap against OpenSSL.

#include "tests/KeyManager/KeyWrapReference.h"

#include "CrAL/KeyManagerAES.h"
#include "tests/Nimbrax/VectorFile.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

int bitsOf(const Bytes& key) { return static_cast<int>(key.size() * 8); }

Bytes randomBytes(std::mt19937& generator, size_t length)
{
    Bytes bytes(length);
    for (auto& byte : bytes) {
        byte = static_cast<uint8_t>(generator());
    }
    return bytes;
}

TEST(KMMAES, BlocksMatchTheKnownAnswers)
{
    const auto records = VectorFile::Load("aes.vec");
    ASSERT_FALSE(records.empty());
    for (const auto& record : records) {
        const Bytes key = record.Bytes("Key");
        const Bytes in = record.Bytes("In");
        const Bytes expected = record.Bytes("Out");
        KMMAESKey schedule;
        ASSERT_EQ(KMM_AES_setEncryptKey(key.data(), bitsOf(key), &schedule), 0) << record.Name();
        EXPECT_EQ(schedule.rounds, 6u + key.size() / 4) << record.Name();
        Bytes out(16);
        KMM_AES_encryptBlock(in.data(), out.data(), &schedule);
        EXPECT_EQ(VectorFile::ToHex(out), VectorFile::ToHex(expected)) << record.Name();
        ASSERT_EQ(KMM_AES_setDecryptKey(key.data(), bitsOf(key), &schedule), 0) << record.Name();
        KMM_AES_decryptBlock(out.data(), out.data(), &schedule);
        EXPECT_EQ(VectorFile::ToHex(out), VectorFile::ToHex(in)) << record.Name();
    }
}

TEST(KMMAES, KeySetUpRefusesMissingArgumentsAndOtherSizes)
{
    const uint8_t key[32] = {};
    KMMAESKey schedule;
    struct Case {
        const char* name;
        const uint8_t* key;
        int bits;
        KMMAESKey* schedule;
        int expected;
    };
    const Case cases[] = {
        {"null key", nullptr, 128, &schedule, -1}, {"null schedule", key, 128, nullptr, -1},
        {"64 bits", key, 64, &schedule, -2},       {"160 bits", key, 160, &schedule, -2},
        {"0 bits", key, 0, &schedule, -2},         {"256 bits", key, 256, &schedule, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KMM_AES_setEncryptKey(c.key, c.bits, c.schedule), c.expected) << c.name;
        EXPECT_EQ(KMM_AES_setDecryptKey(c.key, c.bits, c.schedule), c.expected) << c.name;
    }
}

TEST(KMMAES, WipeFillsEveryRoundKeyWordAndKeepsTheRoundCount)
{
    const uint8_t key[24] = {1, 2, 3};
    KMMAESKey schedule;
    ASSERT_EQ(KMM_AES_setEncryptKey(key, 192, &schedule), 0);
    KMM_AES_wipeKey(&schedule);
    for (uint32_t word : schedule.roundKeys) {
        EXPECT_EQ(word, 0xCCu);
    }
    EXPECT_EQ(schedule.rounds, 12u);
}

TEST(KMMKeyWrap, WrapsAndUnwrapsTheKnownAnswers)
{
    const auto records = VectorFile::Load("keywrap.vec");
    ASSERT_EQ(records.size(), 6u);
    for (const auto& record : records) {
        const Bytes kek = record.Bytes("KEK");
        const Bytes key = record.Bytes("Key");
        const Bytes expected = record.Bytes("Out");
        KMMAESKey schedule;
        ASSERT_EQ(KMM_AES_setEncryptKey(kek.data(), bitsOf(kek), &schedule), 0);
        Bytes out(key.size() + 8);
        ASSERT_EQ(KMM_AES_wrapKey(&schedule, nullptr, out.data(), key.data(), static_cast<uint32_t>(key.size())),
                  static_cast<int>(key.size() + 8))
            << record.Name();
        EXPECT_EQ(VectorFile::ToHex(out), VectorFile::ToHex(expected)) << record.Name();

        ASSERT_EQ(KMM_AES_setDecryptKey(kek.data(), bitsOf(kek), &schedule), 0);
        Bytes back(key.size());
        ASSERT_EQ(KMM_AES_unwrapKey(&schedule, nullptr, back.data(), expected.data(),
                                    static_cast<uint32_t>(expected.size())),
                  static_cast<int>(key.size()))
            << record.Name();
        EXPECT_EQ(VectorFile::ToHex(back), VectorFile::ToHex(key)) << record.Name();
        EXPECT_EQ(KMM_AES_wrapTest(kek.data(), bitsOf(kek), key.data(), expected.data(),
                                   static_cast<uint32_t>(key.size())),
                  1)
            << record.Name();
    }
}

TEST(KMMKeyWrap, WrapTestFailsWhenOnlyTheLastBlockDiffers)
{
    const auto records = VectorFile::Load("keywrap.vec");
    Bytes expected = records[0].Bytes("Out");
    expected.back() ^= 1;
    EXPECT_EQ(KMM_AES_wrapTest(records[0].Bytes("KEK").data(), 128, records[0].Bytes("Key").data(), expected.data(),
                               16),
              0);
}

// OpenSSL's key wrap as the reference, for every key size and inputs of 16 to 4096 bytes: past
// 336 bytes (42 blocks) the step counter exceeds 255 and changes more than the integrity value's
// last byte.
TEST(KMMKeyWrap, AgreesWithOpenSSLOverKeySizesAndLengths)
{
    std::mt19937 generator(3394);
    const uint32_t lengths[] = {16, 24, 32, 40, 64, 128, 256, 336, 344, 512, 520, 1000, 2048, 4088, 4096};
    for (int bits : {128, 192, 256}) {
        for (uint32_t n : lengths) {
            const Bytes kek = randomBytes(generator, bits / 8);
            const Bytes input = randomBytes(generator, n);
            AES_KEY reference;
            ASSERT_EQ(AES_set_encrypt_key(kek.data(), bits, &reference), 0);
            Bytes expected(n + 8);
            ASSERT_EQ(AES_wrap_key(&reference, nullptr, expected.data(), input.data(), n), static_cast<int>(n + 8));

            KMMAESKey schedule;
            ASSERT_EQ(KMM_AES_setEncryptKey(kek.data(), bits, &schedule), 0);
            Bytes out(n + 8);
            ASSERT_EQ(KMM_AES_wrapKey(&schedule, nullptr, out.data(), input.data(), n), static_cast<int>(n + 8));
            ASSERT_EQ(out, expected) << bits << "-bit KEK, " << n << " bytes";

            ASSERT_EQ(KMM_AES_setDecryptKey(kek.data(), bits, &schedule), 0);
            Bytes back(n);
            ASSERT_EQ(KMM_AES_unwrapKey(&schedule, nullptr, back.data(), expected.data(), n + 8), static_cast<int>(n));
            ASSERT_EQ(back, input) << bits << "-bit KEK, " << n << " bytes";

            // And OpenSSL unwraps ours.
            ASSERT_EQ(AES_set_decrypt_key(kek.data(), bits, &reference), 0);
            Bytes theirs(n);
            ASSERT_EQ(AES_unwrap_key(&reference, nullptr, theirs.data(), out.data(), n + 8), static_cast<int>(n));
            ASSERT_EQ(theirs, input);
        }
    }
}

TEST(KMMKeyWrap, AgreesWithOpenSSLUnderAGivenInitialValue)
{
    std::mt19937 generator(7);
    const Bytes kek = randomBytes(generator, 16);
    const Bytes iv = randomBytes(generator, 8);
    const Bytes input = randomBytes(generator, 48);
    AES_KEY reference;
    AES_set_encrypt_key(kek.data(), 128, &reference);
    Bytes expected(56);
    ASSERT_EQ(AES_wrap_key(&reference, iv.data(), expected.data(), input.data(), 48), 56);
    KMMAESKey schedule;
    KMM_AES_setEncryptKey(kek.data(), 128, &schedule);
    Bytes out(56);
    ASSERT_EQ(KMM_AES_wrapKey(&schedule, iv.data(), out.data(), input.data(), 48), 56);
    EXPECT_EQ(out, expected);
    KMM_AES_setDecryptKey(kek.data(), 128, &schedule);
    Bytes back(48);
    EXPECT_EQ(KMM_AES_unwrapKey(&schedule, iv.data(), back.data(), out.data(), 56), 48);
    EXPECT_EQ(back, input);
    // Under the default initial value the integrity check fails.
    EXPECT_EQ(KMM_AES_unwrapKey(&schedule, nullptr, back.data(), out.data(), 56), 0);
}

// A single 8-byte block is accepted, as the index-based form of the algorithm allows (OpenSSL
// refuses it), so the reference is the model over OpenSSL's AES block.
TEST(KMMKeyWrap, EightByteInputsMatchTheModel)
{
    std::mt19937 generator(8);
    for (int bits : {128, 192, 256}) {
        const Bytes kek = randomBytes(generator, bits / 8);
        const Bytes input = randomBytes(generator, 8);
        KMMAESKey schedule;
        KMM_AES_setEncryptKey(kek.data(), bits, &schedule);
        Bytes out(16);
        ASSERT_EQ(KMM_AES_wrapKey(&schedule, nullptr, out.data(), input.data(), 8), 16);
        EXPECT_EQ(out, KeyWrapReference::Model(kek.data(), bits, input.data(), 8)) << bits;
        KMM_AES_setDecryptKey(kek.data(), bits, &schedule);
        Bytes back(8);
        EXPECT_EQ(KMM_AES_unwrapKey(&schedule, nullptr, back.data(), out.data(), 16), 8) << bits;
        EXPECT_EQ(back, input) << bits;
    }
}

TEST(KMMKeyWrap, RefusesLengthsThatAreNotWholeBlocksAndWritesNothing)
{
    const uint8_t kek[16] = {};
    KMMAESKey encrypt;
    KMMAESKey decrypt;
    KMM_AES_setEncryptKey(kek, 128, &encrypt);
    KMM_AES_setDecryptKey(kek, 128, &decrypt);
    const uint8_t input[64] = {};
    for (uint32_t n : {0u, 1u, 7u, 9u, 15u, 17u}) {
        uint8_t out[80];
        memset(out, 0x5A, sizeof out);
        EXPECT_EQ(KMM_AES_wrapKey(&encrypt, nullptr, out, input, n), -1) << n;
        EXPECT_EQ(out[0], 0x5A) << n;
    }
    for (uint32_t m : {0u, 8u, 9u, 15u, 17u, 23u}) {
        uint8_t out[80];
        memset(out, 0x5A, sizeof out);
        EXPECT_EQ(KMM_AES_unwrapKey(&decrypt, nullptr, out, input, m), -1) << m;
        EXPECT_EQ(out[0], 0x5A) << m;
    }
}

TEST(KMMKeyWrap, UnwrapUnderAWrongKeyFillsTheOutputAndGivesZero)
{
    const auto records = VectorFile::Load("keywrap.vec");
    const Bytes wrapped = records[0].Bytes("Out");
    const uint8_t wrongKek[16] = {0xFF};
    KMMAESKey schedule;
    KMM_AES_setDecryptKey(wrongKek, 128, &schedule);
    Bytes out(16, 0);
    EXPECT_EQ(KMM_AES_unwrapKey(&schedule, nullptr, out.data(), wrapped.data(), 24), 0);
    EXPECT_EQ(out, Bytes(16, 0xCC));
}

} // namespace
