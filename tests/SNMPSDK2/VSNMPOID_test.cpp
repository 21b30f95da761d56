#include "Cmn/SNMPSDK2/VSNMPOID.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "Cmn/SNMPSDK2/VSNMPStaticOIDs.h"
#include "TestText.h"

using namespace VeltrixFramework::SNMPSDK2;
using snmpsdk2_test::Printable;
using snmpsdk2_test::Text;

namespace VeltrixFramework::SNMPSDK2 {

// Failures show an identifier as its dotted text.
void PrintTo(const VSNMPOID& oid, std::ostream* out) { *out << Printable(Text(oid.toString())); }

} // namespace VeltrixFramework::SNMPSDK2

namespace {

// 1, 2, 3, ... count.
VSNMPOID Counting(std::uint32_t count, std::uint32_t start = 1)
{
    std::vector<std::uint32_t> units(count);
    std::iota(units.begin(), units.end(), start);
    return VSNMPOID(units.data(), count);
}

void ExpectCounting(const VSNMPOID& oid, std::uint32_t count, std::uint32_t start = 1)
{
    ASSERT_EQ(count, oid.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(start + i, oid.at(i)) << "index " << i;
    }
}

} // namespace

TEST(VSNMPOIDStorage, InlineUpToTheLimitHeapBeyond)
{
    const struct {
        const char* name;
        std::uint32_t count;
        bool inlineExpected;
    } cases[] = {
        {"empty", 0, true}, {"one", 1, true}, {"127", 127, true},
        {"at the limit", 128, true}, {"one beyond", 129, false}, {"far beyond", 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VSNMPOID built = Counting(c.count);
        EXPECT_EQ(c.inlineExpected, built.isInline());
        ExpectCounting(built, c.count);

        VSNMPOID copy(built);
        EXPECT_EQ(c.inlineExpected, copy.isInline());
        EXPECT_EQ(built, copy);
        if (c.count > 0) {
            copy.at(0) = 99; // copies are deep
            EXPECT_EQ(1u, built.at(0));
        }

        VSNMPOID assigned = Counting(3);
        assigned = built;
        EXPECT_EQ(c.inlineExpected, assigned.isInline());
        EXPECT_EQ(built, assigned);

        VSNMPOID moved(Counting(c.count));
        EXPECT_EQ(c.inlineExpected, moved.isInline());
        ExpectCounting(moved, c.count);
    }
}

TEST(VSNMPOIDStorage, PlaceFollowsTheNewCount)
{
    // Appending one sub-identifier to a 128-long identifier moves it to the heap intact.
    VSNMPOID grown = Counting(128);
    grown += VSNMPOID{129};
    EXPECT_FALSE(grown.isInline());
    ExpectCounting(grown, 129);

    // A heap identifier assigned a short value goes back inline.
    VSNMPOID shrunk = Counting(300);
    shrunk = Counting(5);
    EXPECT_TRUE(shrunk.isInline());
    ExpectCounting(shrunk, 5);

    // Assigning from an identifier's own data, inline and on the heap.
    for (std::uint32_t count : {10u, 200u}) {
        VSNMPOID self = Counting(count);
        self.assign(self.data() + 1, count - 1);
        ExpectCounting(self, count - 1, 2);
    }

    // Self-assignment and self-append.
    VSNMPOID same = Counting(4);
    const VSNMPOID& alias = same;
    same = alias;
    ExpectCounting(same, 4);
    same += alias;
    EXPECT_EQ((VSNMPOID{1, 2, 3, 4, 1, 2, 3, 4}), same);
    VSNMPOID big = Counting(100);
    big += big; // the sum exceeds the inline buffer
    EXPECT_FALSE(big.isInline());
    ASSERT_EQ(200u, big.size());
    EXPECT_EQ(100u, big.at(99));
    EXPECT_EQ(1u, big.at(100));
    EXPECT_EQ(100u, big.at(199));

    // Moving a heap identifier hands over its array and empties the source.
    VSNMPOID source = Counting(500);
    const std::uint32_t* array = source.data();
    VSNMPOID target(std::move(source));
    EXPECT_EQ(array, target.data());
    EXPECT_TRUE(source.empty()); // NOLINT: checked on purpose
}

TEST(VSNMPOIDSuffix, CutsFromIndex)
{
    const VSNMPOID column{1, 3, 6, 1, 2, 1, 2, 2, 1, 6, 7};
    const struct {
        std::uint32_t first;
        VSNMPOID expected;
    } cases[] = {
        {0, column},
        {10, VSNMPOID{7}},
        {9, VSNMPOID{6, 7}},
        {11, VSNMPOID()},
        {12, VSNMPOID()},
        {0xFFFFFFFFu, VSNMPOID()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, VSNMPOID(column, c.first)) << "first " << c.first;
    }
    // A suffix of a heap identifier that fits inline is inline.
    const VSNMPOID suffix(Counting(200), 150);
    EXPECT_TRUE(suffix.isInline());
    ExpectCounting(suffix, 50, 151);
}

TEST(VSNMPOIDCompare, StartsWithAndOrder)
{
    const VSNMPOID printer{1, 3, 6, 1, 2, 1, 43};
    const struct {
        VSNMPOID oid;
        VSNMPOID prefix;
        bool expected;
    } prefixCases[] = {
        {printer, VSNMPOID(), true},
        {VSNMPOID(), VSNMPOID(), true},
        {printer, printer, true},
        {VSNMPOID{1, 3, 6, 1, 2, 1, 43, 5, 1}, printer, true},
        {printer, VSNMPOID{1, 3, 6, 1, 2, 1, 43, 5}, false},
        {VSNMPOID{1, 3, 6, 1, 2, 1, 44}, printer, false},
        {VSNMPOID(), printer, false},
    };
    for (const auto& c : prefixCases) {
        EXPECT_EQ(c.expected, c.oid.startsWith(c.prefix))
            << Printable(Text(c.oid.toString())) << " starts with " << Printable(Text(c.prefix.toString()));
    }

    const struct {
        VSNMPOID less;
        VSNMPOID greater;
    } orderCases[] = {
        {VSNMPOID{1, 3, 6}, VSNMPOID{1, 3, 6, 1}},        // a proper prefix first
        {VSNMPOID{1, 3, 6, 1, 5}, VSNMPOID{1, 3, 6, 2}},  // the first difference decides
        {VSNMPOID{1, 3, 6, 1}, VSNMPOID{1, 3, 6, 4294967295u}}, // unsigned comparison
        {VSNMPOID{1, 3, 6, 2147483647u}, VSNMPOID{1, 3, 6, 2147483648u}},
        {VSNMPOID(), VSNMPOID{0}},
        {Counting(128), Counting(129)},
        {Counting(200), Counting(130, 2)},
    };
    for (const auto& c : orderCases) {
        SCOPED_TRACE(Printable(Text(c.less.toString())) + " < " + Printable(Text(c.greater.toString())));
        EXPECT_TRUE(c.less < c.greater);
        EXPECT_FALSE(c.greater < c.less);
        EXPECT_FALSE(c.less >= c.greater);
        EXPECT_TRUE(c.greater >= c.less);
        EXPECT_NE(c.less, c.greater);
    }

    const VSNMPOID a{1, 3, 6, 1}, b{1, 3, 6, 1};
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(a >= b);
    EXPECT_TRUE(b >= a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Counting(300), Counting(300));
}

TEST(VSNMPOIDText, ParseAndToString)
{
    const struct {
        const char16_t* text;
        bool ok;
        VSNMPOID expected;
    } cases[] = {
        {u"1.3.6.1.2.1.1.1.0", true, VSNMPOID{1, 3, 6, 1, 2, 1, 1, 1, 0}},
        {u".1.3.6.1.2.1.1.5", true, VSNMPOID{1, 3, 6, 1, 2, 1, 1, 5}},
        {u"1.3.6.4294967295", true, VSNMPOID{1, 3, 6, 4294967295u}},
        {u"1.3.6.4294967296", false, {}},
        {u"1.4294967295", true, VSNMPOID{1, 4294967295u}},
        {u"1.4294967296", false, {}},
        // Sub-identifiers are decimal: a leading zero would make the library read the part as
        // octal (1.010 as 1.8), so such a part is refused; a lone 0 is a part like any other.
        {u"1.010", false, {}},
        {u"1.08", false, {}},
        {u"01", false, {}},
        {u".01.3", false, {}},
        {u"1.3.00", false, {}},
        {u"1.0.3", true, VSNMPOID{1, 0, 3}},
        {u"0.0", true, VSNMPOID{0, 0}},
        {u"1.30.100", true, VSNMPOID{1, 30, 100}},
        {u"1.3.6.99999999999999999999", false, {}},
        {u"", false, {}},
        {u".", false, {}},
        {u"1..3", false, {}},
        {u"1.3.", false, {}},
        {u"1.3.-6", false, {}},
        {u"1.3.6.1 ", false, {}},
        {u" 1.3.6.1", false, {}},
        {u"sysDescr.0", false, {}},
        {u"iso.3.6.1", false, {}},
        {u"1.3.6.x", false, {}},
        {u"1.3.\u0663", false, {}}, // a digit of another script
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.text));
        VSNMPOID out{7, 7};
        EXPECT_EQ(c.ok, VSNMPOID::parse(c.text, out));
        EXPECT_EQ(c.ok ? c.expected : VSNMPOID({7, 7}), out);
    }
    VSNMPOID untouched{9};
    EXPECT_FALSE(VSNMPOID::parse(nullptr, untouched));
    EXPECT_EQ(VSNMPOID{9}, untouched);

    // 128 sub-identifiers are the most a parse gives; a heap value in out is replaced.
    std::u16string longest = u"1";
    for (int i = 1; i < 128; ++i) {
        longest += u".1";
    }
    VSNMPOID out = Counting(300);
    ASSERT_TRUE(VSNMPOID::parse(longest.c_str(), out));
    EXPECT_EQ(128u, out.size());
    EXPECT_TRUE(out.isInline());
    VSNMPOID tooLong{5};
    EXPECT_FALSE(VSNMPOID::parse((longest + u".1").c_str(), tooLong));
    EXPECT_EQ(VSNMPOID{5}, tooLong);

    const struct {
        VSNMPOID oid;
        std::u16string text;
    } texts[] = {
        {VSNMPOID(), u""},
        {VSNMPStaticOIDs::SysName, u"1.3.6.1.2.1.1.5"},
        {VSNMPStaticOIDs::PrinterMIB, u"1.3.6.1.2.1.43"},
        {VSNMPOID{0}, u"0"},
        {VSNMPOID{1, 3, 2147483648u, 4294967295u}, u"1.3.2147483648.4294967295"},
    };
    for (const auto& c : texts) {
        EXPECT_EQ(c.text, Text(c.oid.toString()));
        if (!c.oid.empty()) {
            VSNMPOID back;
            ASSERT_TRUE(VSNMPOID::parse(c.oid.toString().c_str(), back));
            EXPECT_EQ(c.oid, back);
        }
    }
    // A heap identifier prints whole.
    const std::u16string heapText = Text(Counting(200).toString());
    EXPECT_EQ(u"1.2.3", heapText.substr(0, 5));
    EXPECT_EQ(u".199.200", heapText.substr(heapText.size() - 8));
}

