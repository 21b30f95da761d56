// The library's rand/srand: the classic sequence (0..32767, seed 1 until reseeded) with one
// state per thread, so a generator on one thread never shifts another thread's draws.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Nimbrax/NimbraxRand.h"

namespace {

std::vector<int> Draw(int n)
{
    std::vector<int> values;
    for (int i = 0; i < n; ++i)
        values.push_back(Zorq_rand());
    return values;
}

const std::vector<int> kSeedOne = {41, 18467, 6334, 26500, 19169, 15724};

TEST(NimbraxRand, AThreadStartsWithSeedOne)
{
    std::vector<int> values;
    std::thread([&] { values = Draw(6); }).join();
    EXPECT_EQ(values, kSeedOne);
}

TEST(NimbraxRand, SrandRestartsTheSequence)
{
    Zorq_srand(1);
    EXPECT_EQ(Draw(6), kSeedOne);
    Zorq_srand(12345);
    const std::vector<int> first = Draw(50);
    Zorq_srand(12345);
    EXPECT_EQ(Draw(50), first);
    for (int value : first) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, ZORQ_RAND_MAX);
    }
}

TEST(NimbraxRand, ThreadsKeepTheirOwnState)
{
    Zorq_srand(777);
    const std::vector<int> expected = Draw(1000);
    std::vector<std::vector<int>> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&result] {
            Zorq_srand(777);
            for (int i = 0; i < 1000; ++i) {
                result.push_back(Zorq_rand());
                if (i % 100 == 0)
                    std::this_thread::yield();
            }
        });
    }
    // Draws here do not disturb the other threads.
    for (int i = 0; i < 5000; ++i)
        Zorq_rand();
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

} // namespace
