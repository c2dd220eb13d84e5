// The leak suppressions of the test run name single one-time allocations of the libraries,
// never a whole library: a leak of our own in a handler that Qt's event loop runs is still
// reported, and a program that frees what it made passes.

#include "tests/support/ChildProcess.h"
#include "tests/support/XScreen.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct LeakCase {
    const char* Argument;
    bool Reported;
};

class LeakSuppressionsTest : public testing::TestWithParam<LeakCase> {};

TEST_P(LeakSuppressionsTest, LeakInAHandler_ReportedWithItsSize_CleanProgramPasses) {
    const LeakCase& c = GetParam();
    ChildProcess program(LEAK_IN_HANDLER, {"QT_QPA_PLATFORM=offscreen"}, {c.Argument});
    const std::optional<int> exit = program.WaitExit(60000);
    ASSERT_TRUE(exit.has_value()) << "did not exit by itself";
    const std::string report = program.ErrorOutput();
    if (c.Reported) {
        EXPECT_NE(*exit, 0);
        EXPECT_NE(report.find("LeakSanitizer"), std::string::npos) << report;
        EXPECT_NE(report.find("detected memory leaks"), std::string::npos) << report;
        EXPECT_NE(report.find("400 byte(s)"), std::string::npos) << report;
    } else {
        EXPECT_EQ(*exit, 0) << report;
        EXPECT_EQ(report.find("LeakSanitizer"), std::string::npos) << report;
    }
}

INSTANTIATE_TEST_SUITE_P(Handlers, LeakSuppressionsTest,
                         testing::Values(LeakCase{"leak", true}, LeakCase{"free", false}),
                         [](const testing::TestParamInfo<LeakCase>& info) {
                             return std::string(info.param.Argument);
                         });

} // namespace
