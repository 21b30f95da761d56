// The key records' wire form, their import through C_UnwrapKey, and the key database that the
// layer's start and stop make and destroy.

#include <arpa/inet.h>

#include <cstring>

#include "CrAL/CrALGlobal.h"
#include "CrAL/CrALKeyRecords.h"
#include "CrAL/KeyManager.h"
#include "CrALFixture.h"

namespace {

CrALRSAKeyRecord SampleRsa()
{
    CrALRSAKeyRecord record;
    std::memset(&record, 0, sizeof record);
    record.keyHandle = 0x01020304;
    record.attributes = 0x4018;
    for (uint32_t i = 0; i < CRAL_RSA_VALUE_COUNT; ++i) {
        record.values[i].length = 100 + i;
        for (uint32_t j = 0; j < record.values[i].length; ++j) {
            record.values[i].bytes[j] = static_cast<uint8_t>(i * 31 + j);
        }
    }
    return record;
}

CrALECKeyRecord SampleEc(uint32_t attributes)
{
    CrALECKeyRecord record;
    std::memset(&record, 0, sizeof record);
    record.keyHandle = 0xA0B0C0D0;
    record.attributes = attributes;
    record.curveId = 709;
    CrALECKeyValue* values[] = {&record.d, &record.x, &record.y};
    for (uint32_t i = 0; i < 3; ++i) {
        values[i]->length = 20 + i;
        for (uint32_t j = 0; j < values[i]->length; ++j) {
            values[i]->bytes[j] = static_cast<uint8_t>(0x80 + i * 17 + j);
        }
    }
    return record;
}

uint32_t BigEndianAt(const void* record, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, 4);
    return ntohl(value);
}

TEST(CrALKeyRecords, WireFormSwapsOnlyTheU32Fields)
{
    const CrALRSAKeyRecord rsa = SampleRsa();
    CrALRSAKeyRecord wire = rsa;
    CrALRSAKeyRecordToWire(&wire);
    EXPECT_EQ(BigEndianAt(&wire, 0), rsa.keyHandle);
    EXPECT_EQ(BigEndianAt(&wire, 4), rsa.attributes);
    for (uint32_t i = 0; i < CRAL_RSA_VALUE_COUNT; ++i) {
        const size_t offset = 8 + i * sizeof(CrALRSAKeyValue);
        EXPECT_EQ(BigEndianAt(&wire, offset), rsa.values[i].length) << "value " << i;
        EXPECT_EQ(std::memcmp(wire.values[i].bytes, rsa.values[i].bytes, CRAL_RSA_VALUE_BYTES), 0) << "value " << i;
    }
    CrALRSAKeyRecordFromWire(&wire);
    EXPECT_EQ(std::memcmp(&wire, &rsa, sizeof rsa), 0);

    const CrALECKeyRecord ec = SampleEc(0x8018);
    CrALECKeyRecord ecWire = ec;
    CrALECKeyRecordToWire(&ecWire);
    EXPECT_EQ(BigEndianAt(&ecWire, 0), ec.keyHandle);
    EXPECT_EQ(BigEndianAt(&ecWire, 4), ec.attributes);
    EXPECT_EQ(BigEndianAt(&ecWire, 8), 709u);
    EXPECT_EQ(BigEndianAt(&ecWire, 12), 20u);
    EXPECT_EQ(BigEndianAt(&ecWire, 12 + 76), 21u);
    EXPECT_EQ(BigEndianAt(&ecWire, 12 + 2 * 76), 22u);
    EXPECT_EQ(std::memcmp(ecWire.x.bytes, ec.x.bytes, CRAL_EC_VALUE_BYTES), 0);
    CrALECKeyRecordFromWire(&ecWire);
    EXPECT_EQ(std::memcmp(&ecWire, &ec, sizeof ec), 0);
}

using RecordImport = CrALLayer;

TEST_F(RecordImport, RsaRecordInWireFormIsStoredAsItsHostForm)
{
    const uint32_t session = Open();
    ASSERT_EQ(C_ChangeEncryptType(session, 1), CRAL_OK);
    const CrALRSAKeyRecord original = SampleRsa();
    CrALRSAKeyRecord wire = original;
    CrALRSAKeyRecordToWire(&wire);

    uint32_t handle = 0;
    EXPECT_EQ(C_UnwrapKey(session, 0, reinterpret_cast<uint8_t*>(&wire), sizeof wire - 1, &handle),
              CRAL_KEY_SIZE_INVALID);
    // The record arrives in a byte buffer of the caller's, at any alignment, and is converted there.
    std::vector<uint8_t> buffer(sizeof wire + 1);
    std::memcpy(buffer.data() + 1, &wire, sizeof wire);
    ASSERT_EQ(C_UnwrapKey(session, 0, buffer.data() + 1, sizeof wire, &handle), CRAL_OK);
    CrALRSAKeyRecord converted;
    std::memcpy(&converted, buffer.data() + 1, sizeof converted);
    EXPECT_EQ(converted.attributes, original.attributes);
    EXPECT_EQ(converted.values[7].length, original.values[7].length);

    // Both parts read back as they were sent.
    CrALRSAKeyRecord read;
    std::memset(&read, 0, sizeof read);
    ASSERT_EQ(KMM_getRSAKeyPart(session, &read, handle, 1), CRAL_OK);
    ASSERT_EQ(KMM_getRSAKeyPart(session, &read, handle, 2), CRAL_OK);
    EXPECT_EQ(read.keyHandle, handle);
    for (uint32_t i = 0; i < CRAL_RSA_VALUE_COUNT; ++i) {
        ASSERT_EQ(read.values[i].length, original.values[i].length) << "value " << i;
        EXPECT_EQ(std::memcmp(read.values[i].bytes, original.values[i].bytes, original.values[i].length), 0)
            << "value " << i;
    }
    EXPECT_EQ(C_DeleteKey(session, handle), CRAL_OK);
}

