#include <gtest/gtest.h>

#include "Cmn/Common/CodePage1252.h"

using namespace VeltrixFramework::Common;

namespace {

TEST(CodePage, EveryByteDecodesAndEncodesBack)
{
    for (unsigned value = 0; value < 256; ++value) {
        const auto byte = static_cast<unsigned char>(value);
        const char16_t unit = CodePageToWide(byte);
        unsigned char back = 0;
        ASSERT_TRUE(WideToCodePage(unit, &back)) << "byte " << value;
        EXPECT_EQ(back, byte) << "byte " << value;
    }
}

struct MappingCase {
    unsigned char byte;
    char16_t unit;
};

TEST(CodePage, HighControlsRange)
{
    const MappingCase cases[] = {
        {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x92, 0x2019},
        {0x99, 0x2122}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0x41, 0x0041},
    };
    for (const MappingCase& c : cases) {
        EXPECT_EQ(CodePageToWide(c.byte), c.unit) << "byte " << static_cast<unsigned>(c.byte);
    }
}

TEST(CodePage, UnitsTheCodePageLacks)
{
    unsigned char byte = 0;
    for (char16_t unit : {char16_t(0x0080), char16_t(0x009F), char16_t(0x0100), char16_t(0x4E2D),
                          char16_t(0xD800), char16_t(0xFFFD)}) {
        EXPECT_FALSE(WideToCodePage(unit, &byte)) << "unit " << static_cast<unsigned>(unit);
    }
    std::size_t size = 0;
    EXPECT_TRUE(CodePageEncodedSize(u"ab\u20AC", 10, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(CodePageEncodedSize(u"a\u0100", 10, &size));
    EXPECT_TRUE(CodePageEncodedSize(u"a\u0100", 1, &size));
    EXPECT_EQ(size, 1u);
}

} // namespace
