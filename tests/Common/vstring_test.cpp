#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Cmn/Common/VString.h"
#include "failing_allocator.h"
#include "test_text.h"

using VeltrixFramework::Common::VString;

namespace {

TEST(VStringEmptyForm, ReadsAsTerminatedTextWithoutBuffer)
{
    VString s;
    ASSERT_NE(s.data(), nullptr);
    EXPECT_EQ(s.data()[0], u'\0');
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_EQ(s.length(), 0u);
    EXPECT_TRUE(s.isEmpty());

    EXPECT_TRUE(s.assign(u""));
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_TRUE(s.assign(static_cast<const char16_t*>(nullptr)));
    EXPECT_EQ(s.capacity(), 0u);

    VString fromNull(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(fromNull.capacity(), 0u);
    EXPECT_EQ(fromNull.data()[0], u'\0');
}

TEST(VStringEmptyForm, ClearGivesTheBufferBack)
{
    VString s(u"abc");
    s.clear();
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_EQ(Text(s), u"");
}

TEST(VStringEmptyForm, CopiesAndMovesOfEmptyStringsStayUsable)
{
    VString empty;
    VString copy(empty);
    VString moved(std::move(copy));
    EXPECT_EQ(moved.data()[0], u'\0');
    EXPECT_EQ(copy.data()[0], u'\0'); // NOLINT: a moved-from string is empty
    std::vector<VString> many(3);
    many.emplace_back(u"x");
    many.resize(40); // moves every element
    EXPECT_EQ(Text(many[3]), u"x");
    EXPECT_EQ(many[0].data()[0], u'\0');
}

TEST(VStringEmptyForm, MovesHandTheBufferOverAndLeaveTheSourceEmpty)
{
    VString source(u"abc");
    const char16_t* buffer = source.data();
    VString moved(std::move(source));
    EXPECT_EQ(moved.data(), buffer);
    EXPECT_EQ(moved.capacity(), 4u);
    EXPECT_EQ(source.capacity(), 0u); // NOLINT: a moved-from string is in the empty form
    EXPECT_EQ(source.data()[0], u'\0');

    VString target(u"old text"); // its buffer goes back when the other one is taken
    target = std::move(moved);
    EXPECT_EQ(Text(target), u"abc");
    EXPECT_EQ(target.data(), buffer);
    EXPECT_EQ(moved.capacity(), 0u); // NOLINT

    target = VString(); // moving an empty string in empties the target
    EXPECT_EQ(target.capacity(), 0u);
    EXPECT_EQ(Text(target), u"");
    VString& self = target;
    target.assign(u"xy");
    target = std::move(self);
    EXPECT_EQ(Text(target), u"xy");
}

// Each step works on one string; the table gives the text and capacity after it.
struct CapacityCase {
    const char* name;
    std::function<bool(VString&)> steps;
    bool result;
    std::u16string text;
    std::size_t capacity;
};

void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.name; }

class VStringCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(VStringCapacity, TextAndCapacityAfterSteps)
{
    const CapacityCase& c = GetParam();
    VString s;
    EXPECT_EQ(c.steps(s), c.result) << c.name;
    EXPECT_EQ(Text(s), c.text) << c.name;
    EXPECT_EQ(s.capacity(), c.capacity) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VStringCapacity,
    ::testing::Values(
        CapacityCase{"assign", [](VString& s) { return s.assign(u"abc"); }, true, u"abc", 4},
        CapacityCase{"assign then append",
                     [](VString& s) { return s.assign(u"abc") && s.append(u"de").equals(u"abcde"); }, true,
                     u"abcde", 6},
        CapacityCase{"append to empty", [](VString& s) { return s.append(u"xy").equals(u"xy"); }, true, u"xy", 3},
        CapacityCase{"append empty text",
                     [](VString& s) { return s.assign(u"abc") && s.append(u"").equals(u"abc"); }, true, u"abc", 4},
        CapacityCase{"append null",
                     [](VString& s) {
                         return s.assign(u"abc") && s.append(static_cast<const char16_t*>(nullptr)).equals(u"abc");
                     },
                     true, u"abc", 4},
        CapacityCase{"shorter assign shrinks to fit",
                     [](VString& s) { return s.assign(u"abcdef") && s.assign(u"ab"); }, true, u"ab", 3},
        CapacityCase{"assign count", [](VString& s) { return s.assign(u"abcdef", 3); }, true, u"abc", 4},
        CapacityCase{"assign count 0 empties",
                     [](VString& s) { return s.assign(u"abc") && s.assign(u"xyz", 0); }, true, u"", 0},
        CapacityCase{"assign null data with count refuses and keeps",
                     [](VString& s) { return s.assign(u"abc") && s.assign(nullptr, 2); }, false, u"abc", 4},
        CapacityCase{"reserve grows exactly",
                     [](VString& s) { return s.assign(u"abc") && s.reserve(10, 0); }, true, u"abc", 10},
        CapacityCase{"reserve never shrinks",
                     [](VString& s) { return s.assign(u"abcdef") && s.reserve(2, 0); }, true, u"abcdef", 7},
        CapacityCase{"append within reserved room",
                     [](VString& s) { return s.assign(u"ab") && s.reserve(10, 0) && s.append(u"cd").equals(u"abcd"); },
                     true, u"abcd", 10},
        CapacityCase{"reserve on empty", [](VString& s) { return s.reserve(3, 0); }, true, u"", 3},
        CapacityCase{"allocate same capacity keeps buffer",
                     [](VString& s) { return s.assign(u"abc") && s.allocate(4); }, true, u"abc", 4},
        CapacityCase{"allocate zero empties", [](VString& s) { return s.assign(u"abc") && !s.allocate(0); }, true,
                     u"", 0}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(VStringReserve, NewUnitsBeyondTheTextAreZero)
{
    VString s(u"abc");
    ASSERT_TRUE(s.reserve(8, 0));
    for (std::size_t i = 3; i < 8; ++i) {
        EXPECT_EQ(*s.at(i), u'\0') << "unit " << i;
    }
}

struct SubstrCase {
    std::size_t position;
    std::size_t count;
    std::u16string expected;
};

TEST(VStringSubstr, Bounds)
{
    const VString s(u"abcde"); // capacity 6
    const SubstrCase cases[] = {
        {2, 100, u"cde"}, {9, 1, u""}, {0, 2, u"ab"}, {4, 1, u"e"},
        {5, 3, u""},      {6, 1, u""}, {7, 1, u""},   {0, VString::npos, u"abcde"},
    };
    for (const SubstrCase& c : cases) {
        const VString part = s.substr(c.position, c.count);
        EXPECT_EQ(Text(part), c.expected) << "substr(" << c.position << ", " << c.count << ")";
    }
    EXPECT_EQ(Text(VString().substr(0, 5)), u"");
}

struct FindNotOfCase {
    std::u16string text;
    std::size_t position;
    std::size_t first;
    std::size_t last;
};

TEST(VStringFindNotOf, BlanksTabsAndQuotes)
{
    const char16_t* set = u" \t\"";
    const std::size_t npos = VString::npos;
    const FindNotOfCase cases[] = {
        {u"  \"x\" ", 0, 3, 3},
        {u"x", 0, 0, 0},
        {u"a b", 0, 0, 2},
        {u" \t\" ", 0, npos, npos},
        {u"", 0, npos, npos},
        {u"ab  ", 1, 1, 1},
        {u"ab  ", 2, npos, npos},
        {u"ab", 3, npos, npos}, // position beyond the length
    };
    for (const FindNotOfCase& c : cases) {
        const VString s(c.text.c_str());
        EXPECT_EQ(s.findFirstNotOf(set, c.position), c.first) << Printable(c.text) << " from " << c.position;
        EXPECT_EQ(s.findLastNotOf(set, c.position), c.last) << Printable(c.text) << " down to " << c.position;
    }
}

struct CompareCase {
    std::u16string a;
    std::u16string b;
    int ignoreCase;
    int expected;
};

TEST(VStringCompare, OrdinalAndIgnoringCase)
{
    const CompareCase cases[] = {
        {u"", u"", 0, 0},        {u"", u"a", 0, -1},      {u"a", u"", 0, 1},
        {u"a", u"B", 0, 1},      {u"a", u"B", 1, -1},     {u"ABC", u"abc", 1, 0},
        {u"abc", u"abd", 0, -1}, {u"ab", u"abc", 0, -1},  {u"abc", u"ab", 1, 1},
        {u"a", u"B", 2, 1},      // only exactly 1 ignores case
        {u"\uFFFF", u"a", 0, 1}, // units compare unsigned
        {u"Zz", u"zZ", 1, 0},
    };
    for (const CompareCase& c : cases) {
        const VString a(c.a.c_str());
        const VString b(c.b.c_str());
        EXPECT_EQ(a.compare(b, c.ignoreCase), c.expected)
            << Printable(c.a) << " vs " << Printable(c.b) << " ignoreCase " << c.ignoreCase;
    }
}

TEST(VStringCompare, EqualsTexts)
{
    EXPECT_TRUE(VString().equals(static_cast<const char16_t*>(nullptr)));
    EXPECT_TRUE(VString().equals(u""));
    EXPECT_FALSE(VString().equals(u"a"));
    EXPECT_FALSE(VString(u"a").equals(static_cast<const char16_t*>(nullptr)));
    EXPECT_TRUE(VString(u"abc").equals(u"abc"));
    EXPECT_FALSE(VString(u"abc").equals(u"ABC"));
    EXPECT_FALSE(VString(u"abc").equals(u"abcd"));
    EXPECT_TRUE(VString(u"abc").equals(VString(u"abc")));
}

struct ListCase {
    std::u16string list;
    const char16_t* item;
    bool expected;
};

TEST(VStringContainsListItem, WholeElementsIgnoringCase)
{
    const ListCase cases[] = {
        {u"fax,FAX2", u"FAX2", true},
        {u"FAX22", u"FAX2", false},
        {u"FAX, FAX2", u"FAX2", false}, // the blank is part of the element
        {u"FAX", u"FAX2", false},
        {u"PRINT,SCAN,FAX", u"scan", true},
        {u"PRINT,SCANNER,FAX", u"SCAN", false},
        {u"PRINT,SCANNER", u"SCAN", false},
        {u"SCAN", u"scan", true},
        {u"EXT,", u"EXT", true},
        {u",EXT", u"EXT", true},
        {u"a,b", u"", false},
        {u"a,b", nullptr, false},
        {u"", u"x", false},
    };
    for (const ListCase& c : cases) {
        const VString s(c.list.c_str());
        EXPECT_EQ(s.containsListItem(c.item), c.expected)
            << Printable(c.list) << " item " << (c.item ? Printable(c.item) : "(null)");
    }
}

// A string given a part of its own text keeps that text: the old buffer is read before it goes.
TEST(VStringOwnText, AssignFromOwnText)
{
    VString s(u"abcde");
    EXPECT_TRUE(s.assign(s.data()));
    EXPECT_EQ(Text(s), u"abcde");
    EXPECT_TRUE(s.assign(s.at(2)));
    EXPECT_EQ(Text(s), u"cde");
    EXPECT_TRUE(s.assign(s.data() + 1, 1));
    EXPECT_EQ(Text(s), u"d");
    s = s;
    EXPECT_EQ(Text(s), u"d");
}

TEST(VStringOwnText, AssignOverlappingIntoBufferOfExactSize)
{
    VString s(u"abcdefg"); // capacity 8
    // Seven units from index 1 (the terminator included) need exactly the same capacity, so
    // the buffer is reused and the copy overlaps itself.
    EXPECT_TRUE(s.assign(s.at(1), 7));
    EXPECT_EQ(s.capacity(), 8u);
    EXPECT_EQ(Text(s), u"bcdefg");
}

TEST(VStringOwnText, AppendOwnText)
{
    VString s(u"abc");
    s.append(s.data());
    EXPECT_EQ(Text(s), u"abcabc");
    EXPECT_EQ(s.capacity(), 7u);

    VString t(u"abc");
    t.append(t.at(1));
    EXPECT_EQ(Text(t), u"abcbc");

    VString roomy(u"abc");
    ASSERT_TRUE(roomy.reserve(20, 0));
    roomy.append(roomy.data());
    EXPECT_EQ(Text(roomy), u"abcabc");
    EXPECT_EQ(roomy.capacity(), 20u);

    VString self(u"xy");
    self.append(self);
    EXPECT_EQ(Text(self), u"xyxy");
}

TEST(VStringAllocationFailure, AssignEndsEmpty)
{
    VString s(u"abc");
    {
        TestAllocator::FailAllocations failing;
        EXPECT_FALSE(s.assign(u"defgh"));
    }
    EXPECT_EQ(Text(s), u"");
    EXPECT_EQ(s.capacity(), 0u);
}

TEST(VStringAllocationFailure, BufferOfTheRightSizeIsReused)
{
    VString s(u"abc");
    TestAllocator::FailAllocations failing;
    EXPECT_TRUE(s.assign(u"xyz"));
    EXPECT_EQ(Text(s), u"xyz");
}

TEST(VStringAllocationFailure, AppendAndReserveLeaveTheStringUnchanged)
{
    VString s(u"abc");
    TestAllocator::FailAllocations failing;
    s.append(u"de");
    EXPECT_EQ(Text(s), u"abc");
    EXPECT_FALSE(s.reserve(10, 0));
    EXPECT_EQ(Text(s), u"abc");
    EXPECT_EQ(s.capacity(), 4u);
    EXPECT_FALSE(s.assignFromUtf8("xyz"));
    EXPECT_EQ(Text(s), u"");
}

TEST(VStringAllocationFailure, CopyOfAStringIsEmpty)
{
    const VString s(u"abc");
    TestAllocator::FailAllocations failing;
    const VString copy(s);
    EXPECT_EQ(Text(copy), u"");
    EXPECT_EQ(copy.capacity(), 0u);
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool result;
    std::u16string expected;
};

TEST(VStringAssignFromUtf8, StrictConversion)
{
    const Utf8Case cases[] = {
        {"two-byte", "\xC3\xA9", true, u"\u00E9"},
        {"overlong NUL", "\xC0\x80", false, u""},
        {"four-byte gives a pair", "\xF0\x9F\x98\x80", true, u"\xD83D\xDE00"},
        {"truncated", "\xE2\x82", false, u""},
        {"encoded surrogate", "\xED\xA0\x80", false, u""},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, u""},
        {"lone trailing byte", "a\x80", false, u""},
        {"ascii", "MDL:X1", true, u"MDL:X1"},
        {"empty", "", true, u""},
    };
    for (const Utf8Case& c : cases) {
        VString s(u"old text");
        EXPECT_EQ(s.assignFromUtf8(c.bytes.data(), c.bytes.size()), c.result) << c.name;
        EXPECT_EQ(Text(s), c.expected) << c.name;
        if (!c.result) {
            EXPECT_EQ(s.capacity(), 0u) << c.name;
        }
    }
    VString z;
    EXPECT_TRUE(z.assignFromUtf8("\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(Text(z), u"\u00E9t\u00E9");
    EXPECT_FALSE(z.assignFromUtf8(static_cast<const char*>(nullptr)));
    EXPECT_EQ(Text(z), u"");
}

TEST(VStringAssignFromMultiByte, CodePageBytes)
{
    VString s;
    EXPECT_TRUE(s.assignFromMultiByte("caf\xE9"));
    EXPECT_EQ(Text(s), u"caf\u00E9");
    EXPECT_TRUE(s.assignFromMultiByte("\x80 5", 3));
    EXPECT_EQ(Text(s), u"\u20AC 5");
    EXPECT_TRUE(s.assignFromMultiByte("ab\0cd", 5));
    EXPECT_EQ(Text(s), u"ab");

    VString refused(u"keep");
    EXPECT_FALSE(refused.assignFromMultiByte(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(refused.assignFromMultiByte("abc", 0));
    EXPECT_FALSE(refused.assignFromMultiByte("abc", VString::npos));
    EXPECT_FALSE(refused.assignFromMultiByte(""));
}

} // namespace
