#pragma once
// The per-user folders of the host, for the layer's implementations.

#include <cstdint>
#include <string>

#include "Platform/SystemError.h"

namespace Platform::Detail {

// $variable when it holds an absolute path, else the home folder followed by "/" belowHome;
// empty when there is no home folder.
std::string XdgFolder(const char* variable, const char* belowHome);

// Makes folder and its missing parents with mode 0700. Answers ErrorSuccess, or the error of the
// first folder that could not be made (an existing file in the way: ErrorAccessDenied; a failed
// mkdir: its errno through errorFromErrno, so a service keeps its own numbering).
std::uint32_t MakePrivateFolders(const std::string& folder,
                                 std::uint32_t (*errorFromErrno)(int) noexcept = SystemErrorFromErrno);

} // namespace Platform::Detail
