// The key manager's self-tests print their verdicts; a sound key manager prints exactly these.

#include "CrAL/KeyManager.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

namespace {

struct Printed {
    std::string out;
    std::string err;
};

Printed run(void (*selfTest)())
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    selfTest();
    fflush(stdout);
    fflush(stderr);
    Printed printed;
    printed.out = ::testing::internal::GetCapturedStdout();
    printed.err = ::testing::internal::GetCapturedStderr();
    return printed;
}

TEST(KMMSelfTests, PrintTheirVerdictsVerbatim)
{
    struct Case {
        const char* name;
        void (*selfTest)();
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        // Stage 2's RSA pair is asked for through session 0, which no session has.
        {"KMM_selfTest", KMM_selfTest, "Stage 1 OK\nSession ID is invalid.\nStage 2 OK\nStage 3 OK\n", ""},
        {"KMM_storeSelfTest", KMM_storeSelfTest, "", ""},
        {"KMM_blobSelfTest", KMM_blobSelfTest, "", ""},
        {"KMM_serializeSelfTest", KMM_serializeSelfTest, "", ""},
        {"KMM_AES_wrapSelfTest", KMM_AES_wrapSelfTest, "",
         "Key test result 1\nKey test result 1\nKey test result 1\n"
         "Key test result 1\nKey test result 1\nKey test result 1\n"},
    };
    for (const Case& c : cases) {
        const Printed printed = run(c.selfTest);
        EXPECT_EQ(printed.out, c.out) << c.name;
        EXPECT_EQ(printed.err, c.err) << c.name;
    }
}

TEST(KMMSelfTests, FillPatternCountsUpAndWraps)
{
    std::vector<uint8_t> buffer(300, 0xEE);
    EXPECT_EQ(KMM_fillPattern(buffer.data(), 299), 299u);
    for (size_t i = 0; i < 299; ++i) {
        ASSERT_EQ(buffer[i], static_cast<uint8_t>(i)) << i;
    }
    EXPECT_EQ(buffer[299], 0xEE);
    EXPECT_EQ(KMM_fillPattern(buffer.data(), 0), 0u);
}

} // namespace
