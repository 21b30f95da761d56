#include <gtest/gtest.h>

#include <string>

#include "Cmn/Common/DeviceIdField.h"
#include "test_text.h"

using VeltrixFramework::Common::GetDeviceIdField;
using VeltrixFramework::Common::TrimBlanksAndQuotes;
using VeltrixFramework::Common::VString;

namespace {

struct TrimCase {
    std::u16string text;
    std::u16string expected;
};

TEST(TrimBlanksAndQuotes, BothEnds)
{
    const TrimCase cases[] = {
        {u"  \"x\" ", u"x"},
        {u" \t\"\" \t", u""},
        {u"\"X 1\"", u"X 1"},
        {u"a\"b", u"a\"b"},
        {u"plain", u"plain"},
        {u"", u""},
        {u"\tab\t", u"ab"},
    };
    for (const TrimCase& c : cases) {
        VString s(c.text.c_str());
        TrimBlanksAndQuotes(s);
        EXPECT_EQ(Text(s), c.expected) << Printable(c.text);
    }
}

struct FieldCase {
    const char* name;
    std::u16string identifier;
    const char16_t* key;
    std::u16string expected;
};

TEST(GetDeviceIdField, ValueOfAField)
{
    const FieldCase cases[] = {
        {"key ignores case, value trimmed", u"MFG:ACME;MDL: \"X 1\";", u"mdl", u"X 1"},
        {"last field without semicolon", u"MFG:ACME;MDL:X1", u"MDL", u"X1"},
        {"absent key", u"MFG:ACME;", u"CMD", u""},
        {"first field", u"MFG:ACME;MDL:X1;", u"MFG", u"ACME"},
        // A key is found only where a field starts and only before its ':'.
        {"MODE is not found inside MODEL", u"MFG:ACME;MODEL:X1;MODE:SCN;", u"MODE", u"SCN"},
        {"MODE absent, MODEL present", u"MFG:ACME;MODEL:X1;", u"MODE", u""},
        {"key inside a value", u"MFG:XMDL;MDL:2;", u"MDL", u"2"},
        {"key as a field suffix", u"XMDL:1;MDL:2;", u"MDL", u"2"},
        {"blanks before a key", u"MFG:ACME; \tCMD:PCL,EXT;", u"CMD", u"PCL,EXT"},
        {"key without colon", u"MFG ACME;MFG:B;", u"MFG", u"B"},
        {"empty value", u"MFG:;MDL:X", u"MFG", u""},
        {"first of two", u"CMD:A;CMD:B;", u"CMD", u"A"},
        {"empty identifier", u"", u"MDL", u""},
        {"empty key", u"MDL:X;", u"", u""},
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(Text(GetDeviceIdField(c.identifier.c_str(), c.key)), c.expected) << c.name;
        EXPECT_EQ(Text(GetDeviceIdField(VString(c.identifier.c_str()), c.key)), c.expected) << c.name;
    }
    EXPECT_EQ(Text(GetDeviceIdField(static_cast<const char16_t*>(nullptr), u"MDL")), u"");
}

} // namespace
