#pragma once
// The user's shell folders: where an application keeps its data.
//
//   UserAppData    $XDG_CONFIG_HOME, else ~/.config       (the user's application data)
//   CommonAppData  $XDG_DATA_HOME, else ~/.local/share    (the all-users application data)
//
// A variable counts only when it holds an absolute path. The home folder is $HOME when it is
// absolute, else the home folder of the user's passwd entry. When neither gives one the answer is
// an error: never a folder in the system's shared temporary folder, where another user could read
// or plant files.

#include <cstdint>
#include <string>

#include "Platform/Service.h"

namespace Platform {

enum class ShellFolder { UserAppData, CommonAppData };

// The folder's path in *path. With create, the folder and its missing parents are made with mode
// 0700. Answers ErrorSuccess, ErrorPathNotFound when no home folder can be found (*path then
// empty), or the error of making a folder (Platform/SystemError.h).
std::uint32_t GetShellFolderPath(ShellFolder folder, bool create, std::string* path);

// The user's home folder as described above; empty when there is none.
std::string UserHomeFolder();

// The folders as a replaceable service (Platform/Service.h); GetShellFolderPath goes through it.
class ShellFolderService {
public:
    virtual ~ShellFolderService() = default;
    virtual std::uint32_t folderPath(ShellFolder folder, bool create, std::string* path) = 0;
};

} // namespace Platform
