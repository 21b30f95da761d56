#include "Cmn/Common/CodePage1252.h"

namespace VeltrixFramework::Common {

namespace {

// Bytes 0x80..0x9F; every other byte is the code point of the same number.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

char16_t CodePageToWide(unsigned char byte) noexcept
{
    if (byte >= 0x80 && byte <= 0x9F) {
        return kHighControls[byte - 0x80];
    }
    return byte;
}

bool WideToCodePage(char16_t unit, unsigned char* byte) noexcept
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        *byte = static_cast<unsigned char>(unit);
        return true;
    }
    for (unsigned i = 0; i < 32; ++i) {
        if (kHighControls[i] == unit) {
            *byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

bool CodePageEncodedSize(const char16_t* text, std::size_t count, std::size_t* size) noexcept
{
    std::size_t n = 0;
    unsigned char byte = 0;
    for (; n < count && text[n] != 0; ++n) {
        if (!WideToCodePage(text[n], &byte)) {
            return false;
        }
    }
    *size = n;
    return true;
}

} // namespace VeltrixFramework::Common
