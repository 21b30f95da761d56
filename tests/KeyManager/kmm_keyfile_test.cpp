// The key file: format, save and load round trips between databases, the key-file key, file
// answers and malformed files.

#include "CrAL/KeyManagerRecords.h"
#include "tests/KeyManager/KeyFileBuilder.h"
#include "tests/KeyManager/KeyManagerFixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const uint8_t kFileKey[16] = {0x4B, 0x65, 0x79, 0x46, 0x69, 0x6C, 0x65, 0x4B,
                              0x65, 0x79, 0x2D, 0x54, 0x65, 0x73, 0x74, 0x31};
const uint8_t kOtherKey[16] = {0x4B, 0x65, 0x79, 0x46, 0x69, 0x6C, 0x65, 0x4B,
                               0x65, 0x79, 0x2D, 0x54, 0x65, 0x73, 0x74, 0x32};

Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes pattern(size_t length, uint8_t seed)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + 13 * i);
    }
    return bytes;
}

int loadBytes(KMMDatabase* database, const Bytes& bytes)
{
    // fmemopen refuses a zero-length buffer: an empty file is an empty real file then.
    FILE* file = bytes.empty() ? tmpfile() : fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    EXPECT_NE(file, nullptr);
    const int status = KMM_loadKeys(0, database, file);
    fclose(file);
    return status;
}

class KeyFileTest : public KeyManagerTest {
protected:
    void SetUp() override
    {
        KeyManagerTest::SetUp();
        char pattern[] = "/tmp/kmm-keyfile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        KMM_setKeyFileKey(kFileKey);
    }
    void TearDown() override
    {
        KMM_clearKeyFileKey();
        fs::remove_all(folder_);
        KeyManagerTest::TearDown();
    }
    fs::path path(const char* name) const { return folder_ / name; }

    uint32_t put(uint32_t attributes, void* record)
    {
        uint32_t handle = 0;
        EXPECT_EQ(KMM_putKey(0, db(), attributes, record, &handle), KMM_OK);
        return handle;
    }
    void putSample()
    {
        CrALSymmetricKeyRecord aes{0, 0x90, 16, {}};
        memset(aes.bytes, 0x21, 16);
        put(0x90, &aes);
    }

private:
    fs::path folder_;
};

// What a database holds, read key by key with the stored words: handle, entry word, the record.
struct Snapshot {
    std::map<uint32_t, std::pair<uint32_t, Bytes>> keys;
    std::vector<uint32_t> levelOrder;
};

Snapshot snapshot(KMMDatabase* database)
{
    Snapshot shot;
    shot.levelOrder.resize(database->keyTable.count);
    KMM_treeListLevelOrder(&database->keyTable, shot.levelOrder.data());
    for (uint32_t handle : shot.levelOrder) {
        const uint32_t attributes = KMM_findKeyEntry(database, handle)->attributes;
        Bytes record(KMM_RECORD_BUFFER_BYTES, 0);
        EXPECT_EQ(KMM_getKey(0, database, attributes, handle, record.data()), KMM_OK) << handle;
        shot.keys[handle] = {attributes, record};
    }
    return shot;
}

TEST_F(KeyFileTest, ARecordIsItsLengthComplementedHandleAndWordAndTheWrappedBlob)
{
    CrALSymmetricKeyRecord aes{0, 0x90, 16, {}};
    memcpy(aes.bytes, pattern(16, 1).data(), 16);
    const uint32_t handle = put(0x90, &aes);
    ASSERT_EQ(KMM_saveKeyFile(0, path("one.keys").c_str()), CRAL_OK);

    Bytes expected;
    KeyFileBuilder::PutRecord(expected, handle, 0x90, KeyFileBuilder::SymmetricBlob(kFileKey, handle, 0x90, pattern(16, 1)));
    EXPECT_EQ(readFile(path("one.keys")), expected);
    EXPECT_EQ(expected.size(), 12u + 40u);
}

