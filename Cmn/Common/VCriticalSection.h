#pragma once
// The framework's lock: a recursive mutex. The thread that holds it may enter it again and
// must leave it as many times.
//
// A VCriticalSection is initialised as a constant, before any static initialiser runs, and its
// destructor does nothing, so a process-wide lock defined at namespace scope may be used from
// any static initialiser or static destructor whatever the order of the translation units.

#include <pthread.h>

#include "Cmn/Common/VNoncopyable.h"

namespace VeltrixFramework::Common {

class VCriticalSection : public VNoncopyable {
public:
    constexpr VCriticalSection() noexcept : mutex_(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP) {}
    // A recursive mutex of the host holds no resource beyond its own bytes, so nothing is
    // given back; see above for why it stays usable until the process ends.
    ~VCriticalSection() = default;

    void enter() noexcept;
    void leave() noexcept;

private:
    pthread_mutex_t mutex_;
};

} // namespace VeltrixFramework::Common
