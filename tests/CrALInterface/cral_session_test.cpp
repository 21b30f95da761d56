// Sessions, crypto mappings, the encrypt type and result names of the CrAL C interface.

#include <cstring>

#include "CrAL/CrALGlobal.h"
#include "CrAL/CrALResultName.h"
#include "CrALFixture.h"

namespace {

using Sessions = CrALLayer;

TEST(CrALKeyLength, IdsAndBitsConvertBothWays)
{
    struct Case {
        uint32_t id;
        uint32_t bits;
    };
    const Case cases[] = {{16, 40},   {32, 48},   {64, 64},   {128, 96},   {176, 120},  {192, 128},
                          {208, 160}, {224, 192}, {240, 256}, {256, 512},  {272, 1024}, {288, 2048}};
    for (const Case& c : cases) {
        EXPECT_EQ(KeyBitsForId(c.id), c.bits) << "id " << c.id;
        EXPECT_EQ(KeyIdForBits(c.bits), c.id) << "bits " << c.bits;
    }
    // Everything else has no length, and no length has an id.
    for (uint32_t id : {0u, 8u, 24u, 200u, 304u, 0xFF0u}) {
        EXPECT_EQ(KeyBitsForId(id), 0u) << "id " << id;
    }
    for (uint32_t bits : {0u, 32u, 41u, 136u, 384u, 4096u}) {
        EXPECT_EQ(KeyIdForBits(bits), 0u) << "bits " << bits;
    }
    EXPECT_EQ(CurveIdForKeyId(208), 709u);
    EXPECT_EQ(CurveIdForKeyId(224), 0u);
}

TEST(CrALFixedIV, NeverChanges)
{
    // Stored settings were encrypted under this IV; another value would make them unreadable.
    const uint8_t recorded[16] = {0x3A, 0x91, 0x5C, 0x0E, 0xD7, 0x42, 0xB8, 0x6F,
                                  0x13, 0xE4, 0x7D, 0xA0, 0x29, 0xC6, 0x58, 0xF3};
    EXPECT_EQ(std::memcmp(CRAL_FIXED_IV, recorded, sizeof recorded), 0);
}

TEST_F(Sessions, MappingChecksRunInOrderAndStoreTheSum)
{
    struct Case {
        const char* name;
        int type, algorithm, mode, padding, keyLengthId, engine;
        CrALResult expected;
    };
    const Case cases[] = {
        {"AES CBC PKCS#7 128", 1, 0x10000, 0x2000, 0x2000000, 0xC0, 2, CRAL_OK},
        {"AES on the ARIA engine", 1, 0x10000, 0x2000, 0x2000000, 0xC0, 3, CRAL_ALGORITHM_INVALID},
        {"AES with a 160-bit key on engine 2", 1, 0x10000, 0x2000, 0x2000000, 0xD0, 2, CRAL_KEY_SIZE_INVALID},
        {"AES with a 160-bit key on another engine", 1, 0x10000, 0x2000, 0, 0xD0, 4, CRAL_OK},
        {"mode above CTR", 1, 0x10000, 0x6000, 0x2000000, 0xC0, 2, CRAL_SYMMETRIC_MODE_INVALID},
        {"mode 0", 1, 0x10000, 0, 0, 0xC0, 2, CRAL_SYMMETRIC_MODE_INVALID},
        {"CTR", 1, 0x10000, 0x5000, 0x1000000, 0xF0, 2, CRAL_OK},
        {"padding 3", 1, 0x10000, 0x2000, 0x3000000, 0xC0, 2, CRAL_PADDING_INVALID},
        {"mapping type 5", 5, 0x10000, 0x2000, 0, 0xC0, 2, CRAL_MAPPING_TABLE_INVALID},
        {"engine check before the type", 5, 0x10000, 0x2000, 0, 0xC0, 1, CRAL_ALGORITHM_INVALID},
        {"engine 1", 1, 0x10000, 0x2000, 0, 0xC0, 1, CRAL_ALGORITHM_INVALID},
        {"ARIA on engine 2", 1, 0x20000, 0x1000, 0, 0xC0, 2, CRAL_ALGORITHM_INVALID},
        {"ARIA 160-bit admitted", 1, 0x20000, 0x1000, 0, 0xD0, 3, CRAL_OK},
        {"ARIA 256-bit", 1, 0x20000, 0x1000, 0, 0xF0, 3, CRAL_OK},
        {"ARIA 120-bit", 1, 0x20000, 0x1000, 0, 0xB0, 3, CRAL_KEY_SIZE_INVALID},
        {"symmetric algorithm 0 fails the padding check", 1, 0, 0x1000, 0, 0xC0, 2, CRAL_ALGORITHM_INVALID},
        {"RSA as symmetric", 1, 0x60000, 0x1000, 0, 0xC0, 2, CRAL_ALGORITHM_INVALID},
        {"DES", 1, 0x30000, 0x2000, 0, 64, 2, CRAL_OK},
        {"DES 128-bit", 1, 0x30000, 0x2000, 0, 0xC0, 2, CRAL_KEY_SIZE_INVALID},
        {"2-key triple DES", 1, 0x40000, 0x2000, 0, 0xC0, 2, CRAL_OK},
        {"3-key triple DES", 1, 0x40000, 0x2000, 0, 0xE0, 2, CRAL_OK},
        {"triple DES 256-bit", 1, 0x40000, 0x2000, 0, 0xF0, 2, CRAL_KEY_SIZE_INVALID},
        {"RC4 40-bit", 1, 0x50000, 0x1000, 0, 16, 2, CRAL_OK},
        {"RC4 128-bit", 1, 0x50000, 0x1000, 0, 192, 2, CRAL_OK},
        {"RC4 off the 16 grid", 1, 0x50000, 0x1000, 0, 24, 2, CRAL_KEY_SIZE_INVALID},
        {"RC4 160-bit", 1, 0x50000, 0x1000, 0, 208, 2, CRAL_KEY_SIZE_INVALID},
        {"RSA OAEP 1024", 0, 0x60000, 0, 0x3000000, 272, 2, CRAL_OK},
        {"RSA raw 2048", 0, 0x60000, 0, 0x1000000, 288, 2, CRAL_OK},
        {"RSA padding 0", 0, 0x60000, 0, 0, 272, 2, CRAL_PADDING_INVALID},
        {"RSA padding 2", 0, 0x60000, 0, 0x2000000, 272, 2, CRAL_PADDING_INVALID},
        {"RSA 160-bit", 0, 0x60000, 0, 0x3000000, 208, 2, CRAL_KEY_SIZE_INVALID},
        {"EC sign 160-bit, padding unchecked", 3, 0x80000, 0, 0x7000000, 208, 2, CRAL_OK},
        {"ECDH verify 1024-bit", 4, 0x90000, 0, 0, 272, 2, CRAL_KEY_SIZE_INVALID},
        {"AES as asymmetric", 0, 0x10000, 0x2000, 0, 0xC0, 2, CRAL_ALGORITHM_INVALID},
        {"SHA-1 digest", 2, 0xB0000, 0, 0, 0, 2, CRAL_OK},
        {"MD5 digest, mode unchecked", 2, 0xA0000, 0x9000, 0, 0x10, 2, CRAL_OK},
        {"AES as digest", 2, 0x10000, 0, 0, 0, 2, CRAL_ALGORITHM_INVALID},
        // The word is the plain sum: a value outside its field's grid is not refused, it adds into
        // the neighbouring field (here the algorithm's low bits land in the engine field).
        {"symmetric algorithm off its grid is summed as it is", 1, 0x10001, 0x1000, 0, 0xC0, 2, CRAL_OK},
    };
    const uint32_t session = Open();
    const uint32_t unknown = session + 1000;
    for (const Case& c : cases) {
        EXPECT_EQ(C_ChangeCryptoMapping(session, c.type, c.algorithm, c.mode, c.padding, c.keyLengthId, c.engine),
                  c.expected)
            << c.name;
        // The checks run before the session is looked up.
        EXPECT_EQ(C_ChangeCryptoMapping(unknown, c.type, c.algorithm, c.mode, c.padding, c.keyLengthId, c.engine),
                  c.expected == CRAL_OK ? CrALResult{CRAL_SESSION_HANDLE_INVALID} : c.expected)
            << c.name << " (unknown session)";
        if (c.expected == CRAL_OK) {
            const CrALMappingSet& words = Record(session).mappings;
            const uint32_t stored[] = {words.asymmetric, words.symmetric, words.digest, words.sign, words.verify};
            EXPECT_EQ(stored[c.type],
                      static_cast<uint32_t>(c.algorithm + c.mode + c.padding + c.keyLengthId + c.engine))
                << c.name;
        }
    }
    ASSERT_EQ(C_ChangeCryptoMapping(session, 1, 0x10000, 0x2000, 0x2000000, 0xC0, 2), CRAL_OK);
    EXPECT_EQ(Record(session).mappings.symmetric, 0x020120C2u);
}

TEST_F(Sessions, OpenInstallsTheDefaults)
{
    const uint32_t session = Open();
    const CrALSessionRecord& record = Record(session);
    EXPECT_EQ(record.handle, session);
    EXPECT_EQ(record.mappings.symmetric, 0x010120C2u);
    EXPECT_EQ(record.mappings.asymmetric, 0x03060112u);
    EXPECT_EQ(record.mappings.digest, 0x000B0002u);
    EXPECT_EQ(record.mappings.sign, 0x03060112u);
    EXPECT_EQ(record.mappings.verify, 0x03060112u);
    EXPECT_EQ(record.mappings.encryptType, 0u);
    EXPECT_EQ(record.state, CRAL_STATE_IDLE);
    ASSERT_NE(record.engineParams, nullptr);
    ASSERT_NE(record.operationContext, nullptr);
    const CrALDispatchTable& defaults = CrALDefaultDispatchTable();
    EXPECT_EQ(std::memcmp(&record.slots, &defaults, sizeof defaults), 0);
    EXPECT_EQ(record.slots.symmetric_init, &symmetric_init);
    EXPECT_EQ(record.slots.verify_final, &verify_final);
}

TEST_F(Sessions, HandlesCountUpAndAreNeverReused)
{
    const uint32_t first = Open();
    const uint32_t second = Open();
    EXPECT_EQ(second, first + 1);
    Close(first);
    const uint32_t third = Open();
    EXPECT_EQ(third, second + 1);

    EXPECT_EQ(C_CloseSession(0), CRAL_OK);
    EXPECT_EQ(C_CloseSession(first), CRAL_SESSION_HANDLE_INVALID);
    EXPECT_EQ(C_CloseSession(third + 50), CRAL_SESSION_HANDLE_INVALID);
    EXPECT_EQ(C_OpenSession(nullptr), CRAL_INVALID_PARAMETER);
}

TEST_F(Sessions, AtMostOneHundredAndOneAreOpen)
{
    const uint32_t before = CrALGlobal().openSessionCount;
    ASSERT_EQ(before, 0u) << "an earlier test left sessions open";
    for (int i = 0; i < 101; ++i) {
        Open();
    }
    EXPECT_EQ(CrALGlobal().openSessionCount, 101u);
    uint32_t refused = 0;
    EXPECT_EQ(C_OpenSession(&refused), CRAL_TOO_MANY_OPEN_SESSIONS);
    EXPECT_EQ(refused, 0u);
    Close(sessions_.back());
    Open();
    EXPECT_EQ(C_OpenSession(&refused), CRAL_TOO_MANY_OPEN_SESSIONS);
}

TEST_F(Sessions, CloseAllEmptiesTheListAndTheCount)
{
    const uint32_t a = Open();
    const uint32_t b = Open();
    EXPECT_EQ(C_CloseAllSessions(), CRAL_OK);
    sessions_.clear();
    EXPECT_EQ(CrALGlobal().openSessionCount, 0u);
    EXPECT_EQ(CrALFindSession(a), nullptr);
    EXPECT_EQ(C_CloseSession(b), CRAL_SESSION_HANDLE_INVALID);
    EXPECT_EQ(Open(), b + 1);
}

TEST_F(Sessions, EncryptTypeIsZeroToTwo)
{
    const uint32_t session = Open();
    struct Case {
        int type;
        CrALResult expected;
        uint32_t stored;
    };
    const Case cases[] = {{2, CRAL_OK, 2}, {3, CRAL_INVALID_PARAMETER, 2}, {-1, CRAL_INVALID_PARAMETER, 2},
                          {1, CRAL_OK, 1}, {0, CRAL_OK, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(C_ChangeEncryptType(session, c.type), c.expected) << c.type;
        EXPECT_EQ(Record(session).mappings.encryptType, c.stored) << c.type;
    }
    // The session is looked up before the type is checked.
    EXPECT_EQ(C_ChangeEncryptType(session + 9, 3), CRAL_SESSION_HANDLE_INVALID);
}

TEST(CrALStopped, EverySessionCallAnswersNotInitialized)
{
    ASSERT_EQ(C_Initialize(), CRAL_OK);
    uint32_t session = 0;
    ASSERT_EQ(C_OpenSession(&session), CRAL_OK);
    ASSERT_EQ(C_CloseSession(session), CRAL_OK);
    ASSERT_EQ(C_Finalize(), CRAL_OK);

    uint8_t buffer[32] = {};
    uint32_t length = 16;
    uint32_t key = 0;
    struct Case {
        const char* name;
        CrALResult result;
    };
    const Case cases[] = {
        {"C_OpenSession", C_OpenSession(&session)},
        {"C_CloseSession", C_CloseSession(session)},
        {"C_CloseAllSessions", C_CloseAllSessions()},
        {"C_ChangeCryptoMapping", C_ChangeCryptoMapping(session, 1, 0x10000, 0x2000, 0, 0xC0, 2)},
        {"C_ChangeEncryptType", C_ChangeEncryptType(session, 0)},
        {"C_EncryptInit", C_EncryptInit(session, 1)},
        {"C_Encrypt", C_Encrypt(session, buffer, 16, buffer, &length)},
        {"C_EncryptUpdate", C_EncryptUpdate(session, buffer, 16, buffer, &length)},
        {"C_EncryptFinal", C_EncryptFinal(session, buffer, 16, buffer, &length)},
        {"C_DecryptInit", C_DecryptInit(session, 1)},
        {"C_Decrypt", C_Decrypt(session, buffer, 16, buffer, &length)},
        {"C_DecryptUpdate", C_DecryptUpdate(session, buffer, 16, buffer, &length)},
        {"C_DecryptFinal", C_DecryptFinal(session, buffer, 16, buffer, &length)},
        {"C_UnwrapKey", C_UnwrapKey(session, 0, buffer, 16, &key)},
        {"C_DeleteKey", C_DeleteKey(session, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, CRAL_NOT_INITIALIZED) << c.name;
    }
}

TEST(CrALResultNames, EveryCodeHasItsName)
{
    struct Case {
        CrALResult code;
        const char16_t* name;
    };
    const Case cases[] = {
        {0, u"Ok"},
        {5, u"Function failed"},
        {6, u"Function not supported"},
        {7, u"Padding is invalid"},
        {8, u"Algorithm is invalid"},
        {9, u"Engine is invalid"},
        {10, u"Symmetric mode is invalid"},
        {11, u"Key size is invalid"},
        {12, u"Mapping table is invalid"},
        {13, u"KMM is invalid"},
        {14, u"Key is invalid"},
        {144, u"Operation is active"},
        {145, u"Operation not initialized"},
        {177, u"Too many open sessions"},
        {179, u"Session handle is invalid"},
        {400, u"CrAL not initialized"},
        {401, u"CrAL already initialized"},
        {416, u"Invalid parameter"},
        {1, u"unknown"},
        {15, u"unknown"},
        {178, u"unknown"},
        {0xFFFFFFFF, u"unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::u16string(CrALResultName(c.code)), std::u16string(c.name)) << c.code;
    }
}

} // namespace
