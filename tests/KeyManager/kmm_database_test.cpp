// The key database: handles, reads by wanted word, parts, wrapping in place, the store's checks,
// the C layer's accessors and key generation.

#include "CrAL/CrALSession.h"
#include "CrAL/KeyManagerRecords.h"
#include "tests/KeyManager/KeyManagerFixture.h"

#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

CrALSymmetricKeyRecord symmetric(uint32_t attributes, uint32_t length, uint8_t factor = 5)
{
    CrALSymmetricKeyRecord record{};
    record.attributes = attributes;
    record.length = length;
    for (uint32_t i = 0; i < length; ++i) {
        record.bytes[i] = static_cast<uint8_t>(factor * i + 1);
    }
    return record;
}

CrALRSAKeyRecord* rsaPair()
{
    static CrALRSAKeyRecord record;
    memset(&record, 0, sizeof record);
    record.attributes = KMM_ALG_RSA | KMM_PUBLIC | KMM_PRIVATE;
    for (int i = 0; i < 8; ++i) {
        record.values[i].length = 64 + i;
        memset(record.values[i].bytes, 0x10 + i, 64 + i);
    }
    return &record;
}

CrALECKeyRecord ecPair(uint32_t algorithm)
{
    CrALECKeyRecord record{};
    record.attributes = algorithm | KMM_PUBLIC | KMM_PRIVATE;
    record.curveId = 709;
    record.d.length = 20;
    record.x.length = 20;
    record.y.length = 20;
    memset(record.d.bytes, 0xD1, 20);
    memset(record.x.bytes, 0xA1, 20);
    memset(record.y.bytes, 0xB1, 20);
    return record;
}

const KMMDataHolder* blobOf(KMMDatabase* database, uint32_t handle)
{
    const KMMKeyEntry* entry = KMM_findKeyEntry(database, handle);
    return entry == nullptr ? nullptr : KMM_treeFind(&database->blobTable, entry->blobId)->holder;
}

Bytes blobBytes(KMMDatabase* database, uint32_t handle)
{
    const KMMDataHolder* holder = blobOf(database, handle);
    return Bytes(holder->data, holder->data + holder->length);
}

TEST(KMMDatabase, FreshDatabasesDrawTheSameFirstHandleAndBlobId)
{
    uint32_t handles[2];
    uint32_t blobIds[2];
    for (int i = 0; i < 2; ++i) {
        KMMDatabase* database = nullptr;
        ASSERT_EQ(KMM_createDatabase(0, &database), KMM_OK);
        CrALSymmetricKeyRecord key = symmetric(0x90, 16);
        ASSERT_EQ(KMM_putKey(0, database, 0x90, &key, &handles[i]), KMM_OK);
        EXPECT_EQ(key.keyHandle, handles[i]) << "the handle goes into the record's first field";
        blobIds[i] = KMM_findKeyEntry(database, handles[i])->blobId;
        KMM_destroyDatabase(0, &database);
    }
    EXPECT_EQ(handles[0], handles[1]);
    EXPECT_EQ(blobIds[0], blobIds[1]);
}

TEST(KMMDatabase, TheRandomBlockComesFromTheSystemOnEveryCreation)
{
    // Two databases made within the same second still get different wrapping keys.
    KMMDatabase* first = nullptr;
    KMMDatabase* second = nullptr;
    ASSERT_EQ(KMM_createDatabase(0, &first), KMM_OK);
    const Bytes before(KMM_randomBlock(), KMM_randomBlock() + KMM_RANDOM_BLOCK_BYTES);
    ASSERT_EQ(KMM_createDatabase(0, &second), KMM_OK);
    const Bytes after(KMM_randomBlock(), KMM_randomBlock() + KMM_RANDOM_BLOCK_BYTES);
    EXPECT_NE(Bytes(before.begin(), before.begin() + 16), Bytes(after.begin(), after.begin() + 16));
    KMM_destroyDatabase(0, &first);
    KMM_destroyDatabase(0, &second);
    EXPECT_EQ(KMM_createDatabase(0, nullptr), KMM_INVALID_ARGUMENT);
    EXPECT_EQ(KMM_destroyDatabase(0, nullptr), KMM_INVALID_ARGUMENT);
}

