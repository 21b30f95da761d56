/*
 * Picks one of two scripted paths, UserAppData's or the common one for any other folder, and makes
 * it on disk when asked.
 */
#include "tests/fakes/FakeShellFolders.h"

#include <filesystem>

#include "Platform/SystemError.h"

namespace fakes {

std::uint32_t FakeShellFolders::folderPath(Platform::ShellFolder folder, bool create, std::string* path)
{
    if (error != 0) {
        path->clear();
        return error;
    }
    *path = folder == Platform::ShellFolder::UserAppData ? userAppData : commonAppData;
    if (create) {
        namespace fs = std::filesystem;
        std::error_code failed;
        fs::create_directories(*path, failed);
        // The path stays filled in on this failure, unlike the scripted error above.
        if (failed) {
            return Platform::ErrorAccessDenied;
        }
        fs::permissions(*path, fs::perms::owner_all, fs::perm_options::replace, failed);
    }
    return Platform::ErrorSuccess;
}

} // namespace fakes
