// The key manager's self-tests. Each prints its verdicts; nothing in the system calls them.

#include <initializer_list>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "CrAL/KeyManager.h"
#include "CrAL/KeyManagerAES.h"
#include "CrAL/KeyManagerDatabase.h"
#include "CrAL/KeyManagerRecords.h"

namespace {

const char kSerializationError[] = "Serialization error\n";

// The key-encryption key of the first key-wrap test vector (128-bit key, 128 bits of key data).
const uint8_t kTestKEK[32] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                              0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                              0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
const uint8_t kTestKeyData[32] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                                  0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                                  0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

// The private databases' fixed seeds and buffer size.
constexpr uint32_t kTestBlobIdSeed = 0x00000001u;
constexpr uint32_t kTestKeyHandleSeed = 0x00000002u;
constexpr uint32_t kTestBufferBytes = 16000;

CrALSymmetricKeyRecord aesRecord(uint32_t length, uint32_t factor)
{
    CrALSymmetricKeyRecord record;
    memset(&record, 0, sizeof record);
    record.attributes = KMM_ALG_AES | KMM_PRIVATE;
    record.length = length;
    for (uint32_t i = 0; i < length; ++i) {
        record.bytes[i] = static_cast<uint8_t>(factor * i);
    }
    return record;
}

bool sameAES(const CrALSymmetricKeyRecord& a, const CrALSymmetricKeyRecord& b)
{
    return KMM_compareKey(KMM_recordLayout(KMM_ALG_AES), &a, &b) != 0;
}

// A database around buffers of its own, for the store and blob self-tests.
class PrivateDatabase {
public:
    PrivateDatabase()
        : work_(static_cast<uint8_t*>(calloc(kTestBufferBytes, 1))),
          file_(static_cast<uint8_t*>(calloc(kTestBufferBytes, 1)))
    {
        KMM_initPrivateDatabase(&database_, work_, file_, work_ != nullptr && file_ != nullptr ? kTestBufferBytes : 0,
                                &schedule_, kTestBlobIdSeed, kTestKeyHandleSeed);
    }
    ~PrivateDatabase()
    {
        KMM_clearDatabase(&database_);
        if (work_ != nullptr) {
            KMM_wipe(work_, kTestBufferBytes);
        }
        if (file_ != nullptr) {
            KMM_wipe(file_, kTestBufferBytes);
        }
        free(work_);
        free(file_);
        KMM_AES_wipeKey(&schedule_);
    }
    PrivateDatabase(const PrivateDatabase&) = delete;
    PrivateDatabase& operator=(const PrivateDatabase&) = delete;

    bool usable() const { return work_ != nullptr && file_ != nullptr; }
    KMMDatabase* get() { return &database_; }

private:
    uint8_t* work_;
    uint8_t* file_;
    KMMAESKey schedule_{};
    KMMDatabase database_{};
};

// Reads a handle back as an AES record and reports a mismatch against the expected record.
void expectRead(KMMDatabase* database, uint32_t handle, const CrALSymmetricKeyRecord& expected)
{
    CrALSymmetricKeyRecord read;
    memset(&read, 0, sizeof read);
    if (KMM_getKey(0, database, KMM_ALG_AES | KMM_PRIVATE, handle, &read) != KMM_OK || !sameAES(read, expected)) {
        printf("%s", kSerializationError);
    }
    KMM_wipe(&read, sizeof read);
}

void expectBlob(KMMDatabase* database, uint32_t blobId, const CrALSymmetricKeyRecord& expected)
{
    CrALSymmetricKeyRecord read;
    memset(&read, 0, sizeof read);
    if (KMM_readBlob(database, blobId, KMM_ALG_AES, &read) != KMM_OK || !sameAES(read, expected)) {
        printf("%s", kSerializationError);
    }
    KMM_wipe(&read, sizeof read);
}

} // namespace

uint32_t KMM_fillPattern(uint8_t* buffer, uint32_t length)
{
    for (uint32_t i = 0; buffer != nullptr && i < length; ++i) {
        buffer[i] = static_cast<uint8_t>(i);
    }
    return length;
}

