// The symmetric ciphers through the C interface, compared with OpenSSL as an independent
// implementation: encryption must give OpenSSL's ciphertext under the layer's fixed IV, and
// decryption must give the plaintext back.

#include <cstring>
#include <string>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "CrALFixture.h"

namespace {

struct Cipher {
    const char* name;   // OpenSSL's name
    int algorithm, mode, keyLengthId;
    uint32_t keyBytes;
    uint32_t blockBytes; // 1 for the stream cipher
};

const Cipher kBlockCiphers[] = {
    {"AES-128-ECB", CRAL_ALG_AES, CRAL_MODE_ECB, 0xC0, 16, 16},
    {"AES-192-ECB", CRAL_ALG_AES, CRAL_MODE_ECB, 0xE0, 24, 16},
    {"AES-256-ECB", CRAL_ALG_AES, CRAL_MODE_ECB, 0xF0, 32, 16},
    {"AES-128-CBC", CRAL_ALG_AES, CRAL_MODE_CBC, 0xC0, 16, 16},
    {"AES-192-CBC", CRAL_ALG_AES, CRAL_MODE_CBC, 0xE0, 24, 16},
    {"AES-256-CBC", CRAL_ALG_AES, CRAL_MODE_CBC, 0xF0, 32, 16},
    {"DES-CBC", CRAL_ALG_DES, CRAL_MODE_CBC, 64, 8, 8},
    {"DES-EDE-CBC", CRAL_ALG_TDES, CRAL_MODE_CBC, 0xC0, 16, 8},
    {"DES-EDE3-CBC", CRAL_ALG_TDES, CRAL_MODE_CBC, 0xE0, 24, 8},
};

// Feedback and counter modes, run without padding on whole blocks. The counter starts from the
// fixed IV, whose low 32 bits are far from wrapping at these lengths.
const Cipher kStreamModes[] = {
    {"AES-128-CFB", CRAL_ALG_AES, CRAL_MODE_CFB, 0xC0, 16, 16},
    {"AES-256-CFB", CRAL_ALG_AES, CRAL_MODE_CFB, 0xF0, 32, 16},
    {"AES-128-OFB", CRAL_ALG_AES, CRAL_MODE_OFB, 0xC0, 16, 16},
    {"AES-192-OFB", CRAL_ALG_AES, CRAL_MODE_OFB, 0xE0, 24, 16},
    {"AES-128-CTR", CRAL_ALG_AES, CRAL_MODE_CTR, 0xC0, 16, 16},
    {"AES-256-CTR", CRAL_ALG_AES, CRAL_MODE_CTR, 0xF0, 32, 16},
    {"DES-EDE3-CFB", CRAL_ALG_TDES, CRAL_MODE_CFB, 0xE0, 24, 8},
    {"DES-EDE3-OFB", CRAL_ALG_TDES, CRAL_MODE_OFB, 0xE0, 24, 8},
};

const Cipher kAria[] = {
    {"ARIA-128-ECB", CRAL_ALG_ARIA, CRAL_MODE_ECB, 0xC0, 16, 16},
    {"ARIA-192-ECB", CRAL_ALG_ARIA, CRAL_MODE_ECB, 0xE0, 24, 16},
    {"ARIA-256-ECB", CRAL_ALG_ARIA, CRAL_MODE_ECB, 0xF0, 32, 16},
};

struct Padding {
    const char* name;
    int field;
    bool pads;
};
const Padding kPaddings[] = {{"none", CRAL_PADDING_NONE, false},
                             {"PKCS#7", CRAL_PADDING_PKCS7, true},
                             {"default", CRAL_PADDING_DEFAULT, true}};

class WithOpenSSL : public CrALLayer {
protected:
    static void SetUpTestSuite()
    {
        // Single DES and RC4 live in the legacy provider; the default one keeps everything else.
        legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
        default_ = OSSL_PROVIDER_load(nullptr, "default");
        ASSERT_NE(legacy_, nullptr) << "OpenSSL's legacy provider is missing";
        ASSERT_NE(default_, nullptr);
    }
    static void TearDownTestSuite()
    {
        OSSL_PROVIDER_unload(legacy_);
        OSSL_PROVIDER_unload(default_);
    }

