#pragma once
// The zeroing allocator of the algorithm library. Blocks are given back with free(), or with
// NBFree when they may hold key material.

#include <cstddef>
#include <cstdint>

// Allocates size bytes filled with zero; null when the heap refuses or size is negative.
void* NBMalloc(std::int32_t size);

// Overwrites n bytes with zero in a way the compiler may not drop (key schedules, pads, seeds).
void NBWipe(void* block, std::size_t n);

// Wipes the whole usable extent of a heap block, then frees it. Null is ignored. Every context
// that can hold keys, chaining values or seeds goes back to the heap this way.
void NBFree(void* block);

namespace NimbraxTesting {
// Makes the n-th NBMalloc from now fail (1 = the next one); 0 turns the failure off.
// Lets tests reach every out-of-memory path. Not thread-safe by design: tests only.
void FailAllocation(std::uint32_t n);
// The number of NBMalloc calls so far (failed ones included).
std::uint64_t AllocationCount();
} // namespace NimbraxTesting
