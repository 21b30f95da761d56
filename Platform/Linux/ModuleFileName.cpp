#include "Platform/ModuleFileName.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <exception>
#include <fstream>
#include <sstream>

#include "Platform/SystemError.h"

namespace Platform {

namespace {

std::uint32_t ResolvedPath(const char* given, std::string* path)
{
    char* resolved = realpath(given, nullptr);
    if (resolved == nullptr) {
        path->clear();
        return SystemErrorFromErrno(errno);
    }
    *path = resolved;
    std::free(resolved);
    return ErrorSuccess;
}

// The file mapped at address, as the kernel names it: absolute and with links resolved, however
// the module was opened (a path relative to a current directory that has moved on, too).
bool MappedFile(const void* address, std::string* path)
{
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    while (std::getline(maps, line)) {
        // start-end perms offset dev inode   path
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode;
        fields >> range >> perms >> offset >> device >> inode;
        const std::size_t dash = range.find('-');
        if (dash == std::string::npos) {
            continue;
        }
        const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (at < start || at >= end) {
            continue;
        }
        std::string name;
        std::getline(fields >> std::ws, name);
        if (name.empty() || name[0] != '/') {
            return false;
        }
        *path = name;
        return true;
    }
    return false;
}

} // namespace

std::uint32_t ExecutablePath(std::string* path)
{
    return ResolvedPath("/proc/self/exe", path);
}

std::uint32_t ModuleFolder(std::string* folder, const void* address)
{
    folder->clear();
    if (address == nullptr) {
        address = reinterpret_cast<const void*>(&ModuleFolder);
    }
    Dl_info info{};
    link_map* module = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 || module == nullptr) {
        return ErrorInvalidParameter;
    }
    // The main program's entry carries no name, and the name dladdr gives for it is only what
    // the program was started as (possibly relative to a directory left since).
    std::string path;
    std::uint32_t error = ErrorSuccess;
    try {
        if (module->l_name == nullptr || module->l_name[0] == 0) {
            error = ExecutablePath(&path);
        } else if (!MappedFile(address, &path)) {
            error = ResolvedPath(module->l_name, &path);
        }
    } catch (const std::exception&) {
        error = ErrorNotEnoughMemory;
    }
    if (error != ErrorSuccess) {
        return error;
    }
    const std::size_t slash = path.find_last_of('/');
    *folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    return ErrorSuccess;
}

} // namespace Platform
