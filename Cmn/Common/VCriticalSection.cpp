#include "Cmn/Common/VCriticalSection.h"

namespace VeltrixFramework::Common {

void VCriticalSection::enter() noexcept
{
    mutex_.lock();
}

void VCriticalSection::leave() noexcept
{
    mutex_.unlock();
}

} // namespace VeltrixFramework::Common
