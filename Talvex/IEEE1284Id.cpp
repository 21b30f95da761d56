/*
 * Works out from a result row whether a device scans or faxes, and picks manufacturer and model
 * out of an identifier. The capability checks turn the row's identifier into single-byte text, cut
 * out one field, unquote it and search it for a mode word. Scanning falls back on one of the two
 * model lists, chosen by the row's iotype. ParseIEEE1284Id shares only the case folding with them
 * and splits the UTF-16 text itself.
 */
#include "Talvex/IEEE1284Id.h"

#include <algorithm>

#include "Cmn/Common/CodePage1252.h"

std::list<std::u16string> networkScannerModels;
std::list<std::u16string> localScannerModels;

namespace {

template <class Char>
Char UpperAscii(Char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - 'a' + 'A') : c;
}

template <class Text>
bool EqualsNoCase(const Text& a, const Text& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](auto x, auto y) { return UpperAscii(x) == UpperAscii(y); });
}

// The identifier in the host's code page; a character the code page lacks becomes '?', as the
// host's conversion writes its default character.
std::string ToCodePage(const std::u16string& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t unit : text) {
        // A zero unit ends the text, so fields behind it are not searched.
        if (unit == 0) {
            break;
        }
        unsigned char byte = '?';
        // Assigned again so that the result is '?' whatever a failed conversion left in byte.
        if (!VeltrixFramework::Common::WideToCodePage(unit, &byte)) {
            byte = '?';
        }
        narrow.push_back(static_cast<char>(byte));
    }
    return narrow;
}

bool IsListed(const std::list<std::u16string>& models, const std::u16string& model)
{
    return std::any_of(models.begin(), models.end(), [&](const std::u16string& m) { return EqualsNoCase(m, model); });
}

void TrimTrailingBlanks(std::string& text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
    }
}

} // namespace

std::optional<std::size_t> FindNoCase(const std::string& text, const std::string& needle)
{
    // std::search reports an empty needle as found at position 0, so it has to be ruled out here.
    if (text.empty() || needle.empty()) {
        return std::nullopt;
    }
    const auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                                [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
    if (it == text.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - text.begin());
}

bool GetIdField(const std::string& identifier, const std::string& key, std::string& value)
{
    value.clear();
    const auto position = FindNoCase(identifier, key);
    if (position) {
        // In "MFG:X;MODE:SCN;" the key "MODE:" is found at 6, so the value starts at 11 and stops
        // before the ';' at 14, giving "SCN".
        const std::size_t start = *position + key.size();
        const std::size_t end = identifier.find(';', start);
        value = identifier.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return !value.empty();
}

void StripQuotes(std::string& text)
{
    // Trimming first brings a closing quote to the end, where the next test looks for it.
    TrimTrailingBlanks(text);
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    TrimTrailingBlanks(text);
}

bool IdFieldContains(const std::string& identifier, const std::string& key, const std::string& needle)
{
    std::string value;
    if (!GetIdField(identifier, key, value)) {
        return false;
    }
    StripQuotes(value);
    return FindNoCase(value, needle).has_value();
}

bool IsListedNetworkScannerModel(const std::u16string& model) { return IsListed(networkScannerModels, model); }

bool IsListedLocalScannerModel(const std::u16string& model) { return IsListed(localScannerModels, model); }

bool HasScanCapability(const DeviceListEntry& row)
{
    if (row.deviceid.empty()) {
        return false;
    }
    if (IdFieldContains(ToCodePage(row.deviceid), "MODE:", "SCN")) {
        return true;
    }
    if (EqualsNoCase(row.iotype, std::u16string(u"Network"))) {
        return IsListedNetworkScannerModel(row.modelname);
    }
    return IsListedLocalScannerModel(row.modelname);
}

bool HasFaxCapability(const DeviceListEntry& row)
{
    if (row.deviceid.empty()) {
        return false;
    }
    return IdFieldContains(ToCodePage(row.deviceid), "MODE:", "FAX");
}

bool ParseIEEE1284Id(std::u16string identifier, std::u16string* model, std::u16string* manufacturer)
{
    constexpr std::size_t MaxCharacters = 4095;
    // Without a zero character find gives npos, and the limit alone decides the length.
    const std::u16string copy = identifier.substr(0, std::min(identifier.find(u'\0'), MaxCharacters));
    std::size_t start = 0;
    while (start < copy.size()) {
        std::size_t end = copy.find(u';', start);
        // The last field may lack its ';'. start then becomes size + 1, which ends the loop.
        if (end == std::u16string::npos) {
            end = copy.size();
        }
        const std::u16string piece = copy.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = piece.find(u':');
        // This also skips the empty piece between two semicolons.
        if (colon == std::u16string::npos) {
            continue;
        }
        const std::u16string key = piece.substr(0, colon);
        // Only the first colon splits, so "MDL:A:B" gives the value "A:B".
        const std::u16string value = piece.substr(colon + 1);
        if (EqualsNoCase(key, std::u16string(u"MFG")) || EqualsNoCase(key, std::u16string(u"MANUFACTURER"))) {
            if (manufacturer != nullptr) {
                *manufacturer = value;
            }
        } else if (EqualsNoCase(key, std::u16string(u"MDL")) || EqualsNoCase(key, std::u16string(u"MODEL"))) {
            if (model != nullptr) {
                *model = value;
            }
        }
    }
    return false;
}
