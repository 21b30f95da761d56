#include "failing_allocator.h"

#include <new>

namespace {
thread_local bool t_fail = false;
}

namespace TestAllocator {
FailAllocations::FailAllocations() { t_fail = true; }
FailAllocations::~FailAllocations() { t_fail = false; }
} // namespace TestAllocator

// Forwards to the ordinary operator new so that every block is still given back through the
// ordinary operator delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (t_fail) {
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
