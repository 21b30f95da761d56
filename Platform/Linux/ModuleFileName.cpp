#include "Platform/ModuleFileName.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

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
    const std::uint32_t error = module->l_name == nullptr || module->l_name[0] == 0
                                    ? ExecutablePath(&path)
                                    : ResolvedPath(module->l_name, &path);
    if (error != ErrorSuccess) {
        return error;
    }
    const std::size_t slash = path.find_last_of('/');
    *folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    return ErrorSuccess;
}

} // namespace Platform
