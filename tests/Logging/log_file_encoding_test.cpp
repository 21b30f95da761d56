// The log file conversion facet: UTF-8 in, UTF-16LE with CR LF out, whatever the byte at which
// the stream buffer cuts its input, and never an error answer.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Cmn/Common/LogFileEncoding.h"

namespace {

using VeltrixFramework::Logger::Inner::ucs2_conversion;
using Facet = std::codecvt<char, char, std::mbstate_t>;

const ucs2_conversion& TheFacet() {
    static const ucs2_conversion facet(1);  // never deleted through a locale
    return facet;
}

// Converts the input in pieces cut at the given offsets, with room as the stream buffer gives
// it (max_length bytes per input byte), then ends the text; gives the bytes written.
std::string Convert(const std::string& input, const std::vector<std::size_t>& cuts = {}, bool unshift = true) {
    const Facet& facet = TheFacet();
    std::mbstate_t state{};
    std::string out;
    std::size_t start = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(input.size());
    for (std::size_t end : ends) {
        const char* from = input.data() + start;
        const char* fromEnd = input.data() + end;
        std::vector<char> buffer((end - start) * static_cast<std::size_t>(facet.max_length()) + 1);
        const char* fromNext = nullptr;
        char* toNext = nullptr;
        const auto result = facet.out(state, from, fromEnd, fromNext, buffer.data(), buffer.data() + buffer.size(), toNext);
        EXPECT_EQ(result, std::codecvt_base::ok) << "piece ending at " << end;
        EXPECT_EQ(fromNext, fromEnd) << "every byte is taken, an open sequence into the state";
        out.append(buffer.data(), toNext);
        start = end;
    }
    if (unshift) {
        char tail[16];
        char* tailNext = nullptr;
        EXPECT_EQ(facet.unshift(state, tail, tail + sizeof tail, tailNext), std::codecvt_base::ok);
        out.append(tail, tailNext);
    }
    return out;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

struct EncodingCase {
    const char* name;
    std::string input;
    std::string expected;
};

class LogFileEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(LogFileEncoding, WritesUtf16LeWithCrLf) {
    const EncodingCase& c = GetParam();
    EXPECT_EQ(Convert(c.input), c.expected) << c.name;
}

// Cut at every byte, the conversion gives the same bytes: the state carries an open sequence.
TEST_P(LogFileEncoding, SameBytesWhereverTheInputIsCut) {
    const EncodingCase& c = GetParam();
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
        EXPECT_EQ(Convert(c.input, {cut}), c.expected) << c.name << " cut at " << cut;
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < c.input.size(); ++cut) everyByte.push_back(cut);
    EXPECT_EQ(Convert(c.input, everyByte), c.expected) << c.name << " one byte at a time";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogFileEncoding,
    ::testing::Values(
        EncodingCase{"line feed becomes CR LF", "A\n", Bytes({0x41, 0, 0x0D, 0, 0x0A, 0})},
        EncodingCase{"carriage return kept as it is", "\r\n", Bytes({0x0D, 0, 0x0D, 0, 0x0A, 0})},
        EncodingCase{"two-byte sequence", "\xC3\xA9", Bytes({0xE9, 0})},
        EncodingCase{"three-byte sequence", "\xE2\x82\xAC", Bytes({0xAC, 0x20})},
        EncodingCase{"four-byte sequence gives a pair", "\xF0\x9F\x98\x80", Bytes({0x3D, 0xD8, 0x00, 0xDE})},
        EncodingCase{"highest code point", "\xF4\x8F\xBF\xBF", Bytes({0xFF, 0xDB, 0xFF, 0xDF})},
        EncodingCase{"mixed line", "x\xC3\xA9\xF0\x9F\x98\x80\n",
                     Bytes({0x78, 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0x0D, 0, 0x0A, 0})},
        EncodingCase{"stray continuation byte", "\x80" "A", Bytes({0xFD, 0xFF, 0x41, 0})},
        EncodingCase{"byte that never leads", "\xFF\xC0", Bytes({0xFD, 0xFF, 0xFD, 0xFF})},
        EncodingCase{"sequence broken by a line feed", "\xE2\x82\n", Bytes({0xFD, 0xFF, 0x0D, 0, 0x0A, 0})},
        EncodingCase{"overlong three-byte form", "\xE0\x80\x80",
                     Bytes({0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF})},
        EncodingCase{"encoded surrogate", "\xED\xA0\x80", Bytes({0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF})},
        EncodingCase{"beyond U+10FFFF", "\xF4\x90\x80\x80",
                     Bytes({0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF})},
        EncodingCase{"text ending inside a character", "A\xF0\x9F", Bytes({0x41, 0, 0xFD, 0xFF})}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(LogFileEncodingFacet, AnswersPartialWhenRoomRunsOutAndResumes) {
    const Facet& facet = TheFacet();
    const std::string input = "A\n\xF0\x9F\x98\x80" "B";
    std::mbstate_t state{};
    std::string out;
    const char* from = input.data();
    const char* const fromEnd = input.data() + input.size();
    bool stuck = false;
    for (int calls = 0; from != fromEnd; ++calls) {
        ASSERT_LT(calls, 20);
        // Three bytes of room hold no line feed and no pair: the facet must stop before them
        // and take them in the next call, which gets four.
        char room[4];
        const char* fromNext = nullptr;
        char* toNext = nullptr;
        const auto result = facet.out(state, from, fromEnd, fromNext, room, room + (stuck ? 4 : 3), toNext);
        ASSERT_NE(result, std::codecvt_base::error);
        stuck = toNext == room;
        out.append(room, toNext);
        from = fromNext;
    }
    EXPECT_EQ(out, Bytes({0x41, 0, 0x0D, 0, 0x0A, 0, 0x3D, 0xD8, 0x00, 0xDE, 0x42, 0}));
}

TEST(LogFileEncodingFacet, AnswersLikeAConvertingFacet) {
    const Facet& facet = TheFacet();
    EXPECT_FALSE(facet.always_noconv());
    EXPECT_EQ(facet.encoding(), 0);
    // The stream buffer sizes its conversion buffer from this: the worst case is U+FFFD and CR LF
    // for one byte, when a line feed breaks a sequence left open by the previous flush.
    EXPECT_EQ(facet.max_length(), 6);
    std::mbstate_t state{};
    const std::string open = "\xE2\x82";
    const char* fromNext = nullptr;
    char out[32];
    char* toNext = nullptr;
    ASSERT_EQ(facet.out(state, open.data(), open.data() + open.size(), fromNext, out, out + 32, toNext),
              std::codecvt_base::ok);
    EXPECT_EQ(toNext, out);
    const std::string lineFeed = "\n";
    ASSERT_EQ(facet.out(state, lineFeed.data(), lineFeed.data() + 1, fromNext, out, out + 6, toNext),
              std::codecvt_base::ok);
    EXPECT_EQ(std::string(out, toNext), Bytes({0xFD, 0xFF, 0x0D, 0, 0x0A, 0}));
}

}  // namespace
