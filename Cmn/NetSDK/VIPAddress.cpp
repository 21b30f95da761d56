#include "Cmn/NetSDK/VIPAddress.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Cmn/Common/WideText.h"
#include "Cmn/NetSDK/VResolver.h"

namespace VeltrixFramework::NetSDK {

namespace {

bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

bool IsSpace(char16_t c) noexcept
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

int HexValue(char16_t c) noexcept
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

std::size_t Length(const char16_t* text) noexcept
{
    return text == nullptr ? 0 : Common::WideLength(text);
}

// Strict dotted quad over [p, end): decimal parts only (no hexadecimal, no octal), exactly four
// of them, each at most 255. White space ends the text; whatever follows it is ignored.
bool ParseV4(const char16_t* p, const char16_t* end, std::uint8_t out[4]) noexcept
{
    if (p == end || !IsDigit(*p))
        return false;
    std::uint8_t parts[4];
    int count = 0;
    for (;;) {
        if (*p == u'0' && p + 1 < end) {
            if (p[1] == u'x' || p[1] == u'X')
                return false;
            if (IsDigit(p[1])) {
                // A leading zero would make an octal part; only 09 slips through, read as 9.
                if (p[1] != u'9')
                    return false;
                ++p;
            }
        }
        unsigned value = 0;
        while (p < end && IsDigit(*p)) {
            value = value * 10 + static_cast<unsigned>(*p - u'0');
            if (value > 255)
                return false;
            ++p;
        }
        if (count == 4)
            return false;
        parts[count++] = static_cast<std::uint8_t>(value);
        if (p == end || IsSpace(*p))
            break;
        if (*p != u'.' || count == 4)
            return false;
        ++p;
        if (p == end || !IsDigit(*p))
            return false;
    }
    if (count != 4)
        return false;
    std::memcpy(out, parts, 4);
    return true;
}

// The textual IPv6 forms over [p, end): groups of up to four significant hex digits, one "::",
// and an optional dotted IPv4 tail.
bool ParseV6(const char16_t* p, const char16_t* end, std::uint8_t out[16]) noexcept
{
    if (p == end)
        return false;
    if (*p == u':') {
        ++p;
        if (p == end || *p != u':')
            return false;
    }
    std::uint8_t bytes[16] = {};
    std::size_t written = 0;
    std::ptrdiff_t gap = -1;
    const char16_t* groupText = p;
    bool sawDigit = false;
    unsigned value = 0;
    while (p < end) {
        const char16_t c = *p++;
        const int digit = HexValue(c);
        if (digit >= 0) {
            value = (value << 4) | static_cast<unsigned>(digit);
            if (value > 0xffff)
                return false;
            sawDigit = true;
            continue;
        }
        if (c == u':') {
            groupText = p;
            if (!sawDigit) {
                if (gap >= 0)
                    return false;
                gap = static_cast<std::ptrdiff_t>(written);
                continue;
            }
            if (p == end)
                return false;
            if (written + 2 > 16)
                return false;
            bytes[written++] = static_cast<std::uint8_t>(value >> 8);
            bytes[written++] = static_cast<std::uint8_t>(value);
            sawDigit = false;
            value = 0;
            continue;
        }
        if (c == u'.' && written + 4 <= 16 && ParseV4(groupText, end, bytes + written)) {
            written += 4;
            sawDigit = false;
            break;
        }
        return false;
    }
    if (sawDigit) {
        if (written + 2 > 16)
            return false;
        bytes[written++] = static_cast<std::uint8_t>(value >> 8);
        bytes[written++] = static_cast<std::uint8_t>(value);
    }
    if (gap >= 0) {
        if (written == 16)
            return false;
        const std::size_t moved = written - static_cast<std::size_t>(gap);
        std::memmove(bytes + 16 - moved, bytes + gap, moved);
        std::memset(bytes + gap, 0, 16 - moved - static_cast<std::size_t>(gap));
        written = 16;
    }
    if (written != 16)
        return false;
    std::memcpy(out, bytes, 16);
    return true;
}

// The scope index of a zone in decimal, over the whole 32-bit range that an index can take
// and that the text form prints. A zone that is no decimal number (an interface name), or one
// beyond 32 bits, names no index: scope 0.
std::uint32_t ZoneIndex(const char16_t* begin, const char16_t* end) noexcept
{
    std::uint64_t value = 0;
    for (const char16_t* cursor = begin; cursor < end; ++cursor) {
        if (!IsDigit(*cursor))
            return 0;
        value = value * 10 + static_cast<std::uint64_t>(*cursor - u'0');
        if (value > 0xFFFFFFFFu)
            return 0;
    }
    return static_cast<std::uint32_t>(value);
}

// IPv6 with optional brackets and %zone. A zone that is not a number reads as scope 0.
bool ParseV6WithZone(const char16_t* text, std::size_t length, std::uint8_t out[16],
                     std::uint32_t& scope) noexcept
{
    if (length == 0)
        return false;
    const char16_t* begin = text;
    const char16_t* end = text + length;
    if (*begin == u'[') {
        if (length < 2 || end[-1] != u']')
            return false;
        ++begin;
        --end;
    }
    const char16_t* percent = begin;
    while (percent < end && *percent != u'%')
        ++percent;
    std::uint8_t bytes[16];
    std::uint32_t zone = 0;
    if (percent < end) {
        if (!ParseV6(begin, percent, bytes))
            return false;
        const char16_t* zoneText = percent + 1;
        if (zoneText == end)
            return false;
        zone = ZoneIndex(zoneText, end);
    } else if (!ParseV6(begin, end, bytes)) {
        return false;
    }
    std::memcpy(out, bytes, 16);
    scope = zone;
    return true;
}

void AppendAscii(Common::VString& out, const char* text)
{
    char16_t wide[64];
    std::size_t i = 0;
    for (; text[i] != 0 && i + 1 < sizeof wide / sizeof wide[0]; ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    wide[i] = 0;
    out.append(wide);
}

} // namespace

VIPAddress::VIPAddress(bool isV6) noexcept : isV6_(isV6 ? 1u : 0u), bytes_{}, scopeId_(0) {}

VIPAddress::VIPAddress(std::uint64_t low, std::uint64_t high, std::uint32_t scopeId) noexcept
    : isV6_(1), bytes_{}, scopeId_(scopeId)
{
    for (int i = 0; i < 8; ++i) {
        bytes_[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
        bytes_[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
}

VIPAddress VIPAddress::Broadcast() noexcept
{
    VIPAddress address(false);
    std::memset(address.bytes_, 0xff, 4);
    return address;
}

bool VIPAddress::fromBytes(const std::uint8_t* bytes, std::size_t length, VIPAddress& out) noexcept
{
    if (bytes == nullptr || (length != 4 && length != 16))
        return false;
    VIPAddress address(length == 16);
    std::memcpy(address.bytes_, bytes, length);
    out = address;
    return true;
}

bool VIPAddress::fromBytes(const std::uint8_t* bytes, std::size_t length, std::uint32_t scopeId,
                           VIPAddress& out) noexcept
{
    if (bytes == nullptr || length != 16)
        return false;
    VIPAddress address(true);
    std::memcpy(address.bytes_, bytes, 16);
    address.scopeId_ = scopeId;
    out = address;
    return true;
}

bool VIPAddress::setScopeId(std::uint32_t scopeId) noexcept
{
    if (!isV6())
        return false;
    scopeId_ = scopeId;
    return true;
}

bool VIPAddress::isAny() const noexcept
{
    for (std::size_t i = 0; i < size(); ++i)
        if (bytes_[i] != 0)
            return false;
    return true;
}

bool VIPAddress::isBroadcast() const noexcept
{
    return !isV6() && bytes_[0] == 0xff && bytes_[1] == 0xff && bytes_[2] == 0xff && bytes_[3] == 0xff;
}

bool VIPAddress::isLoopback() const noexcept
{
    if (!isV6())
        return bytes_[0] == 127;
    for (int i = 0; i < 15; ++i)
        if (bytes_[i] != 0)
            return false;
    return bytes_[15] == 1;
}

bool VIPAddress::isLinkLocal() const noexcept
{
    if (!isV6())
        return bytes_[0] == 169 && bytes_[1] == 254;
    return bytes_[0] == 0xfe && (bytes_[1] & 0xc0) == 0x80;
}

bool VIPAddress::isV4Compatible() const noexcept
{
    if (!isV6())
        return true;
    for (int i = 0; i < 12; ++i)
        if (bytes_[i] != 0)
            return false;
    return !isAny() && !isLoopback();
}

bool VIPAddress::toV4(std::uint32_t& out) const noexcept
{
    const std::uint8_t* tail = bytes_;
    if (isV6()) {
        bool mapped = bytes_[10] == 0xff && bytes_[11] == 0xff;
        for (int i = 0; i < 10; ++i)
            if (bytes_[i] != 0)
                mapped = false;
        if (!mapped && !isV4Compatible())
            return false;
        tail = bytes_ + 12;
    }
    out = (static_cast<std::uint32_t>(tail[0]) << 24) | (static_cast<std::uint32_t>(tail[1]) << 16) |
          (static_cast<std::uint32_t>(tail[2]) << 8) | static_cast<std::uint32_t>(tail[3]);
    return true;
}

bool VIPAddress::copyPrefix64(const VIPAddress& other) noexcept
{
    if (!isV6() || !other.isV6())
        return false;
    std::memcpy(bytes_, other.bytes_, 8);
    return true;
}

bool VIPAddress::operator==(const VIPAddress& other) const noexcept
{
    return isV6_ == other.isV6_ && scopeId_ == other.scopeId_ &&
           std::memcmp(bytes_, other.bytes_, size()) == 0;
}

bool VIPAddress::operator<(const VIPAddress& other) const noexcept
{
    if (isV6() != other.isV6())
        return !isV6();
    const int order = std::memcmp(bytes_, other.bytes_, size());
    if (order != 0)
        return order < 0;
    return scopeId_ < other.scopeId_;
}

bool VIPAddress::parse(const char16_t* text, VIPAddress& out) noexcept
{
    const std::size_t length = Length(text);
    VIPAddress address(false);
    if (length != 0 && ParseV4(text, text + length, address.bytes_)) {
        out = address;
        return true;
    }
    return parse(text, true, out);
}

bool VIPAddress::parse(const Common::VString& text, VIPAddress& out) noexcept
{
    return parse(text.data(), out);
}

bool VIPAddress::parse(const char16_t* text, bool isV6, VIPAddress& out) noexcept
{
    const std::size_t length = Length(text);
    if (length == 0)
        return false;
    VIPAddress address(isV6);
    if (isV6) {
        if (!ParseV6WithZone(text, length, address.bytes_, address.scopeId_))
            return false;
    } else if (!ParseV4(text, text + length, address.bytes_)) {
        return false;
    }
    out = address;
    return true;
}

bool VIPAddress::parse(const Common::VString& text, bool isV6, VIPAddress& out) noexcept
{
    return parse(text.data(), isV6, out);
}

bool VIPAddress::resolve(const Common::VString& text, VIPAddress& out)
{
    if (parse(text, out))
        return true;
    VResolver resolver(0);
    VResolvedEndpoint first;
    if (resolver.resolveFirst(text, first) != VNetResult::SUCCESS)
        return false;
    out = first.endpoint.address();
    return true;
}

Common::VString VIPAddress::toString(bool withScope) const
{
    Common::VString out;
    char buffer[64];
    if (!isV6()) {
        std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", bytes_[0], bytes_[1], bytes_[2], bytes_[3]);
        AppendAscii(out, buffer);
        return out;
    }
    unsigned groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = (static_cast<unsigned>(bytes_[2 * i]) << 8) | bytes_[2 * i + 1];
    // The longest run of zero groups becomes "::"; of equal runs the first wins, and a single
    // zero group stays as it is.
    int bestStart = -1, bestLength = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    if (bestLength < 2)
        bestStart = -1;

    std::string text;
    for (int i = 0; i < 8; ++i) {
        if (bestStart >= 0 && i >= bestStart && i < bestStart + bestLength) {
            if (i == bestStart)
                text += ':';
            continue;
        }
        if (i != 0)
            text += ':';
        if (i == 6 && bestStart == 0 && (bestLength == 6 || (bestLength == 5 && groups[5] == 0xffff))) {
            std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", bytes_[12], bytes_[13], bytes_[14], bytes_[15]);
            text += buffer;
            break;
        }
        std::snprintf(buffer, sizeof buffer, "%x", groups[i]);
        text += buffer;
    }
    if (bestStart >= 0 && bestStart + bestLength == 8)
        text += ':';
    if (withScope && scopeId_ != 0) {
        std::snprintf(buffer, sizeof buffer, "%%%u", scopeId_);
        text += buffer;
    }
    AppendAscii(out, text.c_str());
    return out;
}

} // namespace VeltrixFramework::NetSDK
