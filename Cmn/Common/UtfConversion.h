#pragma once
// Conversions between UTF-16 and UTF-8 that walk cursors over caller-owned ranges, so that a
// caller can convert in pieces and learn exactly where a conversion stopped.

#include <cstdint>

namespace VeltrixFramework::Common {

enum class ConversionResult : int {
    OK = 0,              // the whole source was converted
    SourceExhausted = 1, // the source ends inside a sequence or a surrogate pair
    TargetExhausted = 2, // the next sequence does not fit in the target
    SourceIllegal = 3,   // the source holds an illegal sequence
};

// The name of a result ("OK", "SOURCE_EXHAUSTED", ...); "UNDEFINED" for any other value.
const char* ConversionResultName(ConversionResult result) noexcept;

enum class ConversionFlags : int {
    Strict = 0,  // unpaired surrogates and code points beyond Unicode are illegal
    Lenient = 1, // they are encoded as they stand (to UTF-8) or become U+FFFD (to UTF-16)
};

// Converts [*sourceStart, sourceEnd) into [*targetStart, targetEnd) and advances both cursors
// over what was converted. On any result but OK the source cursor stays at the start of the
// sequence that was not converted.
ConversionResult Utf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd,
                             std::uint8_t** targetStart, std::uint8_t* targetEnd,
                             ConversionFlags flags) noexcept;
ConversionResult Utf8ToUtf16(const std::uint8_t** sourceStart, const std::uint8_t* sourceEnd,
                             char16_t** targetStart, char16_t* targetEnd,
                             ConversionFlags flags) noexcept;

// True when the length bytes (1 to 4) form one well-formed UTF-8 sequence.
bool IsLegalUtf8(const std::uint8_t* source, int length) noexcept;

// True when the whole sequence announced by the lead byte at source lies before end and is
// well formed.
bool IsLegalUtf8Sequence(const std::uint8_t* source, const std::uint8_t* end) noexcept;

} // namespace VeltrixFramework::Common
