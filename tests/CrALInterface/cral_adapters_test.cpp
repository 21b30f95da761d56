// The dispatch functions, the algorithm adapters and the session helpers: their results and the
// lines they print.

#include <cstring>

#include <openssl/evp.h>

#include "CrAL/CrALAdapters.h"
#include "CrAL/CrALHelpers.h"
#include "CrALFixture.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/aria.h"

namespace {

// An operation driven straight through the adapters, outside any session.
struct Operation {
    explicit Operation(uint32_t symmetricWord)
    {
        mappings = CrALMappingSet{symmetricWord, CRAL_DEFAULT_ASYMMETRIC_WORD, CRAL_DEFAULT_DIGEST_WORD,
                                  CRAL_DEFAULT_ASYMMETRIC_WORD, CRAL_DEFAULT_ASYMMETRIC_WORD, 0};
        params = EngineParams{CrALModeOf(symmetricWord), CrALPaddingOf(symmetricWord), CRAL_FIXED_IV,
                              CrALKeyLengthIdOf(symmetricWord), 0};
        CrALResetOperationContext(context);
    }
    ~Operation()
    {
        CrALReleaseContainer(context);
        CrALFreeEngineState(context);
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    CrALMappingSet mappings{};
    EngineParams params{};
    OperationContext context{};
};

uint32_t Word(uint32_t algorithm, uint32_t mode, uint32_t padding, uint32_t keyLengthId, uint32_t engine)
{
    return algorithm + mode + padding + keyLengthId + engine;
}

const std::vector<uint8_t> kKey = Pattern(32, 0x40);

// The three block-cipher adapters, driven the same way.
struct BlockAdapter {
    CrALResult (*init)(EngineParams*, OperationContext*, const uint8_t*, uint32_t);
    CrALResult (*update)(EngineParams*, OperationContext*, const uint8_t*, uint32_t, uint8_t*, uint32_t*, uint32_t);
    CrALResult (*final)(EngineParams*, OperationContext*, const uint8_t*, uint32_t, uint8_t*, uint32_t*, uint32_t);
};
const BlockAdapter kAesAdapter = {aes_init, aes_update, aes_final};
const BlockAdapter kDesAdapter = {des_init, des_update, des_final};
const BlockAdapter kTdesAdapter = {tdes_init, tdes_update, tdes_final};

// How far a block-cipher case drives its operation; the last step's result is the case's.
enum class BlockStep {
    Init,                   // init alone
    Update,                 // init, then update over inLength bytes
    UpdateWithoutOutput,    // the same with no output buffer
    FinalAfterPartialBlock, // init, inLength bytes straight into the container, then final
    FinalAfterUpdate,       // init, update and final over the same inLength bytes
};

struct BlockCase {
    const char* name;
    const BlockAdapter& adapter;
    uint32_t word;
    BlockStep step;
    uint32_t direction;
    uint32_t inLength;
    bool withKey;
    CrALResult expected;
    const char* printed;
};

CrALResult RunBlockCase(const BlockCase& c)
{
    Operation op(c.word);
    uint8_t out[32];
    uint32_t length = 0;
    const CrALResult initialized = c.adapter.init(&op.params, &op.context, c.withKey ? kKey.data() : nullptr, c.direction);
    switch (c.step) {
    case BlockStep::Init:
        return initialized;
    case BlockStep::Update:
        return c.adapter.update(&op.params, &op.context, kKey.data(), c.inLength, out, &length, c.direction);
    case BlockStep::UpdateWithoutOutput:
        return c.adapter.update(&op.params, &op.context, kKey.data(), c.inLength, nullptr, &length, c.direction);
    case BlockStep::FinalAfterPartialBlock:
        op.context.container->cipherUpdate(op.context.container, kKey.data(), c.inLength, out, &length);
        return c.adapter.final(&op.params, &op.context, kKey.data(), c.inLength, out, &length, c.direction);
    case BlockStep::FinalAfterUpdate:
        c.adapter.update(&op.params, &op.context, kKey.data(), c.inLength, out, &length, c.direction);
        return c.adapter.final(&op.params, &op.context, kKey.data(), c.inLength, out, &length, c.direction);
    }
    return CRAL_OK;
}

TEST(CrALAdapters, PrintedLinesAreTheLayersOwn)
{
    const BlockCase blockCases[] = {
        {"AES padding", kAesAdapter, Word(CRAL_ALG_AES, CRAL_MODE_CBC, CRAL_PADDING_NONE, 0xC0, 2), BlockStep::Update,
         1, 20, true, CRAL_PADDING_INVALID, "Invalid input length. Check Padding. \n "},
        {"DES padding", kDesAdapter, Word(CRAL_ALG_DES, CRAL_MODE_CBC, CRAL_PADDING_NONE, 64, 2), BlockStep::Update,
         1, 12, true, CRAL_PADDING_INVALID, "Invalid input length. Check Padding. \n"},
        {"triple-DES padding", kTdesAdapter, Word(CRAL_ALG_TDES, CRAL_MODE_CBC, CRAL_PADDING_NONE, 0xC0, 2),
         BlockStep::Update, 2, 20, true, CRAL_PADDING_INVALID, "Invalid input length. Check Padding.\n "},
        // A 16-byte key in the single-DES container.
        {"DES encryption init prints its code in hexadecimal", kDesAdapter,
         Word(CRAL_ALG_DES, CRAL_MODE_CBC, 0, 0xC0, 2), BlockStep::Init, 1, 0, true, CRAL_FUNCTION_FAILED,
         "NIMBRAX DES Encrypt Init fail!! check error code[fffff445]\n"},
        {"DES decryption init prints its code in decimal", kDesAdapter, Word(CRAL_ALG_DES, CRAL_MODE_CBC, 0, 0xC0, 2),
         BlockStep::Init, 2, 0, true, CRAL_FUNCTION_FAILED,
         "NIMBRAX DES Decrypt Init fail!! check error code[-3003]\n"},
        {"AES encryption init without a key", kAesAdapter, Word(CRAL_ALG_AES, CRAL_MODE_ECB, 0, 0xC0, 2),
         BlockStep::Init, 1, 0, false, CRAL_FUNCTION_FAILED,
         "NIMBRAX AES Encrypt Init fail!! check error code[-3002]\n"},
        {"AES decryption init without a key", kAesAdapter, Word(CRAL_ALG_AES, CRAL_MODE_ECB, 0, 0xC0, 2),
         BlockStep::Init, 2, 0, false, CRAL_FUNCTION_FAILED,
         "NIMBRAX AES Decrypt Init fail!! check error code[-3002]\n"},
        {"triple-DES init with a single-DES key", kTdesAdapter, Word(CRAL_ALG_TDES, CRAL_MODE_CBC, 0, 64, 2),
         BlockStep::Init, 1, 0, true, CRAL_FUNCTION_FAILED,
         "NIMBRAX TDES Encrypt Init fail!! check error code[-3003]\n"},
        {"triple-DES decryption init with a single-DES key", kTdesAdapter,
         Word(CRAL_ALG_TDES, CRAL_MODE_CBC, 0, 64, 2), BlockStep::Init, 2, 0, true, CRAL_FUNCTION_FAILED,
         "NIMBRAX TDES Decrypt Init fail!! check error code[-3003]\n"},
        {"AES update without output", kAesAdapter, Word(CRAL_ALG_AES, CRAL_MODE_ECB, 0, 0xC0, 2),
         BlockStep::UpdateWithoutOutput, 1, 16, true, CRAL_FUNCTION_FAILED,
         "NIMBRAX AES Update fail!! check error code[-3002]\n"},
        {"DES update without output", kDesAdapter, Word(CRAL_ALG_DES, CRAL_MODE_ECB, 0, 64, 2),
         BlockStep::UpdateWithoutOutput, 1, 16, true, CRAL_FUNCTION_FAILED,
         "NIMBRAX DES Update fail!! check error code[fffff446]\n"},
        {"triple-DES update without output", kTdesAdapter, Word(CRAL_ALG_TDES, CRAL_MODE_ECB, 0, 0xE0, 2),
         BlockStep::UpdateWithoutOutput, 1, 16, true, CRAL_FUNCTION_FAILED,
         "NIMBRAX TDES Update fail!! check error code[-3002]\n"},
        {"AES encryption final with a partial block and no padding", kAesAdapter,
         Word(CRAL_ALG_AES, CRAL_MODE_CBC, CRAL_PADDING_NONE, 0xC0, 2), BlockStep::FinalAfterPartialBlock, 1, 5, true,
         CRAL_FUNCTION_FAILED, "NIMBRAX AES Encrypt Final fail!! check error code[-3003]\n"},
        {"DES encryption final with a partial block and no padding", kDesAdapter,
         Word(CRAL_ALG_DES, CRAL_MODE_CBC, CRAL_PADDING_NONE, 64, 2), BlockStep::FinalAfterPartialBlock, 1, 5, true,
         CRAL_FUNCTION_FAILED, "NIMBRAX DES Encrypt Final fail!! check error code[fffff445]\n"},
        {"triple-DES encryption final with a partial block and no padding", kTdesAdapter,
         Word(CRAL_ALG_TDES, CRAL_MODE_CBC, CRAL_PADDING_NONE, 0xC0, 2), BlockStep::FinalAfterPartialBlock, 1, 5,
         true, CRAL_FUNCTION_FAILED, "NIMBRAX TDES Encrypt Final fail!! check error code[-3003]\n"},
        {"AES decryption final with bad padding", kAesAdapter,
         Word(CRAL_ALG_AES, CRAL_MODE_ECB, CRAL_PADDING_PKCS7, 0xC0, 2), BlockStep::FinalAfterUpdate, 2, 16, true,
         CRAL_FUNCTION_FAILED, "NIMBRAX AES Decrypt Final fail!! check error code[-3003]\n"},
        {"DES decryption final with bad padding", kDesAdapter,
         Word(CRAL_ALG_DES, CRAL_MODE_ECB, CRAL_PADDING_PKCS7, 64, 2), BlockStep::FinalAfterUpdate, 2, 8, true,
         CRAL_FUNCTION_FAILED, "NIMBRAX DES Decrypt Final fail!! check error code[fffff445]\n"},
        {"triple-DES decryption final with bad padding", kTdesAdapter,
         Word(CRAL_ALG_TDES, CRAL_MODE_ECB, CRAL_PADDING_PKCS7, 0xE0, 2), BlockStep::FinalAfterUpdate, 2, 8, true,
         CRAL_FUNCTION_FAILED, "NIMBRAX TDES Decrypt Final fail!! check error code[-3003]\n"},
        {"AES decryption of less than a block prints nothing", kAesAdapter,
         Word(CRAL_ALG_AES, CRAL_MODE_CBC, 0, 0xC0, 2), BlockStep::Update, 2, 15, true, CRAL_FUNCTION_FAILED, ""},
    };
    for (const BlockCase& c : blockCases) {
        CrALResult result = CRAL_OK;
        EXPECT_EQ(Printed([&] { result = RunBlockCase(c); }), c.printed) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }

    struct Case {
        const char* name;
        CrALResult (*run)();
        CrALResult expected;
        const char* printed;
    };
    static const Case cases[] = {
        {"RC4 init with an empty key",
         [] {
             Operation op(Word(CRAL_ALG_RC4, CRAL_MODE_ECB, 0, 0xC0, 2));
             return rc4_init(&op.params, &op.context, kKey.data(), 0);
         },
         CRAL_FUNCTION_FAILED, "NIMBRAX RC4 Init fail!! check error code[-3003]\n"},
        {"RC4 update without output",
         [] {
             Operation op(Word(CRAL_ALG_RC4, CRAL_MODE_ECB, 0, 0xC0, 2));
             uint32_t length = 0;
             rc4_init(&op.params, &op.context, kKey.data(), 16);
             return rc4_update(&op.params, &op.context, kKey.data(), 16, nullptr, &length);
         },
         CRAL_FUNCTION_FAILED, "NIMBRAX RC4 Update fail!! check error code[-3002]\n"},
        {"key of another length than the mapping's",
         [] {
             Operation op(Word(CRAL_ALG_AES, CRAL_MODE_CBC, 0, 0xE0, 2));
             const CrALResult result =
                 symmetric_init(op.mappings, &op.params, &op.context, kKey.data(), 16, 1);
             return op.context.container == nullptr ? result : CrALResult{CRAL_OK};
         },
         CRAL_KEY_INVALID, "Key Invalid. can't init operation.\n"},
        {"MD5 update without data",
         [] {
             OperationContext context{};
             md5_init(&context);
             const CrALResult result = md5_update(&context, nullptr, 5);
             CrALReleaseContainer(context);
             return result;
         },
         CRAL_FUNCTION_FAILED, "NIMBRAX MD5 Update fail!! check error code[-3002]\n"},
        {"SHA-1 final without output",
         [] {
             OperationContext context{};
             uint32_t length = 0;
             sha1_init(&context);
             const CrALResult result = sha1_final(&context, nullptr, &length);
             CrALReleaseContainer(context);
             // The length is stored whatever the status.
             return length == 20 ? result : CrALResult{CRAL_OK};
         },
         CRAL_FUNCTION_FAILED, "NIMBRAX SHA1 Final fail!! check error code[-3002]\n"},
        {"MD5 final without output",
         [] {
             OperationContext context{};
             uint32_t length = 0;
             md5_init(&context);
             const CrALResult result = md5_final(&context, nullptr, &length);
             CrALReleaseContainer(context);
             return length == 16 ? result : CrALResult{CRAL_OK};
         },
         CRAL_FUNCTION_FAILED, "NIMBRAX MD5 Final fail!! check error code[-3002]\n"},
    };
    for (const Case& c : cases) {
        CrALResult result = CRAL_OK;
        EXPECT_EQ(Printed([&] { result = c.run(); }), c.printed) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST(CrALAdapters, BlockCiphersHoldTheLastBlockBackOnDecryption)
{
    struct Case {
        const char* name;
        uint32_t padding;
        uint32_t plainLength;
        uint32_t cipherLength;
        uint32_t encryptUpdate, encryptFinal;
        uint32_t decryptUpdate, decryptFinal;
    };
    const Case cases[] = {
        {"PKCS#7, 20 bytes", CRAL_PADDING_PKCS7, 20, 32, 16, 16, 16, 4},
        {"default padding, 16 bytes", CRAL_PADDING_DEFAULT, 16, 32, 16, 16, 16, 0},
        {"no padding, 32 bytes", CRAL_PADDING_NONE, 32, 32, 32, 0, 16, 16},
    };
    const std::vector<uint8_t> plain = Pattern(32, 3);
    for (const Case& c : cases) {
        const uint32_t word = Word(CRAL_ALG_AES, CRAL_MODE_CBC, c.padding, 0xC0, 2);
        uint8_t cipher[48] = {};
        uint32_t length = 0;
        {
            Operation op(word);
            ASSERT_EQ(symmetric_init(op.mappings, &op.params, &op.context, kKey.data(), 16, 1), CRAL_OK) << c.name;
            ASSERT_EQ(symmetric_update(op.mappings, &op.params, &op.context, plain.data(), c.plainLength, cipher,
                                       &length, 1),
                      CRAL_OK)
                << c.name;
            EXPECT_EQ(length, c.encryptUpdate) << c.name;
            ASSERT_EQ(symmetric_final(op.mappings, &op.params, &op.context, plain.data(), c.plainLength, cipher,
                                      &length, 1),
                      CRAL_OK)
                << c.name;
            EXPECT_EQ(length, c.encryptUpdate + c.encryptFinal) << c.name;
            EXPECT_EQ(op.context.container, nullptr) << c.name << ": final releases the container";
        }
        ASSERT_EQ(length, c.cipherLength) << c.name;
        uint8_t back[48] = {};
        uint32_t backLength = 0;
        Operation op(word);
        ASSERT_EQ(symmetric_init(op.mappings, &op.params, &op.context, kKey.data(), 16, 2), CRAL_OK) << c.name;
        ASSERT_EQ(symmetric_update(op.mappings, &op.params, &op.context, cipher, length, back, &backLength, 2),
                  CRAL_OK)
            << c.name;
        EXPECT_EQ(backLength, c.decryptUpdate) << c.name;
        ASSERT_EQ(symmetric_final(op.mappings, &op.params, &op.context, cipher, length, back, &backLength, 2),
                  CRAL_OK)
            << c.name;
        EXPECT_EQ(backLength, c.decryptUpdate + c.decryptFinal) << c.name;
        EXPECT_EQ(std::memcmp(back, plain.data(), c.plainLength), 0) << c.name;
    }
}

TEST(CrALDispatch, AlgorithmsAndEnginesAreRoutedOrRefused)
{
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t keyLength;
        CrALResult expected;
    };
    const Case cases[] = {
        {"ARIA on engine 2", Word(CRAL_ALG_ARIA, CRAL_MODE_ECB, 0, 0xC0, 2), 16, CRAL_ENGINE_INVALID},
        {"AES on engine 3", Word(CRAL_ALG_AES, CRAL_MODE_ECB, 0, 0xC0, 3), 16, CRAL_ENGINE_INVALID},
        {"DES on engine 4", Word(CRAL_ALG_DES, CRAL_MODE_ECB, 0, 64, 4), 8, CRAL_ENGINE_INVALID},
        {"RC4 on engine 0", Word(CRAL_ALG_RC4, 0, 0, 0x30, 0), 7, CRAL_ENGINE_INVALID},
        {"RSA", Word(CRAL_ALG_RSA, CRAL_MODE_ECB, 0, 0xC0, 2), 16, CRAL_ALGORITHM_INVALID},
        {"algorithm 0", Word(0, CRAL_MODE_ECB, 0, 0xC0, 2), 16, CRAL_ALGORITHM_INVALID},
        {"AES mode 6", Word(CRAL_ALG_AES, 0x6000, 0, 0xC0, 2), 16, CRAL_SYMMETRIC_MODE_INVALID},
        {"ARIA on engine 3", Word(CRAL_ALG_ARIA, CRAL_MODE_ECB, 0, 0xC0, 3), 16, CRAL_OK},
        {"RC4 of 7 bytes", Word(CRAL_ALG_RC4, 0, 0, 0x30, 2), 7, CRAL_OK},
    };
    for (const Case& c : cases) {
        Operation op(c.word);
        EXPECT_EQ(symmetric_init(op.mappings, &op.params, &op.context, kKey.data(), c.keyLength, 1), c.expected)
            << c.name;
    }

    // Digests route MD5 and SHA-1 only.
    Operation op(CRAL_DEFAULT_SYMMETRIC_WORD);
    op.mappings.digest = CRAL_ALG_AES + 2;
    EXPECT_EQ(digest_init(op.mappings, &op.context), CRAL_ALGORITHM_INVALID);
    op.mappings.digest = CRAL_ALG_SHA1 + 3;
    EXPECT_EQ(digest_init(op.mappings, &op.context), CRAL_ENGINE_INVALID);
}

TEST(CrALDispatch, DigestsMatchOpenSSL)
{
    struct Case {
        const char* name;
        uint32_t word;
        const EVP_MD* (*md)();
        uint32_t length;
    };
    const Case cases[] = {{"MD5", CRAL_ALG_MD5 + 2, EVP_md5, 16}, {"SHA-1", CRAL_ALG_SHA1 + 2, EVP_sha1, 20}};
    const std::vector<uint8_t> data = Pattern(1000, 9);
    for (const Case& c : cases) {
        Operation op(CRAL_DEFAULT_SYMMETRIC_WORD);
        op.mappings.digest = c.word;
        ASSERT_EQ(digest_init(op.mappings, &op.context), CRAL_OK) << c.name;
        ASSERT_EQ(digest_update(op.mappings, &op.context, data.data(), 300), CRAL_OK) << c.name;
        ASSERT_EQ(digest_update(op.mappings, &op.context, nullptr, 0), CRAL_OK) << c.name;
        ASSERT_EQ(digest_update(op.mappings, &op.context, data.data() + 300, 700), CRAL_OK) << c.name;
        uint8_t digest[64] = {};
        uint32_t length = 0;
        ASSERT_EQ(digest_final(op.mappings, &op.context, digest, &length), CRAL_OK) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
        EXPECT_EQ(op.context.container, nullptr) << c.name;

        uint8_t expected[EVP_MAX_MD_SIZE];
        unsigned int expectedLength = 0;
        ASSERT_EQ(EVP_Digest(data.data(), data.size(), expected, &expectedLength, c.md(), nullptr), 1);
        ASSERT_EQ(expectedLength, c.length);
        EXPECT_EQ(std::memcmp(digest, expected, c.length), 0) << c.name;
    }
}

TEST(CrALAria, KeySetUpPartialBlocksAndMissingRoundKeys)
{
    // A 160-bit key passes the mapping check but has no ARIA key schedule.
    {
        Operation op(Word(CRAL_ALG_ARIA, CRAL_MODE_ECB, 0, 0xD0, 3));
        EXPECT_EQ(symmetric_init(op.mappings, &op.params, &op.context, kKey.data(), 20, 1), CRAL_FUNCTION_FAILED);
        EXPECT_EQ(op.context.engineState->roundKeys, nullptr);
    }
    Operation op(Word(CRAL_ALG_ARIA, CRAL_MODE_ECB, 0, 0xC0, 3));
    ASSERT_EQ(symmetric_init(op.mappings, &op.params, &op.context, kKey.data(), 16, 1), CRAL_OK);
    EXPECT_EQ(op.context.engineState->rounds, 12u);

    // Input that is not whole blocks is refused, and nothing is written.
    std::vector<uint8_t> out(48, 0xEE);
    uint32_t length = 77;
    const std::vector<uint8_t> in = Pattern(48);
    EXPECT_EQ(symmetric_update(op.mappings, &op.params, &op.context, in.data(), 20, out.data(), &length, 1),
              CRAL_PADDING_INVALID);
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(out, std::vector<uint8_t>(48, 0xEE));

    ASSERT_EQ(symmetric_update(op.mappings, &op.params, &op.context, in.data(), 48, out.data(), &length, 1),
              CRAL_OK);
    EXPECT_EQ(length, 48u);
    ASSERT_EQ(symmetric_final(op.mappings, &op.params, &op.context, in.data(), 48, out.data(), &length, 1), CRAL_OK);
    EXPECT_EQ(length, 48u);
    EXPECT_EQ(op.context.engineState->roundKeys, nullptr);

    // Without round keys every step answers 5 and writes nothing.
    std::vector<uint8_t> untouched(48, 0xEE);
    length = 77;
    EXPECT_EQ(symmetric_update(op.mappings, &op.params, &op.context, in.data(), 48, untouched.data(), &length, 1),
              CRAL_FUNCTION_FAILED);
    EXPECT_EQ(symmetric_final(op.mappings, &op.params, &op.context, in.data(), 48, untouched.data(), &length, 1),
              CRAL_FUNCTION_FAILED);
    CrALFreeEngineState(op.context);
    EXPECT_EQ(symmetric_update(op.mappings, &op.params, &op.context, in.data(), 48, untouched.data(), &length, 1),
              CRAL_FUNCTION_FAILED);
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(untouched, std::vector<uint8_t>(48, 0xEE));
}

TEST(CrALAdapters, StepsWithoutAContainerWriteNothing)
{
    const uint32_t words[] = {
        Word(CRAL_ALG_AES, CRAL_MODE_CBC, 0, 0xC0, 2),
        Word(CRAL_ALG_DES, CRAL_MODE_CBC, 0, 64, 2),
        Word(CRAL_ALG_TDES, CRAL_MODE_CBC, 0, 0xC0, 2),
        Word(CRAL_ALG_RC4, 0, 0, 0xC0, 2),
    };
    const std::vector<uint8_t> in = Pattern(32);
    for (uint32_t word : words) {
        for (uint32_t direction : {1u, 2u}) {
            Operation op(word);
            std::vector<uint8_t> out(48, 0xEE);
            uint32_t length = 77;
            EXPECT_EQ(symmetric_update(op.mappings, &op.params, &op.context, in.data(), 32, out.data(), &length,
                                       direction),
                      CRAL_FUNCTION_FAILED)
                << std::hex << word;
            EXPECT_EQ(symmetric_final(op.mappings, &op.params, &op.context, in.data(), 32, out.data(), &length,
                                      direction),
                      CRAL_FUNCTION_FAILED)
                << std::hex << word;
            EXPECT_EQ(length, 77u);
            EXPECT_EQ(out, std::vector<uint8_t>(48, 0xEE));
        }
    }
}

using Helpers = CrALLayer;

TEST_F(Helpers, GenerateRandomWritesWholeBytesOnTheMappedEngines)
{
    const uint32_t session = Open();
    const std::vector<uint8_t> before(CrALTesting::RandomGeneratorState(), CrALTesting::RandomGeneratorState() + 16);
    std::vector<uint8_t> out(16, 0xEE);
    EXPECT_EQ(generate_random(session, 100, out.data()), CRAL_OK);
    EXPECT_EQ(out[13], 0xEE) << "100 bits are 13 bytes";
    EXPECT_NE(std::vector<uint8_t>(out.begin(), out.begin() + 13), std::vector<uint8_t>(13, 0xEE));
    EXPECT_NE(std::vector<uint8_t>(CrALTesting::RandomGeneratorState(), CrALTesting::RandomGeneratorState() + 16),
              before);

    Symmetric(session, CRAL_ALG_ARIA, CRAL_MODE_ECB, 0, 0xC0, 3);
    EXPECT_EQ(generate_random(session, 128, out.data()), CRAL_OK);

    // Another engine writes nothing.
    Symmetric(session, CRAL_ALG_AES, CRAL_MODE_ECB, 0, 0xC0, 5);
    std::vector<uint8_t> untouched(16, 0xEE);
    EXPECT_EQ(generate_random(session, 128, untouched.data()), CRAL_ENGINE_INVALID);
    EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xEE));

