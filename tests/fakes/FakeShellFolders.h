#pragma once
// Shell folders of the test's choosing, so that code which keeps files in the user's folders
// keeps them in the test's own: the application data folders answer the paths given (made with
// mode 0700 when asked to), or every call answers error.

#include <cstdint>
#include <string>

#include "Platform/ShellFolders.h"
#include "Platform/SystemError.h"
#include "tests/fakes/ScopedService.h"

namespace fakes {

class FakeShellFolders final : public Platform::ShellFolderService {
public:
    FakeShellFolders(std::string userAppData, std::string commonAppData)
        : userAppData(std::move(userAppData)), commonAppData(std::move(commonAppData))
    {
    }

    std::string userAppData;
    std::string commonAppData;
    // When not 0 (ErrorPathNotFound: as for a user without a home folder), every call answers it
    // with an empty path.
    std::uint32_t error = 0;

    std::uint32_t folderPath(Platform::ShellFolder folder, bool create, std::string* path) override;

private:
    ScopedService<Platform::ShellFolderService> installed_{*this};
};

} // namespace fakes
