#include <gtest/gtest.h>

#include <string>

#include "Cmn/Common/VNarrowString.h"
#include "failing_allocator.h"
#include "test_text.h"

using VeltrixFramework::Common::VNarrowString;

namespace {

TEST(VNarrowStringEmptyForm, ReadsAsTerminatedText)
{
    VNarrowString s;
    ASSERT_NE(s.data(), nullptr);
    EXPECT_EQ(s.data()[0], '\0');
    EXPECT_EQ(s.capacity(), 0u);
    VNarrowString copy(s);
    VNarrowString moved(std::move(copy));
    EXPECT_EQ(moved.data()[0], '\0');
}

TEST(VNarrowStringEmptyForm, MovesHandTheBufferOverAndLeaveTheSourceEmpty)
{
    VNarrowString source;
    ASSERT_TRUE(source.assign("abc"));
    const char* buffer = source.data();
    VNarrowString moved(std::move(source));
    EXPECT_EQ(moved.data(), buffer);
    EXPECT_EQ(moved.capacity(), 4u);
    EXPECT_EQ(source.capacity(), 0u); // NOLINT: a moved-from string is in the empty form
    EXPECT_EQ(source.data()[0], '\0');

    VNarrowString target;
    ASSERT_TRUE(target.assign("old text"));
    target = std::move(moved);
    EXPECT_EQ(Bytes(target), "abc");
    EXPECT_EQ(target.data(), buffer);
    target = VNarrowString();
    EXPECT_EQ(target.capacity(), 0u);
    EXPECT_EQ(Bytes(target), "");
}

TEST(VNarrowStringResize, KeepsPrefixAndTerminatesWhenShrinking)
{
    VNarrowString s;
    ASSERT_TRUE(s.assign("abcdef")); // capacity 7
    ASSERT_TRUE(s.resize(4));
    EXPECT_EQ(s.capacity(), 4u);
    EXPECT_EQ(Bytes(s), "abc");

    ASSERT_TRUE(s.resize(8, 'x'));
    EXPECT_EQ(s.capacity(), 8u);
    EXPECT_EQ(std::string(s.data(), 8), std::string("abc\0xxxx", 8));

    ASSERT_TRUE(s.resize(8, 'y')); // same capacity: unchanged
    EXPECT_EQ(*s.at(4), 'x');

    ASSERT_TRUE(s.resize(0));
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_EQ(Bytes(s), "");
}

TEST(VNarrowStringReserve, GrowsOnlyAndFills)
{
    VNarrowString s;
    ASSERT_TRUE(s.assign("ab"));
    ASSERT_TRUE(s.reserve(6, 0));
    EXPECT_EQ(s.capacity(), 6u);
    EXPECT_EQ(std::string(s.data(), 6), std::string("ab\0\0\0\0", 6));
    ASSERT_TRUE(s.reserve(3, 0));
    EXPECT_EQ(s.capacity(), 6u);
}

TEST(VNarrowStringOwnText, AssignFromOwnBytes)
{
    VNarrowString s;
    ASSERT_TRUE(s.assign("abcdefg"));
    EXPECT_TRUE(s.assign(s.data() + 2));
    EXPECT_EQ(Bytes(s), "cdefg");
    EXPECT_TRUE(s.assign(s.data() + 1, 5)); // same capacity, overlapping copy
    EXPECT_EQ(Bytes(s), "defg");
    s = s;
    EXPECT_EQ(Bytes(s), "defg");
}

TEST(VNarrowStringAllocationFailure, ResizeLeavesTheStringUnchanged)
{
    VNarrowString s;
    ASSERT_TRUE(s.assign("abc"));
    TestAllocator::FailAllocations failing;
    EXPECT_FALSE(s.resize(10));
    EXPECT_FALSE(s.reserve(10));
    EXPECT_EQ(Bytes(s), "abc");
    EXPECT_EQ(s.capacity(), 4u);
    EXPECT_FALSE(s.assign("defgh"));
    EXPECT_EQ(Bytes(s), "");
}

struct WideCase {
    const char* name;
    std::u16string text;
    std::size_t count;
    bool result;
    std::string expected;
};

TEST(VNarrowStringAssignFromWide, HostCodePage)
{
    const WideCase cases[] = {
        {"latin", u"caf\u00E9", 4, true, "caf\xE9"},
        {"euro sign", u"\u20AC", 1, true, "\x80"},
        {"count bounds the text", u"abcdef", 3, true, "abc"},
        {"stops at the terminator", u"ab", 10, true, "ab"},
        {"missing from the code page", u"a\u4E2D", 2, false, ""},
        {"surrogate", u"\xD83D\xDE00", 2, false, ""},
        {"count 0", u"abc", 0, false, ""},
        {"empty text", u"", 1, false, ""},
    };
    for (const WideCase& c : cases) {
        VNarrowString s;
        EXPECT_EQ(s.assignFromWide(c.text.c_str(), c.count), c.result) << c.name;
        EXPECT_EQ(Bytes(s), c.expected) << c.name;
    }
    VNarrowString z;
    EXPECT_FALSE(z.assignFromWide(static_cast<const char16_t*>(nullptr)));
    EXPECT_TRUE(z.assignFromWide(u"\u00FC"));
    EXPECT_EQ(Bytes(z), "\xFC");
}

TEST(VNarrowStringAssignUtf8, StrictConversion)
{
    const WideCase cases[] = {
        {"two-byte", u"\u00E9", 1, true, "\xC3\xA9"},
        {"three-byte", u"\u20AC", 1, true, "\xE2\x82\xAC"},
        {"pair", u"\xD83D\xDE00", 2, true, "\xF0\x9F\x98\x80"},
        {"lone high surrogate", u"a\xD800", 2, false, ""},
        {"lone low surrogate", u"\xDC00z", 2, false, ""},
        {"count bounds the text", u"abcdef", 2, true, "ab"},
    };
    for (const WideCase& c : cases) {
        VNarrowString s;
        ASSERT_TRUE(s.assign("previous"));
        EXPECT_EQ(s.assignUtf8(c.text.c_str(), c.count), c.result) << c.name;
        EXPECT_EQ(Bytes(s), c.expected) << c.name;
        if (c.result) {
            EXPECT_EQ(s.capacity(), 3 * c.count + 2) << c.name;
        } else {
            EXPECT_EQ(s.capacity(), 0u) << c.name;
        }
    }
    VNarrowString z;
    EXPECT_FALSE(z.assignUtf8(static_cast<const char16_t*>(nullptr)));
    EXPECT_TRUE(z.assignUtf8(u"x\u00E9"));
    EXPECT_EQ(Bytes(z), "x\xC3\xA9");
}

} // namespace
