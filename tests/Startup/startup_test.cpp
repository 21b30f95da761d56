// The framework start-up: reference counts, the order of its parts, roll-back and concurrent
// callers, over the real crypto layer, Net-SNMP and libcurl.

#include "Cmn/Common/VInit.h"
#include "Cmn/SNMPSDK2/NetSNMPAdapter.h"
#include "CrAL/CrAL.h"
#include "tests/Startup/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using VeltrixFramework::VInit;
using VeltrixFramework::VInitGuard;
namespace vi = VeltrixFramework::Inner;

namespace {

constexpr std::size_t kSteps = static_cast<std::size_t>(vi::VInitStep::Count);
const char* const kStepNames[kSteps] = {"CrAL", "XML", "socket", "SNMP2", "usb", "http"};

// Watches every part: records each start and stop, can make one part's start fail, and can
// slow a start down so that callers racing each other would overlap inside it.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> events;
    int failStep = -1;
    std::atomic<int> startDelayMs{0};
    std::array<int, kSteps> starts{};
    std::array<int, kSteps> stops{};
};

Recorder& Rec()
{
    static Recorder recorder;
    return recorder;
}

template <std::size_t I>
bool RecordedStart()
{
    Recorder& r = Rec();
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        r.events.push_back(std::string("start ") + kStepNames[I]);
        ++r.starts[I];
    }
    if (const int delay = r.startDelayMs.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    if (r.failStep == static_cast<int>(I)) {
        return false;
    }
    return vi::DefaultStepOps(static_cast<vi::VInitStep>(I)).start();
}

template <std::size_t I>
void RecordedStop()
{
    Recorder& r = Rec();
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        r.events.push_back(std::string("stop ") + kStepNames[I]);
        ++r.stops[I];
    }
    vi::DefaultStepOps(static_cast<vi::VInitStep>(I)).stop();
}

template <std::size_t... I>
void InstallRecorders(std::index_sequence<I...>)
{
    (vi::SetStepOps(static_cast<vi::VInitStep>(I), vi::VInitStepOps{RecordedStart<I>, RecordedStop<I>}), ...);
}

std::vector<std::string> Starts(std::size_t upTo)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < upTo; ++i) {
        out.push_back(std::string("start ") + kStepNames[i]);
    }
    return out;
}

std::vector<std::string> StopsFrom(std::size_t below)
{
    std::vector<std::string> out;
    for (std::size_t i = below; i > 0; --i) {
        out.push_back(std::string("stop ") + kStepNames[i - 1]);
    }
    return out;
}

class VInitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Recorder& r = Rec();
        r.events.clear();
        r.failStep = -1;
        r.startDelayMs = 0;
        r.starts.fill(0);
        r.stops.fill(0);
        InstallRecorders(std::make_index_sequence<kSteps>());
    }
    void TearDown() override
    {
        while (vi::ReferenceCount() > 0) {
            VInit::Uninitialize();
        }
        for (std::size_t i = 0; i < kSteps; ++i) {
            vi::SetStepOps(static_cast<vi::VInitStep>(i), vi::DefaultStepOps(static_cast<vi::VInitStep>(i)));
        }
    }

    static void ExpectAllCounts(std::uint32_t expected, const char* when)
    {
        for (std::size_t i = 0; i < kSteps; ++i) {
            EXPECT_EQ(vi::StepCount(static_cast<vi::VInitStep>(i)), expected) << kStepNames[i] << " " << when;
        }
    }

    // Whether the parts are really started: the crypto layer refuses a second start, Net-SNMP
    // reports itself started, and libcurl's own count is held.
    static void ExpectStarted(bool started, const char* when)
    {
        const CrALResult crAL = C_Initialize();
        if (started) {
            EXPECT_EQ(crAL, CRAL_ALREADY_INITIALIZED) << when;
        } else {
            EXPECT_EQ(crAL, CRAL_OK) << when;
            C_Finalize();
        }
        EXPECT_EQ(VeltrixFramework::SNMPSDK2::IsNetSNMPStarted(), started) << when;
        EXPECT_EQ(vi::HttpGlobalCount(), started ? 1u : 0u) << when;
    }
};

TEST_F(VInitTest, TwoReferencesStartAndStopEachPartOnce)
{
    ExpectStarted(false, "before");
    ASSERT_TRUE(VInit::Initialize());
    ASSERT_TRUE(VInit::Initialize());
    EXPECT_EQ(Rec().events, Starts(kSteps));
    EXPECT_EQ(vi::ReferenceCount(), 2u);
    ExpectAllCounts(1, "while started");
    ExpectStarted(true, "while started");

    VInit::Uninitialize();
    EXPECT_EQ(Rec().events.size(), kSteps) << "the first release stops nothing";
    ExpectStarted(true, "after the first release");

    VInit::Uninitialize();
    std::vector<std::string> expected = Starts(kSteps);
    const std::vector<std::string> stops = StopsFrom(kSteps);
    expected.insert(expected.end(), stops.begin(), stops.end());
    EXPECT_EQ(Rec().events, expected);
    ExpectAllCounts(0, "after the last release");
    ExpectStarted(false, "after the last release");

    // Releasing more often than taking stops nothing twice.
    VInit::Uninitialize();
    EXPECT_EQ(Rec().events, expected);
    EXPECT_EQ(vi::ReferenceCount(), 0u);

    // And the framework starts again afterwards.
    ASSERT_TRUE(VInit::Initialize());
    ExpectStarted(true, "after a new start");
    VInit::Uninitialize();
}