TEST_F(RecordImport, EcAndEcdhRecordsAre240Bytes)
{
    struct Case {
        const char* name;
        int algorithm;
        uint32_t attributes;
        CrALResult (*read)(uint32_t, CrALECKeyRecord*, uint32_t, uint32_t);
    };
    const Case cases[] = {{"EC", CRAL_ALG_EC, 0x8018, KMM_getECKeyPart},
                          {"ECDH", CRAL_ALG_ECDH, 0x10018, KMM_getECDHKeyPart}};
    const uint32_t session = Open();
    ASSERT_EQ(C_ChangeEncryptType(session, 2), CRAL_OK);
    for (const Case& c : cases) {
        ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_ASYMMETRIC, c.algorithm, 0, 0, 208, 2), CRAL_OK);
        const CrALECKeyRecord original = SampleEc(c.attributes);
        CrALECKeyRecord wire = original;
        CrALECKeyRecordToWire(&wire);
        uint32_t handle = 0;
        for (uint32_t length : {239u, 241u, 4136u}) {
            std::vector<uint8_t> data(length, 0);
            EXPECT_EQ(C_UnwrapKey(session, 0, data.data(), length, &handle), CRAL_KEY_SIZE_INVALID) << c.name;
        }
        ASSERT_EQ(C_UnwrapKey(session, 0, reinterpret_cast<uint8_t*>(&wire), sizeof wire, &handle), CRAL_OK)
            << c.name;
        CrALECKeyRecord read;
        std::memset(&read, 0, sizeof read);
        ASSERT_EQ(c.read(session, &read, handle, 1), CRAL_OK) << c.name;
        ASSERT_EQ(read.x.length, original.x.length) << c.name;
        EXPECT_EQ(std::memcmp(read.x.bytes, original.x.bytes, read.x.length), 0) << c.name;
        ASSERT_EQ(read.y.length, original.y.length) << c.name;
        EXPECT_EQ(std::memcmp(read.y.bytes, original.y.bytes, read.y.length), 0) << c.name;
        ASSERT_EQ(c.read(session, &read, handle, 2), CRAL_OK) << c.name;
        ASSERT_EQ(read.d.length, original.d.length) << c.name;
        EXPECT_EQ(std::memcmp(read.d.bytes, original.d.bytes, read.d.length), 0) << c.name;
        EXPECT_EQ(C_DeleteKey(session, handle), CRAL_OK) << c.name;
    }
    // A record of no public-key algorithm.
    Record(session).mappings.asymmetric = CRAL_ALG_AES + 0xC0 + 2;
    CrALECKeyRecord wire = SampleEc(0x8018);
    uint32_t handle = 0;
    EXPECT_EQ(C_UnwrapKey(session, 0, reinterpret_cast<uint8_t*>(&wire), sizeof wire, &handle),
              CRAL_ALGORITHM_INVALID);
}

TEST(CrALKeyDatabase, StartMakesItAndStopDestroysIt)
{
    ASSERT_EQ(C_Initialize(), CRAL_OK);
    EXPECT_NE(CrALGlobal().keyDatabase, nullptr);
    uint32_t session = 0;
    ASSERT_EQ(C_OpenSession(&session), CRAL_OK);
    std::vector<uint8_t> key = Pattern(16);
    uint32_t handle = 0;
    ASSERT_EQ(C_UnwrapKey(session, 0, key.data(), 16, &handle), CRAL_OK);
    ASSERT_EQ(C_EncryptInit(session, handle), CRAL_OK);
    ASSERT_EQ(C_CloseSession(session), CRAL_OK);
    ASSERT_EQ(C_Finalize(), CRAL_OK);
    EXPECT_EQ(CrALGlobal().keyDatabase, nullptr);

    // A restarted layer has a new, empty database.
    ASSERT_EQ(C_Initialize(), CRAL_OK);
    ASSERT_EQ(C_OpenSession(&session), CRAL_OK);
    CrALResult result = CRAL_OK;
    EXPECT_EQ(Printed([&] { result = C_EncryptInit(session, handle); }), "Key ID or Algorithm Invaild \n");
    EXPECT_EQ(result, CRAL_KMM_INVALID);
    ASSERT_EQ(C_CloseSession(session), CRAL_OK);
    ASSERT_EQ(C_Finalize(), CRAL_OK);
}

} // namespace
