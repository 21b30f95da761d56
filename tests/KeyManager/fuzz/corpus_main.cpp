// Runs the key-file fuzz target over every file of its corpus as a plain test, and checks that
// each file of the corpus loads (the corpus is of valid files).

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "CrAL/KeyManager.h"
#include "CrAL/KeyManagerDatabase.h"
#include "tests/KeyManager/fuzz/KeyFileFuzzKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    KMMDatabase* check = nullptr;
    if (KMM_createDatabase(0, &check) != KMM_OK) {
        return 1;
    }
    int failures = 0;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        ++files;
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        KMM_setKeyFileKey(kKeyFileFuzzKey);
        FILE* file = tmpfile();
        if (!bytes.empty()) {
            fwrite(bytes.data(), 1, bytes.size(), file);
        }
        rewind(file);
        const int status = KMM_loadKeys(0, check, file);
        fclose(file);
        printf("%s: %zu bytes, %u keys, load %s\n", entry.path().filename().c_str(), bytes.size(),
               check->keyTable.count, KMMStatusName(status));
        if (status != KMM_OK) {
            ++failures;
        }
    }
    KMM_destroyDatabase(0, &check);
    if (files == 0) {
        fprintf(stderr, "no corpus files in %s\n", argv[1]);
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