void KMM_selfTest(void)
{
    CrALSymmetricKeyRecord a = aesRecord(32, 5);
    CrALSymmetricKeyRecord b = aesRecord(16, 2);
    KMMDatabase* database = nullptr;
    if (KMM_createDatabase(0, &database) != KMM_OK) {
        printf("%s", kSerializationError);
        return;
    }
    uint32_t handleA = 0;
    uint32_t handleB = 0;
    CrALSymmetricKeyRecord read;

    // Stage 1: a plain and a wrapped key; the plain one wrapped and unwrapped in place.
    KMM_putKey(0, database, KMM_ALG_AES | KMM_PRIVATE, &a, &handleA);
    KMM_putKey(0, database, KMM_ALG_AES | KMM_PRIVATE | KMM_WRAPPED, &b, &handleB);
    KMM_wrapKey(0, database, handleA);
    KMM_unwrapKey(0, database, handleA);
    memset(&read, 0, sizeof read);
    KMM_getKey(0, database, KMM_ALG_AES | KMM_PRIVATE, handleA, &read);
    printf("%s", sameAES(read, a) ? "Stage 1 OK\n" : kSerializationError);

    // Stage 2: an RSA pair beside them (through no session), and A wrapped in place.
    uint32_t handleRSA = 0;
    KMM_generateKey(0, database, KMM_ALG_RSA | KMM_PRIVATE | KMM_PUBLIC | KMM_WRAPPED, 1024, &handleRSA);
    KMM_wrapKey(0, database, handleA);
    memset(&read, 0, sizeof read);
    KMM_getKey(0, database, KMM_ALG_AES | KMM_PRIVATE, handleA, &read);
    static CrALRSAKeyRecord rsa; // 4 KiB, off the stack
    for (uint32_t wanted : {KMM_ALG_RSA | KMM_PRIVATE | KMM_PUBLIC, KMM_ALG_RSA | KMM_PRIVATE, KMM_ALG_RSA | KMM_PUBLIC}) {
        KMM_getKey(0, database, wanted, handleRSA, &rsa);
    }
    KMM_wipe(&rsa, sizeof rsa);
    if (sameAES(read, a)) {
        printf("Stage 2 OK\n");
    }

    // Stage 3: B, stored wrapped, survives repeated unwrapping.
    KMM_deleteKey(0, database, handleA);
    for (int i = 0; i < 3; ++i) {
        KMM_unwrapKey(0, database, handleB);
    }
    memset(&read, 0, sizeof read);
    KMM_getKey(0, database, KMM_ALG_AES | KMM_PRIVATE, handleB, &read);
    if (sameAES(read, b)) {
        printf("Stage 3 OK\n");
    }
    KMM_deleteKey(0, database, handleB);
    KMM_destroyDatabase(0, &database);
    KMM_wipe(&read, sizeof read);
    KMM_wipe(&a, sizeof a);
    KMM_wipe(&b, sizeof b);
}

void KMM_storeSelfTest(void)
{
    PrivateDatabase owner;
    if (!owner.usable()) {
        printf("%s", kSerializationError);
        return;
    }
    KMMDatabase* database = owner.get();
    CrALSymmetricKeyRecord first = aesRecord(32, 5);
    CrALSymmetricKeyRecord second = aesRecord(16, 5);
    uint32_t firstHandle = 0;
    uint32_t secondHandle = 0;

    if (KMM_storeKey(database, KMM_ALG_AES | KMM_PRIVATE | KMM_WRAPPED, &first, KMM_WRAPPED, &firstHandle) != KMM_OK ||
        KMM_storeKey(database, KMM_ALG_AES | KMM_PRIVATE, &second, 0, &secondHandle) != KMM_OK) {
        printf("%s", kSerializationError);
    }
    expectRead(database, firstHandle, first);
    expectRead(database, secondHandle, second);

    KMM_unwrapKey(0, database, firstHandle);
    KMM_wrapKey(0, database, secondHandle);
    expectRead(database, firstHandle, first);
    expectRead(database, secondHandle, second);

    // Masking and unmasking give the record back.
    const KMMRecordLayout* layout = KMM_recordLayout(KMM_ALG_AES);
    CrALSymmetricKeyRecord pad;
    CrALSymmetricKeyRecord masked;
    CrALSymmetricKeyRecord unmasked;
    memset(&unmasked, 0, sizeof unmasked);
    if (KMM_maskKey(layout, &first, &pad, &masked) != KMM_OK ||
        KMM_unmaskKey(layout, &unmasked, &pad, &masked) != KMM_OK || !sameAES(unmasked, first)) {
        printf("%s", kSerializationError);
    }

    // A deleted key is gone; clearing removes the rest.
    CrALSymmetricKeyRecord read;
    if (KMM_deleteKey(0, database, firstHandle) != KMM_OK ||
        KMM_getKey(0, database, KMM_ALG_AES | KMM_PRIVATE, firstHandle, &read) != KMM_NOT_FOUND) {
        printf("%s", kSerializationError);
    }
    expectRead(database, secondHandle, second);
    KMM_clearDatabase(database);
    if (KMM_getKey(0, database, KMM_ALG_AES | KMM_PRIVATE, secondHandle, &read) != KMM_NOT_FOUND ||
        database->keyTable.count != 0 || database->blobTable.count != 0) {
        printf("%s", kSerializationError);
    }
    for (CrALSymmetricKeyRecord* record : {&first, &second, &pad, &masked, &unmasked, &read}) {
        KMM_wipe(record, sizeof *record);
    }
}

