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

} // namespace
