// The kind checks of IEEE 1284 identifiers: MODE items (whole items, a blank belonging to its
// item), scanners by MODE and by model series (the maker's name cut from the model as often
// as it stands in front), and the kind mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Cmn/DiscoverySDK/DeviceKind.h"
#include "tests/NetSDK/NetTestText.h"

using namespace VeltrixFramework::DiscoverySDK;
using VeltrixFramework::Common::VString;

namespace {

VString Id(const std::string& text)
{
    const std::u16string wide(text.begin(), text.end());
    return VString(wide.c_str());
}

TEST(DeviceKind, ModelAndManufacturerFields)
{
    const VString id = Id("MFG:Acme;CMD:PCL;MDL: \"Laser 100\" ;");
    EXPECT_EQ(Narrow(GetModelField(id)), "Laser 100");
    EXPECT_EQ(Narrow(GetManufacturerField(id)), "Acme");
    EXPECT_EQ(Narrow(GetModelField(Id("MFG:Acme;"))), "");
    EXPECT_EQ(Narrow(GetManufacturerField(VString())), "");
}

TEST(DeviceKind, FaxClassesAreWholeItemsOfTheModeField)
{
    const struct {
        const char* id;
        bool fax, fax2, fax3, anyFax;
    } cases[] = {
        {"MFG:Acme;MODE:PCL,FAX2;", false, true, false, true},
        // The blank after the comma belongs to the item: " FAX" is not FAX.
        {"MFG:Acme;MODE:PCL, FAX;", false, false, false, false},
        {"MFG:Acme;MODE:PCL,FAX;", true, false, false, true},
        {"MFG:Acme;MODE:fax3;", false, false, true, true},
        // An item that only starts with FAX, and FAX outside the MODE field.
        {"MFG:Acme;MODE:FAXES;CMD:FAX;", false, false, false, false},
        {"", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const VString id = Id(c.id);
        EXPECT_EQ(IsFax(id), c.fax);
        EXPECT_EQ(IsFax2(id), c.fax2);
        EXPECT_EQ(IsFax3(id), c.fax3);
        EXPECT_EQ(IsAnyFax(id), c.anyFax);
    }
}

TEST(DeviceKind, ScannersByModeOrByModelSeries)
{
    const char16_t* const general[] = {u"XYZ", nullptr};
    const char16_t* const flagSet[] = {u"SET-ONLY", nullptr};
    const char16_t* const flagClear[] = {u"CLEAR-ONLY", nullptr};
    const Inner::VScannerSeriesTables tables{general, flagSet, flagClear};
    const struct {
        const char* id;
        bool withFlag, withoutFlag;
    } cases[] = {
        {"MFG:Acme;MDL:Laser 100;MODE:PCL,SCN;", true, true},
        {"MFG:Acme;MDL:Laser 100;MODE:PCL;", false, false},
        // The maker's name twice, each with a blank after it, in any case.
        {"MFG:Veltrix;MDL:Veltrix veltrix XYZ;", true, true},
        {"MFG:Veltrix;MDL:xyz;", true, true},
        // Names are compared whole.
        {"MFG:Veltrix;MDL:Veltrix XYZ 2;", false, false},
        // The maker's name alone leaves an empty model, which names no series.
        {"MFG:Veltrix;MDL:Veltrix;", false, false},
        {"MFG:Veltrix;MDL:Veltrix Set-Only;", true, false},
        {"MFG:Veltrix;MDL:CLEAR-ONLY;", false, true},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Inner::IsScanner(Id(c.id), true, tables), c.withFlag);
        EXPECT_EQ(Inner::IsScanner(Id(c.id), false, tables), c.withoutFlag);
    }
    // The shipped lists are empty: only MODE makes a scanner.
    EXPECT_FALSE(IsScanner(Id("MFG:Veltrix;MDL:Veltrix XYZ;"), true));
    EXPECT_TRUE(IsScanner(Id("MFG:Veltrix;MDL:Veltrix XYZ;MODE:SCN;"), false));
}

TEST(DeviceKind, KindMaskKeepsTheKindsItNames)
{
    const std::string fax2 = "MFG:Acme;MODE:PCL,FAX2;";
    const std::string scanner = "MFG:Acme;MODE:SCN;";
    const std::string printer = "MFG:Acme;MDL:Laser 100;MODE:PCL;";
    const struct {
        std::string id;
        std::uint32_t mask;
        bool kept;
    } cases[] = {
        {fax2, 0x4, false},
        {fax2, 0x8, true},
        {fax2, 0x1c, true},
        {fax2, 0x10, false},
        {"MFG:Acme;MODE:FAX3;", 0x1c, true},
        {scanner, 0x2, true},
        {scanner, 0x1c, false},
        {printer, 0x1, true},
        {printer, 0x1e, false},
        {"", 0x1, true},
        {"", 0x1e, false},
        {printer, 0, false},
        {fax2, 0, false},
        {printer, 0x20, false},
        {fax2, 0x20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " mask " + std::to_string(c.mask));
        EXPECT_EQ(MatchesKindMask(Id(c.id), c.mask, true), c.kept);
    }
    EXPECT_EQ(static_cast<std::uint32_t>(VDeviceKindMask()), 31u);
}

} // namespace
