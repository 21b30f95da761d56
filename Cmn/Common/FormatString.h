#pragma once
// The framework's printf-like formatter over UTF-16 texts (log messages, identifiers,
// addresses, hex dumps).
//
// A conversion is %[-][+][#][0...][width][.precision][t][l]letter, flags only in that order:
//   d i      signed 32-bit          u        unsigned 32-bit
//   x X      hex of 32 bits ('#': 0x/0X)   o O  octal of 32 bits ('#': leading 0)
//   p        hex of 64 bits         f        double (precision, default 6)
//   c        a character: 16-bit with t or l, else a code-page byte (pass an int)
//   s        %ts a UTF-16 text (null gives nothing); %ls a UTF-16 text (null gives "(null)");
//            %s a code-page narrow text (null gives nothing)
//   %%       one '%'
// Integers are read as 32 bits whatever l says. Any other letter is written out with its '%'.
// Zero padding goes where blank padding would, also after the text for '-' (%-05d of 3: 30000).

#include <cstdarg>
#include <cstddef>

namespace VeltrixFramework::Common {

// Formats into buffer, whose room the caller guarantees, then writes a 0 unit.
// Returns the number of units written before the terminator.
int FormatString(char16_t* buffer, const char16_t* format, ...);
int FormatStringV(char16_t* buffer, const char16_t* format, va_list arguments);

// Formats into a buffer of count units: at most count - 1 units of output, then the
// terminator; count 0 writes nothing. Returns the units written before the terminator, so a
// truncated result returns count - 1.
int FormatStringN(char16_t* buffer, std::size_t count, const char16_t* format, ...);
int FormatStringNV(char16_t* buffer, std::size_t count, const char16_t* format, va_list arguments);

} // namespace VeltrixFramework::Common
