#pragma once
// Helpers shared by the tests of the registry layer and of the configuration storage over it.

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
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

// The bytes this process has read through read() and its kin so far, every file and thread
// together ("rchar" of /proc/self/io); none when the kernel keeps no such count. A read that
// must not happen shows as a difference far below the size it would have read.
inline std::optional<std::uint64_t> BytesReadByProcess()
{
    std::ifstream io("/proc/self/io");
    std::string field;
    std::uint64_t value = 0;
    while (io >> field >> value) {
        if (field == "rchar:") {
            return value;
        }
    }
    return std::nullopt;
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
