// Fuzz target for the key-file loader: any bytes either load whole (and then save and load back
// to the same keys) or are refused as a malformed key file with the database left empty.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "CrAL/KeyManager.h"
#include "CrAL/KeyManagerDatabase.h"
#include "tests/KeyManager/fuzz/KeyFileFuzzKey.h"

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "key-file fuzz: %s\n", what);
        abort();
    }
}

KMMDatabase* database()
{
    static KMMDatabase* db = [] {
        KMM_setKeyFileKey(kKeyFileFuzzKey);
        KMMDatabase* made = nullptr;
        require(KMM_createDatabase(0, &made) == KMM_OK, "no database");
        return made;
    }();
    return db;
}

// Loads bytes as a key file; an empty input is an empty file.
int load(const uint8_t* data, size_t size)
{
    FILE* file = size == 0 ? tmpfile() : fmemopen(const_cast<uint8_t*>(data), size, "rb");
    require(file != nullptr, "no stream");
    const int status = KMM_loadKeys(0, database(), file);
    fclose(file);
    return status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KMMDatabase* db = database();
    const int status = load(data, size);
    if (status != KMM_OK) {
        require(status == KMM_MALFORMED_KEY_FILE, "a load answered neither 0 nor 9");
        require(db->keyTable.count == 0 && db->blobTable.count == 0, "a refused file left keys behind");
        return 0;
    }
    // What loaded saves, and the saved file loads back to the same number of keys. Keys that the
    // stored word cannot read (a symmetric key without its private flag) stop the save.
    const uint32_t count = db->keyTable.count;
    char* saved = nullptr;
    size_t savedSize = 0;
    FILE* out = open_memstream(&saved, &savedSize);
    require(out != nullptr, "no output stream");
    const int saveStatus = KMM_saveKeys(0, db, out);
    fclose(out);
    if (saveStatus == KMM_OK) {
        require(load(reinterpret_cast<const uint8_t*>(saved), savedSize) == KMM_OK, "a saved file does not load");
        require(db->keyTable.count == count, "a saved file loads other keys");
    } else {
        require(saveStatus == KMM_DATABASE_EMPTY || saveStatus == KMM_WRONG_ALGORITHM, "an unexpected save failure");
    }
    free(saved);
    KMM_clearDatabase(db);
    return 0;
}
