#pragma once
// The framework's lock: a recursive mutex. The thread that holds it may enter it again and
// must leave it as many times.
//
// A VCriticalSection is initialised as a constant, before any static initialiser runs, and its
// destructor does nothing, so a process-wide lock defined at namespace scope may be used from
// any static initialiser or static destructor whatever the order of the translation units.

#include "Cmn/Common/VNoncopyable.h"
#include "Platform/RecursiveMutex.h"

namespace VeltrixFramework::Common {

class VCriticalSection : public VNoncopyable {
public:
    constexpr VCriticalSection() noexcept = default;
    ~VCriticalSection() = default;

    void enter() noexcept;
    void leave() noexcept;

private:
    Platform::RecursiveMutex mutex_;
};

} // namespace VeltrixFramework::Common