TEST_F(VInitTest, AFailingPartStopsTheEarlierOnesInReverse)
{
    struct Case {
        vi::VInitStep step;
        int level; // log4cplus level of the message
        const char* message;
    };
    const Case cases[] = {
        {vi::VInitStep::CrAL, 40000, "VInit::DoInitialize: unable to initialize CrAL system"},
        {vi::VInitStep::Socket, 0, "[ERROR] VInit::DoInitialize: unable to initialize socket system"},
        {vi::VInitStep::SNMP2, 0, "[ERROR] VInit::DoInitialize: unable to initialize SNMP2"},
        {vi::VInitStep::Http, 0, "[ERROR] VInit::DoInitialize: unable to initialize http"},
    };
    for (const Case& c : cases) {
        const std::size_t failing = static_cast<std::size_t>(c.step);
        Rec().events.clear();
        Rec().failStep = static_cast<int>(failing);
        StartupTest::LogCapture log("VF_CMN");

        EXPECT_FALSE(VInit::Initialize()) << kStepNames[failing];
        std::vector<std::string> expected = Starts(failing + 1);
        const std::vector<std::string> stops = StopsFrom(failing);
        expected.insert(expected.end(), stops.begin(), stops.end());
        EXPECT_EQ(Rec().events, expected) << kStepNames[failing];
        EXPECT_EQ(vi::ReferenceCount(), 0u) << kStepNames[failing];
        ExpectAllCounts(0, kStepNames[failing]);
        ExpectStarted(false, kStepNames[failing]);
        EXPECT_TRUE(log.has(c.level, c.message)) << kStepNames[failing];
    }

    // With the fault gone the framework starts.
    Rec().failStep = -1;
    EXPECT_TRUE(VInit::Initialize());
    VInit::Uninitialize();
}

TEST_F(VInitTest, ACryptoLayerStartedElsewhereFailsTheStart)
{
    ASSERT_EQ(C_Initialize(), CRAL_OK);
    StartupTest::LogCapture log("VF_CMN");
    EXPECT_FALSE(VInit::Initialize());
    EXPECT_TRUE(log.has(40000, "VInit::DoInitialize: unable to initialize CrAL system"));
    ExpectAllCounts(0, "after the refused start");
    EXPECT_EQ(vi::ReferenceCount(), 0u);
    EXPECT_EQ(Rec().events, (std::vector<std::string>{"start CrAL"}));
    EXPECT_EQ(C_Finalize(), CRAL_OK) << "the refused start left the crypto layer as it found it";
}

TEST_F(VInitTest, ConcurrentCallersStartAndStopEachPartOnce)
{
    constexpr int kThreads = 8;
    Rec().startDelayMs = 20; // long enough for unserialised callers to meet inside a start
    std::atomic<int> ready{0};
    std::atomic<int> succeeded{0};
    auto race = [&](auto body) {
        ready = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                ++ready;
                while (ready.load() < kThreads) {
                    std::this_thread::yield();
                }
                body();
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    };

    race([&] {
        if (VInit::Initialize()) {
            ++succeeded;
        }
    });
    EXPECT_EQ(succeeded.load(), kThreads);
    EXPECT_EQ(vi::ReferenceCount(), static_cast<std::uint32_t>(kThreads));
    for (std::size_t i = 0; i < kSteps; ++i) {
        EXPECT_EQ(Rec().starts[i], 1) << kStepNames[i];
    }
    ExpectAllCounts(1, "while started");
    ExpectStarted(true, "while started");

    race([] { VInit::Uninitialize(); });
    for (std::size_t i = 0; i < kSteps; ++i) {
        EXPECT_EQ(Rec().stops[i], 1) << kStepNames[i];
    }
    EXPECT_EQ(vi::ReferenceCount(), 0u);
    ExpectStarted(false, "after all releases");
}

TEST_F(VInitTest, GuardsHoldOneReference)
{
    {
        VInitGuard guard;
        EXPECT_FALSE(guard.isAcquired());
        EXPECT_TRUE(guard.acquire());
        EXPECT_TRUE(guard.acquire());
        EXPECT_EQ(vi::ReferenceCount(), 1u) << "a second acquire takes no second reference";
    }
    EXPECT_EQ(vi::ReferenceCount(), 0u);
    ExpectStarted(false, "after the guard");

    // A guard whose acquire failed gives nothing back: another user's reference survives it.
    Rec().failStep = static_cast<int>(vi::VInitStep::Http);
    auto failed = std::make_unique<VInitGuard>();
    EXPECT_FALSE(failed->acquire());
    Rec().failStep = -1;
    ASSERT_TRUE(VInit::Initialize());
    failed.reset();
    EXPECT_EQ(vi::ReferenceCount(), 1u);
    ExpectStarted(true, "after the failed guard");
    VInit::Uninitialize();

    // A guard that never acquired does nothing either.
    { VInitGuard idle; }
    EXPECT_EQ(vi::ReferenceCount(), 0u);
}

TEST(HttpGlobalStart, CountsItsOwnStartUps)
{
    ASSERT_EQ(vi::HttpGlobalCount(), 0u);
    EXPECT_TRUE(vi::InitializeHttp());
    EXPECT_TRUE(vi::InitializeHttp());
    EXPECT_EQ(vi::HttpGlobalCount(), 2u);
    vi::UninitializeHttp();
    EXPECT_EQ(vi::HttpGlobalCount(), 1u);
    vi::UninitializeHttp();
    EXPECT_EQ(vi::HttpGlobalCount(), 0u);
    vi::UninitializeHttp();
    EXPECT_EQ(vi::HttpGlobalCount(), 0u);
}

} // namespace
