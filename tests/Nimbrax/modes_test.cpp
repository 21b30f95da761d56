// The block-cipher stream interface: published mode vectors, OpenSSL as an independent
// reference over random keys, IVs, lengths and chunkings, and the system's own rules where it
// departs from other libraries (extra padding modes, the 32-bit counter, DES counter mode).

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "Nimbrax/NBMalloc.h"
#include "Nimbrax/modes.h"
#include "tests/Nimbrax/TestSupport.h"
#include "tests/Nimbrax/VectorFile.h"

namespace {

using NimbraxTest::Container;

using Bytes = std::vector<std::uint8_t>;
using VectorFile::ToHex;

// OpenSSL 3 keeps single DES in its legacy provider; loading one provider explicitly stops the
// default one from loading by itself, so both are loaded for the whole program.
class OpenSslProviders : public ::testing::Environment {
public:
    void SetUp() override
    {
        standard_ = OSSL_PROVIDER_load(nullptr, "default");
        legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
    }
    void TearDown() override
    {
        if (legacy_ != nullptr)
            OSSL_PROVIDER_unload(legacy_);
        if (standard_ != nullptr)
            OSSL_PROVIDER_unload(standard_);
    }

private:
    OSSL_PROVIDER* standard_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
};
const auto* const kProviders = ::testing::AddGlobalTestEnvironment(new OpenSslProviders);

// OpenSSL's result, or false when it does not offer the cipher.
bool OpenSsl(const std::string& name, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in, bool pad,
             Bytes& out)
{
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
    if (cipher == nullptr)
        return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    out.assign(in.size() + 32, 0);
    int first = 0, second = 0;
    bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt) == 1;
    ok = ok && EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0) == 1;
    ok = ok && EVP_CipherUpdate(ctx, out.data(), &first, in.data(), static_cast<int>(in.size())) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx, out.data() + first, &second) == 1;
    out.resize(ok ? first + second : 0);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    EXPECT_TRUE(ok) << name;
    return true;
}

int BlockOf(std::uint32_t id) { return id == NIMBRAX_ID_DES || id == NIMBRAX_ID_TDES ? 8 : 16; }

// Splits n bytes into random pieces (some empty), in order.
std::vector<std::size_t> RandomCuts(std::size_t n, std::mt19937& random)
{
    std::vector<std::size_t> cuts;
    std::size_t at = 0;
    while (at < n) {
        const std::size_t piece = std::min<std::size_t>(n - at, random() % 3 == 0 ? 0 : random() % 40);
        at += piece;
        cuts.push_back(at);
    }
    return cuts;
}

// Encrypts through update calls at the cut points; the last piece goes to final when finalTakesRest.
Bytes StreamEncrypt(std::uint32_t id, std::uint32_t mode, std::int32_t padding, const Bytes& key, const Bytes& iv,
                    const Bytes& plain, std::mt19937& random, bool finalTakesRest = false)
{
    Container c(id);
    EXPECT_EQ(c->cipherInit(c, mode, padding, key.data(), static_cast<std::int32_t>(key.size()),
                            iv.empty() ? nullptr : iv.data()),
              NIMBRAX_OK);
    Bytes out(plain.size() + 2 * BlockOf(id) + 64);
    std::size_t written = 0, at = 0;
    std::vector<std::size_t> cuts = RandomCuts(plain.size(), random);
    std::size_t rest = plain.size();
    if (finalTakesRest && !cuts.empty()) {
        cuts.pop_back();
        rest = cuts.empty() ? 0 : cuts.back();
    }
    for (std::size_t cut : cuts) {
        std::uint32_t produced = 99;
        EXPECT_EQ(c->cipherUpdate(c, plain.data() + at, static_cast<std::uint32_t>(cut - at), out.data() + written,
                                  &produced),
                  NIMBRAX_OK);
        written += produced;
        at = cut;
    }
    if (!finalTakesRest)
        rest = at;
    std::uint32_t produced = 99;
    EXPECT_EQ(c->cipherFinal(c, plain.data() + rest, static_cast<std::uint32_t>(plain.size() - rest),
                             out.data() + written, &produced),
              NIMBRAX_OK);
    written += produced;
    out.resize(written);
    return out;
}

// Decrypts with update calls over the front and final with the bytes that complete the last
// block (sometimes the whole block, sometimes only its tail). Returns the reported bytes.
Bytes StreamDecrypt(std::uint32_t id, std::uint32_t mode, std::int32_t padding, const Bytes& key, const Bytes& iv,
                    const Bytes& cipher, std::mt19937& random, NimbraxStatus expectedFinal = NIMBRAX_OK)
{
    const std::size_t b = BlockOf(id);
    Container c(id);
    EXPECT_EQ(c->cipherInit(c, mode, padding, key.data(), static_cast<std::int32_t>(key.size()),
                            iv.empty() ? nullptr : iv.data()),
              NIMBRAX_OK);
    EXPECT_GE(cipher.size(), b);
    EXPECT_EQ(cipher.size() % b, 0u);
    const std::size_t split = cipher.size() - b + random() % b; // final gets [split, end)
    Bytes out(cipher.size() + 64);
    std::size_t written = 0, at = 0;
    for (std::size_t cut : RandomCuts(split, random)) {
        std::uint32_t produced = 99;
        EXPECT_EQ(c->cipherUpdate(c, cipher.data() + at, static_cast<std::uint32_t>(cut - at), out.data() + written,
                                  &produced),
                  NIMBRAX_OK);
        written += produced;
        at = cut;
    }
    EXPECT_EQ(written, cipher.size() - b);
    std::uint32_t produced = 99;
    EXPECT_EQ(c->cipherFinal(c, cipher.data() + split, static_cast<std::uint32_t>(cipher.size() - split),
                             out.data() + written, &produced),
              expectedFinal);
    written += produced;
    out.resize(written);
    return out;
}

