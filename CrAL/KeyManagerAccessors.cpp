// The key manager's accessors over the C layer's database: thin forwards that turn the database's
// status codes into CrAL results and print their one-line messages to standard output.

#include <fcntl.h>
#include <unistd.h>

#include <initializer_list>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "CrAL/CrALGlobal.h"
#include "CrAL/KeyManager.h"
#include "CrAL/KeyManagerRecords.h"

namespace {

KMMDatabase* layerDatabase() { return CrALGlobal().keyDatabase; }

// The attribute word of a symmetric CrAL algorithm (0x10000 AES ... 0x50000 RC4), or 0.
uint32_t symmetricWord(uint32_t cralAlgorithm)
{
    switch (cralAlgorithm) {
    case 0x10000:
        return KMM_ALG_AES | KMM_PRIVATE;
    case 0x20000:
        return KMM_ALG_ARIA | KMM_PRIVATE;
    case 0x30000:
        return KMM_ALG_DES | KMM_PRIVATE;
    case 0x40000:
        return KMM_ALG_TDES | KMM_PRIVATE;
    case 0x50000:
        return KMM_ALG_RC4 | KMM_PRIVATE;
    default:
        return 0;
    }
}

void copyValue(CrALRSAKeyValue& to, const CrALRSAKeyValue& from) { memcpy(&to, &from, sizeof to); }
void copyValue(CrALECKeyValue& to, const CrALECKeyValue& from) { memcpy(&to, &from, sizeof to); }

CrALResult keyIdInvalid()
{
    printf("Key ID Invaild \n");
    return CRAL_KMM_INVALID;
}

} // namespace

CrALResult KMM_getSymmetricKeyBytes(uint32_t session, uint32_t cralAlgorithm, uint32_t handle, uint8_t* bytes,
                                    uint32_t* length)
{
    const uint32_t word = symmetricWord(cralAlgorithm);
    if (word == 0) {
        return CRAL_OK;
    }
    if (bytes == nullptr || length == nullptr) {
        return CRAL_INVALID_PARAMETER;
    }
    CrALSymmetricKeyRecord record;
    memset(&record, 0, sizeof record);
    const int status = KMM_getKey(session, layerDatabase(), word, handle, &record);
    if (status != KMM_OK) {
        // A failed read gives no key bytes, whatever the record was filled with.
        KMM_wipe(&record, sizeof record);
        *length = 0;
        printf("Key ID or Algorithm Invaild \n");
        return CRAL_KMM_INVALID;
    }
    *length = record.length;
    memcpy(bytes, record.bytes, record.length);
    KMM_wipe(&record, sizeof record);
    return CRAL_OK;
}

CrALResult KMM_getRSAKeyPart(uint32_t session, CrALRSAKeyRecord* output, uint32_t handle, uint32_t part)
{
    if (output == nullptr) {
        return CRAL_INVALID_PARAMETER;
    }
    output->keyHandle = handle;
    if (part != 1 && part != 2) {
        return CRAL_OK;
    }
    static CrALRSAKeyRecord record; // 4 KiB: kept off the stack; callers are serialized
    memset(&record, 0, sizeof record);
    const uint32_t wanted = part == 2 ? (KMM_ALG_RSA | KMM_PRIVATE) : (KMM_ALG_RSA | KMM_PUBLIC);
    const int status = KMM_getKey(session, layerDatabase(), wanted, handle, &record);
    if (status == KMM_OK) {
        if (part == 2) {
            for (int index : {0, 3, 4, 5, 6, 7}) {
                copyValue(output->values[index], record.values[index]);
            }
        } else {
            copyValue(output->values[1], record.values[1]);
            copyValue(output->values[2], record.values[2]);
        }
    }
    KMM_wipe(&record, sizeof record);
    return status == KMM_OK ? CRAL_OK : keyIdInvalid();
}

namespace {

// One half of an EC or ECDH key: the private half (part = 2) reads with privateWord and copies
// d, the public half (part = 1) reads with publicWord and copies X and Y; withHeader also copies
// the curve id and the attribute word.
CrALResult getECPart(uint32_t session, CrALECKeyRecord* output, uint32_t handle, uint32_t part, uint32_t privateWord,
                     uint32_t publicWord, bool withHeader)
{
    if (output == nullptr) {
        return CRAL_INVALID_PARAMETER;
    }
    output->keyHandle = handle;
    if (part != 1 && part != 2) {
        return CRAL_OK;
    }
    CrALECKeyRecord record;
    memset(&record, 0, sizeof record);
    const int status = KMM_getKey(session, layerDatabase(), part == 2 ? privateWord : publicWord, handle, &record);
    if (status == KMM_OK) {
        if (withHeader) {
            output->curveId = record.curveId;
            output->attributes = record.attributes;
        }
        if (part == 2) {
            copyValue(output->d, record.d);
        } else {
            copyValue(output->x, record.x);
            copyValue(output->y, record.y);
        }
    }
    KMM_wipe(&record, sizeof record);
    return status == KMM_OK ? CRAL_OK : keyIdInvalid();
}

} // namespace

