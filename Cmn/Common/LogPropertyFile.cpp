#include "Cmn/Common/LogPropertyFile.h"

#include <fstream>
#include <iterator>

#include "Cmn/Common/LogFileEncoding.h"
#include "Cmn/Common/VNarrowString.h"
#include "Cmn/Common/VString.h"

namespace VeltrixFramework::Logger::Inner {

namespace {

const std::string kAppenderPrefix = "log4cplus.appender.";

bool IsFileAppenderClass(std::string value) {
    const auto first = value.find_first_not_of(" \t\r");
    const auto last = value.find_last_not_of(" \t\r");
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    return value == "log4cplus::FileAppender" || value == "log4cplus::RollingFileAppender" ||
           value == "log4cplus::DailyRollingFileAppender" || value == "log4cplus::TimeBasedRollingFileAppender";
}

// The host code page, one byte at a time, to UTF-8. The code-page conversion stops at a 0
// byte, so the text is converted in pieces between 0 bytes, which are kept.
bool CodePageToUtf8(const std::string& bytes, std::string& utf8Text) {
    utf8Text.clear();
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        if (end > start) {
            Common::VString wide;
            Common::VNarrowString narrow;
            if (!wide.assignFromMultiByte(bytes.data() + start, end - start)) return false;
            if (!narrow.assignUtf8(wide.data(), wide.length())) return false;
            utf8Text.append(narrow.data(), narrow.length());
        }
        if (end < bytes.size()) utf8Text.push_back('\0');
        start = end + 1;
    }
    return true;
}

}  // namespace

bool ReadLogPropertyFile(const std::string& path, std::string& utf8Text) {
    std::string bytes;
    try {
        std::ifstream file(path, std::ios::in | std::ios::binary);
        if (!file) return false;
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad()) return false;
    } catch (...) {
        return false;  // a read error (a folder, a device) surfaces as an exception of the stream buffer
    }
    static const std::string kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
        utf8Text = bytes.substr(kByteOrderMark.size());
        return true;
    }
    return CodePageToUtf8(bytes, utf8Text);
}

void UseLogFileEncoding(log4cplus::helpers::Properties& properties) {
    for (const std::string& key : properties.propertyNames()) {
        if (key.compare(0, kAppenderPrefix.size(), kAppenderPrefix) != 0) continue;
        if (key.find('.', kAppenderPrefix.size()) != std::string::npos) continue;
        if (!IsFileAppenderClass(properties.getProperty(key))) continue;
        properties.setProperty(key + ".Locale", LogFileLocaleName());
        properties.removeProperty(key + ".BufferSize");
    }
}

}  // namespace VeltrixFramework::Logger::Inner