void KMM_blobSelfTest(void)
{
    PrivateDatabase owner;
    if (!owner.usable()) {
        printf("%s", kSerializationError);
        return;
    }
    KMMDatabase* database = owner.get();
    KMMAESKey encrypt;
    KMMAESKey decrypt;
    KMM_AES_setEncryptKey(kTestKEK, 128, &encrypt);
    KMM_AES_setDecryptKey(kTestKEK, 128, &decrypt);
    CrALSymmetricKeyRecord first = aesRecord(32, 5);
    CrALSymmetricKeyRecord second = aesRecord(16, 5);
    uint32_t plainBlob = 0;
    uint32_t wrappedBlob = 0;

    database->keySchedule = &encrypt;
    if (KMM_addBlob(database, KMM_ALG_AES, &first, 0, &plainBlob) != KMM_OK ||
        KMM_addBlob(database, KMM_ALG_AES, &second, KMM_WRAPPED, &wrappedBlob) != KMM_OK) {
        printf("%s", kSerializationError);
    }
    database->keySchedule = &decrypt;
    expectBlob(database, plainBlob, first);
    expectBlob(database, wrappedBlob, second);

    database->keySchedule = &encrypt;
    KMM_wrapBlob(database, plainBlob, KMM_ALG_AES);
    database->keySchedule = &decrypt;
    expectBlob(database, plainBlob, first);
    KMM_unwrapBlob(database, wrappedBlob, KMM_ALG_AES);
    expectBlob(database, wrappedBlob, second);

    CrALSymmetricKeyRecord read;
    if (KMM_removeBlob(database, plainBlob) != KMM_OK ||
        KMM_readBlob(database, plainBlob, KMM_ALG_AES, &read) != KMM_NOT_FOUND) {
        printf("%s", kSerializationError);
    }
    expectBlob(database, wrappedBlob, second);
    KMM_clearDatabase(database);
    if (KMM_readBlob(database, wrappedBlob, KMM_ALG_AES, &read) != KMM_NOT_FOUND) {
        printf("%s", kSerializationError);
    }
    // The private database's own schedule goes back before it is wiped.
    database->keySchedule = nullptr;
    KMM_AES_wipeKey(&encrypt);
    KMM_AES_wipeKey(&decrypt);
    for (CrALSymmetricKeyRecord* record : {&first, &second, &read}) {
        KMM_wipe(record, sizeof *record);
    }
}

void KMM_serializeSelfTest(void)
{
    const KMMRecordLayout* rsaLayout = KMM_threeValueRSALayout();
    const KMMRecordLayout* aesLayout = KMM_recordLayout(KMM_ALG_AES);
    static KMMThreeValueRSAKeyRecord rsa;
    static KMMThreeValueRSAKeyRecord rsaRead;
    memset(&rsa, 0, sizeof rsa);
    rsa.attributes = KMM_ALG_RSA | KMM_PRIVATE | KMM_PUBLIC;
    for (uint32_t value = 0; value < 3; ++value) {
        rsa.values[value].length = 128;
        for (uint32_t i = 0; i < 128; ++i) {
            rsa.values[value].bytes[i] = static_cast<uint8_t>((3 - value) * i);
        }
    }
    CrALSymmetricKeyRecord aes = aesRecord(32, 5);
    CrALSymmetricKeyRecord aesRead;
    static uint8_t rsaForm[KMM_BUFFER_BYTES];
    uint8_t aesForm[64];
    KMMAESKey schedule;
    uint32_t size = 0;

    // Plain round trips.
    memset(&rsaRead, 0, sizeof rsaRead);
    memset(&aesRead, 0, sizeof aesRead);
    uint32_t rsaSize = KMM_layoutSerialize(rsaLayout, &rsa, false, nullptr, rsaForm);
    uint32_t aesSize = KMM_layoutSerialize(aesLayout, &aes, false, nullptr, aesForm);
    KMM_layoutDeserialize(rsaLayout, &rsaRead, false, nullptr, rsaForm, rsaSize, &size);
    if (!KMM_compareKey(rsaLayout, &rsa, &rsaRead)) {
        printf("%s", kSerializationError);
    }
    KMM_layoutDeserialize(aesLayout, &aesRead, false, nullptr, aesForm, aesSize, &size);
    if (!KMM_compareKey(aesLayout, &aes, &aesRead)) {
        printf("%s", kSerializationError);
    }

    // Wrapped round trips under the test key-encryption key.
    memset(&rsaRead, 0, sizeof rsaRead);
    memset(&aesRead, 0, sizeof aesRead);
    KMM_AES_setEncryptKey(kTestKEK, 128, &schedule);
    rsaSize = KMM_layoutSerialize(rsaLayout, &rsa, true, &schedule, rsaForm);
    aesSize = KMM_layoutSerialize(aesLayout, &aes, true, &schedule, aesForm);
    KMM_AES_setDecryptKey(kTestKEK, 128, &schedule);
    KMM_layoutDeserialize(rsaLayout, &rsaRead, true, &schedule, rsaForm, rsaSize, &size);
    KMM_layoutDeserialize(aesLayout, &aesRead, true, &schedule, aesForm, aesSize, &size);
    if (!KMM_compareKey(rsaLayout, &rsa, &rsaRead)) {
        printf("%s", kSerializationError);
    }
    if (!KMM_compareKey(aesLayout, &aes, &aesRead)) {
        printf("%s", kSerializationError);
    }
    KMM_AES_wipeKey(&schedule);
    KMM_wipe(&rsaRead, sizeof rsaRead);
    KMM_wipe(&aesRead, sizeof aesRead);
    KMM_wipe(rsaForm, sizeof rsaForm);
}

