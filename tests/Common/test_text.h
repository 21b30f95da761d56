#pragma once
// Small helpers that let the tests compare and print framework texts.

#include <string>

#include "Cmn/Common/VNarrowString.h"
#include "Cmn/Common/VString.h"

inline std::u16string Text(const VeltrixFramework::Common::VString& s)
{
    return std::u16string(s.data());
}

inline std::string Bytes(const VeltrixFramework::Common::VNarrowString& s)
{
    return std::string(s.data());
}

// A printable form of UTF-16 text for failure messages: ASCII as it stands, others as \uXXXX.
inline std::string Printable(const std::u16string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += hex[(unit >> shift) & 0xF];
            }
        }
    }
    return out;
}
