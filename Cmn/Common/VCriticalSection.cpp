#include "Cmn/Common/VCriticalSection.h"

namespace VeltrixFramework::Common {

void VCriticalSection::enter() noexcept
{
    pthread_mutex_lock(&mutex_);
}

void VCriticalSection::leave() noexcept
{
    pthread_mutex_unlock(&mutex_);
}

} // namespace VeltrixFramework::Common