    // OpenSSL's ciphertext under the layer's IV (DES and triple DES take its first 8 bytes).
    static std::vector<uint8_t> Reference(const char* name, const std::vector<uint8_t>& key,
                                          const std::vector<uint8_t>& plain, bool pads)
    {
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
        EXPECT_NE(cipher, nullptr) << name;
        if (cipher == nullptr) {
            return {};
        }
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        std::vector<uint8_t> out(plain.size() + 32);
        int length = 0;
        int finalLength = 0;
        const bool ok = EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr) == 1 &&
                        EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
                        EVP_EncryptInit_ex2(ctx, nullptr, key.data(), CRAL_FIXED_IV, nullptr) == 1 &&
                        EVP_CIPHER_CTX_set_padding(ctx, pads ? 1 : 0) == 1 &&
                        EVP_EncryptUpdate(ctx, out.data(), &length, plain.data(), static_cast<int>(plain.size())) ==
                            1 &&
                        EVP_EncryptFinal_ex(ctx, out.data() + length, &finalLength) == 1;
        EXPECT_TRUE(ok) << name;
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        out.resize(static_cast<size_t>(length + finalLength));
        return out;
    }

    // Encrypts and decrypts through the C interface and compares with OpenSSL.
    void RoundTrip(const Cipher& c, int padding, bool pads, const std::vector<uint8_t>& key, uint32_t length,
                   const std::string& label)
    {
        const uint32_t session = Open();
        const int engine = c.algorithm == CRAL_ALG_ARIA ? CRAL_ENGINE_ARIA : CRAL_ENGINE_LIBRARY;
        Symmetric(session, c.algorithm, c.mode, padding, c.keyLengthId, engine);
        const uint32_t handle = Import(session, key);
        const std::vector<uint8_t> plain = Pattern(length, static_cast<uint8_t>(length));

        std::vector<uint8_t> cipher(length + 32, 0);
        uint32_t cipherLength = 0;
        ASSERT_EQ(C_EncryptInit(session, handle), CRAL_OK) << label;
        ASSERT_EQ(C_Encrypt(session, plain.data(), length, cipher.data(), &cipherLength), CRAL_OK) << label;
        cipher.resize(cipherLength);
        EXPECT_EQ(cipher, Reference(c.name, key, plain, pads)) << label;

        if (cipherLength >= 16) {
            std::vector<uint8_t> back(cipherLength, 0);
            uint32_t backLength = 0;
            ASSERT_EQ(C_DecryptInit(session, handle), CRAL_OK) << label;
            ASSERT_EQ(C_Decrypt(session, cipher.data(), cipherLength, back.data(), &backLength), CRAL_OK) << label;
            back.resize(backLength);
            EXPECT_EQ(back, plain) << label << " (decryption)";
        }
        EXPECT_EQ(C_DeleteKey(session, handle), CRAL_OK);
        Close(session);
    }

    static OSSL_PROVIDER* legacy_;
    static OSSL_PROVIDER* default_;
};

OSSL_PROVIDER* WithOpenSSL::legacy_ = nullptr;
OSSL_PROVIDER* WithOpenSSL::default_ = nullptr;

TEST_F(WithOpenSSL, BlockCiphersInEveryPadding)
{
    for (const Cipher& c : kBlockCiphers) {
        const std::vector<uint8_t> key = Pattern(c.keyBytes, 0x21);
        for (const Padding& p : kPaddings) {
            for (uint32_t length : {1u, 7u, 8u, 15u, 16u, 17u, 24u, 31u, 32u, 48u, 100u, 256u}) {
                if (!p.pads && length % c.blockBytes != 0) {
                    continue;
                }
                RoundTrip(c, p.field, p.pads, key, length,
                          std::string(c.name) + ", padding " + p.name + ", " + std::to_string(length) + " bytes");
            }
        }
    }
}

TEST_F(WithOpenSSL, FeedbackAndCounterModesOnWholeBlocks)
{
    for (const Cipher& c : kStreamModes) {
        const std::vector<uint8_t> key = Pattern(c.keyBytes, 0x33);
        for (uint32_t blocks : {2u, 3u, 8u, 65u}) {
            RoundTrip(c, CRAL_PADDING_NONE, false, key, blocks * c.blockBytes,
                      std::string(c.name) + ", " + std::to_string(blocks) + " blocks");
        }
    }
}

TEST_F(WithOpenSSL, Rc4WithKeysOfFiveToSixteenBytes)
{
    for (uint32_t keyBytes = 5; keyBytes <= 16; ++keyBytes) {
        const Cipher rc4 = {"RC4", CRAL_ALG_RC4, CRAL_MODE_ECB, static_cast<int>(KeyIdForBits(keyBytes * 8)),
                            keyBytes, 1};
        const std::vector<uint8_t> key = Pattern(keyBytes, static_cast<uint8_t>(0x50 + keyBytes));
        for (uint32_t length : {1u, 16u, 33u, 300u}) {
            RoundTrip(rc4, 0, false, key, length,
                      "RC4, " + std::to_string(keyBytes) + "-byte key, " + std::to_string(length) + " bytes");
        }
    }
}

