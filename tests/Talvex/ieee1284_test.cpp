// IEEE 1284 identifiers: the scan and fax checks from the MODE field, and the manufacturer and
// model fields of a USB identifier.
#include <gtest/gtest.h>

#include "Talvex/IEEE1284Id.h"
#include "tests/Talvex/TalvexTestSupport.h"

namespace {

using talvextest::Utf8;

// Both checks look for SCN or FAX in the value of the first MODE field and ignore case. The rows
// cover how the field is found, where its value ends and how quotes are treated.
TEST(CapabilityChecks, ReadTheModeField)
{
    // The key is searched as plain text, so DES:XMODE:FAX; counts as a MODE field holding FAX. The
    // needles are too: PCLSCNX contains SCN. Only the first hit is read, so MODE:PCL;MODE:SCN;
    // gives no scanner.
    const struct {
        const char* name;
        std::u16string deviceid;
        bool scan;
        bool fax;
    } cases[] = {
        {"scan mode only", u"MFG:ACME;MODE:PCL,SCN;", true, false},
        {"lower-case key and needles", u"MFG:ACME;mode:scn,fax;", true, true},
        {"quoted value with blanks after the quote", u"MDL:X;MODE:\"PCL,FAX,SCN\" \t;CMD:PCL;", true, true},
        {"last field without a separator", u"MDL:X;MODE:FAX", false, true},
        {"needle inside a longer word", u"MODE:PCLSCNX;", true, false},
        {"a lone quote stays and holds no needle", u"MODE:\";", false, false},
        {"no MODE field", u"MFG:ACME;MDL:Scanner SCN 1;CMD:SCN,FAX;", false, false},
        {"empty MODE value", u"MODE:;MDL:SCN;", false, false},
        {"key found inside another field", u"DES:XMODE:FAX;MODE:PCL;", false, true},
        {"first MODE occurrence wins", u"MODE:PCL;MODE:SCN;", false, false},
        {"empty identifier", u"", false, false},
        {"characters outside the code page", u"MODE:\x4E2D" u"SCN;", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceListEntry row;
        row.deviceid = c.deviceid;
        row.iotype = u"Network";
        // The model lists are empty while this test runs, so the model name cannot decide and the
        // answer rests on the identifier.
        row.modelname = u"ACME 1";
        EXPECT_EQ(HasScanCapability(row), c.scan);
        EXPECT_EQ(HasFaxCapability(row), c.fax);
    }
}

// The model lists are consulted only when the identifier names no scanner mode, and never
// for an empty identifier; network rows use one list, all others the other.
TEST(CapabilityChecks, ModelListsStandBehindTheModeField)
{
    // The lists are shared by the whole process. This test relies on finding them empty and
    // empties them again at its end, as other tests expect it to.
    EXPECT_TRUE(networkScannerModels.empty());
    EXPECT_TRUE(localScannerModels.empty());
    networkScannerModels.push_back(u"ACME Net 1");
    localScannerModels.push_back(u"ACME Usb 1");
    // Each row differs from a match in one point. ACME Net 10 begins with a listed name and is
    // still refused, since whole names are compared.
    const struct {
        const char* name;
        std::u16string deviceid, iotype, model;
        bool scan;
    } cases[] = {
        {"listed network model, case ignored", u"MFG:ACME;", u"NETWORK", u"acme net 1", true},
        {"network row is not looked up in the local list", u"MFG:ACME;", u"Network", u"ACME Usb 1", false},
        {"local row", u"MFG:ACME;", u"Local", u"ACME USB 1", true},
        {"any other iotype uses the local list", u"MFG:ACME;", u"", u"ACME Usb 1", true},
        {"whole model name only", u"MFG:ACME;", u"Network", u"ACME Net 10", false},
        {"empty identifier", u"", u"Network", u"ACME Net 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceListEntry row;
        row.deviceid = c.deviceid;
        row.iotype = c.iotype;
        row.modelname = c.model;
        EXPECT_EQ(HasScanCapability(row), c.scan);
        // The lists speak for scanning alone, so a listed model does not become a fax device.
        EXPECT_FALSE(HasFaxCapability(row));
    }
    networkScannerModels.clear();
    localScannerModels.clear();
}

TEST(CapabilityChecks, FieldHelpers)
{
    // Blanks and tabs at the end go first, then a pair of quotes around the rest, then blanks at
    // the end again. So \" A \" with a blank behind it becomes A with its leading blank. Leading
    // blanks are kept and hide a quote after them, and a lone quote is no pair.
    const struct {
        std::string text, expected;
    } strip[] = {
        {"\"PCL\"", "PCL"}, {"\"PCL\" \t ", "PCL"}, {"  \"PCL\"", "  \"PCL\""}, {"\"", "\""},
        {"\"\"", ""},       {"\" A \" ", " A"},     {"PCL \t", "PCL"},         {"", ""},
    };
    for (const auto& c : strip) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        StripQuotes(text);
        EXPECT_EQ(text, c.expected);
    }
    // The first match counts: position 1, not 4.
    EXPECT_EQ(FindNoCase("abcABC", "Bc"), 1u);
    // An empty needle is not found, unlike with std::string::find, which would answer 0.
    EXPECT_EQ(FindNoCase("abc", ""), std::nullopt);
    EXPECT_EQ(FindNoCase("", "a"), std::nullopt);
    EXPECT_EQ(FindNoCase("ab", "abc"), std::nullopt);
    // Only ASCII letters fold: the code page's letters with accents compare as they are.
    EXPECT_EQ(FindNoCase("\xE9", "\xC9"), std::nullopt);

    // Starts filled to show that a missing field empties the output instead of leaving the old
    // text.
    std::string value = "left over";
    EXPECT_FALSE(GetIdField("MFG:ACME;", "MDL:", value));
    EXPECT_EQ(value, "");
    // The key matches in any case, and the value ends before the semicolon.
    EXPECT_TRUE(GetIdField("mfg:ACME;MDL:X", "MFG:", value));
    EXPECT_EQ(value, "ACME");
}

// Unlike the MODE search above, this splits the identifier into pieces and compares whole keys, so
// XMFG and MODELS do not match. A later field overwrites an earlier one.
TEST(ParseIEEE1284Id, SetsManufacturerAndModel)
{
    const struct {
        const char* name;
        std::u16string identifier;
        std::u16string model, manufacturer;
    } cases[] = {
        {"long keys, value with its blank", u"MANUFACTURER:ACME;MODEL:Model 1;CMD:PCL", u"Model 1", u"ACME"},
        {"last occurrence wins", u"mfg:A;MFG:B", u"old model", u"B"},
        {"short keys in any case, values untrimmed", u"Mdl: X ;mFg:Y", u" X ", u"Y"},
        {"empty pieces and pieces without a colon", u";;MFG;MDL:Z;;", u"Z", u"old maker"},
        {"value keeps later colons", u"MDL:A:B;", u"A:B", u"old maker"},
        {"key must be whole", u"XMFG:A;MFGX:B;MODELS:C", u"old model", u"old maker"},
        {"empty value is taken", u"MDL:;", u"", u"old maker"},
        {"empty identifier", u"", u"old model", u"old maker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old texts show which outputs were written. MDL:; replaces the model with an empty
        // text, while a missing key leaves the old one.
        std::u16string model = u"old model";
        std::u16string manufacturer = u"old maker";
        // The answer is false for every row, even where both fields were found, so a caller must
        // look at the outputs.
        EXPECT_FALSE(ParseIEEE1284Id(c.identifier, &model, &manufacturer));
        EXPECT_EQ(Utf8(model), Utf8(c.model));
        EXPECT_EQ(Utf8(manufacturer), Utf8(c.manufacturer));
    }
}

// Only the first 4095 characters are read: a field that starts beyond them is not seen.
TEST(ParseIEEE1284Id, ReadsTheFirst4095Characters)
{
    // The filler has 4089 characters, the semicolon is number 4090, and MDL: runs to 4094. A is
    // therefore number 4095, the last one read, and B and the MFG field are cut off.
    const std::u16string filler(4095 - 6, u'x');
    std::u16string model;
    std::u16string manufacturer;
    ParseIEEE1284Id(filler + u";MDL:AB;MFG:C", &model, &manufacturer);
    EXPECT_EQ(Utf8(model), "A");
    EXPECT_EQ(Utf8(manufacturer), "");
    // Both outputs may be null, and the fields are then simply not stored.
    EXPECT_FALSE(ParseIEEE1284Id(u"MFG:A", nullptr, nullptr));
}

} // namespace
