#pragma once
// The host's multi-byte code page is Windows-1252 whatever the process locale says, converted
// by table. Every byte decodes; a UTF-16 unit that the code page lacks cannot be encoded.

#include <cstddef>

namespace VeltrixFramework::Common {

// The UTF-16 unit of one code-page byte. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) decode to the C1 control of the same number.
char16_t CodePageToWide(unsigned char byte) noexcept;

// The code-page byte of one UTF-16 unit; false when the code page has no such character.
bool WideToCodePage(char16_t unit, unsigned char* byte) noexcept;

// The number of bytes the first count units of text (stopping at a 0 unit) take in the code
// page; false when one of them cannot be encoded.
bool CodePageEncodedSize(const char16_t* text, std::size_t count, std::size_t* size) noexcept;

} // namespace VeltrixFramework::Common
