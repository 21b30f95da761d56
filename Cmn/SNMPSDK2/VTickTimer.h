#pragma once
// A millisecond stopwatch over the host's 32-bit tick count. The count wraps after about 49.7
// days; the elapsed time is taken modulo 2^32, so it stays right across the wrap as long as the
// measured span itself is shorter than that.

#include <cstdint>

namespace VeltrixFramework::SNMPSDK2 {

class VTickTimer {
public:
    // Starts at the current tick count.
    VTickTimer() noexcept;
    // Starts at a given tick count (a timer restored from a stored start).
    explicit VTickTimer(std::uint32_t startTick) noexcept : start_(startTick) {}

    // Milliseconds since the start: (now - start) modulo 2^32.
    std::uint32_t elapsed() const noexcept;
    // The same against a given current tick count.
    std::uint32_t elapsedAt(std::uint32_t nowTick) const noexcept { return nowTick - start_; }

    std::uint32_t startTick() const noexcept { return start_; }

private:
    std::uint32_t start_;
};

} // namespace VeltrixFramework::SNMPSDK2
