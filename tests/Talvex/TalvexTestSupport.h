#pragma once
// Helpers of the library's tests: the text of a result block, UTF-8 for messages, and a second
// opinion on a document from python3's xml.dom.minidom.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "Platform/Linux/Utf8.h"

namespace talvextest {

inline std::u16string BlockText(const void* block)
{
    return block != nullptr ? std::u16string(static_cast<const char16_t*>(block)) : std::u16string();
}

inline std::string Utf8(std::u16string_view text)
{
    return Platform::Detail::ToUtf8(text);
}

// Parses the UTF-16LE bytes of a document (no byte-order mark) with python3's minidom and
// answers what the script printed: the text of every element named element, as the code points
// of each in hex separated by blanks, one element a line; "ERROR ..." when it does not parse.
inline std::string MinidomTexts(std::u16string_view document, const std::string& element)
{
    char path[] = "/tmp/talvex-dom-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return "ERROR no temporary file";
    }
    close(fd);
    {
        std::ofstream file(path, std::ios::binary);
        for (char16_t unit : document) {
            file.put(static_cast<char>(unit & 0xFF));
            file.put(static_cast<char>(unit >> 8));
        }
    }
    const std::string script =
        "import sys, xml.dom.minidom\n"
        "try:\n"
        "    d = xml.dom.minidom.parse(sys.argv[1])\n"
        "except Exception as e:\n"
        "    print('ERROR', e); sys.exit(0)\n"
        "for n in d.getElementsByTagName(sys.argv[2]):\n"
        "    t = ''.join(c.data for c in n.childNodes if c.nodeType == c.TEXT_NODE)\n"
        "    print(' '.join('%x' % ord(ch) for ch in t))\n";
    const std::string command = "/usr/bin/python3 -c \"$TALVEX_DOM_SCRIPT\" " + std::string(path) + " " + element;
    setenv("TALVEX_DOM_SCRIPT", script.c_str(), 1);
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, n);
        }
        pclose(pipe);
    }
    std::remove(path);
    return output;
}

// The code points of a text in the form MinidomTexts prints them.
inline std::string CodePoints(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        char hex[16];
        std::snprintf(hex, sizeof hex, "%s%x", out.empty() ? "" : " ", static_cast<unsigned>(cp));
        out += hex;
    }
    return out;
}

} // namespace talvextest
