// Key records in the key manager's serialized forms: sizes, byte layout, wrapping against OpenSSL,
// round trips of every type, malformed forms, masking, copying and comparing.

#include "tests/KeyManager/KeyWrapReference.h"

#include "CrAL/KeyManager.h"
#include "CrAL/KeyManagerAES.h"
#include "CrAL/KeyManagerDatabase.h"
#include "CrAL/KeyManagerRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kKek[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

struct Schedules {
    KMMAESKey encrypt;
    KMMAESKey decrypt;
    Schedules(const uint8_t* kek = kKek)
    {
        KMM_AES_setEncryptKey(kek, 128, &encrypt);
        KMM_AES_setDecryptKey(kek, 128, &decrypt);
    }
};

// A record buffer of the largest type, filled with a marker so that untouched bytes show.
struct RecordBuffer {
    alignas(8) uint8_t bytes[KMM_RECORD_BUFFER_BYTES];
    explicit RecordBuffer(uint8_t fill = 0) { memset(bytes, fill, sizeof bytes); }
    template <typename T> T* as() { return reinterpret_cast<T*>(bytes); }
};

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

Bytes openSSLWrap(const uint8_t* data, uint32_t n) { return KeyWrapReference::Wrap(kKek, 128, data, n); }

CrALSymmetricKeyRecord symmetric(uint32_t attributes, uint32_t length, uint8_t factor = 5)
{
    CrALSymmetricKeyRecord record{};
    record.keyHandle = 0x11223344;
    record.attributes = attributes;
    record.length = length;
    for (uint32_t i = 0; i < length; ++i) {
        record.bytes[i] = static_cast<uint8_t>(factor * i + 1);
    }
    return record;
}

void fillRSA(CrALRSAKeyRecord* record, std::mt19937& generator, const std::vector<uint32_t>& lengths)
{
    memset(record, 0, sizeof *record);
    record->keyHandle = 7;
    record->attributes = KMM_ALG_RSA | KMM_PRIVATE | KMM_PUBLIC;
    for (size_t i = 0; i < 8; ++i) {
        record->values[i].length = lengths[i];
        for (uint32_t j = 0; j < lengths[i]; ++j) {
            record->values[i].bytes[j] = static_cast<uint8_t>(generator());
        }
    }
}

CrALECKeyRecord ecRecord(uint32_t algorithm, uint32_t dLength, uint32_t xLength, uint32_t yLength)
{
    CrALECKeyRecord record{};
    record.keyHandle = 9;
    record.attributes = algorithm | KMM_PRIVATE | KMM_PUBLIC;
    record.curveId = 709;
    record.d.length = dLength;
    record.x.length = xLength;
    record.y.length = yLength;
    for (uint32_t i = 0; i < 72; ++i) {
        record.d.bytes[i] = static_cast<uint8_t>(i + 1);
        record.x.bytes[i] = static_cast<uint8_t>(2 * i + 1);
        record.y.bytes[i] = static_cast<uint8_t>(3 * i + 1);
    }
    return record;
}

TEST(KMMRecords, SizesOfThePlainAndWrappedForms)
{
    const CrALSymmetricKeyRecord aes16 = symmetric(0x90, 16);
    const CrALSymmetricKeyRecord rc4 = symmetric(0x810, 5);
    const CrALSymmetricKeyRecord empty = symmetric(0x90, 0);
    const CrALECKeyRecord ec = ecRecord(KMM_ALG_EC, 20, 20, 20);
    static CrALRSAKeyRecord rsa;
    std::mt19937 generator(1);
    fillRSA(&rsa, generator, {128, 3, 128, 64, 64, 64, 64, 64});
    struct Case {
        const char* name;
        uint32_t bits;
        const void* record;
        uint32_t plain;
        uint32_t wrapped;
    };
    const Case cases[] = {
        {"16-byte AES key: W = 24", KMM_ALG_AES, &aes16, 28, 40},
        {"5-byte RC4 key: W = 16", KMM_ALG_RC4, &rc4, 17, 32},
        {"empty key: an 8-byte slot", KMM_ALG_AES, &empty, 12, 24},
        {"EC with a 20-byte d: W = 32", KMM_ALG_EC, &ec, 24 + 60, 28 + 32 + 40},
        {"ECDH shares the EC form", KMM_ALG_ECDH, &ec, 24 + 60, 28 + 32 + 40},
        {"RSA", KMM_ALG_RSA, &rsa, 40 + 128 + 3 + 128 + 5 * 64, 64 + 3 + 128 + 136 + 5 * 72},
        {"other bits give 0", 0x20000, &aes16, 0, 0},
        {"two algorithm bits give 0", KMM_ALG_AES | KMM_ALG_RSA, &aes16, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KMM_serializedSize(c.bits, c.record, 0), c.plain) << c.name;
        EXPECT_EQ(KMM_serializedSize(c.bits, c.record, KMM_WRAPPED), c.wrapped) << c.name;
    }
}

