// DES and triple DES: the published tables, the schedule's direction and parity rules, the
// key-reuse identities of EDE, and random blocks against OpenSSL.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <random>
#include <vector>

#include "Nimbrax/des.h"
#include "Nimbrax/modes.h"
#include "tests/Nimbrax/VectorFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes DesEncrypt(const Bytes& key, const Bytes& in)
{
    std::uint32_t schedule[DES_SCHEDULE_WORDS];
    Zorq_setDESKey(schedule, key.data(), 0, 1);
    Bytes out(8);
    Zorq_cryptDESBlock(schedule, in.data(), out.data());
    return out;
}

Bytes TdesCrypt(const Bytes& key, const Bytes& in, int direction)
{
    std::uint32_t schedule[TDES_SCHEDULE_WORDS];
    Zorq_setTDESKey(schedule, key.data(), static_cast<int>(key.size()), direction);
    Bytes out(8);
    Zorq_cryptTDESBlock(schedule, in.data(), out.data());
    return out;
}

TEST(DesKnownAnswers, TablesEncryptAndDecrypt)
{
    int cases = 0;
    for (const auto& r : VectorFile::Load("des.vec")) {
        if (r.group != "DES")
            continue;
        SCOPED_TRACE(r.Name());
        const Bytes key = r.Bytes("Key"), in = r.Bytes("In"), expected = r.Bytes("Out");
        std::uint32_t encrypt[DES_SCHEDULE_WORDS], decrypt[DES_SCHEDULE_WORDS];
        EXPECT_EQ(Zorq_setDESKey(encrypt, key.data(), 0, 1), 0);
        EXPECT_EQ(Zorq_setDESKey(decrypt, key.data(), 15, -1), 0);
        Bytes out(8);
        EXPECT_EQ(Zorq_cryptDESBlock(encrypt, in.data(), out.data()), 0);
        EXPECT_EQ(VectorFile::ToHex(out), VectorFile::ToHex(expected));
        Zorq_cryptDESBlock(decrypt, expected.data(), out.data());
        EXPECT_EQ(VectorFile::ToHex(out), VectorFile::ToHex(in));

        // Triple DES with three equal keys is single DES, two-key and three-key alike.
        Bytes two = key, three = key;
        two.insert(two.end(), key.begin(), key.end());
        three.insert(three.end(), two.begin(), two.end());
        EXPECT_EQ(TdesCrypt(two, in, 1), expected);
        EXPECT_EQ(TdesCrypt(three, expected, -1), in);
        ++cases;
    }
    EXPECT_GT(cases, 200);
}

TEST(TdesKnownAnswers, TwoAndThreeKeyEcbAndCbc)
{
    int cases = 0;
    for (const auto& r : VectorFile::Load("des.vec")) {
        if (r.group.rfind("TDES-", 0) != 0)
            continue;
        SCOPED_TRACE(r.Name());
        const Bytes key = r.Bytes("Key"), in = r.Bytes("In"), expected = r.Bytes("Out");
        ASSERT_EQ(key.size(), r.group.find("2KEY") != std::string::npos ? 16u : 24u);
        const bool cbc = r.group.find("CBC") != std::string::npos;
        const std::uint32_t scheduleId = key.size() == 16 ? NIMBRAX_ID_TDES : NIMBRAX_ID_TDES_3KEY;

        std::uint32_t encrypt[TDES_SCHEDULE_WORDS], decrypt[TDES_SCHEDULE_WORDS];
        ASSERT_EQ(Zorq_setEncryptKey(scheduleId, key.data(), encrypt), NIMBRAX_OK);
        ASSERT_EQ(Zorq_setDecryptKey(scheduleId, key.data(), decrypt), NIMBRAX_OK);
        Bytes out(in.size()), back(in.size());
        Bytes chain = cbc ? r.Bytes("IV") : Bytes(8);
        Bytes chainBack = chain;
        for (std::size_t at = 0; at < in.size(); at += 8) {
            if (cbc) {
                ASSERT_EQ(Zorq_encryptCBC(NIMBRAX_ID_TDES, &out[at], &in[at], encrypt, chain.data()), NIMBRAX_OK);
                ASSERT_EQ(Zorq_decryptCBC(NIMBRAX_ID_TDES, &back[at], &expected[at], decrypt, chainBack.data()),
                          NIMBRAX_OK);
            } else {
                ASSERT_EQ(Zorq_encryptECB(NIMBRAX_ID_TDES, &out[at], &in[at], encrypt), NIMBRAX_OK);
                ASSERT_EQ(Zorq_decryptECB(NIMBRAX_ID_TDES, &back[at], &expected[at], decrypt), NIMBRAX_OK);
            }
        }
        EXPECT_EQ(VectorFile::ToHex(out), VectorFile::ToHex(expected));
        EXPECT_EQ(VectorFile::ToHex(back), VectorFile::ToHex(in));
        ++cases;
    }
    EXPECT_EQ(cases, 80);
}

