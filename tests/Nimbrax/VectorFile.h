#pragma once
// Reads known-answer vector files of tests/data (*.vec). The format:
//
//   # a comment
//   [AES-128]            a group header; records below belong to this group
//   Key = 2b7e1516...    one field per line, "Name = value"; hex for byte strings
//   In  = 6bc1bee2...
//   Out = 3ad77bb4...
//                        a blank line (or the next header) ends a record
//
// A record keeps its group and the line it started on, so a failing case names itself.
// Header-only: every algorithm family's test reads its vectors through it.

#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace VectorFile {

inline std::vector<std::uint8_t> Hex(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    int high = -1;
    for (char ch : text) {
        if (std::isspace(static_cast<unsigned char>(ch)))
            continue;
        int value;
        if (ch >= '0' && ch <= '9')
            value = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            value = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            value = ch - 'A' + 10;
        else
            throw std::invalid_argument("not a hex digit in \"" + std::string(text) + "\"");
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits in \"" + std::string(text) + "\"");
    return bytes;
}

inline std::string ToHex(const std::uint8_t* bytes, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

inline std::string ToHex(const std::vector<std::uint8_t>& bytes) { return ToHex(bytes.data(), bytes.size()); }

struct Record {
    std::string file;
    std::string group;
    int line = 0;
    std::map<std::string, std::string> fields;

    bool Has(const std::string& name) const { return fields.count(name) != 0; }
    const std::string& Text(const std::string& name) const
    {
        auto it = fields.find(name);
        if (it == fields.end())
            throw std::out_of_range(Name() + ": no field " + name);
        return it->second;
    }
    std::vector<std::uint8_t> Bytes(const std::string& name) const { return Hex(Text(name)); }
    std::uint64_t Number(const std::string& name) const { return std::stoull(Text(name), nullptr, 0); }
    // "aes.vec:12 [AES-128]": where the case stands, for failure messages.
    std::string Name() const { return file + ":" + std::to_string(line) + " [" + group + "]"; }
};

inline std::string Trim(std::string_view text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// Every record of a file of the test data folder, in file order. Throws when the file cannot
// be read or a line is neither a header, a field, a comment nor blank.
inline std::vector<Record> Load(const std::string& fileName)
{
#ifdef TALVEX_TEST_DATA
    const std::string path = std::string(TALVEX_TEST_DATA) + "/" + fileName;
#else
    const std::string path = fileName;
#endif
    std::ifstream stream(path);
    if (!stream)
        throw std::runtime_error("cannot read vector file " + path);

    std::vector<Record> records;
    Record current;
    current.file = fileName;
    auto flush = [&] {
        if (!current.fields.empty())
            records.push_back(current);
        current.fields.clear();
    };
    std::string raw;
    int lineNumber = 0;
    while (std::getline(stream, raw)) {
        ++lineNumber;
        const std::string line = Trim(raw);
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            flush();
            current.group = line.substr(1, line.size() - 2);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            throw std::runtime_error(fileName + ":" + std::to_string(lineNumber) + ": not a field: " + line);
        if (current.fields.empty())
            current.line = lineNumber;
        current.fields[Trim(std::string_view(line).substr(0, equals))] = Trim(std::string_view(line).substr(equals + 1));
    }
    flush();
    return records;
}

} // namespace VectorFile