TEST(KMMRecords, PlainSymmetricFormIsLittleEndianHeaderLengthAndBytes)
{
    const CrALSymmetricKeyRecord record = symmetric(0x90, 16);
    uint8_t out[64];
    ASSERT_EQ(KMM_layoutSerialize(KMM_recordLayout(KMM_ALG_AES), &record, false, nullptr, out), 28u);
    const uint8_t header[12] = {0x44, 0x33, 0x22, 0x11, 0x90, 0, 0, 0, 16, 0, 0, 0};
    EXPECT_EQ(memcmp(out, header, 12), 0);
    EXPECT_EQ(memcmp(out + 12, record.bytes, 16), 0);
}

TEST(KMMRecords, WrappedValuesAreTheKeyWrapOfTheirFieldRoundedUpToWholeBlocks)
{
    Schedules schedules;
    struct Case {
        const char* name;
        uint32_t length;
    };
    for (const Case& c : {Case{"whole blocks", 16}, Case{"5 bytes take one block", 5}, Case{"13 bytes take two", 13}}) {
        const CrALSymmetricKeyRecord record = symmetric(0x810, c.length);
        uint8_t out[64];
        const uint32_t size =
            KMM_layoutSerialize(KMM_recordLayout(KMM_ALG_RC4), &record, true, &schedules.encrypt, out);
        const uint32_t rounded = (c.length + 7) / 8 * 8;
        ASSERT_EQ(size, 16 + 8 + rounded) << c.name;
        EXPECT_EQ(le32(out + 8), c.length) << c.name;
        EXPECT_EQ(le32(out + 12), 8 + rounded) << c.name;
        EXPECT_EQ(Bytes(out + 16, out + size), openSSLWrap(record.bytes, rounded)) << c.name;
    }
}

TEST(KMMRecords, LongRSAValuesWrapAsOpenSSLDoes)
{
    // A 512-byte value is 64 blocks: the step counter passes 255.
    static CrALRSAKeyRecord record;
    std::mt19937 generator(2);
    fillRSA(&record, generator, {512, 3, 512, 0, 0, 0, 0, 0});
    Schedules schedules;
    static uint8_t out[KMM_RECORD_BUFFER_BYTES + 200];
    const uint32_t size = KMM_layoutSerialize(KMM_recordLayout(KMM_ALG_RSA), &record, true, &schedules.encrypt, out);
    ASSERT_EQ(size, KMM_serializedSize(KMM_ALG_RSA, &record, KMM_WRAPPED));
    EXPECT_EQ(le32(out + 8), 512u);
    EXPECT_EQ(le32(out + 12), 520u);
    EXPECT_EQ(Bytes(out + 16, out + 16 + 520), openSSLWrap(record.values[0].bytes, 512));
    // Values 1 and 2 follow plain.
    EXPECT_EQ(le32(out + 536), 3u);
    EXPECT_EQ(memcmp(out + 540, record.values[1].bytes, 3), 0);
}

