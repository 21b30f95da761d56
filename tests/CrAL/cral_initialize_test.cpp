// Start and stop of the CrAL C interface.

#include "CrAL/CrAL.h"
#include "CrAL/CrALGlobal.h"

#include <gtest/gtest.h>

namespace {

TEST(CrALInitialize, StartAndStopAnswerTheirCodesInEveryState)
{
    struct Step {
        const char* label;
        CrALResult (*call)();
        CrALResult expected;
        bool startedAfter;
    };
    const Step steps[] = {
        {"stop before any start", C_Finalize, CRAL_NOT_INITIALIZED, false},
        {"first start", C_Initialize, CRAL_OK, true},
        {"second start", C_Initialize, CRAL_ALREADY_INITIALIZED, true},
        {"stop", C_Finalize, CRAL_OK, false},
        {"second stop", C_Finalize, CRAL_NOT_INITIALIZED, false},
        {"start again", C_Initialize, CRAL_OK, true},
        {"stop again", C_Finalize, CRAL_OK, false},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.call(), step.expected) << step.label;
        const CrALGlobalState& state = CrALGlobal();
        EXPECT_EQ(state.initialized, step.startedAfter) << step.label;
        EXPECT_EQ(state.sessionList != nullptr, step.startedAfter) << step.label;
        // The lock lives from load to exit, so the random calls can take it in any state.
        EXPECT_NE(state.lock, nullptr) << step.label;
    }
}

TEST(CrALInitialize, StartMakesAnEmptySessionListAndRestartsHandles)
{
    ASSERT_EQ(C_Initialize(), CRAL_OK);
    CrALGlobalState& state = CrALGlobal();
    ASSERT_NE(state.sessionList, nullptr);
    EXPECT_EQ(state.sessionList->next, state.sessionList);
    EXPECT_EQ(state.sessionList->previous, state.sessionList);
    EXPECT_EQ(state.sessionList->record, nullptr);
    EXPECT_EQ(state.nextSessionHandle, 1u);
    {
        // The lock is usable, and recursive.
        CrALScopedLock outer;
        CrALScopedLock inner;
    }

    // Handles restart at 1 on every start, while the count of open sessions is kept.
    state.nextSessionHandle = 7;
    state.openSessionCount = 3;
    ASSERT_EQ(C_Finalize(), CRAL_OK);
    ASSERT_EQ(C_Initialize(), CRAL_OK);
    EXPECT_EQ(state.nextSessionHandle, 1u);
    EXPECT_EQ(state.openSessionCount, 3u);
    state.openSessionCount = 0;
    ASSERT_EQ(C_Finalize(), CRAL_OK);
}

} // namespace
