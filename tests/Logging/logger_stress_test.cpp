// Reconfiguring logging while eight threads log and make loggers: no crash, every line that
// reaches a file is whole, and no line is lost while the set-up is being replaced.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Cmn/Common/Logger.h"
#include "tests/Logging/LogTestSupport.h"

namespace {

namespace Log = VeltrixFramework::Logger;

std::string Config(const std::string& file, const std::string& extra) {
    return "log4cplus.rootLogger=TRACE, F\n"
           "log4cplus.appender.F=log4cplus::FileAppender\n"
           "log4cplus.appender.F.File=" + file + "\n"
           "log4cplus.appender.F.Append=true\n"
           "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
           "log4cplus.appender.F.layout.ConversionPattern=%m%n\n" + extra;
}

// Splits a log file into its lines; false when the file is not whole UTF-16LE lines.
bool SplitLines(const std::string& bytes, std::vector<std::u16string>& lines) {
    if (bytes.size() % 2 != 0) return false;
    std::u16string text;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(u"\r\n", start);
        if (end == std::u16string::npos) return false;  // a last line without its end
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return true;
}

TEST(LoggerStress, ReconfigureWhileEightThreadsLog) {
    LogTest::TempFolder folder;
    ASSERT_TRUE(folder.valid());
    const std::string logA = folder.file("a.log");
    const std::string logB = folder.file("b.log");
    const std::string configA = folder.file("a.properties");
    const std::string configB = folder.file("b.properties");
    LogTest::WriteBytes(configA, Config(logA, ""));
    LogTest::WriteBytes(configB, "\xEF\xBB\xBF" + Config(logB, "log4cplus.appender.F.ImmediateFlush=false\n"));
    Log::Configure(LogTest::PathText(configA));

    const std::u16string payload = u"caf\u00e9 \u20ac \U0001F600 end";
    constexpr int kThreads = 8;
    std::atomic<bool> stop{false};
    std::vector<int> logged(kThreads, 0);
    std::vector<std::thread> loggers;
    for (int t = 0; t < kThreads; ++t) {
        loggers.emplace_back([&, t] {
            const Log::VLogger shared = Log::GetLogger(u"VF_CMN");
            int n = 0;
            for (; !stop.load(); ++n) {
                // Every 16th line goes to a logger made just now, while the set-up is replaced.
                Log::VLogger logger = shared;
                if (n % 16 == 0) {
                    const std::u16string name = u"STRESS_" + LogTest::Utf16(std::to_string(t * 1000000 + n));
                    logger = Log::GetLogger(name.c_str());
                }
                VF_LOG(logger, 2, u"T%d N%d %ts", t, n, payload.c_str());
            }
            logged[static_cast<std::size_t>(t)] = n;
        });
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int reconfigurations = 0;
    while (std::chrono::steady_clock::now() < deadline && reconfigurations < 400) {
        Log::Configure(LogTest::PathText(reconfigurations % 2 == 0 ? configB : configA));
        ++reconfigurations;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (std::thread& thread : loggers) thread.join();
    Log::Configure(LogTest::PathText(folder.file("none.properties")));
    EXPECT_GE(reconfigurations, 20);

    std::set<std::pair<int, int>> seen;
    for (const std::string& log : {logA, logB}) {
        std::vector<std::u16string> lines;
        ASSERT_TRUE(SplitLines(LogTest::ReadBytes(log), lines)) << log << " holds a torn line";
        EXPECT_FALSE(lines.empty()) << log;
        for (const std::u16string& line : lines) {
            int thread = -1;
            int number = -1;
            std::size_t rest = 0;
            const std::string head(line.begin(), line.begin() + static_cast<long>(std::min<std::size_t>(line.size(), 24)));
            ASSERT_EQ(std::sscanf(head.c_str(), "T%d N%d %zn", &thread, &number, &rest), 2) << log;
            ASSERT_TRUE(thread >= 0 && thread < kThreads) << log;
            ASSERT_EQ(line.substr(rest), payload) << log << ": line of thread " << thread << " number " << number;
            EXPECT_TRUE(seen.insert({thread, number}).second) << "line written twice: " << thread << " " << number;
        }
    }
    // Every set-up in turn enables the lines, and a reset in between does not lose them.
    std::size_t total = 0;
    for (int t = 0; t < kThreads; ++t) {
        total += static_cast<std::size_t>(logged[static_cast<std::size_t>(t)]);
        for (int n = 0; n < logged[static_cast<std::size_t>(t)]; ++n) {
            if (seen.count({t, n}) == 0) {
                ADD_FAILURE() << "line " << n << " of thread " << t << " was lost";
                return;
            }
        }
    }
    EXPECT_EQ(seen.size(), total);
}

}  // namespace
