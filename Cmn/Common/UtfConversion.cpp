#include "Cmn/Common/UtfConversion.h"

#include <cstddef>

namespace VeltrixFramework::Common {

namespace {

constexpr std::uint32_t kHighSurrogateFirst = 0xD800;
constexpr std::uint32_t kHighSurrogateLast = 0xDBFF;
constexpr std::uint32_t kLowSurrogateFirst = 0xDC00;
constexpr std::uint32_t kLowSurrogateLast = 0xDFFF;
constexpr std::uint32_t kReplacement = 0xFFFD;
constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

// The number of bytes that follow a lead byte. 248..255 announce the old 5- and 6-byte forms,
// which are never legal but still tell how far a sequence reaches.
int TrailingBytes(std::uint8_t lead) noexcept
{
    if (lead < 0xC0) {
        return 0;
    }
    if (lead < 0xE0) {
        return 1;
    }
    if (lead < 0xF0) {
        return 2;
    }
    if (lead < 0xF8) {
        return 3;
    }
    if (lead < 0xFC) {
        return 4;
    }
    return 5;
}

// What a lead byte contributes before its value bits are shifted in.
constexpr std::uint8_t kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

} // namespace

const char* ConversionResultName(ConversionResult result) noexcept
{
    switch (result) {
    case ConversionResult::OK:
        return "OK";
    case ConversionResult::SourceExhausted:
        return "SOURCE_EXHAUSTED";
    case ConversionResult::TargetExhausted:
        return "TARGET_EXHAUSTED";
    case ConversionResult::SourceIllegal:
        return "SOURCE_ILLEGAL";
    }
    return "UNDEFINED";
}

ConversionResult Utf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd,
                             std::uint8_t** targetStart, std::uint8_t* targetEnd,
                             ConversionFlags flags) noexcept
{
    ConversionResult result = ConversionResult::OK;
    const char16_t* source = *sourceStart;
    std::uint8_t* target = *targetStart;
    while (source < sourceEnd) {
        const char16_t* sequenceStart = source;
        std::uint32_t ch = *source++;
        if (ch >= kHighSurrogateFirst && ch <= kHighSurrogateLast) {
            if (source >= sourceEnd) {
                // The low half may still come with the next piece of input.
                source = sequenceStart;
                result = ConversionResult::SourceExhausted;
                break;
            }
            const std::uint32_t low = *source;
            if (low >= kLowSurrogateFirst && low <= kLowSurrogateLast) {
                ch = ((ch - kHighSurrogateFirst) << 10) + (low - kLowSurrogateFirst) + 0x10000;
                ++source;
            } else if (flags == ConversionFlags::Strict) {
                source = sequenceStart;
                result = ConversionResult::SourceIllegal;
                break;
            }
        } else if (flags == ConversionFlags::Strict && ch >= kLowSurrogateFirst && ch <= kLowSurrogateLast) {
            source = sequenceStart;
            result = ConversionResult::SourceIllegal;
            break;
        }

        std::ptrdiff_t bytes = 0;
        if (ch < 0x80) {
            bytes = 1;
        } else if (ch < 0x800) {
            bytes = 2;
        } else if (ch < 0x10000) {
            bytes = 3;
        } else {
            bytes = 4;
        }
        if (targetEnd - target < bytes) {
            source = sequenceStart;
            result = ConversionResult::TargetExhausted;
            break;
        }
        target += bytes;
        switch (bytes) {
        case 4:
            *--target = static_cast<std::uint8_t>((ch | 0x80) & 0xBF);
            ch >>= 6;
            [[fallthrough]];
        case 3:
            *--target = static_cast<std::uint8_t>((ch | 0x80) & 0xBF);
            ch >>= 6;
            [[fallthrough]];
        case 2:
            *--target = static_cast<std::uint8_t>((ch | 0x80) & 0xBF);
            ch >>= 6;
            [[fallthrough]];
        default:
            *--target = static_cast<std::uint8_t>(ch | kFirstByteMark[bytes]);
        }
        target += bytes;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

bool IsLegalUtf8(const std::uint8_t* source, int length) noexcept
{
    if (length < 1 || length > 4) {
        return false;
    }
    for (int i = 1; i < length; ++i) {
        if (source[i] < 0x80 || source[i] > 0xBF) {
            return false;
        }
    }
    const std::uint8_t lead = source[0];
    if (length >= 2) {
        const std::uint8_t second = source[1];
        // Overlong forms, surrogates and code points beyond U+10FFFF.
        switch (lead) {
        case 0xE0:
            if (second < 0xA0) {
                return false;
            }
            break;
        case 0xED:
            if (second > 0x9F) {
                return false;
            }
            break;
        case 0xF0:
            if (second < 0x90) {
                return false;
            }
            break;
        case 0xF4:
            if (second > 0x8F) {
                return false;
            }
            break;
        default:
            break;
        }
    }
    if (lead >= 0x80 && lead < 0xC2) {
        return false;
    }
    if (lead > 0xF4) {
        return false;
    }
    return TrailingBytes(lead) + 1 == length;
}

bool IsLegalUtf8Sequence(const std::uint8_t* source, const std::uint8_t* end) noexcept
{
    if (source == nullptr || source >= end) {
        return false;
    }
    const int length = TrailingBytes(*source) + 1;
    if (length > end - source) {
        return false;
    }
    return IsLegalUtf8(source, length);
}

ConversionResult Utf8ToUtf16(const std::uint8_t** sourceStart, const std::uint8_t* sourceEnd,
                             char16_t** targetStart, char16_t* targetEnd,
                             ConversionFlags flags) noexcept
{
    ConversionResult result = ConversionResult::OK;
    const std::uint8_t* source = *sourceStart;
    char16_t* target = *targetStart;
    while (source < sourceEnd) {
        const int extra = TrailingBytes(*source);
        if (extra >= sourceEnd - source) {
            result = ConversionResult::SourceExhausted;
            break;
        }
        if (!IsLegalUtf8(source, extra + 1)) {
            result = ConversionResult::SourceIllegal;
            break;
        }
        // Legal sequences are 1 to 4 bytes long.
        std::uint32_t ch = static_cast<std::uint32_t>(source[0]) & (0x7Fu >> extra);
        for (int i = 1; i <= extra; ++i) {
            ch = (ch << 6) | (source[i] & 0x3Fu);
        }
        if (target >= targetEnd) {
            result = ConversionResult::TargetExhausted;
            break;
        }
        if (ch <= 0xFFFF) {
            if (ch >= kHighSurrogateFirst && ch <= kLowSurrogateLast) {
                if (flags == ConversionFlags::Strict) {
                    result = ConversionResult::SourceIllegal;
                    break;
                }
                *target++ = static_cast<char16_t>(kReplacement);
            } else {
                *target++ = static_cast<char16_t>(ch);
            }
        } else if (ch > kMaxCodePoint) {
            if (flags == ConversionFlags::Strict) {
                result = ConversionResult::SourceIllegal;
                break;
            }
            *target++ = static_cast<char16_t>(kReplacement);
        } else {
            if (targetEnd - target < 2) {
                result = ConversionResult::TargetExhausted;
                break;
            }
            ch -= 0x10000;
            *target++ = static_cast<char16_t>((ch >> 10) + kHighSurrogateFirst);
            *target++ = static_cast<char16_t>((ch & 0x3FF) + kLowSurrogateFirst);
        }
        source += extra + 1;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

} // namespace VeltrixFramework::Common
