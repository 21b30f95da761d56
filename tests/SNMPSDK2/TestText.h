#pragma once
// Helpers that let the tests of the SNMP stack compare framework texts.

#include <ostream>
#include <string>

#include "Cmn/Common/VString.h"

namespace snmpsdk2_test {

inline std::u16string Text(const VeltrixFramework::Common::VString& text)
{
    return std::u16string(text.c_str());
}

// Printable form of a UTF-16 text for failure messages (non-ASCII units as \uXXXX).
inline std::string Printable(const std::u16string& text)
{
    std::string out;
    for (char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(unit));
            out += buffer;
        }
    }
    return out;
}

} // namespace snmpsdk2_test
