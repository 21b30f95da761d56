#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Cmn/Common/WideText.h"
#include "test_text.h"

using namespace VeltrixFramework::Common;

namespace {

TEST(IsNullOrEmpty, NullEmptyAndText)
{
    EXPECT_TRUE(IsNullOrEmpty(nullptr));
    EXPECT_TRUE(IsNullOrEmpty(u""));
    EXPECT_FALSE(IsNullOrEmpty(u" "));
}

struct NoCaseCase {
    std::u16string a;
    std::u16string b;
    int expected;
};

TEST(WideCompareNoCase, FoldsAsciiLettersOnly)
{
    const NoCaseCase cases[] = {
        {u"abc", u"ABC", 0},  {u"a", u"B", -1},         {u"B", u"a", 1},
        {u"ab", u"abc", -1},  {u"", u"", 0},            {u"", u"a", -1},
        {u"[", u"a", -1},     // '[' sorts after 'Z' but before 'a': A-Z are folded down
        {u"\u00C9", u"\u00E9", -1}, // letters beyond ASCII keep their case
        {u"Zebra", u"zEBRA", 0},
    };
    for (const NoCaseCase& c : cases) {
        EXPECT_EQ(WideCompareNoCase(c.a.c_str(), c.b.c_str()), c.expected)
            << Printable(c.a) << " vs " << Printable(c.b);
    }
    EXPECT_EQ(WideCompareNoCase(u"MDL:1", u"mdl;2", 3), 0);
    EXPECT_EQ(WideCompareNoCase(u"MDL:1", u"mdl;2", 4), -1);
    EXPECT_EQ(WideCompareNoCase(u"ab", u"abc", 2), 0);
    EXPECT_EQ(WideCompareNoCase(u"ab", u"abc", 3), -1);
    EXPECT_EQ(WideCompareNoCase(nullptr, u""), 0);
}

struct FindCase {
    const char16_t* text;
    const char16_t* pattern;
    std::ptrdiff_t index; // -1: not found
};

TEST(WideFindNoCase, FirstOccurrence)
{
    const FindCase cases[] = {
        {u"xMMDL:1", u"mdl", 2},
        {u"MDL", u"mdl", 0},
        {u"abc", u"abcd", -1},
        {u"abc", u"C", 2},
        {u"aaab", u"aab", 1},
        {u"abc", u"", 0},
        {u"abc", nullptr, 0},
        {u"", u"a", -1},
        {nullptr, u"a", -1},
    };
    for (const FindCase& c : cases) {
        const char16_t* found = WideFindNoCase(c.text, c.pattern);
        const std::ptrdiff_t index = found == nullptr ? -1 : found - c.text;
        EXPECT_EQ(index, c.index) << (c.text ? Printable(c.text) : "(null)") << " / "
                                  << (c.pattern ? Printable(c.pattern) : "(null)");
    }
}

struct NumberCase {
    const char16_t* text;
    std::size_t maxUnits;
    std::uint32_t base;
    std::uint32_t expected;
};

TEST(WideToUnsigned, DigitsBasesAndLimits)
{
    const NumberCase cases[] = {
        {u"0x1F", 0, 16, 31},
        {u"0X1f", 0, 16, 31},
        {u"1f", 0, 16, 31},
        {u"12a", 0, 10, 0},
        {u"123", 2, 10, 12},
        {u"123", 0, 10, 123},
        {u"777", 0, 8, 511},
        {u"8", 0, 8, 0},
        {u"0000", 0, 1, 0},
        {u"1", 0, 1, 0},
        {u"", 0, 10, 0},
        {u"12", 0, 0, 0},
        {u"12", 0, 17, 0},
        {u"-1", 0, 10, 0},
        {u" 1", 0, 10, 0},
        {u"2147483647", 0, 10, 2147483647u},
        {u"0x7FFFFFFF", 0, 16, 0x7FFFFFFFu},
        // Every value beyond the largest signed 32-bit number answers 0, however far it goes.
        {u"2147483648", 0, 10, 0},
        {u"4294967295", 0, 10, 0},
        {u"4294967296", 0, 10, 0},
        {u"0x80000000", 0, 16, 0},
        {u"0xFFFFFFFF", 0, 16, 0},
        {u"0x100000000", 0, 16, 0},
        {u"99999999999999999999", 0, 10, 0},
        {u"9999999999", 0, 10, 0},
        {u"00000000000000000000000042", 0, 10, 42},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(WideToUnsigned(c.text, c.maxUnits, c.base), c.expected)
            << Printable(c.text) << " max " << c.maxUnits << " base " << c.base;
    }
    EXPECT_EQ(WideToUnsigned(nullptr, 0, 10), 0u);
}

TEST(WideToUnsigned, MaxUnitsZeroReadsAThousand)
{
    std::u16string zeros(999, u'0');
    EXPECT_EQ(WideToUnsigned((zeros + u"7").c_str(), 0, 10), 7u);
    EXPECT_EQ(WideToUnsigned((zeros + u"7x").c_str(), 0, 10), 7u); // 'x' lies beyond the limit
    EXPECT_EQ(WideToUnsigned((zeros + u"7x").c_str(), 1001, 10), 0u);
}

} // namespace