TEST_F(KeyFileTest, KeysRoundTripIntoAnotherDatabase)
{
    CrALSymmetricKeyRecord aes{0, 0x90, 32, {}};
    memcpy(aes.bytes, pattern(32, 2).data(), 32);
    CrALSymmetricKeyRecord wrapped{0, 0x90, 16, {}};
    memcpy(wrapped.bytes, pattern(16, 3).data(), 16);
    CrALSymmetricKeyRecord rc4{0, 0x810, 5, {}};
    memcpy(rc4.bytes, pattern(5, 4).data(), 5);
    CrALSymmetricKeyRecord des{0, 0x210, 8, {}};
    memcpy(des.bytes, pattern(8, 5).data(), 8);
    static CrALRSAKeyRecord rsa;
    static CrALRSAKeyRecord rsaPublic;
    memset(&rsa, 0, sizeof rsa);
    rsa.attributes = 0x4018;
    for (int i = 0; i < 8; ++i) {
        rsa.values[i].length = i == 1 ? 3 : 128 + 50 * i;
        memcpy(rsa.values[i].bytes, pattern(rsa.values[i].length, static_cast<uint8_t>(i)).data(), rsa.values[i].length);
    }
    memcpy(&rsaPublic, &rsa, sizeof rsa);
    rsaPublic.attributes = 0x4008;
    CrALECKeyRecord ec{0, 0x8018, 709, {20, {}}, {20, {}}, {20, {}}};
    memcpy(ec.d.bytes, pattern(20, 6).data(), 20);
    memcpy(ec.x.bytes, pattern(20, 7).data(), 20);
    memcpy(ec.y.bytes, pattern(20, 8).data(), 20);
    CrALECKeyRecord ecdhPublic = ec;
    ecdhPublic.attributes = 0x10008;

    put(0x90, &aes);
    put(0x94, &wrapped);
    put(0x810, &rc4);
    put(0x210, &des);
    put(0x4018, &rsa);
    put(0x401C, &rsa);
    put(0x4008, &rsaPublic);
    put(0x8018, &ec);
    put(0x10008, &ecdhPublic);
    const uint32_t wrappedInPlace = put(0x90, &aes);
    ASSERT_EQ(KMM_wrapKey(0, db(), wrappedInPlace), KMM_OK);

    // A second database refills the random block, so this one's wrapped keys are read first.
    const Snapshot before = snapshot(db());
    ASSERT_EQ(KMM_saveKeyFile(0, path("all.keys").c_str()), CRAL_OK);

    KMMDatabase* second = nullptr;
    ASSERT_EQ(KMM_createDatabase(0, &second), KMM_OK);
    KMMDatabase* first = CrALGlobal().keyDatabase;
    CrALGlobal().keyDatabase = second;
    ASSERT_EQ(KMM_loadKeyFile(0, path("all.keys").c_str()), CRAL_OK);
    const Snapshot after = snapshot(second);
    EXPECT_EQ(after.levelOrder, before.levelOrder) << "the same handles in the same tree shape";
    EXPECT_EQ(after.keys, before.keys) << "the same words and equal records";
    EXPECT_TRUE(KMM_findKeyEntry(second, wrappedInPlace)->attributes & KMM_WRAPPED) << "held wrapped again";

    // A key pair stored with only its public flag is saved with zero-length private values.
    for (const auto& [handle, entry] : after.keys) {
        if (entry.first == 0x4008) {
            const auto* saved = reinterpret_cast<const CrALRSAKeyRecord*>(entry.second.data());
            EXPECT_EQ(saved->values[0].length, 0u);
            EXPECT_EQ(saved->values[1].length, 3u);
        }
    }
    CrALGlobal().keyDatabase = first;
    KMM_destroyDatabase(0, &second);
}

