// Checks the conversions against the C library's iconv, an independent implementation.

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Cmn/Common/CodePage1252.h"
#include "Cmn/Common/UtfConversion.h"
#include "test_text.h"

using namespace VeltrixFramework::Common;

namespace {

// Converts bytes with iconv; false when iconv refuses the input.
bool Iconv(const char* to, const char* from, const std::string& input, std::string* output)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
        return false;
    }
    std::string in = input;
    std::string out(input.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0) {
        return false;
    }
    out.resize(out.size() - outLeft);
    *output = out;
    return true;
}

std::string AsLittleEndianBytes(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Random texts of valid code points from every range the encodings treat apart.
std::u16string RandomText(std::mt19937& random, std::size_t codePoints)
{
    std::uniform_int_distribution<int> range(0, 4);
    std::u16string text;
    for (std::size_t i = 0; i < codePoints; ++i) {
        std::uint32_t cp = 0;
        switch (range(random)) {
        case 0:
            cp = std::uniform_int_distribution<std::uint32_t>(1, 0x7F)(random);
            break;
        case 1:
            cp = std::uniform_int_distribution<std::uint32_t>(0x80, 0x7FF)(random);
            break;
        case 2:
            cp = std::uniform_int_distribution<std::uint32_t>(0x800, 0xD7FF)(random);
            break;
        case 3:
            cp = std::uniform_int_distribution<std::uint32_t>(0xE000, 0xFFFF)(random);
            break;
        default:
            cp = std::uniform_int_distribution<std::uint32_t>(0x10000, 0x10FFFF)(random);
            break;
        }
        if (cp < 0x10000) {
            text += static_cast<char16_t>(cp);
        } else {
            cp -= 0x10000;
            text += static_cast<char16_t>(0xD800 + (cp >> 10));
            text += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    return text;
}

TEST(UtfConversionAgainstIconv, RandomTextsBothWays)
{
    std::mt19937 random(20261226);
    for (int round = 0; round < 500; ++round) {
        const std::u16string text = RandomText(random, 1 + round % 40);
        std::string expected;
        ASSERT_TRUE(Iconv("UTF-8", "UTF-16LE", AsLittleEndianBytes(text), &expected));

        std::vector<std::uint8_t> utf8(text.size() * 3);
        const char16_t* source = text.data();
        std::uint8_t* target = utf8.data();
        ASSERT_EQ(Utf16ToUtf8(&source, text.data() + text.size(), &target, utf8.data() + utf8.size(),
                              ConversionFlags::Strict),
                  ConversionResult::OK)
            << Printable(text);
        const std::string ours(reinterpret_cast<const char*>(utf8.data()),
                               static_cast<std::size_t>(target - utf8.data()));
        ASSERT_EQ(ours, expected) << Printable(text);

        std::u16string back(ours.size(), u'\0');
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(ours.data());
        char16_t* cursor = back.data();
        ASSERT_EQ(Utf8ToUtf16(&bytes, bytes + ours.size(), &cursor, back.data() + back.size(),
                              ConversionFlags::Strict),
                  ConversionResult::OK);
        back.resize(static_cast<std::size_t>(cursor - back.data()));
        ASSERT_EQ(Printable(back), Printable(text));
    }
}

TEST(UtfConversionAgainstIconv, ShortByteSequencesAreRefusedAlike)
{
    // Every 1- and 2-byte input, and 3-byte inputs with a lead byte from E0 to F4 (overlong
    // forms, encoded surrogates, truncated 4-byte forms), either converts to what iconv gives or
    // is refused by both.
    auto check = [](const std::string& input) {
        std::string expected;
        const bool iconvAccepts = Iconv("UTF-16LE", "UTF-8", input, &expected);
        std::u16string out(input.size() + 1, u'\0');
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
        char16_t* cursor = out.data();
        const ConversionResult result =
            Utf8ToUtf16(&bytes, bytes + input.size(), &cursor, out.data() + out.size(), ConversionFlags::Strict);
        const bool weAccept = result == ConversionResult::OK;
        if (weAccept) {
            out.resize(static_cast<std::size_t>(cursor - out.data()));
            EXPECT_TRUE(iconvAccepts) << "accepted what iconv refuses";
            EXPECT_EQ(AsLittleEndianBytes(out), expected);
        }
        return weAccept == iconvAccepts;
    };
    int mismatches = 0;
    for (int a = 0; a < 256; ++a) {
        mismatches += check(std::string(1, static_cast<char>(a))) ? 0 : 1;
        for (int b = 0; b < 256; ++b) {
            mismatches += check(std::string{static_cast<char>(a), static_cast<char>(b)}) ? 0 : 1;
        }
    }
    for (int a = 0xE0; a <= 0xF4; ++a) {
        for (int b = 0; b < 256; ++b) {
            for (int c : {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF}) {
                const std::string input{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                mismatches += check(input) ? 0 : 1;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(CodePageAgainstIconv, EveryDefinedByte)
{
    for (int value = 1; value < 256; ++value) {
        if (value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D) {
            continue; // undefined in the code page; decoded to the C1 control of the same number
        }
        std::string expected;
        ASSERT_TRUE(Iconv("UTF-16LE", "CP1252", std::string(1, static_cast<char>(value)), &expected))
            << "byte " << value;
        const char16_t unit = CodePageToWide(static_cast<unsigned char>(value));
        EXPECT_EQ(AsLittleEndianBytes(std::u16string(1, unit)), expected) << "byte " << value;
    }
}

} // namespace
