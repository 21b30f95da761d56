#include <gtest/gtest.h>

#include <cstdarg>
#include <climits>
#include <string>
#include <vector>

#include "Cmn/Common/FormatString.h"
#include "test_text.h"

using namespace VeltrixFramework::Common;

namespace {

// Formats through the unbounded form into a roomy buffer.
std::u16string Format(const char16_t* format, ...)
{
    char16_t buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    const int written = FormatStringV(buffer, format, arguments);
    va_end(arguments);
    std::u16string text(buffer);
    EXPECT_EQ(static_cast<std::size_t>(written), text.size()) << Printable(format);
    return text;
}

struct IntCase {
    const char16_t* format;
    int value;
    std::u16string expected;
};

TEST(FormatString, Integers)
{
    const IntCase cases[] = {
        {u"%u bytes:", 16, u"16 bytes:"},
        {u" %02x", 10, u" 0a"},
        {u"%d", 0, u"0"},
        {u"%d", -2147483647 - 1, u"-2147483648"},
        {u"%i", 42, u"42"},
        {u"%u", -1, u"4294967295"},
        {u"%+d", 0, u"0"},
        {u"%+d", 7, u"+7"},
        {u"%+d", -7, u"-7"},
        {u"%X", 255, u"FF"},
        {u"%x", 255, u"ff"},
        {u"%x", -1, u"ffffffff"},
        {u"%#x", 0, u"0x0"},
        {u"%#X", 171, u"0XAB"},
        {u"%#o", 8, u"010"},
        {u"%o", 8, u"10"},
        {u"%O", 0, u"0"},
        {u"%#o", 0, u"00"},
        {u"%ld", 5, u"5"},
        {u"%lu", 5, u"5"},
        {u"%#u", 5, u"5"},
        // Padding and sign.
        {u"%5d", 42, u"   42"},
        {u"%-5d", 42, u"42   "},
        {u"%05d", 42, u"00042"},
        {u"%-05d", 3, u"30000"},
        {u"%05d", -3, u"000-3"},
        {u"%+05d", 3, u"000+3"},
        {u"%5d", -3, u"   -3"},
        {u"%-5d", -3, u"-3   "},
        {u"%#06x", 1, u"0000x1"},
        {u"%03d", 0, u"000"},
        {u"%3x", 0, u"  0"},
        {u"%1d", 123, u"123"},
        {u"%08X", 0xBEEF, u"0000BEEF"},
        // Flags are read in one order only; anything else is text.
        {u"%+-5d", 3, u"%-5d"},
        {u"%5%d", 0, u"%%d"},
        {u"%lld", 0, u"%ld"},
        {u"%q", 0, u"%q"},
        {u"%-8q", 0, u"%q"},
        {u"100%%", 0, u"100%"},
        {u"end%", 0, u"end"},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(Printable(Format(c.format, c.value)), Printable(c.expected)) << Printable(c.format);
    }
}

TEST(FormatString, PointerWidth)
{
    EXPECT_EQ(Format(u"%p", 6699ull), u"1a2b");
    EXPECT_EQ(Format(u"%p", 0x123456789ABCDEFull), u"123456789abcdef");
    EXPECT_EQ(Format(u"%p", 0ull), u"0");
    EXPECT_EQ(Format(u"%8p|%d", 255ull, 9), u"      ff|9");
}

TEST(FormatString, Texts)
{
    const char16_t* none = nullptr;
    const char* noneNarrow = nullptr;
    EXPECT_EQ(Format(u"[%ts]", u"wide"), u"[wide]");
    EXPECT_EQ(Format(u"[%ts]", none), u"[]");
    EXPECT_EQ(Format(u"[%ls]", none), u"[(null)]");
    EXPECT_EQ(Format(u"[%tls]", none), u"[]");
    EXPECT_EQ(Format(u"[%ls]", u"\u00E9"), u"[\u00E9]");
    EXPECT_EQ(Format(u"[%s]", "caf\xE9 \x80"), u"[caf\u00E9 \u20AC]");
    EXPECT_EQ(Format(u"[%s]", noneNarrow), u"[]");
    EXPECT_EQ(Format(u"[%8ts]", u"ab"), u"[      ab]");
    EXPECT_EQ(Format(u"[%-4s]", "ab"), u"[ab  ]");
    EXPECT_EQ(Format(u"[%.1ts]", u"abc"), u"[abc]"); // precision is for f alone
    EXPECT_EQ(Format(u"%ts=%d", u"MDL", 3), u"MDL=3");
}

TEST(FormatString, Characters)
{
    EXPECT_EQ(Format(u"%c", 'A'), u"A");
    EXPECT_EQ(Format(u"%c", 0xE9), u"\u00E9");
    EXPECT_EQ(Format(u"%c", 0x80), u"\u20AC");
    EXPECT_EQ(Format(u"%tc", 0x20AC), u"\u20AC");
    EXPECT_EQ(Format(u"%lc", 0x4E2D), u"\u4E2D");
    EXPECT_EQ(Format(u"[%c]", 0), u"[]");
    EXPECT_EQ(Format(u"[%3c]", 'x'), u"[  x]");
}

struct DoubleCase {
    const char16_t* format;
    double value;
    std::u16string expected;
};

TEST(FormatString, FloatingPoint)
{
    const DoubleCase cases[] = {
        {u"%f", 1.5, u"1.500000"},
        {u"%.3f", -0.0625, u"-0.063"},
        {u"%.1f", 0.96, u"1.0"},
        {u"%.2f", 1.996, u"2.00"},
        {u"%.0f", 2.7, u"2"},
        {u"%.0f", -2.7, u"-2"},
        {u"%f", -0.0, u"0.000000"},
        {u"%+.1f", 2.5, u"+2.5"},
        {u"%.f", 1.25, u"1.250000"}, // a point without digits gives no precision
        {u"%8.2f", 3.14159, u"    3.14"},
        {u"%-8.2f|", 3.14159, u"3.14    |"},
        {u"%08.2f", -3.5, u"000-3.50"},
        {u"%.1f", 9.96, u"10.0"},
        {u"%.2f", -99.999, u"-100.00"},
        {u"%.1f", 123456.25, u"123456.3"},
    };
    for (const DoubleCase& c : cases) {
        EXPECT_EQ(Printable(Format(c.format, c.value)), Printable(c.expected)) << Printable(c.format);
    }
    // Precision is capped by the work buffer; the text is still well formed.
    const std::u16string longest = Format(u"%.200f", 0.5);
    EXPECT_EQ(longest.size(), 2u + 115u);
    EXPECT_EQ(longest.substr(0, 3), u"0.5");
}

TEST(FormatStringN, Truncation)
{
    char16_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(FormatStringN(buffer, 4, u"abcdef"), 3);
    EXPECT_EQ(std::u16string(buffer), u"abc");

    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(FormatStringN(buffer, 1, u"abcdef"), 0);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(buffer[1], u'#');

    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(FormatStringN(buffer, 0, u"abcdef"), 0);
    EXPECT_EQ(buffer[0], u'#');

    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(FormatStringN(buffer, 8, u""), 0);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(buffer[1], u'#');
}

struct BoundedCase {
    std::size_t count;
    const char16_t* format;
    int value;
    std::u16string expected;
};

TEST(FormatStringN, ConversionsStopAtTheRoom)
{
    const BoundedCase cases[] = {
        {5, u"x%d", 123456, u"x123"},
        {4, u"%5d", 1, u"   "},
        {4, u"%-5d", 1, u"1  "},
        {6, u"ab%dcd", 1, u"ab1cd"},
        {5, u"ab%dcd", 1, u"ab1c"},
        {4, u"ab%dcd", 12, u"ab1"},
        {3, u"%%%%%%", 0, u"%%"},
        {8, u"%d", 42, u"42"},
    };
    for (const BoundedCase& c : cases) {
        char16_t buffer[32];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        const int written = FormatStringN(buffer, c.count, c.format, c.value);
        EXPECT_EQ(std::u16string(buffer), c.expected) << Printable(c.format) << " in " << c.count;
        EXPECT_EQ(static_cast<std::size_t>(written), c.expected.size()) << Printable(c.format);
        EXPECT_EQ(buffer[c.count], u'#') << Printable(c.format) << ": wrote past the buffer";
    }
}

TEST(FormatStringN, WideTextIntoALogSizedBuffer)
{
    std::u16string longText(3000, u'z');
    char16_t buffer[1024];
    const int written = FormatStringN(buffer, 1024, u"Logger::write: %ts", longText.c_str());
    EXPECT_EQ(written, 1023);
    EXPECT_EQ(buffer[1023], u'\0');
    EXPECT_EQ(std::u16string(buffer, 15), u"Logger::write: ");
}

TEST(FormatString, FormatEndingInsideAConversionStopsAtItsTerminator)
{
    // Each format sits in a heap block of exactly its size, so reading past its terminator
    // would leave the block.
    const std::u16string formats[] = {u"a%", u"a%-", u"a%+", u"a%#", u"a%00", u"a%5", u"a%.", u"a%.3",
                                      u"a%t", u"a%l", u"a%tl", u"a%-+#05.2tl"};
    for (const std::u16string& format : formats) {
        std::vector<char16_t> exact(format.begin(), format.end());
        exact.push_back(u'\0');
        char16_t buffer[16];
        EXPECT_EQ(FormatString(buffer, exact.data(), 1), 1) << Printable(format);
        EXPECT_EQ(std::u16string(buffer), u"a") << Printable(format);
    }
}

int FormatThroughList(char16_t* buffer, std::size_t count, const char16_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int written = FormatStringNV(buffer, count, format, arguments);
    va_end(arguments);
    return written;
}

TEST(FormatStringNV, ArgumentListForm)
{
    char16_t buffer[64];
    EXPECT_EQ(FormatThroughList(buffer, 64, u"%ts %03d %s", u"ID", 7, "ok"), 9);
    EXPECT_EQ(std::u16string(buffer), u"ID 007 ok");
    EXPECT_EQ(FormatString(buffer, u"%d-%d", 1, 2), 3);
    EXPECT_EQ(std::u16string(buffer), u"1-2");
}

} // namespace
