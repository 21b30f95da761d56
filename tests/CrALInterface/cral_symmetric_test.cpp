// Symmetric encryption and decryption, key import and deletion through the C interface: the
// operation state machine, the argument checks and what a failed step leaves behind.

#include <cstring>

#include "CrALFixture.h"

namespace {

using SymmetricOps = CrALLayer;

const std::vector<uint8_t> kAesKey = Pattern(16, 0x11);

TEST_F(SymmetricOps, PlainImportChecksTheLengthAgainstTheAlgorithm)
{
    struct Case {
        const char* name;
        int algorithm, mode, keyLengthId, engine;
        std::vector<uint32_t> accepted;
    };
    const Case cases[] = {
        {"AES", CRAL_ALG_AES, CRAL_MODE_CBC, 0xC0, 2, {16, 24, 32}},
        {"AES on engine 5", CRAL_ALG_AES, CRAL_MODE_CBC, 0xC0, 5, {16, 20, 24, 32}},
        {"ARIA", CRAL_ALG_ARIA, CRAL_MODE_ECB, 0xC0, 3, {16, 20, 24, 32}},
        {"DES", CRAL_ALG_DES, CRAL_MODE_CBC, 64, 2, {8}},
        {"triple DES", CRAL_ALG_TDES, CRAL_MODE_CBC, 0xC0, 2, {16, 24}},
        {"RC4", CRAL_ALG_RC4, CRAL_MODE_ECB, 0xC0, 2, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    const uint32_t session = Open();
    const std::vector<uint8_t> material = Pattern(40);
    for (const Case& c : cases) {
        Symmetric(session, c.algorithm, c.mode, 0, c.keyLengthId, c.engine);
        for (uint32_t length = 1; length <= 40; ++length) {
            std::vector<uint8_t> data(material.begin(), material.begin() + length);
            uint32_t handle = 0xDEAD;
            const bool accepted = std::find(c.accepted.begin(), c.accepted.end(), length) != c.accepted.end();
            EXPECT_EQ(C_UnwrapKey(session, 0, data.data(), length, &handle),
                      accepted ? CrALResult{CRAL_OK} : CrALResult{CRAL_KEY_SIZE_INVALID})
                << c.name << ", " << length << " bytes";
            if (accepted) {
                EXPECT_EQ(C_DeleteKey(session, handle), CRAL_OK) << c.name;
            } else {
                EXPECT_EQ(handle, 0xDEADu) << c.name;
            }
        }
    }
}

TEST_F(SymmetricOps, ImportArgumentsAndBranches)
{
    const uint32_t session = Open();
    std::vector<uint8_t> key = kAesKey;
    uint32_t handle = 0;
    EXPECT_EQ(C_UnwrapKey(session, 0, nullptr, 16, &handle), CRAL_INVALID_PARAMETER);
    EXPECT_EQ(C_UnwrapKey(session, 0, key.data(), 0, &handle), CRAL_INVALID_PARAMETER);
    EXPECT_EQ(C_UnwrapKey(session, 0, key.data(), 16, nullptr), CRAL_INVALID_PARAMETER);
    // The arguments are checked before the session.
    EXPECT_EQ(C_UnwrapKey(session + 5, 0, nullptr, 16, &handle), CRAL_INVALID_PARAMETER);
    EXPECT_EQ(C_UnwrapKey(session + 5, 0, key.data(), 16, &handle), CRAL_SESSION_HANDLE_INVALID);

    // With an unwrapping key and encrypt type 0 the length is checked, then the call is refused,
    // and the unwrapping key is remembered.
    EXPECT_EQ(C_UnwrapKey(session, 77, key.data(), 15, &handle), CRAL_KEY_SIZE_INVALID);
    EXPECT_EQ(C_UnwrapKey(session, 77, key.data(), 16, &handle), CRAL_KEY_INVALID);
    EXPECT_EQ(Record(session).currentKey, 77u);

    // RSA unwrapping with a key that is no RSA key: the key manager knows no such pair.
    ASSERT_EQ(C_ChangeEncryptType(session, 1), CRAL_OK);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(C_UnwrapKey(session, 88, key.data(), 16, &handle), CRAL_KMM_INVALID); }),
              "Key ID Invaild \n");
    EXPECT_EQ(Record(session).currentKey, 88u);
    EXPECT_EQ(key, kAesKey);
}

