#include "Platform/DebugOutput.h"

#include <syslog.h>

#include "Platform/Linux/Utf8.h"

namespace Platform {

namespace {

class HostDebugOutput final : public DebugOutputService {
public:
    // The text is an argument, never the format: a '%' in it is printed as it stands.
    void write(const std::string& utf8) override { syslog(LOG_DEBUG, "%s", utf8.c_str()); }
};

ServiceSlot<DebugOutputService>& Slot()
{
    return HostServiceSlot<DebugOutputService, HostDebugOutput>();
}

} // namespace

template <>
DebugOutputService* InstallService<DebugOutputService>(DebugOutputService* replacement) noexcept
{
    return Slot().install(replacement);
}

void DebugOutput(std::u16string_view text) noexcept
{
    try {
        Slot().get().write(Detail::ToUtf8(text));
    } catch (...) {
        // Diagnostics never make a caller fail.
    }
}

} // namespace Platform
