#pragma once
// Small helpers of the logging tests: a temporary folder, files in it, and the UTF-16LE byte
// form that log files are expected to hold.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "Cmn/Common/VNarrowString.h"
#include "Cmn/Common/VString.h"

namespace LogTest {

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "talvex-logging-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data())) path_ = made;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string file(std::string_view name) const { return (path_ / name).string(); }
    bool valid() const { return !path_.empty(); }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bytes of text as UTF-16LE, unit by unit (the text holds its own CR LF).
inline std::string Utf16Le(std::u16string_view text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

inline std::u16string Utf16(std::string_view utf8) {
    VeltrixFramework::Common::VString wide;
    wide.assignFromUtf8(utf8.data(), utf8.size());
    return std::u16string(wide.data(), wide.length());
}

inline VeltrixFramework::Common::VString PathText(const std::string& path) {
    VeltrixFramework::Common::VString wide;
    wide.assignFromUtf8(path.c_str());
    return wide;
}

}  // namespace LogTest