TEST_F(SymmetricOps, DeleteTwiceAnswersKmmInvalid)
{
    const uint32_t session = Open();
    const uint32_t other = Open();
    const uint32_t handle = Import(session, kAesKey);
    // Keys belong to the layer: another session deletes it.
    EXPECT_EQ(C_DeleteKey(other, handle), CRAL_OK);
    CrALResult result = CRAL_OK;
    EXPECT_EQ(Printed([&] { result = C_DeleteKey(session, handle); }), "Key ID Invaild \n");
    EXPECT_EQ(result, CRAL_KMM_INVALID);
    EXPECT_EQ(C_DeleteKey(session + 9, handle), CRAL_SESSION_HANDLE_INVALID);
}

TEST_F(SymmetricOps, InitRefusals)
{
    const uint32_t session = Open();
    const uint32_t key = Import(session, kAesKey);
    struct Case {
        const char* name;
        int mode, keyLengthId, engine;
        uint32_t key;
        CrALResult encrypt, decrypt;
    };
    const Case cases[] = {
        {"unknown key", CRAL_MODE_CBC, 0xC0, 2, key + 1, CRAL_KMM_INVALID, CRAL_KMM_INVALID},
        {"128-bit key under a 256-bit mapping", CRAL_MODE_CBC, 0xF0, 2, key, CRAL_KEY_INVALID, CRAL_KEY_INVALID},
        // The word is the sum of the values: a mode of 0x1F40 carries the key-length field over
        // into the mode field and leaves a word without a key length.
        {"mapping without a key length", 0x1F40, 0xC0, 5, key, CRAL_KEY_SIZE_INVALID, CRAL_FUNCTION_FAILED},
        {"AES on an engine that cannot run it", CRAL_MODE_CBC, 0xC0, 5, key, CRAL_ENGINE_INVALID,
         CRAL_ENGINE_INVALID},
    };
    for (const Case& c : cases) {
        Symmetric(session, CRAL_ALG_AES, c.mode, CRAL_PADDING_PKCS7, c.keyLengthId, c.engine);
        CrALResult result = CRAL_OK;
        Printed([&] { result = C_EncryptInit(session, c.key); });
        EXPECT_EQ(result, c.encrypt) << c.name;
        EXPECT_EQ(Record(session).state, CRAL_STATE_IDLE) << c.name;
        Printed([&] { result = C_DecryptInit(session, c.key); });
        EXPECT_EQ(result, c.decrypt) << c.name;
        EXPECT_EQ(Record(session).state, CRAL_STATE_IDLE) << c.name;
    }
    EXPECT_EQ(C_EncryptInit(session + 3, key), CRAL_SESSION_HANDLE_INVALID);
}

// One call of the state machine and what it must answer and leave.
struct Step {
    const char* name;
    CrALResult (*call)(uint32_t session, uint32_t key);
    CrALResult expected;
    int32_t stateAfter;
};

std::vector<uint8_t> g_in = Pattern(64, 5);
uint8_t g_out[96];
uint32_t g_length;

CrALResult EncryptInit(uint32_t s, uint32_t k) { return C_EncryptInit(s, k); }
CrALResult DecryptInit(uint32_t s, uint32_t k) { return C_DecryptInit(s, k); }
CrALResult Encrypt(uint32_t s, uint32_t) { return C_Encrypt(s, g_in.data(), 32, g_out, &g_length); }
CrALResult EncryptEmpty(uint32_t s, uint32_t) { return C_Encrypt(s, g_in.data(), 0, g_out, &g_length); }
CrALResult EncryptUpdate(uint32_t s, uint32_t) { return C_EncryptUpdate(s, g_in.data(), 32, g_out, &g_length); }
CrALResult EncryptUpdateNull(uint32_t s, uint32_t) { return C_EncryptUpdate(s, nullptr, 32, g_out, &g_length); }
CrALResult EncryptFinal(uint32_t s, uint32_t) { return C_EncryptFinal(s, g_in.data(), 32, g_out, &g_length); }
CrALResult Decrypt(uint32_t s, uint32_t) { return C_Decrypt(s, g_in.data(), 32, g_out, &g_length); }
CrALResult DecryptUpdate(uint32_t s, uint32_t) { return C_DecryptUpdate(s, g_in.data(), 32, g_out, &g_length); }
CrALResult DecryptUpdateShort(uint32_t s, uint32_t) { return C_DecryptUpdate(s, g_in.data(), 15, g_out, &g_length); }
CrALResult DecryptFinal(uint32_t s, uint32_t) { return C_DecryptFinal(s, g_in.data(), 32, g_out, &g_length); }

