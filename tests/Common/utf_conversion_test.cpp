#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Cmn/Common/UtfConversion.h"
#include "test_text.h"

using namespace VeltrixFramework::Common;

namespace {

using Bytes8 = std::vector<std::uint8_t>;

std::string Hex(const Bytes8& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += hex[b >> 4];
        out += hex[b & 0xF];
    }
    return out;
}

struct ToUtf8Case {
    const char* name;
    std::u16string source;
    ConversionFlags flags;
    std::size_t room;
    ConversionResult result;
    Bytes8 written;
    std::size_t consumed; // source units the cursor moved over
};

void PrintTo(const ToUtf8Case& c, std::ostream* os) { *os << c.name; }

class Utf16ToUtf8Cases : public ::testing::TestWithParam<ToUtf8Case> {};

TEST_P(Utf16ToUtf8Cases, ResultOutputAndCursors)
{
    const ToUtf8Case& c = GetParam();
    Bytes8 target(c.room + 1, 0xEE); // one guard byte beyond the room
    const char16_t* source = c.source.data();
    std::uint8_t* cursor = target.data();
    const ConversionResult result =
        Utf16ToUtf8(&source, c.source.data() + c.source.size(), &cursor, target.data() + c.room, c.flags);
    EXPECT_EQ(result, c.result) << c.name << ": " << ConversionResultName(result);
    EXPECT_EQ(static_cast<std::size_t>(source - c.source.data()), c.consumed) << c.name;
    const Bytes8 written(target.data(), cursor);
    EXPECT_EQ(Hex(written), Hex(c.written)) << c.name;
    EXPECT_EQ(target[c.room], 0xEE) << c.name << ": wrote past the target end";
}

constexpr auto kStrict = ConversionFlags::Strict;
constexpr auto kLenient = ConversionFlags::Lenient;

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16ToUtf8Cases,
    ::testing::Values(
        ToUtf8Case{"ascii", u"A", kStrict, 8, ConversionResult::OK, {0x41}, 1},
        ToUtf8Case{"two bytes", u"\u00E9", kStrict, 8, ConversionResult::OK, {0xC3, 0xA9}, 1},
        ToUtf8Case{"three bytes", u"\u20AC", kStrict, 8, ConversionResult::OK, {0xE2, 0x82, 0xAC}, 1},
        ToUtf8Case{"boundaries", u"\u007F\u0080\u07FF\u0800\uFFFF", kStrict, 16, ConversionResult::OK,
                   {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}, 5},
        ToUtf8Case{"pair", u"\xD83D\xDE00", kStrict, 8, ConversionResult::OK, {0xF0, 0x9F, 0x98, 0x80}, 2},
        ToUtf8Case{"last code point", u"\xDBFF\xDFFF", kStrict, 8, ConversionResult::OK, {0xF4, 0x8F, 0xBF, 0xBF},
                   2},
        ToUtf8Case{"unpaired high strict", u"\xD800\x0041", kStrict, 8, ConversionResult::SourceIllegal, {}, 0},
        ToUtf8Case{"unpaired high lenient", u"\xD800\x0041", kLenient, 8, ConversionResult::OK,
                   {0xED, 0xA0, 0x80, 0x41}, 2},
        ToUtf8Case{"high at end strict", u"a\xD800", kStrict, 8, ConversionResult::SourceExhausted, {0x61}, 1},
        ToUtf8Case{"high at end lenient", u"a\xD800", kLenient, 8, ConversionResult::SourceExhausted, {0x61}, 1},
        ToUtf8Case{"lone low strict", u"x\xDC00", kStrict, 8, ConversionResult::SourceIllegal, {0x78}, 1},
        ToUtf8Case{"lone low lenient", u"\xDC00", kLenient, 8, ConversionResult::OK, {0xED, 0xB0, 0x80}, 1},
        ToUtf8Case{"target full before a sequence", u"a\u00E9", kStrict, 2, ConversionResult::TargetExhausted,
                   {0x61}, 1},
        ToUtf8Case{"pair does not fit", u"\xD83D\xDE00", kStrict, 3, ConversionResult::TargetExhausted, {}, 0},
        ToUtf8Case{"empty", u"", kStrict, 0, ConversionResult::OK, {}, 0}));

struct ToUtf16Case {
    const char* name;
    Bytes8 source;
    ConversionFlags flags;
    std::size_t room;
    ConversionResult result;
    std::u16string written;
    std::size_t consumed; // source bytes the cursor moved over
};

void PrintTo(const ToUtf16Case& c, std::ostream* os) { *os << c.name; }

class Utf8ToUtf16Cases : public ::testing::TestWithParam<ToUtf16Case> {};

