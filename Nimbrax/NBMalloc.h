#pragma once
// The zeroing allocator of the algorithm library. Blocks are given back with free().

#include <cstdint>

// Allocates size bytes filled with zero; null when the heap refuses or size is negative.
void* NBMalloc(std::int32_t size);

namespace NimbraxTesting {
// Makes the n-th NBMalloc from now fail (1 = the next one); 0 turns the failure off.
// Lets tests reach every out-of-memory path. Not thread-safe by design: tests only.
void FailAllocation(std::uint32_t n);
// The number of NBMalloc calls so far (failed ones included).
std::uint64_t AllocationCount();
} // namespace NimbraxTesting
