// Property files on their way to log4cplus: UTF-8 with its mark, the code page otherwise, and
// the file appenders set to the log file encoding.

#include <gtest/gtest.h>

#include <sstream>

#include "Cmn/Common/LogFileEncoding.h"
#include "Cmn/Common/LogPropertyFile.h"
#include "tests/Logging/LogTestSupport.h"

namespace {

namespace Inner = VeltrixFramework::Logger::Inner;

TEST(LogPropertyFile, ReadsAsUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    LogTest::TempFolder folder;
    ASSERT_TRUE(folder.valid());
    for (const Case& c : {
             Case{"mark dropped, UTF-8 kept", "\xEF\xBB\xBFk=caf\xC3\xA9\n", "k=caf\xC3\xA9\n"},
             Case{"mark only", "\xEF\xBB\xBF", ""},
             Case{"code page converted", "k=caf\xE9 \x80\n", "k=caf\xC3\xA9 \xE2\x82\xAC\n"},
             Case{"UTF-8 without the mark is taken as code page", "k=\xC3\xA9", "k=\xC3\x83\xC2\xA9"},
             Case{"0 bytes kept", std::string("a\0b", 3), std::string("a\0b", 3)},
             Case{"empty file", "", ""},
         }) {
        const std::string path = folder.file("p.properties");
        LogTest::WriteBytes(path, c.bytes);
        std::string text = "stale";
        ASSERT_TRUE(Inner::ReadLogPropertyFile(path, text)) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
    }
    std::string text;
    EXPECT_FALSE(Inner::ReadLogPropertyFile(folder.file("missing.properties"), text));
    EXPECT_FALSE(Inner::ReadLogPropertyFile(folder.file(""), text)) << "a folder is no property file";
}

TEST(LogPropertyFile, FileAppendersWriteThroughTheLogFileEncoding) {
    std::istringstream text(
        "log4cplus.appender.A=log4cplus::FileAppender\n"
        "log4cplus.appender.A.BufferSize=65536\n"
        "log4cplus.appender.B=log4cplus::RollingFileAppender\n"
        "log4cplus.appender.B.Locale=en_US.UTF-8\n"
        "log4cplus.appender.C=log4cplus::DailyRollingFileAppender\n"
        "log4cplus.appender.D=log4cplus::TimeBasedRollingFileAppender\n"
        "log4cplus.appender.E=log4cplus::ConsoleAppender\n"
        "log4cplus.appender.E.BufferSize=10\n"
        "log4cplus.appender.A.layout=log4cplus::FileAppender\n");
    log4cplus::helpers::Properties properties(text);
    Inner::UseLogFileEncoding(properties);
    const std::string& locale = Inner::LogFileLocaleName();
    for (const char* name : {"A", "B", "C", "D"}) {
        const std::string key = std::string("log4cplus.appender.") + name;
        EXPECT_EQ(properties.getProperty(key + ".Locale"), locale) << name;
        EXPECT_FALSE(properties.exists(key + ".BufferSize")) << name;
    }
    EXPECT_FALSE(properties.exists("log4cplus.appender.E.Locale")) << "a console keeps its own text";
    EXPECT_EQ(properties.getProperty("log4cplus.appender.E.BufferSize"), "10");
    EXPECT_FALSE(properties.exists("log4cplus.appender.A.layout.Locale"));
}

}  // namespace
