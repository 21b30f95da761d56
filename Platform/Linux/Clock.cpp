#include "Platform/Clock.h"

#include <ctime>

namespace Platform {

namespace {

class HostClock final : public ClockService {
public:
    std::uint32_t tickCount() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
        return static_cast<std::uint32_t>(ms);
    }

    SystemTime utcNow() override
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm tm{};
        gmtime_r(&ts.tv_sec, &tm);
        return SystemTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_wday, tm.tm_mday,
                          tm.tm_hour,        tm.tm_min,     tm.tm_sec,
                          static_cast<int>(ts.tv_nsec / 1000000)};
    }
};

ServiceSlot<ClockService>& Slot()
{
    return HostServiceSlot<ClockService, HostClock>();
}

} // namespace

template <>
ClockService* InstallService<ClockService>(ClockService* replacement) noexcept
{
    return Slot().install(replacement);
}

std::uint32_t TickCount()
{
    return Slot().get().tickCount();
}

SystemTime UtcNow()
{
    return Slot().get().utcNow();
}

} // namespace Platform
