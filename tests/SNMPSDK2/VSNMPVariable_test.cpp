#include "Cmn/SNMPSDK2/VSNMPVariable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TestText.h"
#include "TestValues.h"

using namespace VeltrixFramework::SNMPSDK2;
using snmpsdk2_test::Printable;
using snmpsdk2_test::BytesOf;
using snmpsdk2_test::Octets;
using snmpsdk2_test::Text;

namespace {

using Bytes = std::vector<std::uint8_t>;

} // namespace

TEST(VSNMPVariableKinds, ExceptionsAndValues)
{
    const struct {
        std::uint32_t tag;
        bool exception;
        bool value;
    } cases[] = {
        {0, false, false}, {1, false, false}, {2, true, false},  {3, true, false},  {4, true, false},
        {5, false, true},  {6, false, true},  {7, false, true},  {8, false, true},  {9, false, true},
        {10, false, true}, {11, false, true}, {12, false, true}, {13, false, true},
    };
    for (const auto& c : cases) {
        const VSNMPVariable variable(static_cast<VSNMPVariableType>(c.tag));
        EXPECT_EQ(c.exception, variable.isException()) << "tag " << c.tag;
        EXPECT_EQ(c.value, variable.hasValue()) << "tag " << c.tag;
    }
    const VSNMPVariable byDefault;
    EXPECT_EQ(VSNMPVariableType::Null, byDefault.type());
    EXPECT_FALSE(byDefault.hasValue());
    EXPECT_FALSE(byDefault.isException());
}

