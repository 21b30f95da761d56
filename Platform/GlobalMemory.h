#pragma once
// Global memory: the blocks that the library hands to its callers, who give them back through
// the library's free call. Blocks are zeroed and fixed (the handle is the address of the
// contents). A table of live blocks stands between a free and the heap, so that freeing a block
// twice, or a pointer that no allocation of the table gave out, answers ERROR_INVALID_HANDLE
// instead of corrupting the heap. Every part of the library that hands a block to a caller takes
// it from the one process-wide table, GlobalMemory().

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Platform {

inline constexpr std::uint32_t GlobalMemoryInvalidHandle = 6; // ERROR_INVALID_HANDLE
inline constexpr std::uint32_t GlobalMemoryNoMemory = 8;      // ERROR_NOT_ENOUGH_MEMORY

class GlobalMemoryTable {
public:
    GlobalMemoryTable() = default;
    GlobalMemoryTable(const GlobalMemoryTable&) = delete;
    GlobalMemoryTable& operator=(const GlobalMemoryTable&) = delete;
    // Gives the blocks still live back to the heap.
    ~GlobalMemoryTable();

    // A zeroed block of bytes (a block of 0 bytes has an address of its own too); null when the
    // heap refuses, with *error (when not null) GlobalMemoryNoMemory.
    void* allocate(std::size_t bytes, std::uint32_t* error = nullptr) noexcept;

    // Gives a block of this table back. Answers 0, or GlobalMemoryInvalidHandle for null, a block
    // freed before, or a pointer this table never gave out; those change nothing.
    std::uint32_t free(void* block) noexcept;

    // The byte count of a live block; 0 for anything else.
    std::size_t size(const void* block) const noexcept;

    // How many blocks are live.
    std::size_t liveBlocks() const noexcept;

private:
    mutable std::mutex mutex_;
    std::unordered_map<const void*, std::size_t> blocks_;
};

// The library's one table.
GlobalMemoryTable& GlobalMemory() noexcept;

} // namespace Platform
