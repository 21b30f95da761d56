/*
 * Finds the user's configuration and data folders from the XDG variables or the home folder, and
 * makes them when asked. GetShellFolderPath goes through a replaceable service slot whose host
 * service joins XdgFolder and MakePrivateFolders. An empty string means that no folder could be
 * found, which folderPath turns into ErrorPathNotFound.
 */
#include "Platform/ShellFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Platform/Linux/UserFolders.h"
#include "Platform/SystemError.h"

namespace Platform {

namespace Detail {

std::string XdgFolder(const char* variable, const char* belowHome)
{
    const char* value = std::getenv(variable);
    // A relative value counts as unset. With HOME=/home/u and no XDG_CONFIG_HOME the result is
    // /home/u/.config.
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    const std::string home = UserHomeFolder();
    return home.empty() ? std::string() : home + "/" + belowHome;
}

std::uint32_t MakePrivateFolders(const std::string& folder, std::uint32_t (*errorFromErrno)(int) noexcept)
{
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? ErrorSuccess : ErrorAccessDenied;
    }
    const std::size_t slash = folder.find_last_of('/');
    // Parents are made first; the recursion ends at a folder that exists or just below "/".
    if (slash != std::string::npos && slash > 0) {
        const std::uint32_t parent = MakePrivateFolders(folder.substr(0, slash), errorFromErrno);
        if (parent != ErrorSuccess) {
            return parent;
        }
    }
    // Another process may make the folder between the stat and the mkdir, so EEXIST is no failure.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return errorFromErrno(errno);
    }
    return ErrorSuccess;
}

} // namespace Detail

namespace {

class HostShellFolders final : public ShellFolderService {
public:
    std::uint32_t folderPath(ShellFolder folder, bool create, std::string* path) override
    {
        *path = folder == ShellFolder::UserAppData ? Detail::XdgFolder("XDG_CONFIG_HOME", ".config")
                                                   : Detail::XdgFolder("XDG_DATA_HOME", ".local/share");
        if (path->empty()) {
            return ErrorPathNotFound;
        }
        return create ? Detail::MakePrivateFolders(*path) : ErrorSuccess;
    }
};

ServiceSlot<ShellFolderService>& Slot()
{
    return HostServiceSlot<ShellFolderService, HostShellFolders>();
}

} // namespace

template <>
ShellFolderService* InstallService<ShellFolderService>(ShellFolderService* replacement) noexcept
{
    return Slot().install(replacement);
}

std::uint32_t GetShellFolderPath(ShellFolder folder, bool create, std::string* path)
{
    return Slot().get().folderPath(folder, create, path);
}

std::string UserHomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    passwd entry{};
    passwd* found = nullptr;
    // pw_dir points into this buffer, so it is copied into the returned string before the buffer
    // goes.
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return std::string();
}

} // namespace Platform
