#pragma once
// A recursive mutex of the host: the thread that holds it may lock it again and must unlock it
// as many times.
//
// It is initialised as a constant, before any static initialiser runs, and its destructor does
// nothing (the host's recursive mutex holds no resource beyond its own bytes), so a lock defined
// at namespace scope works from every static initialiser and static destructor.

#include <pthread.h>

namespace Platform {

class RecursiveMutex {
public:
    constexpr RecursiveMutex() noexcept : mutex_(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP) {}
    ~RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() noexcept;
    void unlock() noexcept;

private:
    pthread_mutex_t mutex_;
};

} // namespace Platform
