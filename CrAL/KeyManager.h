#pragma once
// The key manager: the key store behind the CrAL C interface. Every key lives in one database as a
// serialized key record (the RSA, EC and symmetric key records of CrAL/CrALKeyRecords.h) and is
// known to callers only by its 32-bit key handle.
//
// The key manager takes no lock: callers serialize every call (the crypto layer's process-wide lock
// does so while the system runs). The database functions answer a KMMStatus and print nothing; the
// accessors at the end answer CrALResult codes and print one line to standard output on failure.

#include <stdint.h>
#include <stdio.h>

#include "CrAL/CrALKeyRecords.h"
#include "CrAL/CrALResult.h"

// The attribute word. Its algorithm bits are the word with the low seven bits cleared; they select
// the record type. The low bits are flags.
enum : uint32_t {
    KMM_ALG_AES = 0x80,
    KMM_ALG_ARIA = 0x100,
    KMM_ALG_DES = 0x200,
    KMM_ALG_TDES = 0x400,
    KMM_ALG_RC4 = 0x800,
    KMM_ALG_RSA = 0x4000,
    KMM_ALG_EC = 0x8000,
    KMM_ALG_ECDH = 0x10000,

    KMM_PRIVATE = 0x10,    // the secret key, or the private part of a key pair
    KMM_PUBLIC = 0x08,     // the public part of a key pair
    KMM_WRAPPED = 0x04,    // the record is stored wrapped
    KMM_KEEP_HANDLE = 0x01, // store flag only: keep the handle given instead of drawing one

    KMM_FLAG_MASK = 0x7F,
};

inline uint32_t KMM_algorithmBits(uint32_t attributes) { return attributes & ~static_cast<uint32_t>(KMM_FLAG_MASK); }

// Status codes of the database functions.
enum KMMStatus : int {
    KMM_OK = 0,
    KMM_UNKNOWN_KEY_TYPE = 1,      // KMM_generateKey: the algorithm bits name no key type
    KMM_DATABASE_EMPTY = 1,        // KMM_saveKeys: the database holds no key
    KMM_ALLOCATION_FAILED = 2,
    KMM_INVALID_ARGUMENT = 3,      // a required argument is null, or a value is longer than its field
    KMM_HANDLE_IN_USE = 4,         // the handle to keep is already in use
    KMM_NOT_FOUND = 5,             // no key with that handle (or no blob with that id)
    KMM_MASK_MISMATCH = 6,         // unmasking: the headers of the pad and masked records differ
    KMM_WRONG_ALGORITHM = 7,       // KMM_getKey: the stored key is of another algorithm, or lacks the part asked for
    KMM_INTEGRITY_FAILED = 8,      // unwrapping a value failed its integrity check
    KMM_MALFORMED_KEY_FILE = 9,    // KMM_loadKeys: a record of the file is malformed; KMM_saveKeys: a write failed
    KMM_GENERATION_FAILED = 10,    // KMM_generateKey: the key generation failed; nothing was stored
};

// "success", "integrity check failed", "malformed key file", ...; "unknown status" for any other value.
const char* KMMStatusName(int status);

struct KMMDatabase;

// --- Database functions. Each takes a CrAL session handle first; only KMM_generateKey uses it. ---

// Makes an empty database and refills the process-wide random block (whose first 16 bytes are the
// key for records stored wrapped) from the system's random source. KMM_INVALID_ARGUMENT for a null
// pointer; KMM_ALLOCATION_FAILED when an allocation or the random read fails (*database stays null).
int KMM_createDatabase(uint32_t session, KMMDatabase** database);
// Wipes and frees every key and the database, and sets *database to null. KMM_INVALID_ARGUMENT for
// a null pointer (a null *database is nothing to do: KMM_OK).
int KMM_destroyDatabase(uint32_t session, KMMDatabase** database);

// Stores a record under a new handle, written to *handle and into the record's first field. The
// record is stored wrapped when attributes has KMM_WRAPPED. KMM_INVALID_ARGUMENT for a null
// argument or a value longer than its field.
int KMM_putKey(uint32_t session, KMMDatabase* database, uint32_t attributes, void* record, uint32_t* handle);
// Fills a record of the type that wanted's algorithm bits select. The part not asked for is wiped
// (0xCC, length 0) and its flag cleared. KMM_NOT_FOUND, KMM_WRONG_ALGORITHM, KMM_INTEGRITY_FAILED.
int KMM_getKey(uint32_t session, KMMDatabase* database, uint32_t wanted, uint32_t handle, void* record);
// Makes a key of the type attributes names (size in bits) and stores it. KMM_UNKNOWN_KEY_TYPE;
// KMM_GENERATION_FAILED when the generator fails (nothing stored); otherwise the store's answer.
int KMM_generateKey(uint32_t session, KMMDatabase* database, uint32_t attributes, uint32_t bits, uint32_t* handle);
// Switch a stored key between the wrapped and the plain form in memory.
int KMM_wrapKey(uint32_t session, KMMDatabase* database, uint32_t handle);
int KMM_unwrapKey(uint32_t session, KMMDatabase* database, uint32_t handle);
int KMM_deleteKey(uint32_t session, KMMDatabase* database, uint32_t handle);
// Removes every key (wiping it) and keeps the database and its id seeds.
int KMM_clearDatabase(KMMDatabase* database);