TEST(KMMRecords, EveryTypeRoundTripsPlainAndWrapped)
{
    std::mt19937 generator(3);
    static CrALRSAKeyRecord rsa;
    fillRSA(&rsa, generator, {511, 3, 512, 1, 0, 256, 17, 336});
    const CrALECKeyRecord ec = ecRecord(KMM_ALG_EC, 20, 72, 1);
    const CrALECKeyRecord ecdh = ecRecord(KMM_ALG_ECDH, 0, 20, 20);
    const CrALSymmetricKeyRecord aes = symmetric(0x90, 32);
    const CrALSymmetricKeyRecord aria = symmetric(0x110, 24);
    const CrALSymmetricKeyRecord des = symmetric(0x210, 8);
    const CrALSymmetricKeyRecord tdes = symmetric(0x410, 24);
    const CrALSymmetricKeyRecord rc4 = symmetric(0x810, 5);
    static KMMThreeValueRSAKeyRecord rsa3;
    rsa3.values[0].length = 128;
    rsa3.values[1].length = 1;
    rsa3.values[2].length = 128;
    memset(rsa3.values[0].bytes, 3, 128);
    struct Case {
        const char* name;
        const KMMRecordLayout* layout;
        const void* record;
    };
    const Case cases[] = {
        {"RSA", KMM_recordLayout(KMM_ALG_RSA), &rsa},     {"EC", KMM_recordLayout(KMM_ALG_EC), &ec},
        {"ECDH", KMM_recordLayout(KMM_ALG_ECDH), &ecdh},  {"AES", KMM_recordLayout(KMM_ALG_AES), &aes},
        {"ARIA", KMM_recordLayout(KMM_ALG_ARIA), &aria},  {"DES", KMM_recordLayout(KMM_ALG_DES), &des},
        {"TDES", KMM_recordLayout(KMM_ALG_TDES), &tdes},  {"RC4", KMM_recordLayout(KMM_ALG_RC4), &rc4},
        {"three-value RSA", KMM_threeValueRSALayout(), &rsa3},
    };
    Schedules schedules;
    static uint8_t form[KMM_RECORD_BUFFER_BYTES + 200];
    for (const Case& c : cases) {
        for (bool wrapped : {false, true}) {
            const uint32_t size = KMM_layoutSerialize(c.layout, c.record, wrapped, &schedules.encrypt, form);
            ASSERT_EQ(size, KMM_layoutSerializedSize(c.layout, c.record, wrapped)) << c.name;
            RecordBuffer back;
            uint32_t read = 0;
            ASSERT_EQ(KMM_layoutDeserialize(c.layout, back.bytes, wrapped, &schedules.decrypt, form, size, &read),
                      KMM_OK)
                << c.name << (wrapped ? " wrapped" : " plain");
            EXPECT_EQ(read, size) << c.name;
            EXPECT_TRUE(KMM_compareKey(c.layout, c.record, back.bytes)) << c.name << (wrapped ? " wrapped" : " plain");
        }
    }
}

TEST(KMMRecords, UnwrappingUnderAWrongKeyReportsTheIntegrityFailure)
{
    const CrALECKeyRecord ec = ecRecord(KMM_ALG_EC, 20, 20, 20);
    Schedules right;
    const uint8_t otherKek[16] = {1};
    Schedules wrong(otherKek);
    uint8_t form[512];
    const uint32_t size = KMM_layoutSerialize(KMM_recordLayout(KMM_ALG_EC), &ec, true, &right.encrypt, form);
    RecordBuffer back;
    uint32_t read = 0;
    EXPECT_EQ(KMM_layoutDeserialize(KMM_recordLayout(KMM_ALG_EC), back.bytes, true, &wrong.decrypt, form, size, &read),
              KMM_INTEGRITY_FAILED);
    const auto* record = back.as<CrALECKeyRecord>();
    EXPECT_EQ(record->d.length, 20u);
    EXPECT_EQ(Bytes(record->d.bytes, record->d.bytes + 24), Bytes(24, 0xCC));
    // The plain values are read all the same.
    EXPECT_EQ(memcmp(record->x.bytes, ec.x.bytes, 20), 0);
}

