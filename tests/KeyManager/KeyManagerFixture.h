#pragma once
// A key database for one test, installed as the C layer's database (with the layer started, so
// sessions can be opened for key generation) and taken out and destroyed at the end.

#include "CrAL/CrAL.h"
#include "CrAL/CrALGlobal.h"
#include "CrAL/KeyManager.h"
#include "CrAL/KeyManagerDatabase.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

class KeyManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(C_Initialize(), CRAL_OK);
        layerDatabase_ = CrALGlobal().keyDatabase;
        ASSERT_EQ(KMM_createDatabase(0, &database_), KMM_OK);
        CrALGlobal().keyDatabase = database_;
    }
    void TearDown() override
    {
        CrALGlobal().keyDatabase = layerDatabase_;
        KMM_destroyDatabase(0, &database_);
        EXPECT_EQ(database_, nullptr);
        C_Finalize();
    }

    KMMDatabase* db() { return database_; }

    // Runs a call with standard output captured and returns what it printed.
    template <typename Call> static std::string printedBy(Call call)
    {
        ::testing::internal::CaptureStdout();
        call();
        fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

private:
    KMMDatabase* database_ = nullptr;
    KMMDatabase* layerDatabase_ = nullptr;
};
