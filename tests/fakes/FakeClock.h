#pragma once
// A clock that stands still until the test moves it.

#include <atomic>
#include <cstdint>

#include "Platform/Clock.h"
#include "tests/fakes/ScopedService.h"

namespace fakes {

class FakeClock final : public Platform::ClockService {
public:
    explicit FakeClock(std::uint32_t ticks = 0, Platform::SystemTime now = {2026, 1, 4, 1, 0, 0, 0, 0})
        : ticks_(ticks), now_(now)
    {
    }

    void setTicks(std::uint32_t ticks) noexcept { ticks_ = ticks; }
    // Moves the tick count on, wrapping like the host's 32-bit count.
    void advance(std::uint32_t ms) noexcept { ticks_ += ms; }
    void setNow(const Platform::SystemTime& now) noexcept { now_ = now; }

    std::uint32_t tickCount() override { return ticks_; }
    Platform::SystemTime utcNow() override { return now_; }

private:
    std::atomic<std::uint32_t> ticks_;
    Platform::SystemTime now_;
    ScopedService<Platform::ClockService> installed_{*this};
};

} // namespace fakes
