/*
 * Text is copied into a block while PendingBlock still owns it, and release then passes it to the
 * caller.
 */
#include "Talvex/GlobalBlocks.h"

#include <cstring>

#include "Platform/GlobalMemory.h"

PendingBlock::PendingBlock(std::size_t bytes) noexcept : block_(Platform::GlobalMemory().allocate(bytes)) {}

PendingBlock::~PendingBlock()
{
    if (block_ != nullptr) {
        Platform::GlobalMemory().free(block_);
    }
}

void* PendingBlock::release() noexcept
{
    void* block = block_;
    block_ = nullptr;
    return block;
}

void* NewTextBlock(std::u16string_view text) noexcept
{
    // "ab" needs 2 * 2 + 2 = 6 bytes.
    PendingBlock block(2 * text.size() + 2);
    if (block && !text.empty()) {
        std::memcpy(block.get(), text.data(), 2 * text.size());
    }
    return block.release();
}