Bytes RandomBytes(std::size_t n, std::mt19937& random)
{
    Bytes bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

Bytes Pkcs7(Bytes plain, std::size_t b)
{
    const std::size_t p = b - plain.size() % b;
    plain.insert(plain.end(), p, static_cast<std::uint8_t>(p));
    return plain;
}

// ---------------------------------------------------------------------------------------------
// Published vectors: AES in all five modes and key sizes, no padding, any chunking.

struct ModeIds {
    const char* name;
    std::uint32_t encrypt, decrypt;
};
constexpr ModeIds kModes[] = {{"ECB", 1111, 1121}, {"CBC", 1112, 1122}, {"CFB", 1113, 1123}, {"OFB", 1114, 1124},
                              {"CTR", 1115, 1125}};

std::uint32_t AesIdForKey(std::size_t keyBytes)
{
    return keyBytes == 16 ? NIMBRAX_ID_AES128 : keyBytes == 24 ? NIMBRAX_ID_AES192 : NIMBRAX_ID_AES256;
}

TEST(ModeKnownAnswers, AesAllModesAllKeySizes)
{
    std::mt19937 random(800);
    const auto records = VectorFile::Load("aes_modes.vec");
    ASSERT_EQ(records.size(), 15u);
    for (const auto& r : records) {
        const std::string mode = r.group.substr(0, 3);
        const ModeIds* ids = nullptr;
        for (const auto& m : kModes)
            if (mode == m.name)
                ids = &m;
        ASSERT_NE(ids, nullptr) << r.Name();
        const Bytes key = r.Bytes("Key"), iv = r.Has("IV") ? r.Bytes("IV") : Bytes(), in = r.Bytes("In"),
                    out = r.Bytes("Out");
        const std::uint32_t id = AesIdForKey(key.size());
        for (int trial = 0; trial < 8; ++trial) {
            SCOPED_TRACE(r.Name() + " trial " + std::to_string(trial));
            EXPECT_EQ(ToHex(StreamEncrypt(id, ids->encrypt, NIMBRAX_PAD_NONE, key, iv, in, random, trial % 2)),
                      ToHex(out));
            // Without padding the final block is written but reported as 0 bytes.
            Bytes back = StreamDecrypt(id, ids->decrypt, NIMBRAX_PAD_NONE, key, iv, out, random);
            ASSERT_EQ(back.size(), in.size() - 16);
            back.resize(in.size());
            Container c(id); // the whole block, straight from update
            ASSERT_EQ(c->cipherInit(c, ids->decrypt, NIMBRAX_PAD_NONE, key.data(), static_cast<int>(key.size()),
                                    iv.empty() ? nullptr : iv.data()),
                      NIMBRAX_OK);
            std::uint32_t produced = 0;
            ASSERT_EQ(c->cipherUpdate(c, out.data(), static_cast<std::uint32_t>(out.size()), back.data(), &produced),
                      NIMBRAX_OK);
            EXPECT_EQ(produced, out.size());
            EXPECT_EQ(ToHex(back), ToHex(in));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// OpenSSL as the reference.

struct CipherCase {
    const char* name; // OpenSSL's prefix
    std::uint32_t id;
    std::size_t keyBytes;
};
constexpr CipherCase kCiphers[] = {
    {"AES-128", NIMBRAX_ID_AES128, 16}, {"AES-192", NIMBRAX_ID_AES192, 24}, {"AES-256", NIMBRAX_ID_AES256, 32},
    {"DES-EDE", NIMBRAX_ID_TDES, 16},   {"DES-EDE3", NIMBRAX_ID_TDES, 24},  {"DES", NIMBRAX_ID_DES, 8},
};

TEST(ModesAgainstOpenSsl, EcbAndCbcWithPkcs7AtRandomLengths)
{
    std::mt19937 random(7201);
    for (const CipherCase& cipher : kCiphers) {
        for (const ModeIds& mode : {kModes[0], kModes[1]}) {
            const std::string name = std::string(cipher.name) + "-" + mode.name;
            for (int trial = 0; trial < 60; ++trial) {
                const Bytes key = RandomBytes(cipher.keyBytes, random);
                const Bytes iv = mode.encrypt == 1111 ? Bytes() : RandomBytes(BlockOf(cipher.id), random);
                const Bytes plain = RandomBytes(random() % 100, random);
                Bytes reference;
                if (!OpenSsl(name, true, key, iv, plain, true, reference)) {
                    GTEST_LOG_(INFO) << name << " is not offered by this OpenSSL; skipped";
                    break;
                }
                SCOPED_TRACE(name + " length " + std::to_string(plain.size()) + " key " + ToHex(key));
                const std::int32_t padding = trial % 4 == 0 ? NIMBRAX_PAD_DEFAULT : NIMBRAX_PAD_PKCS7;
                const Bytes ours = StreamEncrypt(cipher.id, mode.encrypt, padding, key, iv, plain, random, trial % 2);
                ASSERT_EQ(ToHex(ours), ToHex(reference));
                EXPECT_EQ(ToHex(StreamDecrypt(cipher.id, mode.decrypt, padding, key, iv, ours, random)), ToHex(plain));
            }
        }
    }
}

TEST(ModesAgainstOpenSsl, StreamModesOverPlaintextPaddedByTheTest)
{
    // OpenSSL never pads CFB, OFB or CTR: it gets the PKCS#7-padded plaintext, we pad ourselves.
    std::mt19937 random(3113);
    for (const CipherCase& cipher : kCiphers) {
        for (const ModeIds& mode : {kModes[2], kModes[3], kModes[4]}) {
            if (mode.encrypt == 1115 && cipher.id != NIMBRAX_ID_AES128 && cipher.id != NIMBRAX_ID_AES192 &&
                cipher.id != NIMBRAX_ID_AES256)
                continue; // DES counter mode has no standard form (see below)
            const std::string name = std::string(cipher.name) + "-" + mode.name;
            for (int trial = 0; trial < 60; ++trial) {
                const Bytes key = RandomBytes(cipher.keyBytes, random);
                Bytes iv = RandomBytes(BlockOf(cipher.id), random);
                if (mode.encrypt == 1115)
                    iv[12] &= 0x7F; // compared only while the low 32 counter bits do not wrap
                const Bytes plain = RandomBytes(random() % 100, random);
                Bytes reference;
                if (!OpenSsl(name, true, key, iv, Pkcs7(plain, BlockOf(cipher.id)), false, reference)) {
                    GTEST_LOG_(INFO) << name << " is not offered by this OpenSSL; skipped";
                    break;
                }
                SCOPED_TRACE(name + " length " + std::to_string(plain.size()));
                const Bytes ours =
                    StreamEncrypt(cipher.id, mode.encrypt, NIMBRAX_PAD_PKCS7, key, iv, plain, random, trial % 2);
                ASSERT_EQ(ToHex(ours), ToHex(reference));
                EXPECT_EQ(ToHex(StreamDecrypt(cipher.id, mode.decrypt, NIMBRAX_PAD_PKCS7, key, iv, ours, random)),
                          ToHex(plain));
            }
        }
    }
}

// The counter block as the library builds it: IV bytes with the last four replaced by the
// counter, big-endian. Its keystream comes from OpenSSL's ECB.
Bytes CounterModel(const std::string& ecbName, const Bytes& key, Bytes counterBlock, std::uint32_t counter,
                   const Bytes& plain)
{
    const std::size_t b = counterBlock.size();
    Bytes blocks;
    for (std::size_t at = 0; at < plain.size(); at += b, ++counter) {
        counterBlock[b - 4] = static_cast<std::uint8_t>(counter >> 24);
        counterBlock[b - 3] = static_cast<std::uint8_t>(counter >> 16);
        counterBlock[b - 2] = static_cast<std::uint8_t>(counter >> 8);
        counterBlock[b - 1] = static_cast<std::uint8_t>(counter);
        blocks.insert(blocks.end(), counterBlock.begin(), counterBlock.end());
    }
    Bytes keystream;
    EXPECT_TRUE(OpenSsl(ecbName, true, key, Bytes(), blocks, false, keystream));
    Bytes out(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        out[i] = plain[i] ^ keystream[i];
    return out;
}

TEST(CounterMode, AesCounterWrapsInItsLowFourBytesOnly)
{
    std::mt19937 random(0xFFFFFFFF);
    const Bytes key = RandomBytes(16, random);
    Bytes iv = RandomBytes(16, random);
    iv[12] = iv[13] = iv[14] = 0xFF;
    iv[15] = 0xFE; // blocks 0..3 use FFFFFFFE, FFFFFFFF, 00000000, 00000001
    const Bytes plain = RandomBytes(64, random);
    const Bytes ours = StreamEncrypt(NIMBRAX_ID_AES128, 1115, NIMBRAX_PAD_NONE, key, iv, plain, random);
    EXPECT_EQ(ToHex(ours), ToHex(CounterModel("AES-128-ECB", key, iv, 0xFFFFFFFE, plain)));
    // A standard 128-bit counter would carry into byte 11 from the third block on.
    Bytes carried;
    ASSERT_TRUE(OpenSsl("AES-128-CTR", true, key, iv, plain, false, carried));
    EXPECT_EQ(ToHex(Bytes(ours.begin(), ours.begin() + 32)), ToHex(Bytes(carried.begin(), carried.begin() + 32)));
    EXPECT_NE(ToHex(Bytes(ours.begin() + 32, ours.end())), ToHex(Bytes(carried.begin() + 32, carried.end())));
}

TEST(CounterMode, DesCounterStartsAtZeroWhateverTheIvHolds)
{
    std::mt19937 random(1042);
    for (const CipherCase& cipher : {kCiphers[3], kCiphers[4], kCiphers[5]}) {
        const std::string ecb = std::string(cipher.name) + "-ECB";
        for (int trial = 0; trial < 20; ++trial) {
            const Bytes key = RandomBytes(cipher.keyBytes, random), iv = RandomBytes(8, random);
            const Bytes plain = RandomBytes(random() % 60, random);
            Bytes probe;
            if (!OpenSsl(ecb, true, key, Bytes(), Bytes(8), false, probe))
                break;
            SCOPED_TRACE(std::string(cipher.name) + " length " + std::to_string(plain.size()));
            const Bytes ours = StreamEncrypt(cipher.id, 1115, NIMBRAX_PAD_PKCS7, key, iv, plain, random);
            EXPECT_EQ(ToHex(ours), ToHex(CounterModel(ecb, key, iv, 0, Pkcs7(plain, 8))));
            EXPECT_EQ(ToHex(StreamDecrypt(cipher.id, 1125, NIMBRAX_PAD_PKCS7, key, iv, ours, random)), ToHex(plain));
        }
    }
}

TEST(CounterMode, NullIvIsAllZeroWithCounterZero)
{
    std::mt19937 random(0);
    const Bytes key = RandomBytes(16, random), plain = RandomBytes(48, random);
    const Bytes withNull = StreamEncrypt(NIMBRAX_ID_AES128, 1115, NIMBRAX_PAD_NONE, key, Bytes(), plain, random);
    EXPECT_EQ(ToHex(withNull), ToHex(CounterModel("AES-128-ECB", key, Bytes(16), 0, plain)));
    // The same holds for CBC: a null IV is sixteen zero bytes.
    EXPECT_EQ(ToHex(StreamEncrypt(NIMBRAX_ID_AES128, 1112, NIMBRAX_PAD_PKCS7, key, Bytes(), plain, random)),
              ToHex(StreamEncrypt(NIMBRAX_ID_AES128, 1112, NIMBRAX_PAD_PKCS7, key, Bytes(16), plain, random)));
}

// ---------------------------------------------------------------------------------------------
// The padding modes. Each case encrypts a plaintext under a padding and looks at the raw final
// block (decrypted without any padding check), then at what decryption reports.

struct PaddingCase {
    const char* name;
    std::uint32_t id;
    std::int32_t padding;
    std::size_t plainBytes;
    std::size_t cipherBytes;      // total ciphertext
    std::vector<std::uint8_t> tail; // the raw last bytes of the padded plaintext
    std::size_t reportedBytes;    // what decryption reports in all
};

TEST(PaddingModes, EncryptAndDecryptByThePaddingTable)
{
    const PaddingCase cases[] = {
        {"pkcs7, 20 bytes: 12 bytes of 0x0c", NIMBRAX_ID_AES128, 1201, 20, 32, Bytes(12, 0x0C), 20},
        {"pkcs7, 32 bytes: a whole block of 0x10", NIMBRAX_ID_AES128, 1201, 32, 48, Bytes(16, 0x10), 32},
        {"default is pkcs7", NIMBRAX_ID_AES128, 0, 5, 16, Bytes(11, 0x0B), 5},
        {"pkcs7 des, 8 bytes", NIMBRAX_ID_DES, 1201, 8, 16, Bytes(8, 0x08), 8},
        {"minus one, 13 bytes: three bytes of 2", NIMBRAX_ID_AES128, 1202, 13, 16, Bytes(3, 0x02), 13},
        {"minus one, 16 bytes: a block of 15", NIMBRAX_ID_AES256, 1202, 16, 32, Bytes(16, 0x0F), 16},
        {"minus one, 7 des bytes: one byte of 0", NIMBRAX_ID_TDES, 1202, 7, 8, Bytes(1, 0x00), 7},
        {"zeros, 4 bytes", NIMBRAX_ID_AES128, 1203, 4, 16, Bytes(12, 0x00), 4},
        {"zeros, 16 bytes: a block of zeros", NIMBRAX_ID_AES192, 1203, 16, 32, Bytes(16, 0x00), 16},
        {"zeros, des 4 bytes", NIMBRAX_ID_DES, 1203, 4, 8, Bytes(4, 0x00), 4},
        {"none, whole blocks: reported without the last", NIMBRAX_ID_AES128, 1204, 32, 32, {}, 16},
        {"none, des", NIMBRAX_ID_DES, 1204, 16, 16, {}, 8},
    };
    std::mt19937 random(1201);
    for (const PaddingCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Bytes key = RandomBytes(tc.id == NIMBRAX_ID_AES192 ? 24 : tc.id == NIMBRAX_ID_AES256 ? 32
                                      : tc.id == NIMBRAX_ID_DES                                 ? 8
                                      : tc.id == NIMBRAX_ID_TDES                                ? 16
                                                                                                : 16,
                                      random);
        const Bytes iv = RandomBytes(BlockOf(tc.id), random);
        Bytes plain = RandomBytes(tc.plainBytes, random);
        for (auto& byte : plain)
            byte |= 1; // non-zero, so trailing zeros are the padding's
        const Bytes cipher = StreamEncrypt(tc.id, 1112, tc.padding, key, iv, plain, random);
        ASSERT_EQ(cipher.size(), tc.cipherBytes);

        // The raw padded plaintext: update decrypts every whole block and holds none back.
        Container raw(tc.id);
        ASSERT_EQ(raw->cipherInit(raw, 1122, 1204, key.data(), static_cast<int>(key.size()), iv.data()), NIMBRAX_OK);
        Bytes padded(cipher.size());
        std::uint32_t produced = 0;
        ASSERT_EQ(raw->cipherUpdate(raw, cipher.data(), static_cast<std::uint32_t>(cipher.size()), padded.data(),
                                    &produced),
                  NIMBRAX_OK);
        ASSERT_EQ(produced, cipher.size());
        EXPECT_EQ(ToHex(Bytes(padded.begin(), padded.begin() + tc.plainBytes)), ToHex(plain));
        EXPECT_EQ(ToHex(Bytes(padded.end() - tc.tail.size(), padded.end())), ToHex(tc.tail));

        const Bytes back = StreamDecrypt(tc.id, 1122, tc.padding, key, iv, cipher, random);
        EXPECT_EQ(back.size(), tc.reportedBytes);
        EXPECT_EQ(ToHex(back), ToHex(Bytes(plain.begin(), plain.begin() + tc.reportedBytes)));
    }
}

// Decrypts one final block whose plaintext is chosen, under a padding; returns status and length.
std::pair<NimbraxStatus, std::uint32_t> DecryptFinalBlock(std::uint32_t id, std::int32_t padding, const Bytes& block,
                                                          Bytes* written = nullptr)
{
    const Bytes key(id == NIMBRAX_ID_DES ? 8 : 16, 0x42);
    Bytes cipher(block.size());
    std::uint32_t produced = 0;
    {
        Container c(id);
        EXPECT_EQ(c->cipherInit(c, 1111, 1204, key.data(), static_cast<int>(key.size()), nullptr), NIMBRAX_OK);
        EXPECT_EQ(c->cipherUpdate(c, block.data(), static_cast<std::uint32_t>(block.size()), cipher.data(), &produced),
                  NIMBRAX_OK);
    }
    Container c(id);
    EXPECT_EQ(c->cipherInit(c, 1121, padding, key.data(), static_cast<int>(key.size()), nullptr), NIMBRAX_OK);
    Bytes out(block.size(), 0xEE);
    std::uint32_t reported = 12345;
    const NimbraxStatus status =
        c->cipherFinal(c, cipher.data(), static_cast<std::uint32_t>(cipher.size()), out.data(), &reported);
    if (written != nullptr)
        *written = out;
    return {status, reported};
}

Bytes Block(std::initializer_list<std::uint8_t> front, std::size_t size, std::uint8_t fill)
{
    Bytes block(front);
    block.resize(size, fill);
    return block;
}

TEST(PaddingModes, DecryptionChecksOfTheFinalBlock)
{
    struct Case {
        const char* name;
        std::uint32_t id;
        std::int32_t padding;
        Bytes block;
        NimbraxStatus status;
        std::uint32_t reported;
    };
    Bytes lastZero(16, 0x11);
    lastZero[15] = 0;
    Bytes last17(16, 0x11);
    last17[15] = 17;
    Bytes des9(8, 0x11);
    des9[7] = 9;
    Bytes uneven(16, 0x03);
    uneven[13] = 0x04; // last byte 3, but one of the last three differs
    Bytes minusOne(16, 0x11);
    minusOne[13] = minusOne[14] = minusOne[15] = 2;
    Bytes minusOneTooLong(16, 0x11);
    minusOneTooLong[15] = 16; // 17 pad bytes cannot fit
    Bytes zeroTail = Block({1, 2, 3, 4}, 16, 0);
    Bytes lastNonZero(16, 0);
    lastNonZero[15] = 9;
    const Case cases[] = {
        {"pkcs7 last byte 0", NIMBRAX_ID_AES128, 1201, lastZero, NIMBRAX_ERR_INVALID, 0},
        {"pkcs7 last byte 17", NIMBRAX_ID_AES128, 1201, last17, NIMBRAX_ERR_INVALID, 0},
        {"pkcs7 des last byte 9", NIMBRAX_ID_DES, 1201, des9, NIMBRAX_ERR_INVALID, 0},
        {"pkcs7 pad bytes differ", NIMBRAX_ID_AES128, 1201, uneven, NIMBRAX_ERR_INVALID, 0},
        {"default checks like pkcs7", NIMBRAX_ID_AES128, 0, uneven, NIMBRAX_ERR_INVALID, 0},
        {"pkcs7 a full block of 16", NIMBRAX_ID_AES128, 1201, Bytes(16, 16), NIMBRAX_OK, 0},
        {"minus one: last byte 2 means three bytes of 2", NIMBRAX_ID_AES128, 1202, minusOne, NIMBRAX_OK, 13},
        {"minus one: last byte 16 is too long", NIMBRAX_ID_AES128, 1202, minusOneTooLong, NIMBRAX_ERR_INVALID, 0},
        {"minus one: last byte 0 is one pad byte", NIMBRAX_ID_AES128, 1202, lastZero, NIMBRAX_OK, 15},
        {"zeros: four bytes then zeros", NIMBRAX_ID_AES128, 1203, zeroTail, NIMBRAX_OK, 4},
        {"zeros: des four bytes then zeros", NIMBRAX_ID_DES, 1203, Block({1, 2, 3, 4}, 8, 0), NIMBRAX_OK, 4},
        {"zeros: an all-zero block", NIMBRAX_ID_AES128, 1203, Bytes(16, 0), NIMBRAX_OK, 0},
        {"zeros: last byte not zero", NIMBRAX_ID_AES128, 1203, lastNonZero, NIMBRAX_OK, 16},
        {"none: reported as 0", NIMBRAX_ID_AES128, 1204, Bytes(16, 0x5A), NIMBRAX_OK, 0},
        {"none: des reported as 0", NIMBRAX_ID_DES, 1204, Bytes(8, 0x5A), NIMBRAX_OK, 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Bytes written;
        const auto [status, reported] = DecryptFinalBlock(tc.id, tc.padding, tc.block, &written);
        EXPECT_STREQ(NimbraxStatusName(status), NimbraxStatusName(tc.status));
        EXPECT_EQ(reported, tc.reported);
        // The decrypted block is written whole, also when the padding does not check.
        EXPECT_EQ(ToHex(written), ToHex(tc.block));
    }
}

TEST(StreamRules, FinalDecryptionMustCompleteExactlyOneBlock)
{
    const Bytes key(16, 7), data(32, 1);
    Bytes out(64);
    std::uint32_t produced = 0;
    {
        Container c(NIMBRAX_ID_AES128);
        ASSERT_EQ(c->cipherInit(c, 1122, 1201, key.data(), 16, nullptr), NIMBRAX_OK);
        EXPECT_EQ(c->cipherFinal(c, data.data(), 15, out.data(), &produced), NIMBRAX_ERR_INVALID);
    }
    {
        Container c(NIMBRAX_ID_AES128);
        ASSERT_EQ(c->cipherInit(c, 1122, 1201, key.data(), 16, nullptr), NIMBRAX_OK);
        ASSERT_EQ(c->cipherUpdate(c, data.data(), 1, out.data(), &produced), NIMBRAX_OK);
        EXPECT_EQ(produced, 0u);
        EXPECT_EQ(c->cipherFinal(c, data.data(), 16, out.data(), &produced), NIMBRAX_ERR_INVALID);
    }
}

TEST(StreamRules, UpdateProcessesOnlyBlocksInsideTheInputBufferedBytesFirst)
{
    const Bytes key(8, 0x31), iv(8, 0x99);
    Bytes plain(16);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint8_t>(i + 1);
    Container c(NIMBRAX_ID_DES);
    ASSERT_EQ(c->cipherInit(c, 1112, 1201, key.data(), 8, iv.data()), NIMBRAX_OK);
    Bytes out(32);
    std::uint32_t produced = 99;
    ASSERT_EQ(c->cipherUpdate(c, plain.data(), 3, out.data(), &produced), NIMBRAX_OK);
    EXPECT_EQ(produced, 0u);
    ASSERT_EQ(c->cipherUpdate(c, plain.data() + 3, 10, out.data(), &produced), NIMBRAX_OK);
    EXPECT_EQ(produced, 8u); // 13 bytes in: one block out, five kept
    ASSERT_EQ(c->cipherFinal(c, plain.data() + 13, 3, out.data() + 8, &produced), NIMBRAX_OK);
    EXPECT_EQ(produced, 16u); // the 16 bytes end on a boundary: one more block of padding
    std::mt19937 random(5);
    EXPECT_EQ(ToHex(Bytes(out.begin(), out.begin() + 24)),
              ToHex(StreamEncrypt(NIMBRAX_ID_DES, 1112, 1201, key, iv, plain, random)));
}

TEST(StreamRules, NoPaddingRefusesAStreamCutInsideABlock)
{
    const Bytes key(16, 3);
    Bytes out(64);
    std::uint32_t produced = 77;
    // Encryption: five bytes left over cannot be encrypted without padding.
    {
        Container c(NIMBRAX_ID_AES128);
        ASSERT_EQ(c->cipherInit(c, 1112, 1204, key.data(), 16, nullptr), NIMBRAX_OK);
        ASSERT_EQ(c->cipherUpdate(c, key.data(), 5, out.data(), &produced), NIMBRAX_OK);
        EXPECT_EQ(c->cipherFinal(c, nullptr, 0, out.data(), &produced), NIMBRAX_ERR_INVALID);
        EXPECT_EQ(produced, 0u);
    }
    // ... also when the leftover arrives with the final call.
    {
        Container c(NIMBRAX_ID_AES128);
        ASSERT_EQ(c->cipherInit(c, 1111, 1204, key.data(), 16, nullptr), NIMBRAX_OK);
        EXPECT_EQ(c->cipherFinal(c, key.data(), 5, out.data(), &produced), NIMBRAX_ERR_INVALID);
    }
    // Block-aligned input ends cleanly and the final step writes nothing.
    {
        Container c(NIMBRAX_ID_AES128);
        ASSERT_EQ(c->cipherInit(c, 1111, 1204, key.data(), 16, nullptr), NIMBRAX_OK);
        ASSERT_EQ(c->cipherUpdate(c, key.data(), 16, out.data(), &produced), NIMBRAX_OK);
        EXPECT_EQ(c->cipherFinal(c, nullptr, 0, out.data() + 16, &produced), NIMBRAX_OK);
        EXPECT_EQ(produced, 0u);
    }
    // Decryption: bytes still buffered at the end are an error, not silently dropped.
    {
        Container c(NIMBRAX_ID_DES);
        ASSERT_EQ(c->cipherInit(c, 1122, 1204, key.data(), 8, nullptr), NIMBRAX_OK);
        ASSERT_EQ(c->cipherUpdate(c, key.data(), 11, out.data(), &produced), NIMBRAX_OK);
        EXPECT_EQ(produced, 8u);
        EXPECT_EQ(c->cipherFinal(c, nullptr, 0, out.data(), &produced), NIMBRAX_ERR_INVALID);
    }
    {
        Container c(NIMBRAX_ID_DES);
        ASSERT_EQ(c->cipherInit(c, 1122, 1204, key.data(), 8, nullptr), NIMBRAX_OK);
        ASSERT_EQ(c->cipherUpdate(c, key.data(), 16, out.data(), &produced), NIMBRAX_OK);
        EXPECT_EQ(c->cipherFinal(c, nullptr, 0, out.data(), &produced), NIMBRAX_OK);
        EXPECT_EQ(produced, 0u);
    }
}

TEST(StreamRules, KeyLengthsFollowTheContainer)
{
    struct Case {
        std::uint32_t id;
        std::int32_t keyLength;
        NimbraxStatus status;
    };
    const Case cases[] = {
        {NIMBRAX_ID_AES128, 16, NIMBRAX_OK},  {NIMBRAX_ID_AES128, 24, NIMBRAX_ERR_INVALID},
        {NIMBRAX_ID_AES192, 24, NIMBRAX_OK},  {NIMBRAX_ID_AES192, 16, NIMBRAX_ERR_INVALID},
        {NIMBRAX_ID_AES256, 32, NIMBRAX_OK},  {NIMBRAX_ID_AES256, 24, NIMBRAX_ERR_INVALID},
        {NIMBRAX_ID_DES, 8, NIMBRAX_OK},      {NIMBRAX_ID_DES, 16, NIMBRAX_ERR_INVALID},
        {NIMBRAX_ID_TDES, 16, NIMBRAX_OK},    {NIMBRAX_ID_TDES, 24, NIMBRAX_OK},
        {NIMBRAX_ID_TDES, 8, NIMBRAX_ERR_INVALID}, {NIMBRAX_ID_TDES, 32, NIMBRAX_ERR_INVALID},
        {NIMBRAX_ID_AES128, -16, NIMBRAX_ERR_INVALID},
    };
    const Bytes key(32, 0x24);
    for (const Case& tc : cases) {
        Container c(tc.id);
        EXPECT_EQ(c->cipherInit(c, 1112, 1201, key.data(), tc.keyLength, nullptr), tc.status)
            << tc.id << " with " << tc.keyLength << " key bytes";
    }
}

TEST(StreamRules, InPlaceMatchesSeparateBuffersInEveryMode)
{
    std::mt19937 random(99);
    for (const CipherCase& cipher : kCiphers) {
        for (const ModeIds& mode : kModes) {
            for (std::uint32_t modeId : {mode.encrypt, mode.decrypt}) {
                const Bytes key = RandomBytes(cipher.keyBytes, random), iv = RandomBytes(BlockOf(cipher.id), random);
                const Bytes data = RandomBytes(BlockOf(cipher.id) * 5, random);
                Bytes separate(data.size()), inPlace = data;
                std::uint32_t produced = 0;
                Container a(cipher.id), b(cipher.id);
                ASSERT_EQ(a->cipherInit(a, modeId, 1204, key.data(), static_cast<int>(key.size()), iv.data()), 0);
                ASSERT_EQ(b->cipherInit(b, modeId, 1204, key.data(), static_cast<int>(key.size()), iv.data()), 0);
                ASSERT_EQ(a->cipherUpdate(a, data.data(), static_cast<std::uint32_t>(data.size()), separate.data(),
                                          &produced),
                          0);
                ASSERT_EQ(b->cipherUpdate(b, inPlace.data(), static_cast<std::uint32_t>(inPlace.size()),
                                          inPlace.data(), &produced),
                          0);
                EXPECT_EQ(ToHex(inPlace), ToHex(separate)) << cipher.name << " mode " << modeId;
            }
        }
    }
}

TEST(StreamRules, ANewInitRestartsBufferIvAndCounter)
{
    std::mt19937 random(4);
    const Bytes key = RandomBytes(16, random), iv = RandomBytes(16, random), plain = RandomBytes(40, random);
    for (std::uint32_t mode : {1112u, 1115u}) {
        Container c(NIMBRAX_ID_AES128);
        Bytes out(128);
        std::uint32_t produced = 0;
        ASSERT_EQ(c->cipherInit(c, mode, 1201, key.data(), 16, iv.data()), NIMBRAX_OK);
        ASSERT_EQ(c->cipherUpdate(c, plain.data(), 37, out.data(), &produced), NIMBRAX_OK);
        ASSERT_EQ(c->cipherInit(c, mode, 1201, key.data(), 16, iv.data()), NIMBRAX_OK);
        std::uint32_t first = 0, second = 0;
        ASSERT_EQ(c->cipherUpdate(c, plain.data(), 40, out.data(), &first), NIMBRAX_OK);
        ASSERT_EQ(c->cipherFinal(c, nullptr, 0, out.data() + first, &second), NIMBRAX_OK);
        out.resize(first + second);
        EXPECT_EQ(ToHex(out), ToHex(StreamEncrypt(NIMBRAX_ID_AES128, mode, 1201, key, iv, plain, random)));
    }
}

TEST(StreamRules, UpdateAndFinalAllocateNothing)
{
    std::mt19937 random(11);
    for (const CipherCase& cipher : kCiphers) {
        for (const ModeIds& mode : kModes) {
            const Bytes key = RandomBytes(cipher.keyBytes, random), data = RandomBytes(100, random);
            Bytes out(256);
            std::uint32_t produced = 0;
            Container c(cipher.id);
            ASSERT_EQ(c->cipherInit(c, mode.encrypt, 1201, key.data(), static_cast<int>(key.size()), nullptr), 0);
            const std::uint64_t before = NimbraxTesting::AllocationCount();
            ASSERT_EQ(c->cipherUpdate(c, data.data(), 37, out.data(), &produced), 0);
            ASSERT_EQ(c->cipherUpdate(c, data.data() + 37, 63, out.data() + produced, &produced), 0);
            ASSERT_EQ(c->cipherFinal(c, data.data(), 5, out.data() + 96, &produced), 0);
            EXPECT_EQ(NimbraxTesting::AllocationCount(), before) << cipher.name << " " << mode.name;
        }
    }
}

TEST(OneShotPair, OneBlockEqualsTheEcbStream)
{
    std::mt19937 random(16);
    for (const CipherCase& cipher : {kCiphers[0], kCiphers[1], kCiphers[2], kCiphers[3], kCiphers[5]}) {
        Container c(cipher.id);
        ASSERT_NE(c->cipherEncrypt, nullptr);
        ASSERT_NE(c->cipherDecrypt, nullptr);
        const Bytes key = RandomBytes(cipher.keyBytes, random), block = RandomBytes(BlockOf(cipher.id), random);
        Bytes out(block.size()), back(block.size());
        EXPECT_EQ(c->cipherEncrypt(out.data(), block.data(), key.data()), NIMBRAX_OK);
        EXPECT_EQ(ToHex(out), ToHex(StreamEncrypt(cipher.id, 1111, 1204, key, Bytes(), block, random)));
        EXPECT_EQ(c->cipherDecrypt(back.data(), out.data(), key.data()), NIMBRAX_OK);
        EXPECT_EQ(ToHex(back), ToHex(block)) << cipher.name;
    }
}

TEST(Concurrency, StreamsOnSeveralThreadsDoNotDisturbEachOther)
{
    // Every mode's scratch copy lives in its own call, so threads with their own containers
    // always get the single-thread answer.
    std::mt19937 random(8);
    struct Job {
        std::uint32_t id, mode;
        Bytes key, iv, cipher, expected;
    };
    std::vector<Job> jobs;
    for (const CipherCase& cipher : {kCiphers[0], kCiphers[4]}) {
        for (const ModeIds& mode : kModes) {
            Job job{cipher.id, mode.decrypt, RandomBytes(cipher.keyBytes, random),
                    RandomBytes(BlockOf(cipher.id), random), {}, RandomBytes(4000, random)};
            job.cipher = StreamEncrypt(cipher.id, mode.encrypt, 1201, job.key, job.iv, job.expected, random);
            jobs.push_back(job);
        }
    }
    std::vector<int> failures(jobs.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        threads.emplace_back([&, j] {
            const Job& job = jobs[j];
            for (int round = 0; round < 40; ++round) {
                Container c(job.id);
                Bytes out(job.cipher.size());
                std::uint32_t first = 0, second = 0;
                const std::size_t b = BlockOf(job.id);
                c->cipherInit(c, job.mode, 1201, job.key.data(), static_cast<int>(job.key.size()), job.iv.data());
                c->cipherUpdate(c, job.cipher.data(), static_cast<std::uint32_t>(job.cipher.size() - b), out.data(),
                                &first);
                if (c->cipherFinal(c, job.cipher.data() + job.cipher.size() - b, static_cast<std::uint32_t>(b),
                                   out.data() + first, &second) != NIMBRAX_OK)
                    ++failures[j];
                out.resize(first + second);
                if (out != job.expected)
                    ++failures[j];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (std::size_t j = 0; j < jobs.size(); ++j)
        EXPECT_EQ(failures[j], 0) << "job " << j << " mode " << jobs[j].mode;
}

} // namespace