TEST(KMMRecords, MalformedFormsAreRefused)
{
    Schedules schedules;
    const CrALECKeyRecord ec = ecRecord(KMM_ALG_EC, 20, 20, 20);
    const KMMRecordLayout* layout = KMM_recordLayout(KMM_ALG_EC);
    uint8_t good[512];
    const uint32_t size = KMM_layoutSerialize(layout, &ec, true, &schedules.encrypt, good);
    ASSERT_EQ(size, 28u + 32 + 40);
    struct Case {
        const char* name;
        uint32_t length;              // of the form handed over
        std::function<void(uint8_t*)> change;
    };
    auto put = [](uint8_t* p, uint32_t v) { memcpy(p, &v, 4); };
    const Case cases[] = {
        {"no bytes", 0, nullptr},
        {"cut inside the header", 10, nullptr},
        {"cut inside the wrapped value", 40, nullptr},
        {"cut inside the last value", size - 1, nullptr},
        {"d longer than its field", size, [&](uint8_t* f) { put(f + 12, 73); }},
        {"W not that of L", size, [&](uint8_t* f) { put(f + 16, 40); }},
        {"W of 0", size, [&](uint8_t* f) { put(f + 16, 0); }},
        {"X longer than its field", size, [&](uint8_t* f) { put(f + 52, 100); }},
        {"Y past the end", size, [&](uint8_t* f) { put(f + 76, 21); }},
    };
    for (const Case& c : cases) {
        uint8_t form[512];
        memcpy(form, good, size);
        if (c.change) {
            c.change(form);
        }
        RecordBuffer back;
        uint32_t read = 0;
        EXPECT_EQ(KMM_layoutDeserialize(layout, back.bytes, true, &schedules.decrypt, form, c.length, &read),
                  KMM_MALFORMED_KEY_FILE)
            << c.name;
    }
}

TEST(KMMRecords, ValuesLongerThanTheirFieldAreNeitherSerializedNorMasked)
{
    CrALSymmetricKeyRecord des = symmetric(0x210, 8);
    des.length = 9;
    uint8_t out[64];
    EXPECT_EQ(KMM_serializedSize(KMM_ALG_DES, &des, 0), 0u);
    EXPECT_EQ(KMM_serializeKey(nullptr, KMM_ALG_DES, &des, 0, out), 0u);
    CrALSymmetricKeyRecord pad;
    CrALSymmetricKeyRecord masked;
    EXPECT_EQ(KMM_maskKey(KMM_recordLayout(KMM_ALG_DES), &des, &pad, &masked), KMM_INVALID_ARGUMENT);
}

TEST(KMMRecords, MaskingDrawsPadBytesFromTheGeneratorAndUnmaskingUndoesIt)
{
    const CrALECKeyRecord ec = ecRecord(KMM_ALG_ECDH, 20, 20, 20);
    const KMMRecordLayout* layout = KMM_recordLayout(KMM_ALG_ECDH);
    CrALECKeyRecord pad{};
    CrALECKeyRecord masked{};
    KMM_setGeneratorState(1);
    ASSERT_EQ(KMM_maskKey(layout, &ec, &pad, &masked), KMM_OK);
    // The first pad byte is the low byte of 1 x 1103515245 + 12345.
    EXPECT_EQ(pad.d.bytes[0], static_cast<uint8_t>(1103515245u + 12345u));
    EXPECT_EQ(pad.curveId, 709u);
    EXPECT_EQ(masked.x.length, 20u);
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(masked.y.bytes[i], pad.y.bytes[i] ^ ec.y.bytes[i]);
    }
    CrALECKeyRecord back{};
    ASSERT_EQ(KMM_unmaskKey(layout, &back, &pad, &masked), KMM_OK);
    EXPECT_TRUE(KMM_compareKey(layout, &back, &ec));

    // A differing header field stops unmasking; the fields before it are written.
    masked.curveId = 710;
    CrALECKeyRecord partial{};
    EXPECT_EQ(KMM_unmaskKey(layout, &partial, &pad, &masked), KMM_MASK_MISMATCH);
    EXPECT_EQ(partial.keyHandle, ec.keyHandle);
    EXPECT_EQ(partial.curveId, 0u);
    masked.curveId = 709;
    masked.y.length = 19;
    EXPECT_EQ(KMM_unmaskKey(layout, &partial, &pad, &masked), KMM_MASK_MISMATCH);
}