TEST_F(KeyManagerTest, ClearingKeepsTheSeeds)
{
    KMMDatabase* fresh = nullptr;
    ASSERT_EQ(KMM_createDatabase(0, &fresh), KMM_OK);
    CrALSymmetricKeyRecord key = symmetric(0x90, 16);
    uint32_t freshHandles[2];
    KMM_putKey(0, fresh, 0x90, &key, &freshHandles[0]);
    KMM_putKey(0, fresh, 0x90, &key, &freshHandles[1]);
    KMM_destroyDatabase(0, &fresh);

    uint32_t handle;
    ASSERT_EQ(KMM_putKey(0, db(), 0x90, &key, &handle), KMM_OK);
    EXPECT_EQ(handle, freshHandles[0]);
    ASSERT_EQ(KMM_clearDatabase(db()), KMM_OK);
    EXPECT_EQ(db()->keyTable.count, 0u);
    EXPECT_EQ(db()->blobTable.count, 0u);
    ASSERT_EQ(KMM_putKey(0, db(), 0x90, &key, &handle), KMM_OK);
    EXPECT_EQ(handle, freshHandles[1]) << "the sequence continues";
    EXPECT_EQ(KMM_clearDatabase(nullptr), KMM_INVALID_ARGUMENT);
}

TEST_F(KeyManagerTest, ReadsAnswerByTheWantedWord)
{
    CrALSymmetricKeyRecord aes = symmetric(0x90, 16);
    CrALSymmetricKeyRecord rc4 = symmetric(0x810, 7);
    uint32_t aesHandle;
    uint32_t rc4Handle;
    uint32_t deleted;
    ASSERT_EQ(KMM_putKey(0, db(), 0x90, &aes, &aesHandle), KMM_OK);
    ASSERT_EQ(KMM_putKey(0, db(), 0x810, &rc4, &rc4Handle), KMM_OK);
    ASSERT_EQ(KMM_putKey(0, db(), 0x90, &aes, &deleted), KMM_OK);
    ASSERT_EQ(KMM_deleteKey(0, db(), deleted), KMM_OK);
    EXPECT_EQ(KMM_deleteKey(0, db(), deleted), KMM_NOT_FOUND) << "second delete";
    struct Case {
        const char* name;
        uint32_t handle;
        uint32_t wanted;
        int expected;
        bool filled;
    };
    const Case cases[] = {
        {"AES with 0x90", aesHandle, 0x90, KMM_OK, true},
        {"AES without the private flag: refused, but filled", aesHandle, 0x80, KMM_WRONG_ALGORITHM, true},
        {"AES with an RSA word", aesHandle, 0x4010, KMM_WRONG_ALGORITHM, false},
        {"AES with two algorithm bits", aesHandle, 0x4090, KMM_WRONG_ALGORITHM, false},
        {"RC4 without the private flag", rc4Handle, 0x800, KMM_OK, true},
        {"never stored", 0x12345678, 0x90, KMM_NOT_FOUND, false},
        {"deleted", deleted, 0x90, KMM_NOT_FOUND, false},
    };
    for (const Case& c : cases) {
        CrALSymmetricKeyRecord read{};
        EXPECT_EQ(KMM_getKey(0, db(), c.wanted, c.handle, &read), c.expected) << c.name;
        EXPECT_EQ(read.length != 0, c.filled) << c.name;
    }
    CrALSymmetricKeyRecord read{};
    EXPECT_EQ(KMM_getKey(0, nullptr, 0x90, aesHandle, &read), KMM_INVALID_ARGUMENT);
    EXPECT_EQ(KMM_getKey(0, db(), 0x90, aesHandle, nullptr), KMM_INVALID_ARGUMENT);
    EXPECT_EQ(KMM_deleteKey(0, nullptr, aesHandle), KMM_INVALID_ARGUMENT);
}

