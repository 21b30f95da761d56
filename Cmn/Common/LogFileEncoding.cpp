#include "Cmn/Common/LogFileEncoding.h"

#include <log4cplus/helpers/property.h>
#include <log4cplus/spi/factory.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace VeltrixFramework {
namespace Logger {
namespace Inner {

namespace {

// The part of a UTF-8 sequence seen so far, kept in the stream's conversion state between calls.
struct PendingSequence {
    unsigned char count;     // bytes held, 0 when no sequence is open
    unsigned char bytes[3];  // the lead byte and the continuation bytes seen so far
};
static_assert(sizeof(std::mbstate_t) >= sizeof(PendingSequence), "conversion state too small");

PendingSequence LoadPending(const std::mbstate_t& state) {
    PendingSequence pending;
    std::memcpy(&pending, &state, sizeof pending);
    if (pending.count > 3) pending.count = 0;  // a state this facet never wrote
    return pending;
}

void StorePending(std::mbstate_t& state, const PendingSequence& pending) {
    std::memcpy(&state, &pending, sizeof pending);
}

// Length of the sequence a lead byte opens; 0 for a byte that cannot lead one.
int SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether byte may follow the bytes already held: overlong forms, surrogates and values above
// U+10FFFF are refused at the second byte.
bool ContinuesSequence(const PendingSequence& pending, unsigned char byte) {
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (pending.count == 1) {
        switch (pending.bytes[0]) {
            case 0xE0: low = 0xA0; break;
            case 0xED: high = 0x9F; break;
            case 0xF0: low = 0x90; break;
            case 0xF4: high = 0x8F; break;
            default: break;
        }
    }
    return byte >= low && byte <= high;
}

char32_t Decode(const PendingSequence& pending, unsigned char last) {
    const int length = pending.count + 1;
    char32_t value = pending.bytes[0] & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (int i = 1; i < pending.count; ++i) value = (value << 6) | (pending.bytes[i] & 0x3F);
    return (value << 6) | (last & 0x3F);
}

void PutUnit(char*& to, std::uint16_t unit) {
    *to++ = static_cast<char>(unit & 0xFF);
    *to++ = static_cast<char>(unit >> 8);
}

constexpr std::uint16_t kReplacement = 0xFFFD;

class LogFileLocaleFactory : public log4cplus::spi::LocaleFactory {
public:
    const log4cplus::tstring& getTypeName() const override { return LogFileLocaleName(); }
    std::locale createObject(const log4cplus::helpers::Properties&) override {
        return std::locale(std::locale(), new ucs2_conversion);
    }
};

}  // namespace

std::codecvt_base::result ucs2_conversion::do_out(std::mbstate_t& state, const char* from, const char* fromEnd,
                                                  const char*& fromNext, char* to, char* toEnd,
                                                  char*& toNext) const {
    PendingSequence pending = LoadPending(state);
    result answer = ok;
    while (true) {
        const std::ptrdiff_t room = toEnd - to;
        if (pending.count == 0) {
            if (from == fromEnd) break;
            const unsigned char byte = static_cast<unsigned char>(*from);
            if (byte < 0x80) {
                const bool lineFeed = byte == 0x0A;
                if (room < (lineFeed ? 4 : 2)) { answer = partial; break; }
                if (lineFeed) PutUnit(to, 0x000D);
                PutUnit(to, byte);
                ++from;
            } else if (SequenceLength(byte) == 0) {
                if (room < 2) { answer = partial; break; }
                PutUnit(to, kReplacement);
                ++from;
            } else {
                pending.count = 1;
                pending.bytes[0] = byte;
                ++from;
            }
            continue;
        }
        if (from == fromEnd) break;  // the rest of the sequence comes with the next call
        const unsigned char byte = static_cast<unsigned char>(*from);
        if (!ContinuesSequence(pending, byte)) {
            // The open sequence is broken: one U+FFFD for it, and the byte starts afresh.
            if (room < 2) { answer = partial; break; }
            PutUnit(to, kReplacement);
            pending.count = 0;
            continue;
        }
        if (pending.count + 1 < SequenceLength(pending.bytes[0])) {
            pending.bytes[pending.count++] = byte;
            ++from;
            continue;
        }
        const char32_t value = Decode(pending, byte);
        if (value >= 0x10000) {
            if (room < 4) { answer = partial; break; }
            const char32_t offset = value - 0x10000;
            PutUnit(to, static_cast<std::uint16_t>(0xD800 + (offset >> 10)));
            PutUnit(to, static_cast<std::uint16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            if (room < 2) { answer = partial; break; }
            PutUnit(to, static_cast<std::uint16_t>(value));
        }
        pending.count = 0;
        ++from;
    }
    StorePending(state, pending);
    fromNext = from;
    toNext = to;
    return answer;
}

std::codecvt_base::result ucs2_conversion::do_unshift(std::mbstate_t& state, char* to, char* toEnd,
                                                      char*& toNext) const {
    PendingSequence pending = LoadPending(state);
    toNext = to;
    if (pending.count == 0) return ok;
    if (toEnd - to < 2) return partial;
    // The text ended inside a character: what was held is written as one U+FFFD.
    PutUnit(toNext, kReplacement);
    pending.count = 0;
    StorePending(state, pending);
    return ok;
}

std::codecvt_base::result ucs2_conversion::do_in(std::mbstate_t&, const char* from, const char*,
                                                 const char*& fromNext, char* to, char*,
                                                 char*& toNext) const {
    fromNext = from;
    toNext = to;
    return noconv;
}

int ucs2_conversion::do_length(std::mbstate_t&, const char* from, const char* end, std::size_t max) const {
    const std::size_t available = static_cast<std::size_t>(end - from);
    return static_cast<int>(available < max ? available : max);
}

const std::string& LogFileLocaleName() {
    static const std::string name("VeltrixUtf16LeLogFile");
    return name;
}

void RegisterLogFileLocale() {
    static std::once_flag once;
    std::call_once(once, [] {
        log4cplus::spi::getLocaleFactoryRegistry().put(std::make_unique<LogFileLocaleFactory>());
    });
}

}  // namespace Inner
}  // namespace Logger
}  // namespace VeltrixFramework
