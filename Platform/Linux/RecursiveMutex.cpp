/*
 * Passes lock and unlock straight to the pthread mutex in mutex_.
 */
#include "Platform/RecursiveMutex.h"

namespace Platform {

void RecursiveMutex::lock() noexcept
{
    pthread_mutex_lock(&mutex_);
}

void RecursiveMutex::unlock() noexcept
{
    pthread_mutex_unlock(&mutex_);
}

} // namespace Platform
