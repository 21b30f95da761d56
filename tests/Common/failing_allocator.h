#pragma once
// Lets a test make the framework's allocations fail. The framework allocates through the
// non-throwing global operator new, which this test program replaces.

#include <cstddef>

namespace TestAllocator {

// While alive, every non-throwing allocation of this thread fails.
class FailAllocations {
public:
    FailAllocations();
    ~FailAllocations();
    FailAllocations(const FailAllocations&) = delete;
    FailAllocations& operator=(const FailAllocations&) = delete;
};

} // namespace TestAllocator
