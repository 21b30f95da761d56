#include "Cmn/Common/FormatString.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Cmn/Common/CodePage1252.h"
#include "Cmn/Common/WideText.h"

namespace VeltrixFramework::Common {

namespace {

// Where formatted units go. Every write checks the room first, so a bounded output simply
// stops once it is full.
class Output {
public:
    Output(char16_t* cursor, std::size_t room) noexcept : cursor_(cursor), room_(room) {}

    void put(char16_t unit) noexcept
    {
        if (room_ == 0) {
            return;
        }
        *cursor_++ = unit;
        --room_;
        ++written_;
    }

    void repeat(char16_t unit, std::size_t times) noexcept
    {
        for (std::size_t i = 0; i < times && room_ != 0; ++i) {
            put(unit);
        }
    }

    bool full() const noexcept { return room_ == 0; }
    void terminate() noexcept { *cursor_ = 0; }
    int written() const noexcept
    {
        return written_ > static_cast<std::size_t>(std::numeric_limits<int>::max())
                   ? std::numeric_limits<int>::max()
                   : static_cast<int>(written_);
    }

private:
    char16_t* cursor_;
    std::size_t room_;
    std::size_t written_ = 0;
};

struct Spec {
    bool left = false;      // '-'
    bool zero = false;      // '0'
    bool alternate = false; // '#'
    bool plus = false;      // '+'
    bool wideT = false;     // 't'
    bool longL = false;     // 'l'
    bool precisionGiven = false;
    std::size_t width = 0;
    std::size_t precision = 0;
};

constexpr std::size_t kMaxWidth = 0x7FFFFFFF;
// Digits of the fraction that fit the work buffer beside sign, integer part and point.
constexpr std::size_t kMaxPrecision = 115;

// Writes length units of text, padded to the width of spec.
void PutPadded(Output& out, const Spec& spec, const char16_t* text, std::size_t length)
{
    const std::size_t pad = spec.width > length ? spec.width - length : 0;
    const char16_t padUnit = spec.zero ? u'0' : u' ';
    if (!spec.left) {
        out.repeat(padUnit, pad);
    }
    for (std::size_t i = 0; i < length && !out.full(); ++i) {
        out.put(text[i]);
    }
    if (spec.left) {
        out.repeat(padUnit, pad);
    }
}

// The same for a narrow text of the host code page, converted unit by unit.
void PutPaddedNarrow(Output& out, const Spec& spec, const char* text)
{
    const std::size_t length = std::strlen(text);
    const std::size_t pad = spec.width > length ? spec.width - length : 0;
    const char16_t padUnit = spec.zero ? u'0' : u' ';
    if (!spec.left) {
        out.repeat(padUnit, pad);
    }
    for (std::size_t i = 0; i < length && !out.full(); ++i) {
        out.put(CodePageToWide(static_cast<unsigned char>(text[i])));
    }
    if (spec.left) {
        out.repeat(padUnit, pad);
    }
}

// Appends the digits of value in base (2..16) at text[length...], most significant first.
std::size_t AppendDigits(char16_t* text, std::size_t length, std::uint64_t value, unsigned base, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char16_t reversed[64];
    std::size_t n = 0;
    do {
        reversed[n++] = static_cast<char16_t>(digits[value % base]);
        value /= base;
    } while (value != 0);
    while (n != 0) {
        text[length++] = reversed[--n];
    }
    return length;
}

void PutSigned(Output& out, const Spec& spec, std::int32_t value)
{
    char16_t text[16];
    std::size_t length = 0;
    if (value == 0) {
        // Zero is always the single digit, whatever '+' says.
        text[length++] = u'0';
    } else {
        std::uint32_t magnitude = static_cast<std::uint32_t>(value);
        if (value < 0) {
            text[length++] = u'-';
            magnitude = 0u - magnitude;
        } else if (spec.plus) {
            text[length++] = u'+';
        }
        length = AppendDigits(text, length, magnitude, 10, false);
    }
    PutPadded(out, spec, text, length);
}

void PutUnsigned(Output& out, const Spec& spec, std::uint64_t value, unsigned base, bool upper)
{
    char16_t text[32];
    std::size_t length = 0;
    if (spec.alternate) {
        text[length++] = u'0';
        if (base == 16) {
            text[length++] = upper ? u'X' : u'x';
        }
    }
    length = AppendDigits(text, length, value, base, upper);
    PutPadded(out, spec, text, length);
}

void PutDouble(Output& out, const Spec& spec, double value)
{
    // Sign, up to 309 integer digits, point and fraction digits.
    char16_t text[448];
    std::size_t length = 0;
    if (std::isnan(value)) {
        PutPadded(out, spec, u"nan", 3);
        return;
    }
    // A negative zero carries no '-'.
    const bool negative = value < 0;
    if (negative) {
        text[length++] = u'-';
    } else if (spec.plus) {
        text[length++] = u'+';
    }
    const std::size_t signLength = length;
    const double magnitude = std::fabs(value);
    if (std::isinf(magnitude)) {
        text[length++] = u'i';
        text[length++] = u'n';
        text[length++] = u'f';
        PutPadded(out, spec, text, length);
        return;
    }
    double integral = std::floor(magnitude);
    double fraction = magnitude - integral;
    if (integral < 4294967296.0) {
        length = AppendDigits(text, length, static_cast<std::uint64_t>(integral), 10, false);
    } else {
        char16_t reversed[320];
        std::size_t n = 0;
        while (integral >= 1.0 && n < 320) {
            const double digit = std::fmod(integral, 10.0);
            reversed[n++] = static_cast<char16_t>(u'0' + static_cast<int>(digit));
            integral = std::floor(integral / 10.0);
        }
        while (n != 0) {
            text[length++] = reversed[--n];
        }
    }

    std::size_t precision = spec.precisionGiven ? spec.precision : 6;
    if (precision > kMaxPrecision) {
        precision = kMaxPrecision;
    }
    if (precision != 0) {
        text[length++] = u'.';
        // All digits but the last are truncated; the last is rounded from the two after it.
        for (std::size_t i = 1; i < precision; ++i) {
            fraction *= 10.0;
            const int digit = static_cast<int>(fraction);
            fraction -= digit;
            text[length++] = static_cast<char16_t>(u'0' + digit);
        }
        fraction *= 10.0;
        const int next = static_cast<int>(fraction);
        fraction -= next;
        fraction *= 10.0;
        const int after = static_cast<int>(fraction);
        const int last = next + (after >= 5 ? 1 : 0);
        if (last < 10) {
            text[length++] = static_cast<char16_t>(u'0' + last);
        } else {
            text[length++] = u'0';
            // Carry back over the digits already written, skipping the point.
            bool carried = false;
            for (std::size_t i = length - 1; i-- > signLength;) {
                if (text[i] == u'.') {
                    continue;
                }
                if (text[i] == u'9') {
                    text[i] = u'0';
                    continue;
                }
                ++text[i];
                carried = true;
                break;
            }
            if (!carried) {
                // Every digit was a 9 (9.96 with one decimal): the number gains a digit.
                std::memmove(text + signLength + 1, text + signLength, (length - signLength) * sizeof(char16_t));
                text[signLength] = u'1';
                ++length;
            }
        }
    }
    PutPadded(out, spec, text, length);
}

int Format(Output& out, const char16_t* format, va_list arguments)
{
    if (format == nullptr) {
        out.terminate();
        return 0;
    }
    const char16_t* f = format;
    while (*f != 0 && !out.full()) {
        if (*f != u'%') {
            out.put(*f++);
            continue;
        }
        ++f;
        if (*f == 0) {
            break;
        }
        if (*f == u'%') {
            out.put(u'%');
            ++f;
            continue;
        }

        Spec spec;
        if (*f == u'-') {
            spec.left = true;
            ++f;
        }
        if (*f == u'+') {
            spec.plus = true;
            ++f;
        }
        if (*f == u'#') {
            spec.alternate = true;
            ++f;
        }
        while (*f == u'0') {
            spec.zero = true;
            ++f;
        }
        bool inPrecision = false;
        while (*f == u'.' || (*f >= u'0' && *f <= u'9')) {
            if (*f == u'.') {
                inPrecision = true;
                spec.precision = 0;
                spec.precisionGiven = false;
            } else {
                const std::size_t digit = static_cast<std::size_t>(*f - u'0');
                std::size_t& target = inPrecision ? spec.precision : spec.width;
                target = target * 10 + digit;
                if (target > kMaxWidth) {
                    target = kMaxWidth;
                }
                if (inPrecision) {
                    spec.precisionGiven = true;
                }
            }
            ++f;
        }
        if (*f == u't') {
            spec.wideT = true;
            ++f;
        }
        if (*f == u'l') {
            spec.longL = true;
            ++f;
        }
        const char16_t letter = *f;
        if (letter == 0) {
            // The format ends inside a conversion: nothing more to write.
            break;
        }
        ++f;

        switch (letter) {
        case u'd':
        case u'i':
            PutSigned(out, spec, static_cast<std::int32_t>(va_arg(arguments, int)));
            break;
        case u'u': {
            Spec decimal = spec;
            decimal.alternate = false; // '#' has no form for decimal
            PutUnsigned(out, decimal, va_arg(arguments, unsigned int), 10, false);
            break;
        }
        case u'x':
        case u'X':
            PutUnsigned(out, spec, va_arg(arguments, unsigned int), 16, letter == u'X');
            break;
        case u'p':
            PutUnsigned(out, spec, static_cast<std::uint64_t>(va_arg(arguments, unsigned long long)), 16, false);
            break;
        case u'o':
        case u'O':
            PutUnsigned(out, spec, va_arg(arguments, unsigned int), 8, false);
            break;
        case u'c': {
            const int argument = va_arg(arguments, int);
            const char16_t unit = (spec.wideT || spec.longL)
                                      ? static_cast<char16_t>(argument)
                                      : CodePageToWide(static_cast<unsigned char>(argument));
            PutPadded(out, spec, &unit, unit == 0 ? 0 : 1);
            break;
        }
        case u's':
            if (spec.wideT) {
                const char16_t* text = va_arg(arguments, const char16_t*);
                PutPadded(out, spec, text != nullptr ? text : u"", WideLength(text));
            } else if (spec.longL) {
                const char16_t* text = va_arg(arguments, const char16_t*);
                if (text == nullptr) {
                    text = u"(null)";
                }
                PutPadded(out, spec, text, WideLength(text));
            } else {
                const char* text = va_arg(arguments, const char*);
                PutPaddedNarrow(out, spec, text != nullptr ? text : "");
            }
            break;
        case u'f':
            PutDouble(out, spec, va_arg(arguments, double));
            break;
        default:
            // Not a conversion: written as it stands, what was read before it dropped.
            out.put(u'%');
            out.put(letter);
            break;
        }
    }
    out.terminate();
    return out.written();
}

} // namespace

int FormatStringV(char16_t* buffer, const char16_t* format, va_list arguments)
{
    if (buffer == nullptr) {
        return 0;
    }
    Output out(buffer, std::numeric_limits<std::size_t>::max());
    return Format(out, format, arguments);
}

int FormatStringNV(char16_t* buffer, std::size_t count, const char16_t* format, va_list arguments)
{
    if (buffer == nullptr || count == 0) {
        return 0;
    }
    // One unit stays free for the terminator.
    Output out(buffer, count - 1);
    return Format(out, format, arguments);
}

int FormatString(char16_t* buffer, const char16_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int written = FormatStringV(buffer, format, arguments);
    va_end(arguments);
    return written;
}

int FormatStringN(char16_t* buffer, std::size_t count, const char16_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int written = FormatStringNV(buffer, count, format, arguments);
    va_end(arguments);
    return written;
}

} // namespace VeltrixFramework::Common