TEST_F(WithOpenSSL, AriaEcbOnWholeBlocks)
{
    for (const Cipher& c : kAria) {
        const std::vector<uint8_t> key = Pattern(c.keyBytes, 0x44);
        for (uint32_t length : {16u, 32u, 160u, 1024u}) {
            RoundTrip(c, 0, false, key, length, std::string(c.name) + ", " + std::to_string(length) + " bytes");
        }
    }
}

// The crypto provider's road: AES-128 CBC with PKCS #7, a value of n bytes gives
// ((n / 16) + 1) * 16 bytes, and the streaming calls give the same bytes as the one-shot.
TEST_F(WithOpenSSL, StreamingCallsMatchTheOneShot)
{
    const uint32_t session = Open();
    Symmetric(session, CRAL_ALG_AES, CRAL_MODE_CBC, CRAL_PADDING_PKCS7, 0xC0, 2);
    const std::vector<uint8_t> key = Pattern(16, 0x61);
    const uint32_t handle = Import(session, key);
    for (uint32_t n : {1u, 16u, 20u, 47u, 64u}) {
        const std::vector<uint8_t> plain = Pattern(n, 0x70);
        std::vector<uint8_t> streamed(n + 16);
        uint32_t length = 0;
        ASSERT_EQ(C_EncryptInit(session, handle), CRAL_OK);
        ASSERT_EQ(C_EncryptUpdate(session, plain.data(), n, streamed.data(), &length), CRAL_OK);
        ASSERT_EQ(C_EncryptFinal(session, plain.data(), n, streamed.data(), &length), CRAL_OK);
        EXPECT_EQ(length, (n / 16 + 1) * 16) << n;
        streamed.resize(length);
        EXPECT_EQ(streamed, Reference("AES-128-CBC", key, plain, true)) << n;

        std::vector<uint8_t> back(length);
        uint32_t backLength = 0;
        ASSERT_EQ(C_DecryptInit(session, handle), CRAL_OK);
        ASSERT_EQ(C_DecryptUpdate(session, streamed.data(), length, back.data(), &backLength), CRAL_OK);
        EXPECT_EQ(backLength, length - 16) << n;
        ASSERT_EQ(C_DecryptFinal(session, streamed.data(), length, back.data(), &backLength), CRAL_OK);
        back.resize(backLength);
        EXPECT_EQ(back, plain) << n;
    }
}

