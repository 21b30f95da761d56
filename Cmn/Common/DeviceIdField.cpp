#include "Cmn/Common/DeviceIdField.h"

namespace VeltrixFramework::Common {

namespace {

bool IsBlank(char16_t unit) noexcept
{
    return unit == u' ' || unit == u'\t';
}

} // namespace

void TrimBlanksAndQuotes(VString& text)
{
    static const char16_t set[] = u" \t\"";
    const std::size_t first = text.findFirstNotOf(set, 0);
    if (first == VString::npos) {
        text.clear();
        return;
    }
    const std::size_t last = text.findLastNotOf(set, 0);
    text = text.substr(first, last - first + 1);
}

VString GetDeviceIdField(const char16_t* identifier, const char16_t* key)
{
    VString value;
    if (IsNullOrEmpty(identifier) || IsNullOrEmpty(key)) {
        return value;
    }
    const std::size_t keyLength = WideLength(key);
    // A key counts only where a field starts, and only when its ':' follows, so that MODE is
    // not found inside MODEL.
    const char16_t* field = identifier;
    for (;;) {
        while (IsBlank(*field)) {
            ++field;
        }
        if (WideCompareNoCase(field, key, keyLength) == 0 && field[keyLength] == u':') {
            const char16_t* start = field + keyLength + 1;
            const char16_t* end = start;
            while (*end != 0 && *end != u';') {
                ++end;
            }
            value.assign(start, static_cast<std::size_t>(end - start));
            TrimBlanksAndQuotes(value);
            return value;
        }
        while (*field != 0 && *field != u';') {
            ++field;
        }
        if (*field == 0) {
            return value;
        }
        ++field;
    }
}

VString GetDeviceIdField(const VString& identifier, const char16_t* key)
{
    return GetDeviceIdField(identifier.data(), key);
}

} // namespace VeltrixFramework::Common
