#pragma once
// The key database: the blob table (serialized records by blob id) and the key table (key entries
// by key handle), the two id seeds, and the scratch buffers and key schedule that every call shares.

#include <stdint.h>

#include "CrAL/KeyManager.h"
#include "CrAL/KeyManagerAES.h"
#include "CrAL/KeyManagerTree.h"

enum : uint32_t {
    KMM_BUFFER_BYTES = 16544,
};

// The seeds of a new database: the first key handle and the first blob id drawn are the same in
// every process.
constexpr uint32_t KMM_INITIAL_BLOB_ID_SEED = 0x2F6B1C47u;
constexpr uint32_t KMM_INITIAL_KEY_HANDLE_SEED = 0x61D3A58Eu;

struct KMMKeyEntry {
    uint32_t keyHandle;
    uint32_t blobId;
    // The header a lookup copies out: the handle again and the attribute word given at the store
    // (KMM_WRAPPED set or cleared by wrapping in place).
    uint32_t headerHandle;
    uint32_t attributes;
};

struct KMMDatabase {
    KMMTree blobTable;
    KMMTree keyTable;
    uint32_t blobIdSeed;    // the last blob id drawn
    uint32_t keyHandleSeed; // the last key handle drawn
    uint8_t* workBuffer;    // scratch for one serialized record
    uint32_t workBufferSize;
    uint8_t* fileBuffer;    // one key-file blob
    uint32_t fileBufferSize;
    KMMAESKey* keySchedule; // the schedule of the wrap or unwrap in progress
    uint8_t wrapKey[16];    // the key of records stored wrapped, drawn when the database is made
};

// The entry of a handle, or null.
KMMKeyEntry* KMM_findKeyEntry(KMMDatabase* database, uint32_t handle);

// The blob layer under the store: each works with the schedule in database->keySchedule as the
// caller built it (an encryption schedule to add or wrap, a decryption schedule to read or unwrap
// a wrapped blob).
// Draws a blob id and adds the record serialized by its algorithm bits, wrapped when storeFlags has
// KMM_WRAPPED; the store flags become the holder's flags.
int KMM_addBlob(KMMDatabase* database, uint32_t algorithmBits, const void* record, uint32_t storeFlags,
                uint32_t* blobId);
// Deserializes the blob into the record by the algorithm bits, unwrapping when the blob is
// wrapped. KMM_NOT_FOUND, KMM_INTEGRITY_FAILED.
int KMM_readBlob(KMMDatabase* database, uint32_t blobId, uint32_t algorithmBits, void* record);
// Rewrites a blob in the wrapped or the plain form; nothing changes when it is in that form already.
int KMM_wrapBlob(KMMDatabase* database, uint32_t blobId, uint32_t algorithmBits);
int KMM_unwrapBlob(KMMDatabase* database, uint32_t blobId, uint32_t algorithmBits);
int KMM_removeBlob(KMMDatabase* database, uint32_t blobId);

// A database made around buffers the caller owns (the self-tests' private databases): empty
// tables and the given seeds. KMM_createDatabase makes the real one.
void KMM_initPrivateDatabase(KMMDatabase* database, uint8_t* workBuffer, uint8_t* fileBuffer, uint32_t bufferSize,
                             KMMAESKey* keySchedule, uint32_t blobIdSeed, uint32_t keyHandleSeed);