// A ciphertext of five blocks decrypted in chunks of whole blocks, for every way of cutting it
// into one to five chunks, gives the plaintext of the one-shot call: the block each update holds
// back is carried into the next one, and the final step decrypts the last. Every mode and padding
// of the symmetric calls, against OpenSSL where it has the cipher (it has no DES counter mode),
// else against the one-shot decryption.
TEST_F(WithOpenSSL, ChunkedDecryptionEqualsTheOneShotForEverySplit)
{
    struct Road {
        const char* name; // OpenSSL's name, or null
        int algorithm, mode, keyLengthId;
        uint32_t keyBytes, unit; // unit: the block, or 16 bytes for the stream cipher and ARIA
        bool wholeUnits;         // feedback and counter modes, ARIA and RC4: whole units, no padding
    };
    const Road roads[] = {
        {"AES-128-ECB", CRAL_ALG_AES, CRAL_MODE_ECB, 0xC0, 16, 16, false},
        {"AES-192-CBC", CRAL_ALG_AES, CRAL_MODE_CBC, 0xE0, 24, 16, false},
        {"AES-128-CFB", CRAL_ALG_AES, CRAL_MODE_CFB, 0xC0, 16, 16, true},
        {"AES-256-OFB", CRAL_ALG_AES, CRAL_MODE_OFB, 0xF0, 32, 16, true},
        {"AES-128-CTR", CRAL_ALG_AES, CRAL_MODE_CTR, 0xC0, 16, 16, true},
        {"DES-ECB", CRAL_ALG_DES, CRAL_MODE_ECB, 64, 8, 8, false},
        {"DES-CBC", CRAL_ALG_DES, CRAL_MODE_CBC, 64, 8, 8, false},
        {"DES-CFB", CRAL_ALG_DES, CRAL_MODE_CFB, 64, 8, 8, true},
        {"DES-OFB", CRAL_ALG_DES, CRAL_MODE_OFB, 64, 8, 8, true},
        {nullptr, CRAL_ALG_DES, CRAL_MODE_CTR, 64, 8, 8, true},
        {"DES-EDE3-ECB", CRAL_ALG_TDES, CRAL_MODE_ECB, 0xE0, 24, 8, false},
        {"DES-EDE-CBC", CRAL_ALG_TDES, CRAL_MODE_CBC, 0xC0, 16, 8, false},
        {"DES-EDE3-CFB", CRAL_ALG_TDES, CRAL_MODE_CFB, 0xE0, 24, 8, true},
        {"DES-EDE3-OFB", CRAL_ALG_TDES, CRAL_MODE_OFB, 0xE0, 24, 8, true},
        {nullptr, CRAL_ALG_TDES, CRAL_MODE_CTR, 0xE0, 24, 8, true},
        {"ARIA-128-ECB", CRAL_ALG_ARIA, CRAL_MODE_ECB, 0xC0, 16, 16, true},
        {"RC4", CRAL_ALG_RC4, CRAL_MODE_ECB, static_cast<int>(KeyIdForBits(128)), 16, 16, true},
    };
    // The splits: the four cuts between the five units, each taken or not.
    std::vector<std::vector<uint32_t>> splits;
    for (uint32_t cuts = 0; cuts < 16; ++cuts) {
        std::vector<uint32_t> chunks = {1};
        for (uint32_t i = 0; i < 4; ++i) {
            if ((cuts >> i) & 1u) {
                chunks.push_back(1);
            } else {
                ++chunks.back();
            }
        }
        splits.push_back(chunks);
    }
    for (const Road& road : roads) {
        for (const Padding& padding : kPaddings) {
            if (road.wholeUnits && padding.field != CRAL_PADDING_NONE) {
                continue;
            }
            const std::string label = std::string(road.name != nullptr ? road.name : "counter mode") + " " +
                                      std::to_string(road.algorithm) + ", padding " + padding.name;
            const uint32_t session = Open();
            const int engine = road.algorithm == CRAL_ALG_ARIA ? CRAL_ENGINE_ARIA : CRAL_ENGINE_LIBRARY;
            Symmetric(session, road.algorithm, road.mode, padding.field, road.keyLengthId, engine);
            const std::vector<uint8_t> key = Pattern(road.keyBytes, 0x5A);
            const uint32_t handle = Import(session, key);
            // Five units of ciphertext: with padding the plaintext ends three bytes short of them.
            const uint32_t cipherLength = 5 * road.unit;
            const std::vector<uint8_t> plain = Pattern(padding.pads ? cipherLength - 3 : cipherLength, 0x21);
            std::vector<uint8_t> cipher(cipherLength + 32);
            uint32_t length = 0;
            ASSERT_EQ(C_EncryptInit(session, handle), CRAL_OK) << label;
            ASSERT_EQ(C_Encrypt(session, plain.data(), static_cast<uint32_t>(plain.size()), cipher.data(), &length),
                      CRAL_OK)
                << label;
            ASSERT_EQ(length, cipherLength) << label;
            cipher.resize(length);
            if (road.name != nullptr) {
                EXPECT_EQ(cipher, Reference(road.name, key, plain, padding.pads)) << label;
            }
            std::vector<uint8_t> oneShot(cipherLength);
            uint32_t oneShotLength = 0;
            ASSERT_EQ(C_DecryptInit(session, handle), CRAL_OK) << label;
            ASSERT_EQ(C_Decrypt(session, cipher.data(), cipherLength, oneShot.data(), &oneShotLength), CRAL_OK)
                << label;
            oneShot.resize(oneShotLength);
            EXPECT_EQ(oneShot, plain) << label;

            for (const std::vector<uint32_t>& split : splits) {
                std::string cut;
                for (uint32_t units : split) {
                    cut += std::to_string(units) + " ";
                }
                std::vector<uint8_t> out(cipherLength + 32, 0xEE);
                uint32_t total = 0;
                uint32_t offset = 0;
                ASSERT_EQ(C_DecryptInit(session, handle), CRAL_OK) << label;
                for (uint32_t units : split) {
                    uint32_t produced = 0;
                    ASSERT_EQ(C_DecryptUpdate(session, cipher.data() + offset, units * road.unit, out.data() + total,
                                              &produced),
                              CRAL_OK)
                        << label << ", chunks " << cut;
                    total += produced;
                    offset += units * road.unit;
                }
                const uint32_t lastBytes = split.back() * road.unit;
                ASSERT_EQ(C_DecryptFinal(session, cipher.data() + cipherLength - lastBytes, lastBytes, out.data(),
                                         &total),
                          CRAL_OK)
                    << label << ", chunks " << cut;
                out.resize(total);
                EXPECT_EQ(out, plain) << label << ", chunks " << cut;
            }
            EXPECT_EQ(C_DeleteKey(session, handle), CRAL_OK);
            Close(session);
        }
    }
}

} // namespace