CrALResult KMM_getECDHKeyPart(uint32_t session, CrALECKeyRecord* output, uint32_t handle, uint32_t part)
{
    return getECPart(session, output, handle, part, KMM_ALG_ECDH | KMM_PRIVATE, KMM_ALG_ECDH | KMM_PUBLIC, false);
}

CrALResult KMM_getECKeyPart(uint32_t session, CrALECKeyRecord* output, uint32_t handle, uint32_t part)
{
    return getECPart(session, output, handle, part, KMM_ALG_EC | KMM_PRIVATE | KMM_PUBLIC, KMM_ALG_EC | KMM_PUBLIC,
                     true);
}

CrALResult KMM_importKey(uint32_t session, uint32_t cralAlgorithm, uint8_t* data, uint32_t length, uint32_t* handle)
{
    if (data == nullptr || length == 0) {
        return CRAL_KEY_INVALID;
    }
    const uint32_t word = symmetricWord(cralAlgorithm);
    if (word != 0) {
        CrALSymmetricKeyRecord record;
        memset(&record, 0, sizeof record);
        // Longer material than the record holds is refused by the store; it is never copied.
        record.attributes = word;
        record.length = length;
        if (length <= sizeof record.bytes) {
            memcpy(record.bytes, data, length);
        }
        const int status = KMM_putKey(session, layerDatabase(), word, &record, handle);
        KMM_wipe(&record, sizeof record);
        return status == KMM_OK ? CRAL_OK : CRAL_FUNCTION_FAILED;
    }
    uint32_t attributes;
    uint32_t recordBytes;
    switch (cralAlgorithm) {
    case 0x60000:
        attributes = KMM_ALG_RSA | KMM_PUBLIC;
        recordBytes = sizeof(CrALRSAKeyRecord);
        break;
    case 0x80000:
        attributes = KMM_ALG_EC | KMM_PUBLIC;
        recordBytes = sizeof(CrALECKeyRecord);
        break;
    case 0x90000:
        attributes = KMM_ALG_ECDH | KMM_PUBLIC;
        recordBytes = sizeof(CrALECKeyRecord);
        break;
    default:
        return CRAL_ALGORITHM_INVALID;
    }
    // The record is read whole: a shorter buffer would be read past its end.
    if (length < recordBytes) {
        return CRAL_KEY_INVALID;
    }
    const int status = KMM_putKey(session, layerDatabase(), attributes, data, handle);
    return status == KMM_OK ? CRAL_OK : CRAL_FUNCTION_FAILED;
}

CrALResult KMM_removeKey(uint32_t session, uint32_t handle)
{
    return KMM_deleteKey(session, layerDatabase(), handle) == KMM_OK ? CRAL_OK : keyIdInvalid();
}

CrALResult KMM_saveKeyFile(uint32_t session, const char* path)
{
    KMMDatabase* database = CrALGlobal().keyDatabase;
    if (!KMM_hasKeyFileKey() || path == nullptr || database == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    // The keys go to a new file beside the old one, which replaces it only once it is complete:
    // a save that fails part-way leaves the previous key file as it was, never a file that loads
    // a part of the keys. mkstemp creates it for the owner only (0600).
    std::string temporary = std::string(path) + ".XXXXXX";
    const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return CRAL_FUNCTION_FAILED;
    }
    FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        close(descriptor);
        unlink(temporary.c_str());
        return CRAL_FUNCTION_FAILED;
    }
    int status = KMM_saveKeys(session, database, file);
    if (status == KMM_DATABASE_EMPTY) {
        status = KMM_OK; // an empty database is an empty file
    }
    const bool written = status == KMM_OK && fflush(file) == 0 && fsync(fileno(file)) == 0;
    const bool closed = fclose(file) == 0;
    if (!written || !closed || rename(temporary.c_str(), path) != 0) {
        unlink(temporary.c_str());
        return CRAL_FUNCTION_FAILED;
    }
    return CRAL_OK;
}

CrALResult KMM_loadKeyFile(uint32_t session, const char* path)
{
    KMMDatabase* database = CrALGlobal().keyDatabase;
    if (!KMM_hasKeyFileKey() || path == nullptr || database == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    FILE* file = fopen(path, "rbe");
    if (file == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    const int status = KMM_loadKeys(session, database, file);
    const bool closed = fclose(file) == 0;
    return status == KMM_OK && closed ? CRAL_OK : CRAL_FUNCTION_FAILED;
}
