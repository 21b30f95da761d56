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

// Framework text from UTF-8 and back, for tests that write their inputs and expected texts in
// UTF-8.
inline VeltrixFramework::Common::VString WideFromUtf8(const std::string& text)
{
    VeltrixFramework::Common::VString wide;
    wide.assignFromUtf8(text.c_str());
    return wide;
}

inline std::string Utf8FromWide(const VeltrixFramework::Common::VString& text)
{
    VeltrixFramework::Common::VNarrowString narrow;
    narrow.assignUtf8(text.data());
    return narrow.data();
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