// The store behind KMM_putKey, KMM_generateKey and KMM_loadKeys. storeFlags: KMM_WRAPPED,
// KMM_KEEP_HANDLE (then *handle is the handle to use; KMM_HANDLE_IN_USE when it is taken).
int KMM_storeKey(KMMDatabase* database, uint32_t attributes, void* record, uint32_t storeFlags, uint32_t* handle);

// The key file: a headerless sequence of records {u32 blob length, u32 ~handle, u32 ~attribute
// word, blob in the wrapped form under the key-file key}, all u32 little-endian, in breadth-first
// order of the key table. KMM_saveKeys: KMM_DATABASE_EMPTY (nothing written), KMM_MALFORMED_KEY_FILE
// when a write fails, or the code of a failed read. KMM_loadKeys empties the database first and, on
// KMM_MALFORMED_KEY_FILE, leaves it empty. Both answer KMM_INVALID_ARGUMENT when the key-file key is
// not set.
int KMM_saveKeys(uint32_t session, KMMDatabase* database, FILE* file);
int KMM_loadKeys(uint32_t session, KMMDatabase* database, FILE* file);

// The 16-byte AES-128 key-encryption key of the key file. There is none until it is set; it is held
// for the process. Clearing wipes it.
void KMM_setKeyFileKey(const uint8_t key[16]);
void KMM_clearKeyFileKey(void);
bool KMM_hasKeyFileKey(void);

// --- Accessors over the C layer's database (the one C_Initialize creates). The C interface has
// checked the session. They answer CrALResult codes. ---

// Reads the symmetric key of a CrAL algorithm (0x10000 AES ... 0x50000 RC4) and copies its length
// and bytes out (bytes needs room for the algorithm's key). CRAL_KMM_INVALID on a failed read
// ("Key ID or Algorithm Invaild \n"), with *length 0; another algorithm code answers CRAL_OK and
// touches nothing; null outputs answer CRAL_INVALID_PARAMETER.
CrALResult KMM_getSymmetricKeyBytes(uint32_t session, uint32_t cralAlgorithm, uint32_t handle, uint8_t* bytes,
                                    uint32_t* length);
// The part argument: 1 the public part, 2 the private part; any other value copies nothing. The output's
// key handle is set in every case. CRAL_KMM_INVALID on a failed read ("Key ID Invaild \n");
// CRAL_INVALID_PARAMETER for a null output.
CrALResult KMM_getRSAKeyPart(uint32_t session, CrALRSAKeyRecord* output, uint32_t handle, uint32_t part);
CrALResult KMM_getECDHKeyPart(uint32_t session, CrALECKeyRecord* output, uint32_t handle, uint32_t part);
CrALResult KMM_getECKeyPart(uint32_t session, CrALECKeyRecord* output, uint32_t handle, uint32_t part);
// Stores key material of a CrAL algorithm: symmetric bytes, or a whole RSA (4136 bytes) or EC/ECDH
// (240 bytes) key record in host form, whose first field becomes the new handle. CRAL_KEY_INVALID
// for null data or length 0 (or a record shorter than its type), CRAL_ALGORITHM_INVALID for another
// algorithm, CRAL_FUNCTION_FAILED when the store fails (symmetric material longer than its room).
CrALResult KMM_importKey(uint32_t session, uint32_t cralAlgorithm, uint8_t* data, uint32_t length, uint32_t* handle);
// CRAL_KMM_INVALID for an unknown handle ("Key ID Invaild \n").
CrALResult KMM_removeKey(uint32_t session, uint32_t handle);
// Save and load the C layer's database to and from a key file (path in UTF-8). CRAL_FUNCTION_FAILED
// when the key-file key is not set (no file is touched), the file cannot be opened, a write or the
// close fails, or the key manager answers non-zero. An empty database saves as an empty file.
// Saving writes a new file (mode 0600) beside the path and renames it over the path once complete,
// so a failed save leaves the previous file unchanged.
CrALResult KMM_saveKeyFile(uint32_t session, const char* path);
CrALResult KMM_loadKeyFile(uint32_t session, const char* path);

// --- Self-tests: each prints its verdicts; nothing in the system calls them. ---
void KMM_selfTest(void);
void KMM_serializeSelfTest(void);
void KMM_storeSelfTest(void);
void KMM_blobSelfTest(void);
void KMM_AES_wrapSelfTest(void);
// Writes the byte values 0, 1, 2, ... (mod 256) into buffer and returns length.
uint32_t KMM_fillPattern(uint8_t* buffer, uint32_t length);
