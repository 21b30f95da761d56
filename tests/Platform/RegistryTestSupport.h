#pragma once
// Helpers shared by the tests of the registry layer and of the configuration storage over it.

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace RegistryTestSupport {

// The bytes of a REG_SZ value: the text in UTF-16LE, with or without its 0 unit.
inline std::vector<std::uint8_t> Utf16Le(std::u16string_view text, bool terminator)
{
    std::vector<std::uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    if (terminator) {
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

// What a second process printed first, and how it ended.
struct ProbeOutput {
    bool read = false; // a line came
    int exitStatus = -1;
    std::string line; // with its line end
};

// Runs a shell command (a probe that reads back what a test wrote) and takes its first line.
inline ProbeOutput RunProbe(const std::string& command)
{
    ProbeOutput out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char line[256] = {};
    out.read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    out.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (out.read) {
        out.line = line;
    }
    return out;
}

} // namespace RegistryTestSupport
