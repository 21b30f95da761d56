// The clocks: the calendar time against the standard library's calendar, the tick count against
// the monotonic clock, and a stopwatch of the framework over a fake clock across the 32-bit wrap.
#include <gtest/gtest.h>

#include <chrono>

#include "Cmn/SNMPSDK2/VTickTimer.h"
#include "Platform/Clock.h"
#include "tests/fakes/FakeClock.h"

namespace {

using namespace std::chrono;

TEST(Clock, UtcNowAgreesWithTheStandardCalendar)
{
    // A second boundary may pass between the two readings; one of two tries lies within one.
    bool agreed = false;
    for (int attempt = 0; attempt < 2 && !agreed; ++attempt) {
        const Platform::SystemTime now = Platform::UtcNow();
        const auto reference = floor<seconds>(system_clock::now());
        const auto day = floor<days>(reference);
        const year_month_day date(day);
        const hh_mm_ss<seconds> time(reference - day);
        agreed = now.year == static_cast<int>(date.year()) && now.month == static_cast<int>(unsigned(date.month())) &&
                 now.day == static_cast<int>(unsigned(date.day())) &&
                 now.dayOfWeek == static_cast<int>(weekday(day).c_encoding()) && now.hour == time.hours().count() &&
                 now.minute == time.minutes().count() && now.second == time.seconds().count() &&
                 now.milliseconds >= 0 && now.milliseconds < 1000;
    }
    EXPECT_TRUE(agreed);
}

TEST(Clock, TickCountIsTheMonotonicClockInMilliseconds)
{
    const auto before = static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    const std::uint32_t ticks = Platform::TickCount();
    const auto after = static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    EXPECT_LE(ticks - before, after - before) << "modulo 2^32, between the two readings";
}

TEST(Clock, StopwatchOverAFakeClockAcrossTheWrap)
{
    fakes::FakeClock clock(0xFFFFFF00u);
    const VeltrixFramework::SNMPSDK2::VTickTimer timer;
    EXPECT_EQ(timer.startTick(), 0xFFFFFF00u);
    clock.advance(0x200);
    EXPECT_EQ(Platform::TickCount(), 0x100u);
    EXPECT_EQ(timer.elapsed(), 0x200u);
}

} // namespace