TEST_F(KeyManagerTest, PartReadsWipeThePartNotAskedFor)
{
    uint32_t rsaHandle;
    ASSERT_EQ(KMM_putKey(0, db(), 0x4018, rsaPair(), &rsaHandle), KMM_OK);
    static CrALRSAKeyRecord rsa;
    ASSERT_EQ(KMM_getKey(0, db(), 0x4008, rsaHandle, &rsa), KMM_OK);
    for (int i : {0, 3, 4, 5, 6, 7}) {
        EXPECT_EQ(rsa.values[i].length, 0u) << i;
        EXPECT_EQ(Bytes(rsa.values[i].bytes, rsa.values[i].bytes + 512), Bytes(512, 0xCC)) << i;
    }
    EXPECT_EQ(rsa.values[1].length, 65u);
    EXPECT_EQ(rsa.values[2].length, 66u);
    EXPECT_EQ(rsa.attributes, 0x4008u) << "the private flag is cleared";

    ASSERT_EQ(KMM_getKey(0, db(), 0x4010, rsaHandle, &rsa), KMM_OK);
    EXPECT_EQ(rsa.values[1].length, 0u);
    EXPECT_EQ(rsa.values[0].length, 64u);
    EXPECT_EQ(rsa.values[2].length, 66u) << "a private read keeps the modulus";
    EXPECT_EQ(rsa.attributes, 0x4010u);

    CrALECKeyRecord ec = ecPair(KMM_ALG_EC);
    uint32_t ecHandle;
    ASSERT_EQ(KMM_putKey(0, db(), 0x8018, &ec, &ecHandle), KMM_OK);
    CrALECKeyRecord read{};
    ASSERT_EQ(KMM_getKey(0, db(), 0x8008, ecHandle, &read), KMM_OK);
    EXPECT_EQ(read.d.length, 0u);
    EXPECT_EQ(read.d.bytes[0], 0xCC);
    EXPECT_EQ(read.x.length, 20u);
    EXPECT_EQ(read.attributes, 0x8008u);
    ASSERT_EQ(KMM_getKey(0, db(), 0x8010, ecHandle, &read), KMM_OK);
    EXPECT_EQ(read.d.length, 20u);
    EXPECT_EQ(read.x.length, 0u);
    EXPECT_EQ(read.y.length, 0u);
    EXPECT_EQ(read.attributes, 0x8010u);
    ASSERT_EQ(KMM_getKey(0, db(), 0x8018, ecHandle, &read), KMM_OK);
    EXPECT_TRUE(KMM_compareKey(KMM_recordLayout(KMM_ALG_EC), &read, &ec));
    EXPECT_EQ(KMM_getKey(0, db(), 0x10018, ecHandle, &read), KMM_WRONG_ALGORITHM) << "EC is not ECDH";
}

TEST_F(KeyManagerTest, WrappingInPlaceSwitchesTheFormAndKeepsTheKey)
{
    CrALSymmetricKeyRecord key = symmetric(0x90, 32);
    uint32_t handle;
    ASSERT_EQ(KMM_putKey(0, db(), 0x90, &key, &handle), KMM_OK);
    const Bytes plain = blobBytes(db(), handle);
    EXPECT_EQ(plain.size(), 44u);

    EXPECT_EQ(KMM_unwrapKey(0, db(), handle), KMM_OK) << "unwrapping a plain key";
    EXPECT_EQ(blobBytes(db(), handle), plain);

    ASSERT_EQ(KMM_wrapKey(0, db(), handle), KMM_OK);
    const Bytes wrapped = blobBytes(db(), handle);
    EXPECT_EQ(wrapped.size(), 56u);
    EXPECT_TRUE(blobOf(db(), handle)->flags & KMM_WRAPPED);
    EXPECT_TRUE(KMM_findKeyEntry(db(), handle)->attributes & KMM_WRAPPED);
    EXPECT_EQ(KMM_wrapKey(0, db(), handle), KMM_OK) << "wrapping a wrapped key";
    EXPECT_EQ(blobBytes(db(), handle), wrapped);

    CrALSymmetricKeyRecord read{};
    ASSERT_EQ(KMM_getKey(0, db(), 0x90, handle, &read), KMM_OK);
    EXPECT_TRUE(KMM_compareKey(KMM_recordLayout(KMM_ALG_AES), &read, &key));

    ASSERT_EQ(KMM_unwrapKey(0, db(), handle), KMM_OK);
    EXPECT_EQ(blobBytes(db(), handle), plain);
    EXPECT_FALSE(KMM_findKeyEntry(db(), handle)->attributes & KMM_WRAPPED);
    EXPECT_EQ(KMM_wrapKey(0, db(), 0x1234), KMM_NOT_FOUND);
    EXPECT_EQ(KMM_wrapKey(0, nullptr, handle), KMM_INVALID_ARGUMENT);
}

