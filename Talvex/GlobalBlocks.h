#pragma once
// The global blocks that the exports hand to their callers, taken from the process-wide table
// (Platform/GlobalMemory.h) that FreeData gives them back to.

#include <cstddef>
#include <string_view>

// A block being filled for a caller: freed when it ends unless it was handed over, so that a
// failure between making the block and storing it in the caller's variable loses nothing.
class PendingBlock {
public:
    explicit PendingBlock(std::size_t bytes) noexcept;
    ~PendingBlock();
    PendingBlock(const PendingBlock&) = delete;
    PendingBlock& operator=(const PendingBlock&) = delete;

    void* get() const noexcept { return block_; }
    explicit operator bool() const noexcept { return block_ != nullptr; }
    // Hands the block over; this object forgets it.
    void* release() noexcept;

private:
    void* block_;
};

// A new block of 2 x length + 2 bytes holding text and its terminator; null when the table
// refuses.
void* NewTextBlock(std::u16string_view text) noexcept;
