// The host executable's path and the folder of the module that holds a piece of code: the test
// program itself, and a shared library built beside it that asks for its own folder, loaded by
// an absolute path, a relative one and a link from elsewhere.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Platform/ModuleFileName.h"
#include "Platform/SystemError.h"

namespace {

namespace fs = std::filesystem;

TEST(ModuleFileName, ExecutableAndItsFolder)
{
    std::string path;
    ASSERT_EQ(Platform::ExecutablePath(&path), Platform::ErrorSuccess);
    EXPECT_EQ(path, fs::canonical(TEST_EXECUTABLE).string());

    // The layer is linked into this program, so its own folder is the program's.
    std::string folder;
    ASSERT_EQ(Platform::ModuleFolder(&folder), Platform::ErrorSuccess);
    EXPECT_EQ(folder, fs::path(path).parent_path().string());

    int onTheStack = 0;
    EXPECT_EQ(Platform::ModuleFolder(&folder, &onTheStack), Platform::ErrorInvalidParameter);
    EXPECT_TRUE(folder.empty());
}

TEST(ModuleFileName, SharedLibraryFindsItsOwnFolder)
{
    const fs::path library = fs::canonical(MODULE_FOLDER_LIBRARY);
    const fs::path start = fs::current_path();
    char pattern[] = "/tmp/module-file-name-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path elsewhere = pattern;
    fs::create_symlink(library, elsewhere / "linked.so");

    const struct {
        const char* label;
        std::string openAs;
        fs::path chdirBefore;
    } cases[] = {
        {"an absolute path", library.string(), {}},
        {"a path relative to the current directory", "./" + library.filename().string(), library.parent_path()},
        {"a link in another folder", (elsewhere / "linked.so").string(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.chdirBefore.empty()) {
            ASSERT_EQ(chdir(c.chdirBefore.c_str()), 0);
        }
        void* handle = dlopen(c.openAs.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        // The current directory moves on: the answer must not depend on it.
        ASSERT_EQ(chdir(elsewhere.c_str()), 0);
        auto ask = reinterpret_cast<const char* (*)()>(dlsym(handle, "ModuleFolderOfThisLibrary"));
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(std::string(ask()), library.parent_path().string());
        dlclose(handle);
        ASSERT_EQ(chdir(start.c_str()), 0);
    }
    std::error_code ignored;
    fs::remove_all(elsewhere, ignored);
}

} // namespace