TEST(VSNMPVariableNumbers, Accessors)
{
    const struct {
        const char* name;
        VSNMPVariable variable;
        std::uint32_t asUInt32;
        std::int64_t asInt64;
        Bytes bytes; // host order (this platform is little-endian)
    } cases[] = {
        {"INTEGER -1", VSNMPVariable(-1), 4294967295u, -1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"INTEGER min", VSNMPVariable(INT32_MIN), 0x80000000u, INT32_MIN, {0, 0, 0, 0x80}},
        {"INTEGER 7", VSNMPVariable(VSNMPVariableType::Integer, 7), 7, 7, {7, 0, 0, 0}},
        {"Gauge32 max", VSNMPVariable(VSNMPVariableType::Gauge32, 4294967295u), 4294967295u, 4294967295LL,
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"Counter32 cut to 32 bits", VSNMPVariable(VSNMPVariableType::Counter32, 0x100000005ull), 5, 5, {5, 0, 0, 0}},
        {"Counter64 above 2^32", VSNMPVariable(VSNMPVariableType::Counter64, 0x100000002ull), 2, 0x100000002LL,
         {2, 0, 0, 0, 1, 0, 0, 0}},
        {"IpAddress", VSNMPVariable(VSNMPVariableType::IpAddress, 0xC0A80001u), 0xC0A80001u, 0xC0A80001LL,
         {0x01, 0x00, 0xA8, 0xC0}},
        {"TimeTicks", VSNMPVariable(VSNMPVariableType::TimeTicks, 123456), 123456, 123456, {0x40, 0xE2, 0x01, 0}},
        {"NULL", VSNMPVariable(), 0, 0, {}},
        {"noSuchObject", VSNMPVariable(VSNMPVariableType::NoSuchObject), 0, 0, {}},
        {"NULL ignores a value", VSNMPVariable(VSNMPVariableType::Null, 9), 0, 0, {}},
        {"OCTET STRING", Octets({'4', '2'}), 0, 0, {'4', '2'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.asUInt32, c.variable.asUInt32());
        EXPECT_EQ(c.asInt64, c.variable.asInt64());
        EXPECT_EQ(c.bytes, BytesOf(c.variable));
        const VSNMPVariable copy(c.variable);
        EXPECT_EQ(c.asInt64, copy.asInt64());
        EXPECT_EQ(c.variable.type(), copy.type());
    }
}

TEST(VSNMPVariableBytes, BorrowedAndOwned)
{
    auto* pduBytes = new std::uint8_t[3]{'a', 'b', 'c'};
    VSNMPVariable borrowed;
    borrowed.setOctetString(pduBytes, 3);
    EXPECT_FALSE(borrowed.ownsBytes());
    EXPECT_EQ(pduBytes, borrowed.bytes().data);

    VSNMPVariable copy(borrowed);
    VSNMPVariable assigned;
    assigned = borrowed;
    VSNMPVariable moved(std::move(borrowed));
    for (const VSNMPVariable* owned : {&copy, &assigned, &moved}) {
        EXPECT_TRUE(owned->ownsBytes());
        EXPECT_NE(pduBytes, owned->bytes().data);
    }
    // Freeing the owner of the borrowed bytes leaves every copy intact (the sanitizer build
    // reports any read of the freed bytes).
    std::memset(pduBytes, 'x', 3);
    delete[] pduBytes;
    EXPECT_EQ(u"abc", Text(copy.toString()));
    EXPECT_EQ(u"abc", Text(assigned.toString()));
    EXPECT_EQ(u"abc", Text(moved.toString()));

    // Destroying a borrowed variable does not free the bytes it refers to.
    std::uint8_t stackBytes[2] = {'o', 'k'};
    {
        VSNMPVariable onStack;
        onStack.setBitString(stackBytes, 2);
        EXPECT_EQ(VSNMPVariableType::BitString, onStack.type());
    }
    EXPECT_EQ('o', stackBytes[0]);

    // Re-setting an owned value frees the old bytes (a leak would show in the sanitizer build).
    VSNMPVariable reused = Octets({1, 2, 3});
    reused.setOctetString(stackBytes, 2);
    EXPECT_EQ(Bytes({'o', 'k'}), BytesOf(reused));

    // Self-assignment changes nothing.
    VSNMPVariable self = Octets({'h', 'i'});
    const VSNMPVariable& alias = self;
    self = alias;
    EXPECT_EQ(u"hi", Text(self.toString()));

    // A moved-from owned value is NULL.
    VSNMPVariable source = Octets({'z'});
    VSNMPVariable target(std::move(source));
    EXPECT_EQ(u"z", Text(target.toString()));
    EXPECT_EQ(VSNMPVariableType::Null, source.type()); // NOLINT: checked on purpose
}

TEST(VSNMPVariableOID, HoldsTheIdentifier)
{
    const VSNMPVariable variable(VSNMPOID{1, 3, 6, 1});
    EXPECT_EQ(VSNMPVariableType::ObjectIdentifier, variable.type());
    EXPECT_EQ(16u, variable.bytes().length);
    EXPECT_EQ((VSNMPOID{1, 3, 6, 1}), variable.asOID());
    EXPECT_EQ((VSNMPOID{1, 3, 6, 1}), VSNMPVariable(variable).asOID());
    EXPECT_EQ(VSNMPOID(), VSNMPVariable(7).asOID());
    EXPECT_EQ(VSNMPOID(), VSNMPVariable(VSNMPOID()).asOID());
    EXPECT_TRUE(VSNMPVariable(variable).toString().isEmpty());

    std::vector<std::uint32_t> units(300, 4294967295u);
    const VSNMPOID longOid(units.data(), 300);
    EXPECT_EQ(longOid, VSNMPVariable(longOid).asOID());
}

TEST(VSNMPVariableText, StrictUtf8)
{
    const struct {
        const char* name;
        Bytes bytes;
        VSNMPVariableType type;
        std::u16string text;
    } cases[] = {
        {"ends at a zero byte", {'a', 'b', 'c', 0, 'd', 'e', 'f'}, VSNMPVariableType::OctetString, u"abc"},
        {"two-byte sequence", {0xC3, 0xA9}, VSNMPVariableType::OctetString, u"\u00E9"},
        {"four-byte sequence", {0xF0, 0x9F, 0x98, 0x80}, VSNMPVariableType::OctetString, u"\U0001F600"},
        {"illegal byte", {'a', 0xFF, 'b'}, VSNMPVariableType::OctetString, u""},
        {"overlong", {0xC0, 0x80}, VSNMPVariableType::OctetString, u""},
        {"truncated sequence", {'a', 0xE2, 0x82}, VSNMPVariableType::OctetString, u""},
        {"BIT STRING", {'b', 'i', 't'}, VSNMPVariableType::BitString, u"bit"},
        {"no bytes", {}, VSNMPVariableType::OctetString, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, Text(Octets(c.bytes, c.type).toString()));
    }
    EXPECT_TRUE(VSNMPVariable(VSNMPVariableType::Integer, 65).toString().isEmpty());
}

TEST(SNMPValueToText, DisplayText)
{
    const struct {
        const char* name;
        Bytes bytes;
        std::u16string text;
    } cases[] = {
        {"all 0xFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, u""},
        {"one 0xFF", {0xFF}, u""},
        {"quoted and padded", {0x22, 0x20, 0x4C, 0x61, 0x73, 0x65, 0x72, 0x20, 0x22}, u"Laser"},
        {"only blanks and quotes", {' ', '\t', '"'}, u""},
        {"one byte", {'A'}, u"A"},
        {"one illegal byte", {0xC3}, u""},
        {"legal lead, whole value", {0xC3, 0xA9, 'X'}, u"\u00E9X"},
        {"legal lead, illegal later", {'A', 0xFF, 'B'}, u""},
        {"illegal lead: two bytes skipped", {0xFE, 0x01, 'M', 'F', 'P'}, u"MFP"},
        {"lead beyond the value: skipped", {0xE2, 0x82}, u""},
        {"truncated lead: two skipped", {0xE2, 0x82, 'O', 'K'}, u"OK"},
        {"skipped, then illegal", {0x80, 0x00, 0xFF}, u""},
        {"skipped, then trimmed", {0xFF, 0xFE, ' ', 'X', ' '}, u"X"},
        {"no bytes", {}, u""},
        {"zero byte ends the text", {'a', 0, 'b'}, u"a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, Text(SNMPValueToText(Octets(c.bytes))));
        EXPECT_EQ(c.text, Text(SNMPValueToText(Octets(c.bytes, VSNMPVariableType::BitString))));
    }
    EXPECT_EQ(u"", Text(SNMPValueToText(VSNMPVariable(42))));
    EXPECT_EQ(u"", Text(SNMPValueToText(VSNMPVariable(VSNMPOID{1, 3}))));
    EXPECT_EQ(u"", Text(SNMPValueToText(VSNMPVariable(VSNMPVariableType::NoSuchInstance))));
}