TEST_F(SymmetricOps, OperationStateMachine)
{
    // ECB without padding, so any 32 bytes decrypt.
    const Step steps[] = {
        {"encrypt without init", Encrypt, CRAL_OPERATION_NOT_INITIALIZED, 0},
        {"encrypt final without init", EncryptFinal, CRAL_OPERATION_NOT_INITIALIZED, 0},
        {"encrypt init", EncryptInit, CRAL_OK, 2},
        {"second init", EncryptInit, CRAL_OPERATION_ACTIVE, 2},
        {"decrypt init while encrypting", DecryptInit, CRAL_OPERATION_ACTIVE, 2},
        {"decrypt while encrypting", Decrypt, CRAL_OPERATION_NOT_INITIALIZED, 2},
        {"final before update", EncryptFinal, CRAL_OPERATION_NOT_INITIALIZED, 2},
        {"null input: 416 at once", EncryptUpdateNull, CRAL_INVALID_PARAMETER, 2},
        {"one-shot", Encrypt, CRAL_OK, 12},
        {"one-shot again", Encrypt, CRAL_OPERATION_NOT_INITIALIZED, 12},
        {"init after done", EncryptInit, CRAL_OK, 2},
        {"update", EncryptUpdate, CRAL_OK, 7},
        {"update again", EncryptUpdate, CRAL_OK, 7},
        {"one-shot during updates", Encrypt, CRAL_OPERATION_NOT_INITIALIZED, 7},
        {"final", EncryptFinal, CRAL_OK, 12},
        {"final again", EncryptFinal, CRAL_OPERATION_NOT_INITIALIZED, 12},
        {"decrypt update without init", DecryptUpdate, CRAL_OPERATION_NOT_INITIALIZED, 12},
        {"decrypt init", DecryptInit, CRAL_OK, 3},
        {"short update: state check first, then 416", DecryptUpdateShort, CRAL_INVALID_PARAMETER, 3},
        {"encrypt update while decrypting", EncryptUpdate, CRAL_OPERATION_NOT_INITIALIZED, 3},
        {"decrypt update", DecryptUpdate, CRAL_OK, 8},
        {"decrypt final", DecryptFinal, CRAL_OK, 13},
        {"decrypt init after done", DecryptInit, CRAL_OK, 3},
        {"decrypt", Decrypt, CRAL_OK, 13},
        {"encrypt init after decryption", EncryptInit, CRAL_OK, 2},
        {"empty one-shot fails and releases", EncryptEmpty, CRAL_INVALID_PARAMETER, 2},
        {"init after a failed one-shot", EncryptInit, CRAL_OPERATION_ACTIVE, 2},
        {"one-shot without a container", Encrypt, CRAL_FUNCTION_FAILED, 2},
        {"update without a container", EncryptUpdate, CRAL_FUNCTION_FAILED, 2},
    };
    const uint32_t session = Open();
    Symmetric(session, CRAL_ALG_AES, CRAL_MODE_ECB, CRAL_PADDING_NONE, 0xC0, 2);
    const uint32_t key = Import(session, kAesKey);
    for (const Step& step : steps) {
        EXPECT_EQ(step.call(session, key), step.expected) << step.name;
        EXPECT_EQ(Record(session).state, step.stateAfter) << step.name;
    }
}

