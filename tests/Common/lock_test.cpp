#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Cmn/Common/VScopedLock.h"

using VeltrixFramework::Common::VCriticalSection;
using VeltrixFramework::Common::VScopedLock;

namespace {

// A process-wide lock, as the framework keeps them: constant-initialised, so it works even
// from a static initialiser that runs before this file's dynamic initialisation.
constinit VCriticalSection g_lock;

int EarlyUse()
{
    VScopedLock outer(g_lock);
    VScopedLock inner(g_lock);
    return 1;
}
const int g_earlyUse = EarlyUse();

// True when another thread can take the section right now.
// A probe that stays blocked is left behind, so that a fault fails the test instead of hanging it.
bool FreeForOtherThreads(VCriticalSection& section)
{
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> done = taken->get_future();
    std::thread probe([&section, taken] {
        VScopedLock lock(section);
        taken->set_value();
    });
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        probe.detach();
        return false;
    }
    probe.join();
    return true;
}

TEST(VCriticalSection, UsableFromStaticInitialisers)
{
    EXPECT_EQ(g_earlyUse, 1);
    EXPECT_TRUE(FreeForOtherThreads(g_lock));
}

TEST(VCriticalSection, RecursiveForTheHoldingThread)
{
    VCriticalSection section;
    section.enter();
    section.enter();
    section.leave();
    section.leave();
    EXPECT_TRUE(FreeForOtherThreads(section));
}

TEST(VCriticalSection, ExcludesOtherThreads)
{
    VCriticalSection section;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                VScopedLock lock(section);
                const long seen = counter;
                counter = seen + 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 8 * 20000);
}

TEST(VScopedLock, LeavesWhenTheScopeIsLeftByAnException)
{
    VCriticalSection section;
    try {
        VScopedLock lock(section);
        throw std::runtime_error("leaving the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(FreeForOtherThreads(section));
}

} // namespace
