// Global memory: zeroed blocks, and frees of blocks that are not live answering
// ERROR_INVALID_HANDLE while the table stays whole, also with many threads at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Platform/GlobalMemory.h"

namespace {

using Platform::GlobalMemoryInvalidHandle;
using Platform::GlobalMemoryTable;

TEST(GlobalMemory, BlocksAreZeroedAndKeepTheirSize)
{
    GlobalMemoryTable table;
    // Size 0 is a case of its own: it must still give a block that is not null, reports size 0 and
    // can be freed. The largest, 1 << 20, is 1048576 bytes.
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<std::uint8_t*>(table.allocate(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(table.size(block), bytes);
        for (std::size_t i = 0; i < bytes; ++i) {
            // An assertion that ends the test at the first byte that is not zero; otherwise one
            // bad block could report up to 1048576 failures.
            ASSERT_EQ(block[i], 0) << "at " << i;
        }
        EXPECT_EQ(table.free(block), 0u);
    }
    EXPECT_EQ(table.liveBlocks(), 0u);
}

// None of these frees may reach the heap (ASan would report it); each answers 6 and the blocks
// that are live stay live and can still be freed once.
TEST(GlobalMemory, FreeOfABlockThatIsNotLiveAnswersInvalidHandle)
{
    GlobalMemoryTable table;
    GlobalMemoryTable other;
    void* kept = table.allocate(16);
    void* freed = table.allocate(16);
    // Nothing more is allocated from this table before the loop below, since a new block could
    // take the freed address and make that pointer live again.
    ASSERT_EQ(table.free(freed), 0u);
    void* ofOther = other.allocate(16);
    void* fromTheHeap = std::malloc(16);
    int onTheStack = 0;
    auto* inside = static_cast<std::uint8_t*>(kept) + 1;

    const struct {
        const char* name;
        void* block;
    } cases[] = {
        {"a block freed before", freed},
        {"a block of another table", ofOther},
        {"a block of the heap", fromTheHeap},
        {"a pointer to the stack", &onTheStack},
        {"a pointer into a live block", inside},
        {"null", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.free(c.block), GlobalMemoryInvalidHandle) << c.name;
        // Only kept is live here. Counting after each case ties a wrongly removed block to the
        // pointer that caused it.
        EXPECT_EQ(table.liveBlocks(), 1u) << c.name;
    }
    EXPECT_EQ(table.size(kept), 16u);
    EXPECT_EQ(table.free(kept), 0u);
    EXPECT_EQ(table.free(kept), GlobalMemoryInvalidHandle);
    // The refused free through the first table must leave the owner's entry alone, so this block
    // still counts here and is freed once by its own table.
    EXPECT_EQ(other.liveBlocks(), 1u);
    EXPECT_EQ(other.free(ofOther), 0u);
    std::free(fromTheHeap);
}

TEST(GlobalMemory, EightThreadsAllocateAndFreeAtOnce)
{
    GlobalMemoryTable& table = Platform::GlobalMemory();
    // The table is reached through a global accessor and may already hold blocks, so the end is
    // compared with this count and not with 0.
    const std::size_t before = table.liveBlocks();
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    // One slot per thread: each thread writes only its own element, so the counts need no lock,
    // and they are read after the joins.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&table, &failures, t] {
            std::vector<void*> mine;
            for (int round = 0; round < kRounds; ++round) {
                // Sizes run from 0 to 63 and start again: round 64 asks for 0 bytes.
                void* block = table.allocate(static_cast<std::size_t>(round % 64));
                if (block == nullptr) {
                    ++failures[static_cast<std::size_t>(t)];
                    continue;
                }
                mine.push_back(block);
                // Free every other block at once, and each one twice: the second answers 6.
                if (round % 2 == 0) {
                    if (table.free(block) != 0 || table.free(block) != GlobalMemoryInvalidHandle) {
                        ++failures[static_cast<std::size_t>(t)];
                    }
                    // The block pushed in this round leaves the list, so only odd rounds remain:
                    // 1000 of 2000 when no allocation fails.
                    mine.pop_back();
                }
            }
            for (void* block : mine) {
                if (table.free(block) != 0) {
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "thread " << t;
    }
    EXPECT_EQ(table.liveBlocks(), before);
}

} // namespace