TEST_F(SymmetricOps, FailedOneShotOrFinalLeavesNothingToUse)
{
    struct Case {
        const char* name;
        int padding;
        CrALResult (*fail)(uint32_t session);
        CrALResult failure;
        int32_t stateAfter;
        CrALResult (*prepare)(uint32_t session, uint32_t key);
    };
    const Case cases[] = {
        {"encrypt of 20 bytes without padding", CRAL_PADDING_NONE,
         [](uint32_t s) { return C_Encrypt(s, g_in.data(), 20, g_out, &g_length); }, CRAL_PADDING_INVALID, 2,
         EncryptInit},
        {"decrypt of 15 bytes", CRAL_PADDING_PKCS7,
         [](uint32_t s) { return C_Decrypt(s, g_in.data(), 15, g_out, &g_length); }, CRAL_INVALID_PARAMETER, 3,
         DecryptInit},
        {"decrypt with bad padding", CRAL_PADDING_PKCS7,
         [](uint32_t s) { return C_Decrypt(s, g_in.data(), 32, g_out, &g_length); }, CRAL_FUNCTION_FAILED, 3,
         DecryptInit},
        {"decrypt final with bad padding", CRAL_PADDING_PKCS7,
         [](uint32_t s) {
             EXPECT_EQ(C_DecryptUpdate(s, g_in.data(), 32, g_out, &g_length), CRAL_OK);
             return C_DecryptFinal(s, g_in.data(), 32, g_out, &g_length);
         },
         CRAL_FUNCTION_FAILED, 8, DecryptInit},
        {"encrypt final without input", CRAL_PADDING_PKCS7,
         [](uint32_t s) {
             EXPECT_EQ(C_EncryptUpdate(s, g_in.data(), 32, g_out, &g_length), CRAL_OK);
             return C_EncryptFinal(s, nullptr, 32, g_out, &g_length);
         },
         CRAL_INVALID_PARAMETER, 7, EncryptInit},
    };
    for (const Case& c : cases) {
        const uint32_t session = Open();
        Symmetric(session, CRAL_ALG_AES, CRAL_MODE_CBC, c.padding, 0xC0, 2);
        const uint32_t key = Import(session, kAesKey);
        ASSERT_EQ(c.prepare(session, key), CRAL_OK) << c.name;
        CrALResult failed = CRAL_OK;
        Printed([&] { failed = c.fail(session); });
        EXPECT_EQ(failed, c.failure) << c.name;
        EXPECT_EQ(Record(session).state, c.stateAfter) << c.name;
        EXPECT_EQ(Record(session).operationContext->container, nullptr) << c.name;

        // Every later step of that operation fails without writing; every Init answers 144.
        std::vector<uint8_t> out(96, 0xEE);
        uint32_t length = 0x1234;
        const bool decrypting = c.stateAfter == 3 || c.stateAfter == 8;
        if (decrypting) {
            EXPECT_EQ(C_DecryptUpdate(session, g_in.data(), 32, out.data(), &length),
                      CRAL_FUNCTION_FAILED)
                << c.name;
            EXPECT_EQ(C_DecryptFinal(session, g_in.data(), 32, out.data(), &length),
                      c.stateAfter == 8 ? CrALResult{CRAL_FUNCTION_FAILED} : CrALResult{CRAL_OPERATION_NOT_INITIALIZED})
                << c.name;
            EXPECT_EQ(C_Decrypt(session, g_in.data(), 32, out.data(), &length),
                      c.stateAfter == 3 ? CrALResult{CRAL_FUNCTION_FAILED} : CrALResult{CRAL_OPERATION_NOT_INITIALIZED})
                << c.name;
        } else {
            EXPECT_EQ(C_EncryptUpdate(session, g_in.data(), 32, out.data(), &length), CRAL_FUNCTION_FAILED)
                << c.name;
            EXPECT_EQ(C_EncryptFinal(session, g_in.data(), 32, out.data(), &length),
                      c.stateAfter == 7 ? CrALResult{CRAL_FUNCTION_FAILED} : CrALResult{CRAL_OPERATION_NOT_INITIALIZED})
                << c.name;
            EXPECT_EQ(C_Encrypt(session, g_in.data(), 32, out.data(), &length),
                      c.stateAfter == 2 ? CrALResult{CRAL_FUNCTION_FAILED} : CrALResult{CRAL_OPERATION_NOT_INITIALIZED})
                << c.name;
        }
        EXPECT_EQ(length, 0x1234u) << c.name;
        EXPECT_EQ(out, std::vector<uint8_t>(96, 0xEE)) << c.name;
        EXPECT_EQ(C_EncryptInit(session, key), CRAL_OPERATION_ACTIVE) << c.name;
        EXPECT_EQ(C_DecryptInit(session, key), CRAL_OPERATION_ACTIVE) << c.name;
        Close(session);
    }
}

