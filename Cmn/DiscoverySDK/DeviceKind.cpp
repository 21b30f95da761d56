#include "Cmn/DiscoverySDK/DeviceKind.h"

#include "Cmn/Common/DeviceIdField.h"
#include "Cmn/Common/WideText.h"

namespace VeltrixFramework::DiscoverySDK {

using Common::VString;

namespace {

constexpr char16_t kMakerName[] = u"Veltrix";
constexpr std::size_t kMakerNameLength = 7;

// The maker's model series that are scanners. The library ships them empty: no model series
// makes a scanner of a device whose MODE field does not say so.
const char16_t* const kGeneralSeries[] = {nullptr};
const char16_t* const kSeriesWhenFlagSet[] = {nullptr};
const char16_t* const kSeriesWhenFlagClear[] = {nullptr};

const Inner::VScannerSeriesTables kShippedTables{kGeneralSeries, kSeriesWhenFlagSet, kSeriesWhenFlagClear};

bool ModeHolds(const VString& id, const char16_t* item)
{
    return Common::GetDeviceIdField(id, u"MODE").containsListItem(item);
}

bool InList(const VString& model, const char16_t* const* list)
{
    if (model.isEmpty() || list == nullptr) {
        return false;
    }
    for (; *list != nullptr; ++list) {
        if (Common::WideCompareNoCase(model.data(), *list) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

VString GetModelField(const VString& id)
{
    return Common::GetDeviceIdField(id, u"MDL");
}

VString GetManufacturerField(const VString& id)
{
    return Common::GetDeviceIdField(id, u"MFG");
}

bool IsFax(const VString& id)
{
    return ModeHolds(id, u"FAX");
}

bool IsFax2(const VString& id)
{
    return ModeHolds(id, u"FAX2");
}

bool IsFax3(const VString& id)
{
    return ModeHolds(id, u"FAX3");
}

bool IsAnyFax(const VString& id)
{
    const VString mode = Common::GetDeviceIdField(id, u"MODE");
    return mode.containsListItem(u"FAX") || mode.containsListItem(u"FAX2") || mode.containsListItem(u"FAX3");
}

bool IsScanner(const VString& id, bool scannerFlag)
{
    return Inner::IsScanner(id, scannerFlag, Inner::ScannerSeriesTables());
}

bool MatchesKindMask(const VString& id, const std::uint32_t& mask, bool scannerFlag)
{
    if ((mask & VDeviceKindMask::Any) != 0) {
        return true;
    }
    if ((mask & VDeviceKindMask::Scanner) != 0 && IsScanner(id, scannerFlag)) {
        return true;
    }
    constexpr std::uint32_t everyFax = VDeviceKindMask::Fax | VDeviceKindMask::Fax2 | VDeviceKindMask::Fax3;
    if ((mask & everyFax) == everyFax) {
        return IsAnyFax(id);
    }
    return ((mask & VDeviceKindMask::Fax) != 0 && IsFax(id)) || ((mask & VDeviceKindMask::Fax2) != 0 && IsFax2(id)) ||
           ((mask & VDeviceKindMask::Fax3) != 0 && IsFax3(id));
}

namespace Inner {

const VScannerSeriesTables& ScannerSeriesTables() noexcept
{
    return kShippedTables;
}

bool IsScanner(const VString& id, bool scannerFlag, const VScannerSeriesTables& tables)
{
    if (ModeHolds(id, u"SCN")) {
        return true;
    }
    // Models are reported with and without the maker's name in front, sometimes twice.
    VString model = GetModelField(id);
    while (!model.isEmpty() && Common::WideCompareNoCase(model.data(), kMakerName, kMakerNameLength) == 0) {
        model = model.substr(kMakerNameLength);
        Common::TrimBlanksAndQuotes(model);
    }
    if (InList(model, tables.general)) {
        return true;
    }
    return InList(model, scannerFlag ? tables.whenFlagSet : tables.whenFlagClear);
}

} // namespace Inner

} // namespace VeltrixFramework::DiscoverySDK
