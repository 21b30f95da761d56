#pragma once
// A started CrAL layer for one test: C_Initialize before, and after the test every session the
// test opened is closed (C_Finalize leaves sessions open, and the open-session count outlives a
// restart) before C_Finalize.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CrAL/CrAL.h"
#include "CrAL/CrALMapping.h"
#include "CrAL/CrALSession.h"
#include "CrAL/CrALSymmetric.h"

class CrALLayer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(C_Initialize(), CRAL_OK); }

    void TearDown() override
    {
        for (uint32_t session : sessions_) {
            C_CloseSession(session);
        }
        sessions_.clear();
        EXPECT_EQ(C_Finalize(), CRAL_OK);
    }

    uint32_t Open()
    {
        uint32_t session = 0;
        EXPECT_EQ(C_OpenSession(&session), CRAL_OK);
        sessions_.push_back(session);
        return session;
    }

    void Close(uint32_t session)
    {
        EXPECT_EQ(C_CloseSession(session), CRAL_OK);
        std::erase(sessions_, session);
    }

    static void Symmetric(uint32_t session, int algorithm, int mode, int padding, int keyLengthId, int engine)
    {
        ASSERT_EQ(C_ChangeCryptoMapping(session, CRAL_MAPPING_SYMMETRIC, algorithm, mode, padding, keyLengthId,
                                        engine),
                  CRAL_OK);
    }

    static uint32_t Import(uint32_t session, const std::vector<uint8_t>& key)
    {
        std::vector<uint8_t> copy = key;
        uint32_t handle = 0;
        EXPECT_EQ(C_UnwrapKey(session, 0, copy.data(), static_cast<uint32_t>(copy.size()), &handle), CRAL_OK);
        return handle;
    }

    static CrALSessionRecord& Record(uint32_t session)
    {
        CrALSessionRecord* record = CrALFindSession(session);
        EXPECT_NE(record, nullptr);
        return *record;
    }

    std::vector<uint32_t> sessions_;
};

// What a call printed to standard output.
template <typename Call>
std::string Printed(Call call)
{
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    call();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

inline std::vector<uint8_t> Pattern(size_t length, uint8_t start = 0)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(start + i * 7);
    }
    return bytes;
}