TEST_F(SymmetricOps, MappingChangedDuringAnOperation)
{
    const uint32_t session = Open();
    const uint32_t aes = Import(session, kAesKey);
    std::vector<uint8_t> out(64, 0xEE);
    uint32_t length = 0x1234;

    // An AES operation continued as ARIA finds no round keys.
    Symmetric(session, CRAL_ALG_AES, CRAL_MODE_ECB, CRAL_PADDING_NONE, 0xC0, 2);
    ASSERT_EQ(C_EncryptInit(session, aes), CRAL_OK);
    Symmetric(session, CRAL_ALG_ARIA, CRAL_MODE_ECB, 0, 0xC0, 3);
    EXPECT_EQ(C_EncryptUpdate(session, g_in.data(), 32, out.data(), &length), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(C_Encrypt(session, g_in.data(), 32, out.data(), &length), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(length, 0x1234u);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
    Close(session);

    // An ARIA operation continued as AES finds no container.
    const uint32_t second = Open();
    Symmetric(second, CRAL_ALG_ARIA, CRAL_MODE_ECB, 0, 0xC0, 3);
    const uint32_t aria = Import(second, kAesKey);
    ASSERT_EQ(C_EncryptInit(second, aria), CRAL_OK);
    Symmetric(second, CRAL_ALG_AES, CRAL_MODE_ECB, CRAL_PADDING_NONE, 0xC0, 2);
    EXPECT_EQ(C_Encrypt(second, g_in.data(), 32, out.data(), &length), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(length, 0x1234u);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
    // The failed one-shot also freed the ARIA round keys: going back to ARIA finds none.
    Symmetric(second, CRAL_ALG_ARIA, CRAL_MODE_ECB, 0, 0xC0, 3);
    EXPECT_EQ(C_Encrypt(second, g_in.data(), 32, out.data(), &length), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(length, 0x1234u);
}

TEST_F(SymmetricOps, RsaPathWithASymmetricKeyFindsNoPair)
{
    const uint32_t session = Open();
    const uint32_t key = Import(session, kAesKey);
    ASSERT_EQ(C_ChangeEncryptType(session, 2), CRAL_OK);
    Printed([&] {
        EXPECT_EQ(C_EncryptInit(session, key), CRAL_KMM_INVALID);
        EXPECT_EQ(C_DecryptInit(session, key), CRAL_KMM_INVALID);
    });
    EXPECT_EQ(Record(session).state, CRAL_STATE_IDLE);
    EXPECT_EQ(Record(session).currentKey, key);

    // Started symmetrically, continued under type 1: the failed one-shot releases the operation's
    // container, and no later step reaches it.
    ASSERT_EQ(C_ChangeEncryptType(session, 0), CRAL_OK);
    ASSERT_EQ(C_EncryptInit(session, key), CRAL_OK);
    ASSERT_EQ(C_ChangeEncryptType(session, 1), CRAL_OK);
    std::vector<uint8_t> out(64, 0xEE);
    uint32_t length = 0x1234;
    Printed([&] { EXPECT_EQ(C_Encrypt(session, g_in.data(), 32, out.data(), &length), CRAL_KMM_INVALID); });
    EXPECT_EQ(Record(session).state, CRAL_STATE_ENCRYPT_INIT);
    EXPECT_EQ(Record(session).operationContext->container, nullptr);
    EXPECT_EQ(length, 0x1234u);
    ASSERT_EQ(C_ChangeEncryptType(session, 0), CRAL_OK);
    EXPECT_EQ(C_Encrypt(session, g_in.data(), 32, out.data(), &length), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(length, 0x1234u);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
    EXPECT_EQ(C_EncryptInit(session, key), CRAL_OPERATION_ACTIVE);
}

TEST_F(SymmetricOps, SessionClosedDuringAnOperationGivesEverythingBack)
{
    // Leaks show in the sanitizer build.
    const uint32_t aesSession = Open();
    ASSERT_EQ(C_EncryptInit(aesSession, Import(aesSession, kAesKey)), CRAL_OK);
    Close(aesSession);
    const uint32_t ariaSession = Open();
    Symmetric(ariaSession, CRAL_ALG_ARIA, CRAL_MODE_ECB, 0, 0xC0, 3);
    ASSERT_EQ(C_DecryptInit(ariaSession, Import(ariaSession, kAesKey)), CRAL_OK);
    Close(ariaSession);
    const uint32_t rest = Open();
    ASSERT_EQ(C_EncryptInit(rest, Import(rest, kAesKey)), CRAL_OK);
    EXPECT_EQ(C_CloseAllSessions(), CRAL_OK);
    sessions_.clear();
}

} // namespace