TEST_F(KeyManagerTest, AWrappedKeyThatFailsItsIntegrityCheckIsReported)
{
    CrALSymmetricKeyRecord key = symmetric(0x90, 16);
    uint32_t handle;
    ASSERT_EQ(KMM_putKey(0, db(), 0x94, &key, &handle), KMM_OK);
    CrALSymmetricKeyRecord read{};
    ASSERT_EQ(KMM_getKey(0, db(), 0x90, handle, &read), KMM_OK);
    EXPECT_TRUE(KMM_compareKey(KMM_recordLayout(KMM_ALG_AES), &read, &key));

    // A new database refills the shared random block; this database keeps its own wrapping key.
    KMMDatabase* other = nullptr;
    ASSERT_EQ(KMM_createDatabase(0, &other), KMM_OK);
    KMM_destroyDatabase(0, &other);
    read = CrALSymmetricKeyRecord{};
    ASSERT_EQ(KMM_getKey(0, db(), 0x90, handle, &read), KMM_OK);
    EXPECT_TRUE(KMM_compareKey(KMM_recordLayout(KMM_ALG_AES), &read, &key));

    // Under another wrapping key the record fails its integrity check.
    db()->wrapKey[0] ^= 1;
    EXPECT_EQ(KMM_getKey(0, db(), 0x90, handle, &read), KMM_INTEGRITY_FAILED);
    uint8_t bytes[32];
    uint32_t length = 99;
    const std::string printed = printedBy([&] {
        EXPECT_EQ(KMM_getSymmetricKeyBytes(0, 0x10000, handle, bytes, &length), CRAL_KMM_INVALID);
    });
    EXPECT_EQ(printed, "Key ID or Algorithm Invaild \n");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(KMM_unwrapKey(0, db(), handle), KMM_INTEGRITY_FAILED) << "and it is not rewritten as garbage";
    EXPECT_TRUE(KMM_findKeyEntry(db(), handle)->attributes & KMM_WRAPPED);
    db()->wrapKey[0] ^= 1;
    EXPECT_EQ(KMM_getKey(0, db(), 0x90, handle, &read), KMM_OK) << "its own key reads it again";
}

TEST_F(KeyManagerTest, HandleZeroIsNeverDrawn)
{
    // The seed whose next generator step is 0: s * 1103515245 + 12345 = 0 (mod 2^32).
    uint32_t inverse = 1;
    for (int i = 0; i < 5; ++i) {
        inverse *= 2 - 1103515245u * inverse; // Newton's step doubles the correct low bits
    }
    const uint32_t seed = (0u - 12345u) * inverse;
    ASSERT_EQ(seed * 1103515245u + 12345u, 0u);
    db()->keyHandleSeed = seed;
    CrALSymmetricKeyRecord key = symmetric(0x90, 16);
    uint32_t handle = 0;
    ASSERT_EQ(KMM_putKey(0, db(), 0x90, &key, &handle), KMM_OK);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(KMM_findKeyEntry(db(), 0), nullptr);
}

