#pragma once
// Helpers over raw 0-terminated UTF-16 texts. Case folding touches the ASCII letters
// only, so results never depend on the process locale.

#include <cstddef>
#include <cstdint>

namespace VeltrixFramework::Common {

// True for a null pointer or an empty text.
bool IsNullOrEmpty(const char16_t* text) noexcept;

// The number of units before the terminator; 0 for null.
std::size_t WideLength(const char16_t* text) noexcept;

// Case-insensitive comparison (A-Z folded to a-z, then unit by unit as unsigned numbers),
// reduced to -1, 0 or 1. A null text compares as the empty text.
int WideCompareNoCase(const char16_t* a, const char16_t* b) noexcept;
// The same over at most count units.
int WideCompareNoCase(const char16_t* a, const char16_t* b, std::size_t count) noexcept;

// The first place in text where pattern occurs ignoring case, or null when it does not.
// A null or empty text gives null; a null or empty pattern gives text itself.
const char16_t* WideFindNoCase(const char16_t* text, const char16_t* pattern) noexcept;

// Reads an unsigned number in base 1..16 from at most maxUnits units of text (0 means 1000).
// For base 16 a leading 0x or 0X is skipped. Any unit that is not a digit of the base, and any
// value above 0x7FFFFFFF, makes the answer 0; so do a null text and a base of 0 or above 16.
std::uint32_t WideToUnsigned(const char16_t* text, std::size_t maxUnits, std::uint32_t base) noexcept;

} // namespace VeltrixFramework::Common