void KMM_AES_wrapSelfTest(void)
{
    struct Vector {
        int kekBits;
        uint32_t dataBytes;
        uint8_t expected[40];
    };
    static const Vector vectors[] = {
        {128, 16, {0x1F, 0xA6, 0x8B, 0x0A, 0x81, 0x12, 0xB4, 0x47, 0xAE, 0xF3, 0x4B, 0xD8,
                   0xFB, 0x5A, 0x7B, 0x82, 0x9D, 0x3E, 0x86, 0x23, 0x71, 0xD2, 0xCF, 0xE5}},
        {192, 16, {0x96, 0x77, 0x8B, 0x25, 0xAE, 0x6C, 0xA4, 0x35, 0xF9, 0x2B, 0x5B, 0x97,
                   0xC0, 0x50, 0xAE, 0xD2, 0x46, 0x8A, 0xB8, 0xA1, 0x7A, 0xD8, 0x4E, 0x5D}},
        {256, 16, {0x64, 0xE8, 0xC3, 0xF9, 0xCE, 0x0F, 0x5B, 0xA2, 0x63, 0xE9, 0x77, 0x79,
                   0x05, 0x81, 0x8A, 0x2A, 0x93, 0xC8, 0x19, 0x1E, 0x7D, 0x6E, 0x8A, 0xE7}},
        {192, 24, {0x03, 0x1D, 0x33, 0x26, 0x4E, 0x15, 0xD3, 0x32, 0x68, 0xF2, 0x4E, 0xC2, 0x60, 0x74, 0x3E, 0xDC,
                   0xE1, 0xC6, 0xC7, 0xDD, 0xEE, 0x72, 0x5A, 0x93, 0x6B, 0xA8, 0x14, 0x91, 0x5C, 0x67, 0x62, 0xD2}},
        {256, 24, {0xA8, 0xF9, 0xBC, 0x16, 0x12, 0xC6, 0x8B, 0x3F, 0xF6, 0xE6, 0xF4, 0xFB, 0xE3, 0x0E, 0x71, 0xE4,
                   0x76, 0x9C, 0x8B, 0x80, 0xA3, 0x2C, 0xB8, 0x95, 0x8C, 0xD5, 0xD1, 0x7D, 0x6B, 0x25, 0x4D, 0xA1}},
        {256, 32, {0x28, 0xC9, 0xF4, 0x04, 0xC4, 0xB8, 0x10, 0xF4, 0xCB, 0xCC, 0xB3, 0x5C, 0xFB, 0x87,
                   0xF8, 0x26, 0x3F, 0x57, 0x86, 0xE2, 0xD8, 0x0E, 0xD3, 0x26, 0xCB, 0xC7, 0xF0, 0xE7,
                   0x1A, 0x99, 0xF4, 0x3B, 0xFB, 0x98, 0x8B, 0x9B, 0x7A, 0x02, 0xDD, 0x21}},
    };
    for (const Vector& vector : vectors) {
        const int result = KMM_AES_wrapTest(kTestKEK, vector.kekBits, kTestKeyData, vector.expected, vector.dataBytes);
        fprintf(stderr, "Key test result %d\n", result);
    }
}
