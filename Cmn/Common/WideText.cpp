#include "Cmn/Common/WideText.h"

namespace VeltrixFramework::Common {

namespace {

char16_t FoldLower(char16_t unit) noexcept
{
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
}

char16_t FoldUpper(char16_t unit) noexcept
{
    return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - (u'a' - u'A')) : unit;
}

int CompareFolded(const char16_t* a, const char16_t* b, std::size_t count) noexcept
{
    static const char16_t empty = 0;
    if (a == nullptr) {
        a = &empty;
    }
    if (b == nullptr) {
        b = &empty;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t x = FoldLower(a[i]);
        const char16_t y = FoldLower(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
        if (x == 0) {
            break;
        }
    }
    return 0;
}

} // namespace

bool IsNullOrEmpty(const char16_t* text) noexcept
{
    return text == nullptr || text[0] == 0;
}

std::size_t WideLength(const char16_t* text) noexcept
{
    if (text == nullptr) {
        return 0;
    }
    std::size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

int WideCompareNoCase(const char16_t* a, const char16_t* b) noexcept
{
    return CompareFolded(a, b, static_cast<std::size_t>(-1));
}

int WideCompareNoCase(const char16_t* a, const char16_t* b, std::size_t count) noexcept
{
    return CompareFolded(a, b, count);
}

const char16_t* WideFindNoCase(const char16_t* text, const char16_t* pattern) noexcept
{
    if (IsNullOrEmpty(text)) {
        return nullptr;
    }
    if (IsNullOrEmpty(pattern)) {
        return text;
    }
    for (const char16_t* start = text; *start != 0; ++start) {
        std::size_t i = 0;
        while (pattern[i] != 0 && FoldUpper(start[i]) == FoldUpper(pattern[i])) {
            ++i;
        }
        if (pattern[i] == 0) {
            return start;
        }
    }
    return nullptr;
}

std::uint32_t WideToUnsigned(const char16_t* text, std::size_t maxUnits, std::uint32_t base) noexcept
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    if (text == nullptr || base == 0 || base > 16) {
        return 0;
    }
    if (base == 16 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        text += 2;
    }
    if (maxUnits == 0) {
        maxUnits = 1000;
    }
    // Accumulated wider than the result, so that an overflow is seen at every step instead of
    // wrapping; the largest value answered is the largest signed 32-bit number.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
        const char16_t unit = FoldUpper(text[i]);
        std::uint32_t digit = 0;
        while (digit < 16 && digits[digit] != unit) {
            ++digit;
        }
        if (digit >= base) {
            return 0;
        }
        value = value * base + digit;
        if (value > 0x7FFFFFFFu) {
            return 0;
        }
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace VeltrixFramework::Common
