#pragma once
// The debugger output: diagnostic texts that a developer reads with a debugger attached. On this
// host they go to the system log at LOG_DEBUG; tests capture them by installing a replacement
// of the service (tests/fakes/).

#include <string>
#include <string_view>

#include "Platform/Service.h"

namespace Platform {

// Writes one text (UTF-16; units that are not valid UTF-16 become U+FFFD) to the debugger output.
void DebugOutput(std::u16string_view text) noexcept;

// The sink as a replaceable service (Platform/Service.h); it receives the text as UTF-8.
class DebugOutputService {
public:
    virtual ~DebugOutputService() = default;
    virtual void write(const std::string& utf8) = 0;
};

} // namespace Platform
