#include "Nimbrax/NBMalloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {
std::atomic<std::uint32_t> g_failCountdown{0};
std::atomic<std::uint64_t> g_allocations{0};
} // namespace

void* NBMalloc(std::int32_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    std::uint32_t countdown = g_failCountdown.load(std::memory_order_relaxed);
    if (countdown != 0) {
        g_failCountdown.store(countdown - 1, std::memory_order_relaxed);
        if (countdown == 1)
            return nullptr;
    }
    if (size < 0)
        return nullptr;
    // calloc(0) may give null; a zero-byte request still gets a block of its own.
    return std::calloc(size == 0 ? 1 : static_cast<std::size_t>(size), 1);
}

void NBWipe(void* block, std::size_t n)
{
    if (block != nullptr && n != 0)
        explicit_bzero(block, n);
}

void NBFree(void* block)
{
    if (block == nullptr)
        return;
    // The usable size covers at least what was asked for, so no caller needs to remember it.
    NBWipe(block, malloc_usable_size(block));
    std::free(block);
}

namespace NimbraxTesting {
void FailAllocation(std::uint32_t n) { g_failCountdown.store(n, std::memory_order_relaxed); }
std::uint64_t AllocationCount() { return g_allocations.load(std::memory_order_relaxed); }
} // namespace NimbraxTesting
