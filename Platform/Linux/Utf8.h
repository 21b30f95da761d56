#pragma once
// UTF-16 to UTF-8 for the layer's own needs (file names, log texts).

#include <string>
#include <string_view>

namespace Platform::Detail {

// The UTF-8 form of text. A unit that is not valid UTF-16 (a lone surrogate) becomes U+FFFD and
// clears *valid when given.
std::string ToUtf8(std::u16string_view text, bool* valid = nullptr);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

} // namespace Platform::Detail
