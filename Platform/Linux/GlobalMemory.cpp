#include "Platform/GlobalMemory.h"

#include <cstdlib>

namespace Platform {

GlobalMemoryTable::~GlobalMemoryTable()
{
    for (const auto& block : blocks_) {
        std::free(const_cast<void*>(block.first));
    }
}

void* GlobalMemoryTable::allocate(std::size_t bytes, std::uint32_t* error) noexcept
{
    void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (block != nullptr) {
        try {
            std::lock_guard<std::mutex> guard(mutex_);
            blocks_.emplace(block, bytes);
            return block;
        } catch (...) {
            std::free(block);
        }
    }
    if (error != nullptr) {
        *error = GlobalMemoryNoMemory;
    }
    return nullptr;
}

std::uint32_t GlobalMemoryTable::free(void* block) noexcept
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (block == nullptr || blocks_.erase(block) == 0) {
            return GlobalMemoryInvalidHandle;
        }
    }
    std::free(block);
    return 0;
}

std::size_t GlobalMemoryTable::size(const void* block) const noexcept
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = blocks_.find(block);
    return it == blocks_.end() ? 0 : it->second;
}

std::size_t GlobalMemoryTable::liveBlocks() const noexcept
{
    std::lock_guard<std::mutex> guard(mutex_);
    return blocks_.size();
}

GlobalMemoryTable& GlobalMemory() noexcept
{
    // Never destroyed: a caller may free a block from a static destructor of its own.
    static GlobalMemoryTable* const table = new GlobalMemoryTable;
    return *table;
}

} // namespace Platform
