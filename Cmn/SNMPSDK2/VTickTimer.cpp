#include "Cmn/SNMPSDK2/VTickTimer.h"

#include "Platform/Clock.h"

namespace VeltrixFramework::SNMPSDK2 {

VTickTimer::VTickTimer() noexcept : start_(Platform::TickCount()) {}

std::uint32_t VTickTimer::elapsed() const noexcept
{
    return elapsedAt(Platform::TickCount());
}

} // namespace VeltrixFramework::SNMPSDK2