TEST_F(KeyManagerTest, TheStoreRefusesWhatDoesNotFitOrIsTaken)
{
    CrALSymmetricKeyRecord key = symmetric(0x90, 16);
    uint32_t handle;
    ASSERT_EQ(KMM_putKey(0, db(), 0x90, &key, &handle), KMM_OK);
    uint32_t kept = handle;
    EXPECT_EQ(KMM_storeKey(db(), 0x90, &key, KMM_KEEP_HANDLE, &kept), KMM_HANDLE_IN_USE);
    uint32_t other = handle + 1;
    EXPECT_EQ(KMM_storeKey(db(), 0x90, &key, KMM_KEEP_HANDLE, &other), KMM_OK);
    EXPECT_EQ(other, handle + 1);

    CrALECKeyRecord ec = ecPair(KMM_ALG_ECDH);
    ec.x.length = 73;
    struct Case {
        const char* name;
        uint32_t attributes;
        void* record;
        int expected;
    };
    CrALSymmetricKeyRecord des = symmetric(0x210, 9);
    CrALSymmetricKeyRecord rc4 = symmetric(0x810, 17);
    CrALSymmetricKeyRecord tdes = symmetric(0x410, 24);
    CrALSymmetricKeyRecord aes = symmetric(0x90, 32);
    CrALSymmetricKeyRecord aesLong = symmetric(0x90, 32);
    aesLong.length = 33;
    CrALRSAKeyRecord* rsa = rsaPair();
    static CrALRSAKeyRecord rsaLong;
    memcpy(&rsaLong, rsa, sizeof rsaLong);
    rsaLong.values[7].length = 513;
    const Case cases[] = {
        {"DES of 9 bytes", 0x210, &des, KMM_INVALID_ARGUMENT},
        {"RC4 of 17 bytes", 0x810, &rc4, KMM_INVALID_ARGUMENT},
        {"AES of 33 bytes", 0x90, &aesLong, KMM_INVALID_ARGUMENT},
        {"ECDH X of 73 bytes", 0x10018, &ec, KMM_INVALID_ARGUMENT},
        {"RSA value 7 of 513 bytes", 0x4018, &rsaLong, KMM_INVALID_ARGUMENT},
        {"wrapped too", 0x10018 | KMM_WRAPPED, &ec, KMM_INVALID_ARGUMENT},
        {"no key type", 0x20000, &aes, KMM_UNKNOWN_KEY_TYPE},
        {"no record", 0x90, nullptr, KMM_INVALID_ARGUMENT},
        {"triple DES of 24 bytes fits", 0x410, &tdes, KMM_OK},
        {"AES of 32 bytes fits", 0x90, &aes, KMM_OK},
    };
    for (const Case& c : cases) {
        const uint32_t keys = db()->keyTable.count;
        const uint32_t blobs = db()->blobTable.count;
        uint32_t newHandle = 0;
        EXPECT_EQ(KMM_putKey(0, db(), c.attributes, c.record, &newHandle), c.expected) << c.name;
        EXPECT_EQ(db()->keyTable.count, keys + (c.expected == KMM_OK)) << c.name;
        EXPECT_EQ(db()->blobTable.count, blobs + (c.expected == KMM_OK)) << c.name;
    }
    EXPECT_EQ(KMM_putKey(0, db(), 0x90, &aes, nullptr), KMM_INVALID_ARGUMENT);
}