TEST(DesKeySchedule, ParityBitsAreIgnored)
{
    std::mt19937 random(46);
    for (int trial = 0; trial < 50; ++trial) {
        std::uint8_t key[8], flipped[8];
        for (int i = 0; i < 8; ++i) {
            key[i] = static_cast<std::uint8_t>(random());
            flipped[i] = static_cast<std::uint8_t>(key[i] ^ (random() & 1));
        }
        std::uint32_t a[DES_SCHEDULE_WORDS], b[DES_SCHEDULE_WORDS];
        Zorq_setDESKey(a, key, 0, 1);
        Zorq_setDESKey(b, flipped, 0, 1);
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    }
}

TEST(DesKeySchedule, DecryptionScheduleIsTheEncryptionPairsReversed)
{
    const std::uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    std::uint32_t encrypt[DES_SCHEDULE_WORDS], decrypt[DES_SCHEDULE_WORDS];
    Zorq_setDESKey(encrypt, key, 0, 1);
    Zorq_setDESKey(decrypt, key, 15, -1);
    for (int round = 0; round < 16; ++round) {
        EXPECT_EQ(decrypt[2 * round], encrypt[2 * (15 - round)]);
        EXPECT_EQ(decrypt[2 * round + 1], encrypt[2 * (15 - round) + 1]);
    }
}

TEST(TdesIdentities, KeyReuseFallsBackToShorterForms)
{
    std::mt19937 random(3);
    for (int trial = 0; trial < 50; ++trial) {
        Bytes k1(8), k2(8), block(8);
        for (auto* bytes : {&k1, &k2, &block})
            for (auto& b : *bytes)
                b = static_cast<std::uint8_t>(random());
        // K1 = K2: E(K1, D(K1, E(K1, x))) = E(K1, x).
        Bytes same = k1;
        same.insert(same.end(), k1.begin(), k1.end());
        EXPECT_EQ(TdesCrypt(same, block, 1), DesEncrypt(k1, block));
        // K3 = K1 in a 24-byte key is the two-key form.
        Bytes two = k1, three;
        two.insert(two.end(), k2.begin(), k2.end());
        three = two;
        three.insert(three.end(), k1.begin(), k1.end());
        EXPECT_EQ(TdesCrypt(three, block, 1), TdesCrypt(two, block, 1));
        EXPECT_EQ(TdesCrypt(two, TdesCrypt(two, block, 1), -1), block);
        // In place gives the same as separate buffers.
        std::uint32_t schedule[TDES_SCHEDULE_WORDS];
        Zorq_setTDESKey(schedule, two.data(), 16, 1);
        Bytes inPlace = block;
        Zorq_cryptTDESBlock(schedule, inPlace.data(), inPlace.data());
        EXPECT_EQ(inPlace, TdesCrypt(two, block, 1));
    }
}

// OpenSSL one block in ECB; false when the cipher is not available (single DES lives in the
// legacy provider).
bool OpenSslEcb(const char* name, const Bytes& key, const Bytes& in, Bytes& out)
{
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (cipher == nullptr)
        return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    out.assign(in.size() + 8, 0);
    int produced = 0;
    const bool ok = EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_EncryptUpdate(ctx, out.data(), &produced, in.data(), static_cast<int>(in.size())) == 1;
    out.resize(produced);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return ok;
}

TEST(DesAgainstOpenSsl, RandomKeysAndBlocks)
{
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    std::mt19937 random(1977);
    bool singleDesChecked = false;
    for (int trial = 0; trial < 200; ++trial) {
        Bytes key(24), block(8), reference;
        for (auto& b : key)
            b = static_cast<std::uint8_t>(random());
        for (auto& b : block)
            b = static_cast<std::uint8_t>(random());
        const Bytes k1(key.begin(), key.begin() + 8), k12(key.begin(), key.begin() + 16);

        ASSERT_TRUE(OpenSslEcb("DES-EDE3-ECB", key, block, reference));
        EXPECT_EQ(TdesCrypt(key, block, 1), reference) << VectorFile::ToHex(key);
        ASSERT_TRUE(OpenSslEcb("DES-EDE-ECB", k12, block, reference));
        EXPECT_EQ(TdesCrypt(k12, block, 1), reference) << VectorFile::ToHex(k12);
        if (OpenSslEcb("DES-ECB", k1, block, reference)) {
            EXPECT_EQ(DesEncrypt(k1, block), reference) << VectorFile::ToHex(k1);
            singleDesChecked = true;
        }
    }
    if (!singleDesChecked)
        std::printf("OpenSSL's legacy provider is missing: single DES was checked by the tables only\n");
    if (legacy != nullptr)
        OSSL_PROVIDER_unload(legacy);
    if (standard != nullptr)
        OSSL_PROVIDER_unload(standard);
}

} // namespace
