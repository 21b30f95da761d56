#include "CrAL/KeyManager.h"

#include <errno.h>
#include <initializer_list>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>

#include "CrAL/KeyManagerDatabase.h"
#include "CrAL/KeyManagerRecords.h"

namespace {

// Draws an id from the generator, continuing from seed, that the table does not hold. 0 is never
// drawn: callers of the C layer read key handle 0 as "no key".
uint32_t drawId(uint32_t& seed, const KMMTree& table)
{
    KMM_setGeneratorState(seed);
    uint32_t value = KMM_generatorStep();
    while (value == 0 || (table.count != 0 && KMM_treeFind(&table, value) != nullptr)) {
        value = KMM_generatorStep();
    }
    seed = value;
    return value;
}

// Builds the schedule of records stored wrapped from the database's own wrapping key, the first 16
// bytes of the random block as it was when the database was made: a later database refills the
// shared block, and the records of this one must stay readable.
void buildRandomBlockSchedule(KMMDatabase* database, bool decrypt)
{
    uint8_t key[sizeof database->wrapKey];
    memcpy(key, database->wrapKey, sizeof key);
    if (decrypt) {
        KMM_AES_setDecryptKey(key, 128, database->keySchedule);
    } else {
        KMM_AES_setEncryptKey(key, 128, database->keySchedule);
    }
    KMM_wipe(key, sizeof key);
}

KMMKeyEntry* entryOf(KMMTreeNode* node)
{
    return node != nullptr && node->holder != nullptr && node->holder->length >= sizeof(KMMKeyEntry)
               ? reinterpret_cast<KMMKeyEntry*>(node->holder->data)
               : nullptr;
}

bool fillFromSystemRandom(uint8_t* bytes, size_t length)
{
    size_t filled = 0;
    while (filled < length) {
        const ssize_t got = getrandom(bytes + filled, length - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

void freeDatabaseMemory(KMMDatabase* database)
{
    if (database->workBuffer != nullptr) {
        KMM_wipe(database->workBuffer, database->workBufferSize);
        free(database->workBuffer);
    }
    if (database->fileBuffer != nullptr) {
        KMM_wipe(database->fileBuffer, database->fileBufferSize);
        free(database->fileBuffer);
    }
    if (database->keySchedule != nullptr) {
        KMM_wipe(database->keySchedule, sizeof(KMMAESKey));
        delete database->keySchedule;
    }
    KMM_wipe(database->wrapKey, sizeof database->wrapKey);
    delete database;
}

// Wipes the parts of a record that were not asked for: the values get 0xCC over their field and
// length 0, and the part's flag is cleared in the record's attribute word.
void removeUnwantedPart(uint32_t wanted, void* record)
{
    const uint32_t bits = KMM_algorithmBits(wanted);
    const bool wantPrivate = (wanted & KMM_PRIVATE) != 0;
    const bool wantPublic = (wanted & KMM_PUBLIC) != 0;
    auto wipeRSAValue = [](CrALRSAKeyRecord* rsa, int index) {
        KMM_wipe(rsa->values[index].bytes, sizeof rsa->values[index].bytes);
        rsa->values[index].length = 0;
    };
    auto wipeECValue = [](CrALECKeyValue& value) {
        KMM_wipe(value.bytes, sizeof value.bytes);
        value.length = 0;
    };
    if (bits == KMM_ALG_RSA) {
        auto* rsa = static_cast<CrALRSAKeyRecord*>(record);
        if (!wantPrivate) {
            for (int index : {0, 3, 4, 5, 6, 7}) {
                wipeRSAValue(rsa, index);
            }
            rsa->attributes &= ~static_cast<uint32_t>(KMM_PRIVATE);
        } else if (!wantPublic) {
            wipeRSAValue(rsa, 1);
            rsa->attributes &= ~static_cast<uint32_t>(KMM_PUBLIC);
        }
    } else if (bits == KMM_ALG_EC || bits == KMM_ALG_ECDH) {
        auto* ec = static_cast<CrALECKeyRecord*>(record);
        if (!wantPrivate) {
            wipeECValue(ec->d);
            ec->attributes &= ~static_cast<uint32_t>(KMM_PRIVATE);
        } else if (!wantPublic) {
            wipeECValue(ec->x);
            wipeECValue(ec->y);
            ec->attributes &= ~static_cast<uint32_t>(KMM_PUBLIC);
        }
    }
}

} // namespace

const char* KMMStatusName(int status)
{
    switch (status) {
    case KMM_OK:
        return "success";
    case KMM_UNKNOWN_KEY_TYPE:
        return "no key type or no key";
    case KMM_ALLOCATION_FAILED:
        return "allocation failed";
    case KMM_INVALID_ARGUMENT:
        return "invalid argument";
    case KMM_HANDLE_IN_USE:
        return "handle already in use";
    case KMM_NOT_FOUND:
        return "no such key";
    case KMM_MASK_MISMATCH:
        return "mask headers differ";
    case KMM_WRONG_ALGORITHM:
        return "wrong algorithm or key part";
    case KMM_INTEGRITY_FAILED:
        return "integrity check failed";
    case KMM_MALFORMED_KEY_FILE:
        return "malformed key file";
    case KMM_GENERATION_FAILED:
        return "key generation failed";
    default:
        return "unknown status";
    }
}

KMMKeyEntry* KMM_findKeyEntry(KMMDatabase* database, uint32_t handle)
{
    return database == nullptr ? nullptr : entryOf(KMM_treeFind(&database->keyTable, handle));
}

int KMM_createDatabase(uint32_t, KMMDatabase** databaseOut)
{
    if (databaseOut == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    *databaseOut = nullptr;
    KMMDatabase* database = new (std::nothrow) KMMDatabase{};
    if (database == nullptr) {
        return KMM_ALLOCATION_FAILED;
    }
    database->workBuffer = static_cast<uint8_t*>(calloc(KMM_BUFFER_BYTES, 1));
    database->workBufferSize = database->workBuffer != nullptr ? static_cast<uint32_t>(KMM_BUFFER_BYTES) : 0u;
    database->fileBuffer = static_cast<uint8_t*>(calloc(KMM_BUFFER_BYTES, 1));
    database->fileBufferSize = database->fileBuffer != nullptr ? static_cast<uint32_t>(KMM_BUFFER_BYTES) : 0u;
    database->keySchedule = new (std::nothrow) KMMAESKey{};
    if (database->workBuffer == nullptr || database->fileBuffer == nullptr || database->keySchedule == nullptr) {
        freeDatabaseMemory(database);
        return KMM_ALLOCATION_FAILED;
    }
    // The key of records stored wrapped comes from the system's random source; only after it is
    // read does the shared block change (records of other databases stay readable on failure).
    uint8_t block[KMM_RANDOM_BLOCK_BYTES];
    if (!fillFromSystemRandom(block, sizeof block)) {
        KMM_wipe(block, sizeof block);
        freeDatabaseMemory(database);
        return KMM_ALLOCATION_FAILED;
    }
    memcpy(KMM_randomBlock(), block, sizeof block);
    memcpy(database->wrapKey, block, sizeof database->wrapKey);
    KMM_wipe(block, sizeof block);
    KMM_setGeneratorState(static_cast<uint32_t>(time(nullptr)));
    database->blobIdSeed = KMM_INITIAL_BLOB_ID_SEED;
    database->keyHandleSeed = KMM_INITIAL_KEY_HANDLE_SEED;
    *databaseOut = database;
    return KMM_OK;
}

int KMM_clearDatabase(KMMDatabase* database)
{
    if (database == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    KMM_treeClear(&database->keyTable);
    KMM_treeClear(&database->blobTable);
    return KMM_OK;
}

int KMM_destroyDatabase(uint32_t, KMMDatabase** database)
{
    if (database == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    if (*database == nullptr) {
        return KMM_OK;
    }
    KMM_clearDatabase(*database);
    freeDatabaseMemory(*database);
    *database = nullptr;
    return KMM_OK;
}

int KMM_storeKey(KMMDatabase* database, uint32_t attributes, void* record, uint32_t storeFlags, uint32_t* handle)
{
    if (database == nullptr || record == nullptr || handle == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    const KMMRecordLayout* layout = KMM_recordLayout(KMM_algorithmBits(attributes));
    if (layout == nullptr) {
        return KMM_UNKNOWN_KEY_TYPE;
    }
    // A value longer than its field would be read past the record's end.
    if (!KMM_recordFits(layout, record)) {
        return KMM_INVALID_ARGUMENT;
    }
    uint32_t keyHandle;
    if (storeFlags & KMM_KEEP_HANDLE) {
        keyHandle = *handle;
        if (KMM_treeFind(&database->keyTable, keyHandle) != nullptr) {
            return KMM_HANDLE_IN_USE;
        }
    } else {
        keyHandle = drawId(database->keyHandleSeed, database->keyTable);
    }
    memcpy(record, &keyHandle, 4);

    const bool wrapped = (storeFlags & KMM_WRAPPED) != 0;
    if (wrapped) {
        buildRandomBlockSchedule(database, false);
    }
    uint32_t blobId = 0;
    int status = KMM_addBlob(database, KMM_algorithmBits(attributes), record, storeFlags, &blobId);
    if (wrapped) {
        KMM_AES_wipeKey(database->keySchedule);
    }
    if (status != KMM_OK) {
        return status;
    }
    const KMMKeyEntry entry{keyHandle, blobId, keyHandle, attributes};
    status = KMM_treeInsert(&database->keyTable, keyHandle, &entry, sizeof entry, 0, nullptr);
    if (status != KMM_OK) {
        // No entry leads to the blob: it goes, rather than holding key material nobody can reach.
        KMM_treeRemove(&database->blobTable, blobId);
        return status;
    }
    *handle = keyHandle;
    return KMM_OK;
}

int KMM_putKey(uint32_t, KMMDatabase* database, uint32_t attributes, void* record, uint32_t* handle)
{
    if (database == nullptr || record == nullptr || handle == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    return KMM_storeKey(database, attributes, record, attributes & KMM_WRAPPED, handle);
}

int KMM_getKey(uint32_t, KMMDatabase* database, uint32_t wanted, uint32_t handle, void* record)
{
    if (database == nullptr || record == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    const KMMKeyEntry* entry = KMM_findKeyEntry(database, handle);
    if (entry == nullptr) {
        return KMM_NOT_FOUND;
    }
    const uint32_t storedAttributes = entry->attributes;
    const uint32_t wantedBits = KMM_algorithmBits(wanted);
    const KMMRecordLayout* layout = KMM_recordLayout(wantedBits);
    if ((wanted & KMM_algorithmBits(storedAttributes)) == 0 || layout == nullptr) {
        return KMM_WRONG_ALGORITHM;
    }
    const bool scheduleBuilt = (storedAttributes & KMM_WRAPPED) != 0;
    if (scheduleBuilt) {
        buildRandomBlockSchedule(database, true);
    }
    int status = KMM_readBlob(database, entry->blobId, wantedBits, record);
    if (scheduleBuilt) {
        KMM_AES_wipeKey(database->keySchedule);
    }
    if (status != KMM_OK) {
        return status;
    }
    switch (wantedBits) {
    case KMM_ALG_AES:
    case KMM_ALG_ARIA:
    case KMM_ALG_DES:
    case KMM_ALG_TDES:
        if ((wanted & KMM_PRIVATE) == 0) {
            return KMM_WRONG_ALGORITHM;
        }
        break;
    default:
        removeUnwantedPart(wanted, record);
        break;
    }
    return KMM_OK;
}

namespace {

// Switches a stored key between its plain and wrapped form in memory.
int rewrapInPlace(KMMDatabase* database, uint32_t handle, bool toWrapped)
{
    if (database == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    KMMKeyEntry* entry = KMM_findKeyEntry(database, handle);
    if (entry == nullptr) {
        return KMM_NOT_FOUND;
    }
    if (((entry->attributes & KMM_WRAPPED) != 0) == toWrapped) {
        return KMM_OK;
    }
    const uint32_t bits = KMM_algorithmBits(entry->attributes);
    buildRandomBlockSchedule(database, !toWrapped);
    const int status = toWrapped ? KMM_wrapBlob(database, entry->blobId, bits)
                                 : KMM_unwrapBlob(database, entry->blobId, bits);
    KMM_AES_wipeKey(database->keySchedule);
    if (status == KMM_OK) {
        entry->attributes = toWrapped ? (entry->attributes | KMM_WRAPPED) : (entry->attributes & ~KMM_WRAPPED);
    }
    return status;
}

// Rewrites a blob in the other form through workBuffer.
int reformBlob(KMMDatabase* database, uint32_t blobId, uint32_t algorithmBits, bool toWrapped)
{
    if (database == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    KMMTreeNode* blob = KMM_treeFind(&database->blobTable, blobId);
    if (blob == nullptr) {
        return KMM_NOT_FOUND;
    }
    KMMDataHolder* holder = blob->holder;
    const bool blobWrapped = (holder->flags & KMM_WRAPPED) != 0;
    if (blobWrapped == toWrapped) {
        return KMM_OK;
    }
    const KMMRecordLayout* layout = KMM_recordLayout(algorithmBits);
    if (layout == nullptr) {
        return KMM_UNKNOWN_KEY_TYPE;
    }
    uint8_t* record = database->workBuffer;
    memset(record, 0, KMM_RECORD_BUFFER_BYTES);
    uint32_t size = 0;
    // The schedule serves the wrapped side: it unwraps the blob read, or wraps the form written.
    int status = KMM_layoutDeserialize(layout, record, blobWrapped, database->keySchedule, holder->data,
                                       holder->length, &size);
    if (status == KMM_OK) {
        const uint32_t newSize = KMM_layoutSerializedSize(layout, record, toWrapped);
        if (!KMM_holderReserve(holder, newSize)) {
            status = KMM_ALLOCATION_FAILED;
        } else {
            KMM_wipe(holder->data, holder->capacity);
            KMM_layoutSerialize(layout, record, toWrapped, database->keySchedule, holder->data);
            holder->length = newSize;
            holder->flags = toWrapped ? (holder->flags | KMM_WRAPPED) : (holder->flags & ~KMM_WRAPPED);
        }
    }
    KMM_wipe(record, KMM_RECORD_BUFFER_BYTES);
    return status;
}

} // namespace

int KMM_addBlob(KMMDatabase* database, uint32_t algorithmBits, const void* record, uint32_t storeFlags,
                uint32_t* blobId)
{
    if (database == nullptr || record == nullptr || blobId == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    const KMMRecordLayout* layout = KMM_recordLayout(algorithmBits);
    if (layout == nullptr) {
        return KMM_UNKNOWN_KEY_TYPE;
    }
    if (!KMM_recordFits(layout, record)) {
        return KMM_INVALID_ARGUMENT;
    }
    const uint32_t id = drawId(database->blobIdSeed, database->blobTable);
    const uint32_t size = KMM_layoutSerialize(layout, record, (storeFlags & KMM_WRAPPED) != 0, database->keySchedule,
                                              database->workBuffer);
    const int status = KMM_treeInsert(&database->blobTable, id, database->workBuffer, size, storeFlags, nullptr);
    KMM_wipe(database->workBuffer, size);
    if (status == KMM_OK) {
        *blobId = id;
    }
    return status;
}

int KMM_readBlob(KMMDatabase* database, uint32_t blobId, uint32_t algorithmBits, void* record)
{
    if (database == nullptr || record == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    const KMMTreeNode* blob = KMM_treeFind(&database->blobTable, blobId);
    if (blob == nullptr) {
        return KMM_NOT_FOUND;
    }
    const KMMRecordLayout* layout = KMM_recordLayout(algorithmBits);
    if (layout == nullptr) {
        return KMM_OK; // other bits read nothing
    }
    uint32_t size = 0;
    return KMM_layoutDeserialize(layout, record, (blob->holder->flags & KMM_WRAPPED) != 0, database->keySchedule,
                                 blob->holder->data, blob->holder->length, &size);
}

int KMM_wrapBlob(KMMDatabase* database, uint32_t blobId, uint32_t algorithmBits)
{
    return reformBlob(database, blobId, algorithmBits, true);
}

int KMM_unwrapBlob(KMMDatabase* database, uint32_t blobId, uint32_t algorithmBits)
{
    return reformBlob(database, blobId, algorithmBits, false);
}

int KMM_removeBlob(KMMDatabase* database, uint32_t blobId)
{
    return database == nullptr ? KMM_INVALID_ARGUMENT : KMM_treeRemove(&database->blobTable, blobId);
}

void KMM_initPrivateDatabase(KMMDatabase* database, uint8_t* workBuffer, uint8_t* fileBuffer, uint32_t bufferSize,
                             KMMAESKey* keySchedule, uint32_t blobIdSeed, uint32_t keyHandleSeed)
{
    *database = KMMDatabase{};
    database->workBuffer = workBuffer;
    database->workBufferSize = bufferSize;
    database->fileBuffer = fileBuffer;
    database->fileBufferSize = bufferSize;
    database->keySchedule = keySchedule;
    database->blobIdSeed = blobIdSeed;
    database->keyHandleSeed = keyHandleSeed;
    memcpy(database->wrapKey, KMM_randomBlock(), sizeof database->wrapKey);
}

int KMM_wrapKey(uint32_t, KMMDatabase* database, uint32_t handle) { return rewrapInPlace(database, handle, true); }

int KMM_unwrapKey(uint32_t, KMMDatabase* database, uint32_t handle) { return rewrapInPlace(database, handle, false); }

int KMM_deleteKey(uint32_t, KMMDatabase* database, uint32_t handle)
{
    if (database == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    const KMMKeyEntry* entry = KMM_findKeyEntry(database, handle);
    if (entry == nullptr) {
        return KMM_NOT_FOUND;
    }
    const int status = KMM_removeBlob(database, entry->blobId);
    KMM_treeRemove(&database->keyTable, handle);
    return status;
}
