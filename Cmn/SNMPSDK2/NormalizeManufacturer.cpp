#include "Cmn/SNMPSDK2/NormalizeManufacturer.h"

#include <cstddef>

#include "Cmn/Common/WideText.h"

namespace VeltrixFramework::SNMPSDK2 {

namespace {

bool Contains(const Common::VString& text, const char16_t* word)
{
    return Common::WideFindNoCase(text.c_str(), word) != nullptr;
}

// A text begins with a word when the word's first occurrence is at its start.
bool BeginsWith(const Common::VString& text, const char16_t* word)
{
    return Common::WideFindNoCase(text.c_str(), word) == text.c_str();
}

struct LeadingName {
    const char16_t* name;
    std::size_t length;
};

constexpr LeadingName kLeadingNames[] = {{u"Veltrix", 7}, {u"Xerox", 5}, {u"Dell", 4}};

struct ModelHint {
    const char16_t* part;
    const char16_t* manufacturer;
};

// Tested in this order; the first part the model contains names the maker.
constexpr ModelHint kModelHints[] = {
    {u"WPH-", u"Veltrix"}, {u"ZB-", u"Veltrix"}, {u"TQM-", u"Veltrix"}, {u"KRV-", u"Veltrix"},
    {u"1815d", u"DELL"},   {u"WorkCentre", u"Xerox"},
};

} // namespace

void NormalizeManufacturer(const Common::VString& model, Common::VString& manufacturer)
{
    bool cut = false;
    for (const LeadingName& leading : kLeadingNames) {
        if (BeginsWith(manufacturer, leading.name)) {
            manufacturer = manufacturer.substr(0, leading.length);
            cut = true;
            break;
        }
    }
    if (!cut && BeginsWith(manufacturer, u"FF FF FF FF")) {
        manufacturer.clear();
    }

    if (manufacturer.isEmpty()) {
        for (const ModelHint& hint : kModelHints) {
            if (Contains(model, hint.part)) {
                manufacturer = hint.manufacturer;
                break;
            }
        }
    }

    if (manufacturer.equals(u"MFP") && Contains(model, u"Type 103")) {
        manufacturer = u"Ricoh";
    }
}

} // namespace VeltrixFramework::SNMPSDK2
