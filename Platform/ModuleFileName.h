#pragma once
// Where the running code lives: the host executable's path, and the folder of the module (the
// executable or a shared library) that holds a given piece of code. The library loads its
// companion libraries from its own folder, found this way, and never from the current directory.

#include <cstdint>
#include <string>

namespace Platform {

// The absolute path of the host executable (/proc/self/exe). Answers ErrorSuccess, or the
// system error of the failure with *path empty.
std::uint32_t ExecutablePath(std::string* path);

// The absolute, resolved folder (without a trailing '/') of the module that holds the code or
// data at address. A null address stands for the module that this layer is linked into: the
// library is linked with the layer, so that is the calling library's own folder. Answers
// ErrorSuccess, or ErrorInvalidParameter when no module holds the address, or the system error of
// resolving its path; *folder is then empty.
std::uint32_t ModuleFolder(std::string* folder, const void* address = nullptr);

} // namespace Platform