TEST_F(KeyManagerTest, SymmetricImportsReadBackThroughTheAccessor)
{
    struct Case {
        const char* name;
        uint32_t algorithm;
        uint32_t length;
        uint32_t word; // stored with
    };
    const Case cases[] = {{"AES-128", 0x10000, 16, 0x90}, {"AES-256", 0x10000, 32, 0x90},
                          {"ARIA", 0x20000, 24, 0x110},   {"DES", 0x30000, 8, 0x210},
                          {"TDES", 0x40000, 24, 0x410},   {"RC4", 0x50000, 5, 0x810}};
    for (const Case& c : cases) {
        Bytes data(c.length);
        for (uint32_t i = 0; i < c.length; ++i) {
            data[i] = static_cast<uint8_t>(i * 7 + c.length);
        }
        uint32_t handle = 0;
        ASSERT_EQ(KMM_importKey(0, c.algorithm, data.data(), c.length, &handle), CRAL_OK) << c.name;
        uint8_t bytes[32] = {};
        uint32_t length = 0;
        ASSERT_EQ(KMM_getSymmetricKeyBytes(0, c.algorithm, handle, bytes, &length), CRAL_OK) << c.name;
        EXPECT_EQ(Bytes(bytes, bytes + length), data) << c.name;
        EXPECT_EQ(KMM_findKeyEntry(db(), handle)->attributes, c.word) << c.name;
        // Another algorithm's word does not read it.
        const uint32_t otherAlgorithm = c.algorithm == 0x10000 ? 0x20000 : 0x10000;
        const std::string printed = printedBy([&] {
            EXPECT_EQ(KMM_getSymmetricKeyBytes(0, otherAlgorithm, handle, bytes, &length), CRAL_KMM_INVALID);
        });
        EXPECT_EQ(printed, "Key ID or Algorithm Invaild \n") << c.name;
    }
    // An algorithm code outside the symmetric ones answers 0 and leaves the outputs alone.
    uint8_t bytes[4] = {9, 9, 9, 9};
    uint32_t length = 77;
    EXPECT_EQ(KMM_getSymmetricKeyBytes(0, 0x60000, 1, bytes, &length), CRAL_OK);
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(bytes[0], 9);
}

TEST_F(KeyManagerTest, ImportAnswers)
{
    uint8_t data[4136] = {1, 2, 3};
    uint32_t handle = 0;
    struct Case {
        const char* name;
        uint32_t algorithm;
        uint8_t* data;
        uint32_t length;
        CrALResult expected;
    };
    const Case cases[] = {
        {"null data", 0x10000, nullptr, 16, CRAL_KEY_INVALID},
        {"length 0", 0x10000, data, 0, CRAL_KEY_INVALID},
        {"length 0 before the algorithm", 0x70000, data, 0, CRAL_KEY_INVALID},
        {"unknown algorithm", 0x70000, data, 16, CRAL_ALGORITHM_INVALID},
        {"AES material longer than its room", 0x10000, data, 33, CRAL_FUNCTION_FAILED},
        {"DES material longer than its room", 0x30000, data, 16, CRAL_FUNCTION_FAILED},
        {"RSA record cut short", 0x60000, data, 4135, CRAL_KEY_INVALID},
        {"EC record cut short", 0x80000, data, 239, CRAL_KEY_INVALID},
    };
    const uint32_t keys = db()->keyTable.count;
    for (const Case& c : cases) {
        EXPECT_EQ(KMM_importKey(0, c.algorithm, c.data, c.length, &handle), c.expected) << c.name;
    }
    EXPECT_EQ(db()->keyTable.count, keys);
}

