/*
 * Sets one key of an INI file by reading the whole file as bytes, splitting it into lines,
 * changing or adding one line and writing everything back. The byte-order mark is looked at first,
 * because it decides how section, key and value are encoded, and names are then compared as
 * encoded bytes. Keeping each line's end beside its text lets the other lines go back as they were
 * read.
 */
#include "deviceiolib/ProfileFile.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "Cmn/Common/CodePage1252.h"
#include "Cmn/Common/VNarrowString.h"

namespace DeviceIOLib {

using VeltrixFramework::Common::VString;

namespace {

const std::string kUtf8Mark = "\xEF\xBB\xBF";

std::string Encode(const VString& text, bool utf8)
{
    if (utf8) {
        VeltrixFramework::Common::VNarrowString narrow;
        narrow.assignUtf8(text.data());
        return std::string(narrow.data());
    }
    std::string bytes;
    for (const char16_t* unit = text.data(); *unit != 0; ++unit) {
        // The '?' stays when the code page lacks the unit. A character made of two UTF-16 units is
        // converted unit by unit and so gives two.
        unsigned char byte = '?';
        VeltrixFramework::Common::WideToCodePage(*unit, &byte);
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

// Folds ASCII letters alone, whatever the locale, so the bytes of multi-byte UTF-8 characters are
// compared exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

struct Line {
    std::string text; // without its line end
    std::string end;  // "\r\n", "\n" or "" (the last line without one)
};

} // namespace

bool WriteProfileString(const std::string& path, const VString& section, const VString& key, const VString& value)
{
    std::string content;
    {
        // The inner block closes the input stream before the same path is opened for writing. A
        // file that cannot be opened leaves the content empty.
        std::ifstream in(path, std::ios::binary);
        if (in) {
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    const bool utf8 = content.compare(0, kUtf8Mark.size(), kUtf8Mark) == 0;
    const std::string sectionText = Encode(section, utf8);
    const std::string keyText = Encode(key, utf8);
    const std::string newLine = keyText + "=" + Encode(value, utf8);

    std::vector<Line> lines;
    std::size_t start = utf8 ? kUtf8Mark.size() : 0;
    // "a=1\r\nb=2" gives a=1 with "\r\n" and b=2 with an empty end. A final line feed does not add
    // an empty line.
    while (start < content.size()) {
        const std::size_t feed = content.find('\n', start);
        Line line;
        if (feed == std::string::npos) {
            line.text = content.substr(start);
            start = content.size();
        } else {
            line.text = content.substr(start, feed - start);
            line.end = "\n";
            start = feed + 1;
        }
        if (!line.end.empty() && !line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.end = "\r\n";
        }
        lines.push_back(std::move(line));
    }
    // New lines follow the file's own line ends.
    const std::string lineEnd = !lines.empty() && lines.front().end == "\n" ? "\n" : "\r\n";

    bool inSection = false;
    std::size_t sectionEnd = std::string::npos; // index after the section's last non-blank line
    bool replaced = false;
    for (std::size_t i = 0; i < lines.size() && !replaced; ++i) {
        const std::string trimmed = Trim(lines[i].text);
        if (!trimmed.empty() && trimmed.front() == '[') {
            const std::size_t close = trimmed.find(']');
            // "[ Log ]" has its bracket at 6, so five characters from index 1 are taken and
            // trimmed to Log.
            const bool match = close != std::string::npos && EqualNoCase(Trim(trimmed.substr(1, close - 1)), sectionText);
            // Reaching a different section ends the search; a later section of the same name is
            // not looked at.
            if (inSection && !match) {
                break;
            }
            inSection = match;
            if (match) {
                sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        // Blank lines do not move the insertion point, so a new key lands before the blank line
        // that parts two sections: header 0, key 1, blank 2 gives index 2.
        if (!trimmed.empty()) {
            sectionEnd = i + 1;
        }
        const std::size_t equals = trimmed.find('=');
        if (equals != std::string::npos && EqualNoCase(Trim(trimmed.substr(0, equals)), keyText)) {
            // The line's end is left alone, so replacing the last line does not add one.
            lines[i].text = newLine;
            replaced = true;
        }
    }
    if (!replaced) {
        if (sectionEnd == std::string::npos) {
            // Without this the new section header would be joined to an unterminated last line.
            if (!lines.empty() && lines.back().end.empty()) {
                lines.back().end = lineEnd;
            }
            lines.push_back(Line{"[" + sectionText + "]", lineEnd});
            lines.push_back(Line{newLine, lineEnd});
        } else {
            // The index is at least 1 once set, as it is always one past a line.
            if (lines[sectionEnd - 1].end.empty()) {
                lines[sectionEnd - 1].end = lineEnd;
            }
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), Line{newLine, lineEnd});
        }
    }

    std::string out = utf8 ? kUtf8Mark : std::string();
    for (const Line& line : lines) {
        out += line.text;
        out += line.end;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        return false;
    }
    file << out;
    // Closing flushes the buffered bytes, so a write that fails this late still shows in the
    // stream state returned below.
    file.close();
    return static_cast<bool>(file);
}

} // namespace DeviceIOLib