TEST(KMMRecords, CopiesTakeTheValuesOfTheirPart)
{
    const CrALECKeyRecord ec = ecRecord(KMM_ALG_EC, 20, 21, 22);
    CrALECKeyRecord publicPart{};
    KMM_copyKey(KMM_recordLayout(KMM_ALG_EC), &publicPart, &ec, KMM_PUBLIC_PART);
    EXPECT_EQ(publicPart.curveId, 709u);
    EXPECT_EQ(publicPart.d.length, 0u);
    EXPECT_EQ(publicPart.x.length, 21u);
    EXPECT_EQ(publicPart.y.length, 22u);
    CrALECKeyRecord privatePart{};
    KMM_copyKey(KMM_recordLayout(KMM_ALG_EC), &privatePart, &ec, KMM_PRIVATE_PART);
    EXPECT_EQ(privatePart.d.length, 20u);
    EXPECT_EQ(privatePart.x.length, 0u);

    static CrALRSAKeyRecord rsa;
    static CrALRSAKeyRecord copy;
    std::mt19937 generator(4);
    fillRSA(&rsa, generator, {10, 11, 12, 13, 14, 15, 16, 17});
    memset(&copy, 0, sizeof copy);
    KMM_copyKey(KMM_recordLayout(KMM_ALG_RSA), &copy, &rsa, KMM_PRIVATE_PART);
    const uint32_t privateLengths[8] = {10, 0, 12, 13, 14, 15, 16, 17};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(copy.values[i].length, privateLengths[i]) << i;
    }
    memset(&copy, 0, sizeof copy);
    KMM_copyKey(KMM_recordLayout(KMM_ALG_RSA), &copy, &rsa, KMM_PUBLIC_PART);
    const uint32_t publicLengths[8] = {0, 11, 12, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(copy.values[i].length, publicLengths[i]) << i;
    }
    memset(&copy, 0, sizeof copy);
    KMM_copyKey(KMM_recordLayout(KMM_ALG_RSA), &copy, &rsa, KMM_WHOLE_KEY);
    EXPECT_TRUE(KMM_compareKey(KMM_recordLayout(KMM_ALG_RSA), &copy, &rsa));
}

TEST(KMMRecords, ComparisonLooksAtHeadersLengthsAndTheBytesWithinTheLength)
{
    const KMMRecordLayout* layout = KMM_recordLayout(KMM_ALG_AES);
    const CrALSymmetricKeyRecord base = symmetric(0x90, 16);
    struct Case {
        const char* name;
        std::function<void(CrALSymmetricKeyRecord&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"same", [](CrALSymmetricKeyRecord&) {}, true},
        {"byte past the length", [](CrALSymmetricKeyRecord& r) { r.bytes[20] ^= 1; }, true},
        {"last byte within the length", [](CrALSymmetricKeyRecord& r) { r.bytes[15] ^= 1; }, false},
        {"length", [](CrALSymmetricKeyRecord& r) { r.length = 15; }, false},
        {"handle", [](CrALSymmetricKeyRecord& r) { r.keyHandle ^= 1; }, false},
        {"attribute word", [](CrALSymmetricKeyRecord& r) { r.attributes ^= KMM_WRAPPED; }, false},
    };
    for (const Case& c : cases) {
        CrALSymmetricKeyRecord other = base;
        c.change(other);
        EXPECT_EQ(KMM_compareKey(layout, &base, &other) != 0, c.equal) << c.name;
    }
}

TEST(KMMRecords, DatabaseFormsUseTheScheduleTheCallerBuilt)
{
    KMMDatabase* database = nullptr;
    ASSERT_EQ(KMM_createDatabase(0, &database), KMM_OK);
    const CrALECKeyRecord ec = ecRecord(KMM_ALG_ECDH, 20, 20, 20);
    Schedules schedules;
    uint8_t form[512];
    *database->keySchedule = schedules.encrypt;
    const uint32_t size = KMM_serializeKey(database, KMM_ALG_ECDH, &ec, KMM_WRAPPED, form);
    ASSERT_EQ(size, KMM_serializedSize(KMM_ALG_ECDH, &ec, KMM_WRAPPED));
    EXPECT_EQ(Bytes(form + 20, form + 52), openSSLWrap(ec.d.bytes, 24));

    *database->keySchedule = schedules.decrypt;
    CrALECKeyRecord back{};
    uint32_t read = 0;
    EXPECT_EQ(KMM_deserializeKey(database, KMM_ALG_ECDH, &back, KMM_WRAPPED, form, size, &read), KMM_OK);
    EXPECT_EQ(read, size);
    EXPECT_TRUE(KMM_compareKey(KMM_recordLayout(KMM_ALG_ECDH), &back, &ec));
    EXPECT_EQ(KMM_deserializeKey(database, 0x20000, &back, 0, form, size, &read), KMM_OK) << "other bits";
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(KMM_serializeKey(database, 0x20000, &ec, 0, form), 0u);
    KMM_destroyDatabase(0, &database);
}

} // namespace
