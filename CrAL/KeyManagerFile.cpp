// The key file: every key of a database, each record's blob in the wrapped form of its type under
// the key-file key. The key-file key has no built-in value: until a caller sets it, nothing is
// saved or loaded.

#include <stdlib.h>
#include <string.h>

#include <new>

#include "CrAL/KeyManager.h"
#include "CrAL/KeyManagerDatabase.h"
#include "CrAL/KeyManagerRecords.h"

namespace {

struct KeyFileKey {
    bool set = false;
    uint8_t bytes[16] = {};
};

KeyFileKey gKeyFileKey;

// One record's fields and blob, written in order; false when a write fails.
bool writeRecord(FILE* file, uint32_t handle, uint32_t attributes, const uint8_t* blob, uint32_t blobLength)
{
    uint8_t header[12];
    KMM_putLittleEndian(header, blobLength);
    KMM_putLittleEndian(header + 4, ~handle);
    KMM_putLittleEndian(header + 8, ~attributes);
    return fwrite(header, 1, sizeof header, file) == sizeof header &&
           (blobLength == 0 || fwrite(blob, 1, blobLength, file) == blobLength);
}

// The algorithm bits are exactly one of the eight key types.
bool isKeyType(uint32_t attributes) { return KMM_recordLayout(KMM_algorithmBits(attributes)) != nullptr; }

// Reads one record of the file into the database. KMM_OK, or KMM_MALFORMED_KEY_FILE for anything
// that is not a whole, sound record that can be stored. *atEnd is set when the file ended cleanly
// before the record.
int loadRecord(KMMDatabase* database, FILE* file, uint8_t* record, bool* atEnd)
{
    uint8_t header[12];
    const size_t got = fread(header, 1, 4, file);
    if (got == 0 && feof(file) && !ferror(file)) {
        *atEnd = true;
        return KMM_OK;
    }
    if (got != 4 || fread(header + 4, 1, 8, file) != 8) {
        return KMM_MALFORMED_KEY_FILE;
    }
    const uint32_t blobLength = KMM_getLittleEndian(header);
    uint32_t handle = ~KMM_getLittleEndian(header + 4);
    const uint32_t attributes = ~KMM_getLittleEndian(header + 8);
    if (blobLength > database->fileBufferSize || !isKeyType(attributes)) {
        return KMM_MALFORMED_KEY_FILE;
    }
    if (fread(database->fileBuffer, 1, blobLength, file) != blobLength) {
        return KMM_MALFORMED_KEY_FILE;
    }
    const KMMRecordLayout* layout = KMM_recordLayout(KMM_algorithmBits(attributes));
    KMM_AES_setDecryptKey(gKeyFileKey.bytes, 128, database->keySchedule);
    memset(record, 0, KMM_RECORD_BUFFER_BYTES);
    uint32_t size = 0;
    int status = KMM_layoutDeserialize(layout, record, true, database->keySchedule, database->fileBuffer, blobLength,
                                       &size);
    KMM_AES_wipeKey(database->keySchedule);
    KMM_wipe(database->fileBuffer, blobLength);
    if (status != KMM_OK || size != blobLength) {
        return KMM_MALFORMED_KEY_FILE;
    }
    status = KMM_storeKey(database, attributes, record, KMM_KEEP_HANDLE | (attributes & KMM_WRAPPED), &handle);
    return status == KMM_OK ? KMM_OK : KMM_MALFORMED_KEY_FILE;
}

} // namespace

void KMM_setKeyFileKey(const uint8_t key[16])
{
    if (key == nullptr) {
        KMM_clearKeyFileKey();
        return;
    }
    memcpy(gKeyFileKey.bytes, key, sizeof gKeyFileKey.bytes);
    gKeyFileKey.set = true;
}

void KMM_clearKeyFileKey(void)
{
    KMM_wipe(gKeyFileKey.bytes, sizeof gKeyFileKey.bytes);
    gKeyFileKey.set = false;
}

bool KMM_hasKeyFileKey(void) { return gKeyFileKey.set; }

int KMM_saveKeys(uint32_t session, KMMDatabase* database, FILE* file)
{
    if (database == nullptr || file == nullptr || !gKeyFileKey.set) {
        return KMM_INVALID_ARGUMENT;
    }
    const uint32_t count = database->keyTable.count;
    if (count == 0) {
        return KMM_DATABASE_EMPTY;
    }
    uint32_t* handles = new (std::nothrow) uint32_t[count];
    if (handles == nullptr) {
        return KMM_ALLOCATION_FAILED;
    }
    int status = KMM_treeListLevelOrder(&database->keyTable, handles);
    for (uint32_t i = 0; status == KMM_OK && i < count; ++i) {
        const KMMKeyEntry* entry = KMM_findKeyEntry(database, handles[i]);
        if (entry == nullptr) {
            status = KMM_NOT_FOUND;
            break;
        }
        const uint32_t attributes = entry->attributes;
        // The parts that the stored word names are read.
        memset(database->workBuffer, 0, KMM_RECORD_BUFFER_BYTES);
        status = KMM_getKey(session, database, attributes, handles[i], database->workBuffer);
        if (status != KMM_OK) {
            break;
        }
        KMM_AES_setEncryptKey(gKeyFileKey.bytes, 128, database->keySchedule);
        const uint32_t blobLength = KMM_layoutSerialize(KMM_recordLayout(KMM_algorithmBits(attributes)),
                                                        database->workBuffer, true, database->keySchedule,
                                                        database->fileBuffer);
        KMM_AES_wipeKey(database->keySchedule);
        if (!writeRecord(file, handles[i], attributes, database->fileBuffer, blobLength)) {
            status = KMM_MALFORMED_KEY_FILE;
        }
        KMM_wipe(database->fileBuffer, blobLength);
    }
    KMM_wipe(database->workBuffer, KMM_RECORD_BUFFER_BYTES);
    delete[] handles;
    return status;
}

int KMM_loadKeys(uint32_t, KMMDatabase* database, FILE* file)
{
    if (database == nullptr || file == nullptr || !gKeyFileKey.set) {
        return KMM_INVALID_ARGUMENT;
    }
    KMM_clearDatabase(database);
    // A record buffer of its own: the store serializes through workBuffer.
    static_assert(KMM_RECORD_BUFFER_BYTES == 4136, "the largest record");
    alignas(8) uint8_t record[KMM_RECORD_BUFFER_BYTES];
    int status = KMM_OK;
    for (bool atEnd = false; status == KMM_OK && !atEnd;) {
        status = loadRecord(database, file, record, &atEnd);
    }
    KMM_wipe(record, sizeof record);
    if (status != KMM_OK) {
        // A malformed file loads nothing, not the part before the fault.
        KMM_clearDatabase(database);
    }
    return status;
}