TEST_F(KeyFileTest, TheFileIsCreatedForItsOwnerOnly)
{
    putSample();
    ASSERT_EQ(KMM_saveKeyFile(0, path("mode.keys").c_str()), CRAL_OK);
    struct stat status {};
    ASSERT_EQ(stat(path("mode.keys").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(KeyFileTest, WithoutAKeyFileKeyNothingIsSavedOrLoaded)
{
    putSample();
    KMM_clearKeyFileKey();
    EXPECT_EQ(KMM_saveKeyFile(0, path("none.keys").c_str()), CRAL_FUNCTION_FAILED);
    EXPECT_FALSE(fs::exists(path("none.keys")));

    KMM_setKeyFileKey(kFileKey);
    ASSERT_EQ(KMM_saveKeyFile(0, path("kept.keys").c_str()), CRAL_OK);
    const Bytes saved = readFile(path("kept.keys"));
    KMM_clearKeyFileKey();
    EXPECT_EQ(KMM_saveKeyFile(0, path("kept.keys").c_str()), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(readFile(path("kept.keys")), saved) << "an existing file is not truncated";
    EXPECT_EQ(KMM_loadKeyFile(0, path("kept.keys").c_str()), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(db()->keyTable.count, 1u) << "the database is not emptied";
    FILE* file = tmpfile();
    EXPECT_EQ(KMM_saveKeys(0, db(), file), KMM_INVALID_ARGUMENT);
    EXPECT_EQ(KMM_loadKeys(0, db(), file), KMM_INVALID_ARGUMENT);
    fclose(file);
    EXPECT_FALSE(KMM_hasKeyFileKey());
}

TEST_F(KeyFileTest, AnEmptyDatabaseSavesAsAnEmptyFileThatLoadsBackEmpty)
{
    FILE* file = tmpfile();
    EXPECT_EQ(KMM_saveKeys(0, db(), file), KMM_DATABASE_EMPTY);
    EXPECT_EQ(ftell(file), 0);
    fclose(file);
    ASSERT_EQ(KMM_saveKeyFile(0, path("empty.keys").c_str()), CRAL_OK);
    EXPECT_TRUE(fs::exists(path("empty.keys")));
    EXPECT_EQ(fs::file_size(path("empty.keys")), 0u);
    putSample();
    ASSERT_EQ(KMM_loadKeyFile(0, path("empty.keys").c_str()), CRAL_OK);
    EXPECT_EQ(db()->keyTable.count, 0u);
    EXPECT_EQ(db()->blobTable.count, 0u);
}

TEST_F(KeyFileTest, FileFailuresAnswerFunctionFailed)
{
    putSample();
    EXPECT_EQ(KMM_saveKeyFile(0, path("no-such-folder/x.keys").c_str()), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(KMM_loadKeyFile(0, path("missing.keys").c_str()), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(KMM_saveKeyFile(0, nullptr), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(KMM_loadKeyFile(0, nullptr), CRAL_FUNCTION_FAILED);
    if (access("/dev/full", W_OK) == 0) {
        FILE* full = fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        setvbuf(full, nullptr, _IONBF, 0);
        EXPECT_EQ(KMM_saveKeys(0, db(), full), KMM_MALFORMED_KEY_FILE) << "a failed write";
        fclose(full);
    }
    // A symmetric key stored without its private flag cannot be read, and stops the save.
    CrALSymmetricKeyRecord noFlag{0, 0x80, 16, {}};
    put(0x80, &noFlag);
    FILE* file = tmpfile();
    EXPECT_EQ(KMM_saveKeys(0, db(), file), KMM_WRONG_ALGORITHM);
    fclose(file);
    // The failed save leaves the previous file as it was, and no partial file beside it.
    Bytes previous;
    KeyFileBuilder::PutRecord(previous, 0x42, 0x90, KeyFileBuilder::SymmetricBlob(kFileKey, 0x42, 0x90, pattern(16, 3)));
    writeFile(path("stopped.keys"), previous);
    EXPECT_EQ(KMM_saveKeyFile(0, path("stopped.keys").c_str()), CRAL_FUNCTION_FAILED);
    EXPECT_EQ(readFile(path("stopped.keys")), previous);
    EXPECT_EQ(std::distance(fs::directory_iterator(path("")), fs::directory_iterator()), 1);
    EXPECT_EQ(KMM_saveKeys(0, nullptr, stdout), KMM_INVALID_ARGUMENT);
    EXPECT_EQ(KMM_loadKeys(0, db(), nullptr), KMM_INVALID_ARGUMENT);
}

TEST_F(KeyFileTest, MalformedFilesLoadNothing)
{
    using namespace KeyFileBuilder;
    const Bytes key16 = pattern(16, 9);
    Bytes good;
    PutRecord(good, 0x1001, 0x90, SymmetricBlob(kFileKey, 0x1001, 0x90, key16));
    PutRecord(good, 0x0FFF, 0x8018,
              ECBlob(kFileKey, 0x0FFF, 0x8018, 709, pattern(20, 1), pattern(20, 2), pattern(20, 3)));
    ASSERT_EQ(loadBytes(db(), good), KMM_OK) << "the base of the fixtures is sound";
    ASSERT_EQ(db()->keyTable.count, 2u);
    EXPECT_NE(KMM_findKeyEntry(db(), 0x1001), nullptr);

    auto withRecord = [&](uint32_t handle, uint32_t attributes, const Bytes& blob) {
        Bytes file = good;
        PutRecord(file, handle, attributes, blob);
        return file;
    };
    Bytes tooLarge;
    putWord(tooLarge, KMM_BUFFER_BYTES + 1);
    putWord(tooLarge, ~0x1u);
    putWord(tooLarge, ~0x90u);
    tooLarge.resize(tooLarge.size() + KMM_BUFFER_BYTES + 1, 0);
    Bytes longerThanItsForm = SymmetricBlob(kFileKey, 0x2002, 0x90, key16);
    longerThanItsForm.push_back(0);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"cut inside the last blob", Bytes(good.begin(), good.end() - 1)},
        {"cut inside a length field", [&] { Bytes f = good; f.push_back(5); f.push_back(0); return f; }()},
        {"cut after a length field", [&] { Bytes f = good; putWord(f, 40); return f; }()},
        {"blob longer than the file buffer", tooLarge},
        {"blob longer than its form", withRecord(0x2002, 0x90, longerThanItsForm)},
        {"DES key over its field", withRecord(0x2002, 0x210, SymmetricBlob(kFileKey, 0x2002, 0x210, key16))},
        {"W that is not that of L", withRecord(0x2002, 0x90, SymmetricBlob(kFileKey, 0x2002, 0x90, key16, 16, 32))},
        {"no key type in the word", withRecord(0x2002, 0x20000, SymmetricBlob(kFileKey, 0x2002, 0x90, key16))},
        {"two key types in the word", withRecord(0x2002, 0x4090, SymmetricBlob(kFileKey, 0x2002, 0x90, key16))},
        {"a duplicated handle", withRecord(0x1001, 0x90, SymmetricBlob(kFileKey, 0x1001, 0x90, key16))},
        {"a wrong key-file key", withRecord(0x2002, 0x90, SymmetricBlob(kOtherKey, 0x2002, 0x90, key16))},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(loadBytes(db(), good), KMM_OK);
        EXPECT_EQ(loadBytes(db(), c.file), KMM_MALFORMED_KEY_FILE) << c.name;
        EXPECT_EQ(db()->keyTable.count, 0u) << c.name << ": the database stays empty";
        EXPECT_EQ(db()->blobTable.count, 0u) << c.name;
        writeFile(path("bad.keys"), c.file);
        EXPECT_EQ(KMM_loadKeyFile(0, path("bad.keys").c_str()), CRAL_FUNCTION_FAILED) << c.name;
    }
}

TEST_F(KeyFileTest, LoadingReplacesTheDatabaseAndKeepsItsSeeds)
{
    putSample();
    putSample();
    const uint32_t seed = db()->keyHandleSeed;
    Bytes file;
    KeyFileBuilder::PutRecord(file, 0xABCD, 0x810, KeyFileBuilder::SymmetricBlob(kFileKey, 0xABCD, 0x810, pattern(7, 1)));
    ASSERT_EQ(loadBytes(db(), file), KMM_OK);
    EXPECT_EQ(db()->keyTable.count, 1u);
    EXPECT_EQ(db()->keyHandleSeed, seed);
    uint8_t bytes[16];
    uint32_t length = 0;
    ASSERT_EQ(KMM_getSymmetricKeyBytes(0, 0x50000, 0xABCD, bytes, &length), CRAL_OK);
    EXPECT_EQ(Bytes(bytes, bytes + length), pattern(7, 1));
}

} // namespace
