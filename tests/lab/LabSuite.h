#pragma once
// One namespace lab for every test of a suite: brought up before the suite's first test and
// taken down after its last. A test of a suite whose lab could not be brought up fails in CI
// and is skipped with the reason elsewhere.
//
//     class MyLab : public TalvexLab::LabSuite<MyLab> {
//     public:
//         static std::vector<TalvexLab::LabHost> LabHosts() { return {kAgent}; }
//         static constexpr int kLabLinks = 2; // optional: links to build at least (default 1)
//     };
//     TEST_F(MyLab, Something) { InClient([] { ... }); }

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/lab/LabNetwork.h"

namespace TalvexLab {

template <class Suite>
class LabSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        lab_ = new LabNetwork(Suite::LabHosts(), Links());
        up_ = lab_->up(why_);
    }
    static void TearDownTestSuite()
    {
        delete lab_;
        lab_ = nullptr;
    }
    void SetUp() override
    {
        if (!up_) {
            if (InCI()) {
                FAIL() << "the namespace lab could not be set up: " << why_;
            }
            GTEST_SKIP() << "the namespace lab could not be set up (it needs root, iproute2 and the agents; in CI "
                            "this fails): "
                         << why_;
        }
    }

    static int Links()
    {
        if constexpr (requires { Suite::kLabLinks; }) {
            return Suite::kLabLinks;
        } else {
            return 1;
        }
    }

    // Runs the test's client code inside the client namespace.
    static void InClient(const std::function<void()>& body)
    {
        std::string why;
        ASSERT_TRUE(lab_->runInClient(body, &why)) << why;
    }

    static inline LabNetwork* lab_ = nullptr;
    static inline bool up_ = false;
    static inline std::string why_;
};

} // namespace TalvexLab
