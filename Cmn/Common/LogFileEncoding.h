// Byte form of the log files: every file appender writes UTF-16LE text with CR LF line ends and
// no byte-order mark. log4cplus here is the narrow build, so log text reaches the file stream as
// UTF-8; the conversion facet below turns it into UTF-16LE as the stream writes it out.
#pragma once

#include <cwchar>
#include <locale>
#include <string>

namespace VeltrixFramework {
namespace Logger {
namespace Inner {

// A conversion facet of the narrow file stream: UTF-8 inside, UTF-16LE with CR LF outside.
// - A line feed becomes 0D 00 0A 00; a carriage return is written as it stands.
// - An incomplete UTF-8 sequence at the end of the input is kept in the conversion state and
//   completed by the next call: the stream buffer flushes at any byte, so a message can be cut
//   in the middle of a character.
// - Bytes that are not UTF-8 become U+FFFD. The facet never answers error, since a failed
//   conversion fails the stream and throws out of the appender.
// - Reading is not converted (log files are only written).
class ucs2_conversion : public std::codecvt<char, char, std::mbstate_t> {
public:
    explicit ucs2_conversion(std::size_t refs = 0) : std::codecvt<char, char, std::mbstate_t>(refs) {}

    // Largest output for one input byte. The stream buffer sizes its conversion buffer as input
    // length times this value, so it must cover the worst case: a sequence left open by the
    // previous call, broken by a line feed, gives U+FFFD and CR LF (6 bytes) for one byte.
    static constexpr int kMaxBytesPerInputByte = 6;

protected:
    result do_out(std::mbstate_t& state, const char* from, const char* fromEnd, const char*& fromNext,
                  char* to, char* toEnd, char*& toNext) const override;
    result do_unshift(std::mbstate_t& state, char* to, char* toEnd, char*& toNext) const override;
    result do_in(std::mbstate_t& state, const char* from, const char* fromEnd, const char*& fromNext,
                 char* to, char* toEnd, char*& toNext) const override;
    int do_encoding() const noexcept override { return 0; }
    bool do_always_noconv() const noexcept override { return false; }
    int do_length(std::mbstate_t& state, const char* from, const char* end, std::size_t max) const override;
    int do_max_length() const noexcept override { return kMaxBytesPerInputByte; }
};

// Name under which the facet's locale is known to log4cplus's locale factory registry; a file
// appender selects it with its Locale property.
const std::string& LogFileLocaleName();

// Puts the locale factory into log4cplus's registry (once per process; later calls do nothing).
void RegisterLogFileLocale();

}  // namespace Inner
}  // namespace Logger
}  // namespace VeltrixFramework
