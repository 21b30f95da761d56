#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Cmn/Common/VSP.h"
#include "failing_allocator.h"

using VeltrixFramework::Common::VSP;

namespace {

// Counts its destructions, so a test can tell the object was deleted exactly once.
struct Tracked {
    explicit Tracked(std::atomic<int>* deaths) : deaths(deaths) {}
    virtual ~Tracked() { deaths->fetch_add(1); }
    std::atomic<int>* deaths;
    int value = 7;
};

struct Derived : Tracked {
    using Tracked::Tracked;
};

// No virtual destructor: the block still deletes it through its own type.
struct Plain {
    explicit Plain(std::atomic<int>* deaths) : deaths(deaths) {}
    ~Plain() { deaths->fetch_add(1); }
    std::atomic<int>* deaths;
};

TEST(VSP, NullPointerHoldsNoBlock)
{
    VSP<Tracked> empty(static_cast<Tracked*>(nullptr));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.useCount(), 0u);
    VSP<Tracked> copy(empty);
    EXPECT_EQ(copy.useCount(), 0u);
    copy = empty;
    copy.reset();
    EXPECT_TRUE(copy.isEmpty());
    VSP<Tracked> byDefault;
    EXPECT_EQ(byDefault.get(), nullptr);
    EXPECT_TRUE(byDefault == nullptr);
    VSP<Tracked> fromNullptr(nullptr);
    EXPECT_TRUE(fromNullptr.isEmpty());
}

TEST(VSP, LastCopyDeletesTheObject)
{
    std::atomic<int> deaths{0};
    auto* first = new VSP<Tracked>(new Tracked(&deaths));
    VSP<Tracked> second(*first);
    EXPECT_EQ(second.useCount(), 2u);
    delete first;
    EXPECT_EQ(deaths.load(), 0);
    EXPECT_EQ(second.useCount(), 1u);
    EXPECT_EQ(second->value, 7);
    second.reset();
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_TRUE(second.isEmpty());
}

TEST(VSP, SelfAssignmentKeepsTheCount)
{
    std::atomic<int> deaths{0};
    VSP<Tracked> p(new Tracked(&deaths));
    VSP<Tracked>& alias = p;
    p = alias;
    EXPECT_EQ(p.useCount(), 1u);
    EXPECT_EQ(deaths.load(), 0);
    EXPECT_EQ((*p).value, 7);
}

TEST(VSP, AssignmentReleasesTheOldObject)
{
    std::atomic<int> deathsA{0};
    std::atomic<int> deathsB{0};
    VSP<Tracked> a(new Tracked(&deathsA));
    VSP<Tracked> b(new Tracked(&deathsB));
    a = b;
    EXPECT_EQ(deathsA.load(), 1);
    EXPECT_EQ(b.useCount(), 2u);
    VSP<Tracked> moved(std::move(a));
    EXPECT_TRUE(a.isEmpty()); // NOLINT: moved-from is empty
    EXPECT_EQ(moved.useCount(), 2u);
    moved = std::move(b);
    EXPECT_EQ(moved.useCount(), 1u);
    EXPECT_EQ(deathsB.load(), 0);
}

TEST(VSP, DerivedConvertsToBaseAndSharesOneBlock)
{
    std::atomic<int> deaths{0};
    VSP<Derived> derived(new Derived(&deaths));
    VSP<Tracked> base(derived);
    EXPECT_EQ(base.useCount(), 2u);
    EXPECT_TRUE(base == derived);
    derived.reset();
    EXPECT_EQ(deaths.load(), 0);
    base.reset();
    EXPECT_EQ(deaths.load(), 1);
}

TEST(VSP, ClassWithoutVirtualDestructor)
{
    std::atomic<int> deaths{0};
    {
        VSP<Plain> p(new Plain(&deaths));
        VSP<Plain> q = p;
    }
    EXPECT_EQ(deaths.load(), 1);
}

TEST(VSP, BlockAllocationFailureDeletesTheObject)
{
    std::atomic<int> deaths{0};
    auto* object = new Tracked(&deaths);
    TestAllocator::FailAllocations failing;
    VSP<Tracked> p(object);
    EXPECT_TRUE(p.isEmpty());
    EXPECT_EQ(deaths.load(), 1);
}

TEST(VSP, CopiesOnManyThreadsDeleteTheObjectExactlyOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    constexpr int kCopies = 2000;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> deaths{0};
        std::atomic<bool> go{false};
        VSP<Tracked> shared(new Tracked(&deaths));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Each thread owns one copy, makes and drops many more, and ends by dropping its own.
            threads.emplace_back([copy = shared, &go]() mutable {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                std::vector<VSP<Tracked>> held;
                for (int i = 0; i < kCopies; ++i) {
                    held.push_back(copy);
                    VSP<Tracked> assigned;
                    assigned = copy;
                    if (held.size() > 16) {
                        held.clear();
                    }
                }
                held.clear();
                copy.reset();
            });
        }
        EXPECT_EQ(shared.useCount(), static_cast<std::uint32_t>(kThreads + 1));
        go.store(true);
        shared.reset(); // the main thread's copy goes while the others work
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(deaths.load(), 1) << "round " << round;
    }
}

} // namespace