TEST(VSNMPOIDAppend, OperatorPlus)
{
    const VSNMPOID a{1, 3, 6}, b{1, 2};
    EXPECT_EQ((VSNMPOID{1, 3, 6, 1, 2}), a + b);
    EXPECT_EQ(a, a + VSNMPOID());
    EXPECT_EQ(b, VSNMPOID() + b);
    EXPECT_EQ((VSNMPOID{1, 3, 6}), a); // unchanged
}

TEST(VSNMPStaticOIDs, Values)
{
    const struct {
        const VSNMPOID& oid;
        std::u16string text;
    } cases[] = {
        {VSNMPStaticOIDs::PrinterMIB, u"1.3.6.1.2.1.43"},
        {VSNMPStaticOIDs::DeviceId[0], u"1.3.6.1.4.1.587.11.5.1.1.1.26"},
        {VSNMPStaticOIDs::DeviceId[1], u"1.3.6.1.4.1.11.2.3.9.1.1.7"},
        {VSNMPStaticOIDs::DeviceId[2], u"1.3.6.1.4.1.2699.1.2.1.2.1.1.3"},
        {VSNMPStaticOIDs::ExtendedDeviceId, u"1.3.6.1.4.1.587.11.5.11.53.33.4.1.2.1"},
        {VSNMPStaticOIDs::SerialNumber[0], u"1.3.6.1.4.1.587.11.5.1.1.1.4"},
        {VSNMPStaticOIDs::SerialNumber[1], u"1.3.6.1.2.1.43.5.1.1.17"},
        {VSNMPStaticOIDs::SerialNumber[2], u"1.3.6.1.4.1.11.2.3.9.4.2.1.1.3.3"},
        {VSNMPStaticOIDs::SysDescr, u"1.3.6.1.2.1.1.1"},
        {VSNMPStaticOIDs::SysName, u"1.3.6.1.2.1.1.5"},
        {VSNMPStaticOIDs::SysLocation, u"1.3.6.1.2.1.1.6"},
        {VSNMPStaticOIDs::IfNumber, u"1.3.6.1.2.1.2.1"},
        {VSNMPStaticOIDs::IfPhysAddress, u"1.3.6.1.2.1.2.2.1.6"},
        {VSNMPStaticOIDs::HrPrinterStatus, u"1.3.6.1.2.1.25.3.5.1.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, Text(c.oid.toString()));
        EXPECT_TRUE(c.oid.isInline());
    }
    // Each group of three is one array, handed on as (first, 3).
    EXPECT_EQ(&VSNMPStaticOIDs::DeviceId[0] + 2, &VSNMPStaticOIDs::DeviceId[2]);
}
