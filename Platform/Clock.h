#pragma once
// Clocks of the host: a millisecond tick count that wraps like a 32-bit counter,
// and the calendar time in UTC.

#include <cstdint>

#include "Platform/Service.h"

namespace Platform {

// Milliseconds since an arbitrary start, from the monotonic clock, truncated to 32 bits.
// It wraps after about 49.7 days; callers compare ticks modulo 2^32.
std::uint32_t TickCount();

struct SystemTime {
    int year;         // e.g. 2026
    int month;        // 1..12
    int dayOfWeek;    // 0 = Sunday
    int day;          // 1..31
    int hour;         // 0..23
    int minute;       // 0..59
    int second;       // 0..59
    int milliseconds; // 0..999
};

// The current time in UTC.
SystemTime UtcNow();

// The clocks as a replaceable service (Platform/Service.h): the two calls above go through it.
class ClockService {
public:
    virtual ~ClockService() = default;
    virtual std::uint32_t tickCount() = 0;
    virtual SystemTime utcNow() = 0;
};

} // namespace Platform