TEST_F(KeyManagerTest, ImportedKeyPairsAreStoredAsPublicAndStillGiveTheirPrivatePart)
{
    CrALRSAKeyRecord* rsa = rsaPair();
    rsa->keyHandle = 0xDEADBEEF;
    uint32_t handle = 0;
    ASSERT_EQ(KMM_importKey(0, 0x60000, reinterpret_cast<uint8_t*>(rsa), sizeof *rsa, &handle), CRAL_OK);
    EXPECT_EQ(rsa->keyHandle, handle) << "the first field becomes the new handle";
    EXPECT_EQ(KMM_findKeyEntry(db(), handle)->attributes, 0x4008u);

    static CrALRSAKeyRecord part;
    memset(&part, 0, sizeof part);
    ASSERT_EQ(KMM_getRSAKeyPart(0, &part, handle, 2), CRAL_OK);
    EXPECT_EQ(part.keyHandle, handle);
    for (int i : {0, 3, 4, 5, 6, 7}) {
        EXPECT_EQ(part.values[i].length, rsa->values[i].length) << i;
        EXPECT_EQ(memcmp(part.values[i].bytes, rsa->values[i].bytes, rsa->values[i].length), 0) << i;
    }
    EXPECT_EQ(part.values[1].length, 0u);
    EXPECT_EQ(part.values[2].length, 0u) << "the private part's copy leaves the modulus out";
    memset(&part, 0, sizeof part);
    ASSERT_EQ(KMM_getRSAKeyPart(0, &part, handle, 1), CRAL_OK);
    EXPECT_EQ(part.values[1].length, 65u);
    EXPECT_EQ(part.values[2].length, 66u);
    EXPECT_EQ(part.values[0].length, 0u);
    memset(&part, 0, sizeof part);
    EXPECT_EQ(KMM_getRSAKeyPart(0, &part, handle, 3), CRAL_OK);
    EXPECT_EQ(part.keyHandle, handle);
    EXPECT_EQ(part.values[1].length, 0u) << "another part copies nothing";

    CrALECKeyRecord ec = ecPair(KMM_ALG_EC);
    uint32_t ecHandle = 0;
    ASSERT_EQ(KMM_importKey(0, 0x80000, reinterpret_cast<uint8_t*>(&ec), sizeof ec, &ecHandle), CRAL_OK);
    CrALECKeyRecord ecPart{};
    ASSERT_EQ(KMM_getECKeyPart(0, &ecPart, ecHandle, 2), CRAL_OK);
    EXPECT_EQ(ecPart.curveId, 709u);
    EXPECT_EQ(ecPart.attributes, 0x8018u) << "read with both parts";
    EXPECT_EQ(ecPart.d.length, 20u);
    EXPECT_EQ(ecPart.x.length, 0u);
    ecPart = {};
    ASSERT_EQ(KMM_getECKeyPart(0, &ecPart, ecHandle, 1), CRAL_OK);
    EXPECT_EQ(ecPart.attributes, 0x8008u);
    EXPECT_EQ(ecPart.d.length, 0u);
    EXPECT_EQ(ecPart.y.length, 20u);

    CrALECKeyRecord ecdh = ecPair(KMM_ALG_ECDH);
    uint32_t ecdhHandle = 0;
    ASSERT_EQ(KMM_importKey(0, 0x90000, reinterpret_cast<uint8_t*>(&ecdh), sizeof ecdh, &ecdhHandle), CRAL_OK);
    EXPECT_EQ(KMM_findKeyEntry(db(), ecdhHandle)->attributes, 0x10008u);
    CrALECKeyRecord ecdhPart{};
    ASSERT_EQ(KMM_getECDHKeyPart(0, &ecdhPart, ecdhHandle, 2), CRAL_OK);
    EXPECT_EQ(ecdhPart.d.length, 20u);
    EXPECT_EQ(ecdhPart.x.length, 0u);
    EXPECT_EQ(ecdhPart.curveId, 0u) << "the ECDH parts copy neither the curve id nor the attribute word";
    EXPECT_EQ(ecdhPart.attributes, 0u);
    ASSERT_EQ(KMM_getECDHKeyPart(0, &ecdhPart, ecdhHandle, 1), CRAL_OK);
    EXPECT_EQ(ecdhPart.x.length, 20u);

    // The wrong kind of key, or none, is "Key ID Invaild".
    struct Failure {
        const char* name;
        std::function<CrALResult()> call;
    };
    const Failure failures[] = {
        {"RSA part of an EC key", [&] { return KMM_getRSAKeyPart(0, &part, ecHandle, 1); }},
        {"EC part of an ECDH key", [&] { return KMM_getECKeyPart(0, &ecPart, ecdhHandle, 2); }},
        {"ECDH part of an unknown key", [&] { return KMM_getECDHKeyPart(0, &ecdhPart, 0x5555, 1); }},
        {"removing an unknown key", [&] { return KMM_removeKey(0, 0x5555); }},
    };
    for (const Failure& f : failures) {
        EXPECT_EQ(printedBy([&] { EXPECT_EQ(f.call(), CRAL_KMM_INVALID) << f.name; }), "Key ID Invaild \n") << f.name;
    }
    EXPECT_EQ(KMM_removeKey(0, ecHandle), CRAL_OK);
    EXPECT_EQ(KMM_findKeyEntry(db(), ecHandle), nullptr);
}