    CrALResult result = CRAL_OK;
    EXPECT_EQ(Printed([&] { result = generate_random(session + 1, 128, untouched.data()); }),
              "Session ID is invalid.\n");
    EXPECT_EQ(result, CRAL_INVALID_PARAMETER);
}

TEST_F(Helpers, KeyPairArgumentsAreCheckedInOrder)
{
    const uint32_t session = Open();
    const uint32_t otherEngine = Open();
    ASSERT_EQ(C_ChangeCryptoMapping(otherEngine, CRAL_MAPPING_SIGN, CRAL_ALG_EC, 0, 0, 208, 4), CRAL_OK);
    ASSERT_EQ(C_ChangeCryptoMapping(otherEngine, CRAL_MAPPING_ASYMMETRIC, CRAL_ALG_RSA, 0, 0x4000000, 272, 4),
              CRAL_OK);
    const uint32_t otherPadding = Open();
    ASSERT_EQ(C_ChangeCryptoMapping(otherPadding, CRAL_MAPPING_ASYMMETRIC, CRAL_ALG_RSA, 0, 0x4000000, 272, 2),
              CRAL_OK);
    const uint32_t unknown = otherPadding + 10;

    static CrALECKeyRecord ec;
    static CrALRSAKeyRecord rsa;
    struct Case {
        const char* name;
        CrALResult (*run)(uint32_t session, uint32_t otherEngine, uint32_t otherPadding, uint32_t unknown);
        CrALResult expected;
        const char* printed;
    };
    const Case cases[] = {
        {"EC curve 0, also for an unknown session",
         [](uint32_t, uint32_t, uint32_t, uint32_t u) { return generate_EC_keypair(u, 0, nullptr); },
         CRAL_INVALID_PARAMETER, "EC_ID is invalid.\n"},
        {"EC without a record", [](uint32_t s, uint32_t, uint32_t, uint32_t) { return generate_EC_keypair(s, 709, nullptr); },
         CRAL_INVALID_PARAMETER, "Key buffer to store is NULL.\n"},
        {"EC unknown session", [](uint32_t, uint32_t, uint32_t, uint32_t u) { return generate_EC_keypair(u, 709, &ec); },
         CRAL_INVALID_PARAMETER, "Session ID is invalid.\n"},
        {"EC sign engine", [](uint32_t, uint32_t e, uint32_t, uint32_t) { return generate_EC_keypair(e, 709, &ec); },
         CRAL_INVALID_PARAMETER, "This engine is not supported in generate_EC_keypair function.\n"},
        {"ECDH sign engine", [](uint32_t, uint32_t e, uint32_t, uint32_t) { return generate_ECDH_keypair(e, 709, &ec); },
         CRAL_INVALID_PARAMETER, "This engine is not supported in generate_ECDH_keypair function.\n"},
        {"ECDH curve 409", [](uint32_t s, uint32_t, uint32_t, uint32_t) { return generate_ECDH_keypair(s, 409, &ec); },
         CRAL_INVALID_PARAMETER, "Nimbrax can't support this EC ID"},
        {"EC pair on curve 409", [](uint32_t s, uint32_t, uint32_t, uint32_t) { return generate_EC_keypair(s, 409, &ec); },
         CRAL_FUNCTION_FAILED, "Nimbrax_gen_EC_keypair is failed.\n"},
        {"EC pair on a curve not in the table",
         [](uint32_t s, uint32_t, uint32_t, uint32_t) { return generate_EC_keypair(s, 415, &ec); },
         CRAL_FUNCTION_FAILED, "Nimbrax_gen_EC_keypair is failed.\n"},
        {"RSA unknown session", [](uint32_t, uint32_t, uint32_t, uint32_t u) { return generate_RSA_keypair(u, &rsa, 1024); },
         CRAL_INVALID_PARAMETER, "Session ID is invalid.\n"},
        {"RSA engine", [](uint32_t, uint32_t e, uint32_t, uint32_t) { return generate_RSA_keypair(e, &rsa, 1024); },
         CRAL_ENGINE_INVALID, ""},
        {"RSA padding", [](uint32_t, uint32_t, uint32_t p, uint32_t) { return generate_RSA_keypair(p, &rsa, 1024); },
         CRAL_PADDING_INVALID, ""},
        {"RSA 512 bits", [](uint32_t s, uint32_t, uint32_t, uint32_t) { return generate_RSA_keypair(s, &rsa, 512); },
         CRAL_ENGINE_INVALID, ""},
    };
    std::memset(&ec, 0x5A, sizeof ec);
    std::memset(&rsa, 0x5A, sizeof rsa);
    for (const Case& c : cases) {
        CrALResult result = CRAL_OK;
        EXPECT_EQ(Printed([&] { result = c.run(session, otherEngine, otherPadding, unknown); }), c.printed) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
    // Nothing was written into the records.
    CrALECKeyRecord ecPattern;
    CrALRSAKeyRecord rsaPattern;
    std::memset(&ecPattern, 0x5A, sizeof ecPattern);
    std::memset(&rsaPattern, 0x5A, sizeof rsaPattern);
    EXPECT_EQ(std::memcmp(&ec, &ecPattern, sizeof ec), 0);
    EXPECT_EQ(std::memcmp(&rsa, &rsaPattern, sizeof rsa), 0);
}

} // namespace