TEST_P(Utf8ToUtf16Cases, ResultOutputAndCursors)
{
    const ToUtf16Case& c = GetParam();
    std::u16string target(c.room + 1, u'\xEEEE');
    const std::uint8_t* source = c.source.data();
    char16_t* cursor = target.data();
    const ConversionResult result =
        Utf8ToUtf16(&source, c.source.data() + c.source.size(), &cursor, target.data() + c.room, c.flags);
    EXPECT_EQ(result, c.result) << c.name << ": " << ConversionResultName(result);
    EXPECT_EQ(static_cast<std::size_t>(source - c.source.data()), c.consumed) << c.name;
    EXPECT_EQ(Printable(std::u16string(target.data(), cursor)), Printable(c.written)) << c.name;
    EXPECT_EQ(target[c.room], u'\xEEEE') << c.name << ": wrote past the target end";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16Cases,
    ::testing::Values(
        ToUtf16Case{"ascii", {0x41, 0x42}, kStrict, 4, ConversionResult::OK, u"AB", 2},
        ToUtf16Case{"two bytes", {0xC3, 0xA9}, kStrict, 4, ConversionResult::OK, u"\u00E9", 2},
        ToUtf16Case{"four bytes", {0xF0, 0x9F, 0x98, 0x80}, kStrict, 4, ConversionResult::OK, u"\xD83D\xDE00", 4},
        ToUtf16Case{"overlong", {0xC0, 0x80}, kStrict, 4, ConversionResult::SourceIllegal, u"", 0},
        ToUtf16Case{"overlong lenient too", {0xC0, 0x80}, kLenient, 4, ConversionResult::SourceIllegal, u"", 0},
        ToUtf16Case{"overlong three bytes", {0xE0, 0x9F, 0xBF}, kStrict, 4, ConversionResult::SourceIllegal, u"", 0},
        ToUtf16Case{"encoded surrogate", {0x61, 0xED, 0xA0, 0x80}, kStrict, 4, ConversionResult::SourceIllegal,
                    u"a", 1},
        ToUtf16Case{"beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, kLenient, 4, ConversionResult::SourceIllegal, u"",
                    0},
        ToUtf16Case{"lead byte F5", {0xF5, 0x80, 0x80, 0x80}, kStrict, 4, ConversionResult::SourceIllegal, u"", 0},
        ToUtf16Case{"bad trailing byte", {0xC3, 0x41}, kStrict, 4, ConversionResult::SourceIllegal, u"", 0},
        ToUtf16Case{"trailing byte first", {0x80}, kStrict, 4, ConversionResult::SourceIllegal, u"", 0},
        ToUtf16Case{"truncated", {0x61, 0xE2, 0x82}, kStrict, 4, ConversionResult::SourceExhausted, u"a", 1},
        ToUtf16Case{"truncated old six-byte form", {0xFC, 0x80}, kStrict, 4, ConversionResult::SourceExhausted, u"",
                    0},
        ToUtf16Case{"target full", {0x61, 0x62}, kStrict, 1, ConversionResult::TargetExhausted, u"a", 1},
        ToUtf16Case{"pair needs two units", {0x61, 0xF0, 0x9F, 0x98, 0x80}, kStrict, 2,
                    ConversionResult::TargetExhausted, u"a", 1},
        ToUtf16Case{"last code point", {0xF4, 0x8F, 0xBF, 0xBF}, kStrict, 2, ConversionResult::OK, u"\xDBFF\xDFFF",
                    4},
        ToUtf16Case{"empty", {}, kStrict, 0, ConversionResult::OK, u"", 0}));

TEST(IsLegalUtf8, SequencesAndBounds)
{
    const std::uint8_t e9[] = {0xC3, 0xA9};
    const std::uint8_t euro[] = {0xE2, 0x82, 0xAC};
    const std::uint8_t edBad[] = {0xED, 0x00, 0x80};
    const std::uint8_t f4Bad[] = {0xF4, 0x00, 0x80, 0x80};
    EXPECT_TRUE(IsLegalUtf8(e9, 2));
    EXPECT_TRUE(IsLegalUtf8(euro, 3));
    EXPECT_FALSE(IsLegalUtf8(euro, 2));
    EXPECT_FALSE(IsLegalUtf8(edBad, 3)); // a second byte below 0x80 is no trailing byte
    EXPECT_FALSE(IsLegalUtf8(f4Bad, 4));
    EXPECT_FALSE(IsLegalUtf8(e9, 0));

    EXPECT_TRUE(IsLegalUtf8Sequence(euro, euro + 3));
    EXPECT_FALSE(IsLegalUtf8Sequence(euro, euro + 2));
    EXPECT_FALSE(IsLegalUtf8Sequence(e9, e9 + 1));
    EXPECT_FALSE(IsLegalUtf8Sequence(e9, e9));
}

TEST(ConversionResultName, NamesEveryResult)
{
    EXPECT_STREQ(ConversionResultName(ConversionResult::OK), "OK");
    EXPECT_STREQ(ConversionResultName(ConversionResult::SourceExhausted), "SOURCE_EXHAUSTED");
    EXPECT_STREQ(ConversionResultName(ConversionResult::TargetExhausted), "TARGET_EXHAUSTED");
    EXPECT_STREQ(ConversionResultName(ConversionResult::SourceIllegal), "SOURCE_ILLEGAL");
    EXPECT_STREQ(ConversionResultName(static_cast<ConversionResult>(9)), "UNDEFINED");
}

} // namespace