TEST_F(KeyManagerTest, GenerationStoresARandomKeyOrNothing)
{
    uint32_t session = 0;
    ASSERT_EQ(C_OpenSession(&session), CRAL_OK);
    uint32_t handle = 0;
    ASSERT_EQ(KMM_generateKey(session, db(), 0x90, 128, &handle), KMM_OK);
    CrALSymmetricKeyRecord read{};
    ASSERT_EQ(KMM_getKey(0, db(), 0x90, handle, &read), KMM_OK);
    EXPECT_EQ(read.length, 16u);
    EXPECT_EQ(read.attributes, 0x90u);
    EXPECT_NE(Bytes(read.bytes, read.bytes + 16), Bytes(16, 0));
    uint32_t second = 0;
    ASSERT_EQ(KMM_generateKey(session, db(), 0x94, 128, &second), KMM_OK);
    CrALSymmetricKeyRecord other{};
    ASSERT_EQ(KMM_getKey(0, db(), 0x90, second, &other), KMM_OK);
    EXPECT_NE(Bytes(other.bytes, other.bytes + 16), Bytes(read.bytes, read.bytes + 16));
    EXPECT_TRUE(KMM_findKeyEntry(db(), second)->attributes & KMM_WRAPPED);

    struct Case {
        const char* name;
        uint32_t session;
        uint32_t attributes;
        uint32_t bits;
        int expected;
    };
    const Case cases[] = {
        {"no key type", session, 0x20000, 128, KMM_UNKNOWN_KEY_TYPE},
        {"a size beyond the record", session, 0x90, 264, KMM_INVALID_ARGUMENT},
        {"a DES size beyond its room", session, 0x210, 128, KMM_INVALID_ARGUMENT},
        {"no such session", 0x7777, 0x90, 128, KMM_GENERATION_FAILED},
        {"RSA pair of no supported size", session, 0x4018, 512, KMM_GENERATION_FAILED},
        {"EC pair on no curve", session, 0x8018, 192, KMM_GENERATION_FAILED},
    };
    for (const Case& c : cases) {
        const uint32_t keys = db()->keyTable.count;
        uint32_t newHandle = 0;
        printedBy([&] {
            EXPECT_EQ(KMM_generateKey(c.session, db(), c.attributes, c.bits, &newHandle), c.expected) << c.name;
        });
        EXPECT_EQ(db()->keyTable.count, keys) << c.name << ": nothing stored";
    }
    EXPECT_EQ(C_CloseSession(session), CRAL_OK);
}

TEST(KMMStatus, NamesEveryCode)
{
    struct Case {
        int status;
        const char* name;
    };
    const Case cases[] = {
        {KMM_OK, "success"},
        {KMM_UNKNOWN_KEY_TYPE, "no key type or no key"},
        {KMM_ALLOCATION_FAILED, "allocation failed"},
        {KMM_INVALID_ARGUMENT, "invalid argument"},
        {KMM_HANDLE_IN_USE, "handle already in use"},
        {KMM_NOT_FOUND, "no such key"},
        {KMM_MASK_MISMATCH, "mask headers differ"},
        {KMM_WRONG_ALGORITHM, "wrong algorithm or key part"},
        {KMM_INTEGRITY_FAILED, "integrity check failed"},
        {KMM_MALFORMED_KEY_FILE, "malformed key file"},
        {KMM_GENERATION_FAILED, "key generation failed"},
        {11, "unknown status"},
        {-1, "unknown status"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(KMMStatusName(c.status), c.name) << c.status;
    }
}

} // namespace
