// The logger against real log4cplus file appenders: what reaches the file, byte for byte.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Cmn/Common/Logger.h"
#include "Cmn/Common/VString.h"
#include "tests/Logging/LogTestSupport.h"

namespace VeltrixFramework::Logger::Inner {
std::string QualifiedFunctionName(const char* signature);
}

namespace {

namespace Log = VeltrixFramework::Logger;
using VeltrixFramework::Common::VString;
using LogTest::ReadBytes;
using LogTest::TempFolder;
using LogTest::Utf16Le;
using LogTest::WriteBytes;

// A property file with one file appender "F" on the root logger.
std::string FileAppenderConfig(const std::string& rootLevel, const std::string& file, const std::string& pattern,
                               const std::string& appenderClass = "log4cplus::RollingFileAppender",
                               const std::string& extra = "") {
    return "log4cplus.rootLogger=" + rootLevel + ", F\n" +
           "log4cplus.appender.F=" + appenderClass + "\n" +
           "log4cplus.appender.F.File=" + file + "\n" +
           "log4cplus.appender.F.layout=log4cplus::PatternLayout\n" +
           "log4cplus.appender.F.layout.ConversionPattern=" + pattern + "\n" + extra;
}

// Configures from text written to a property file in the folder.
void ConfigureFrom(const TempFolder& folder, const std::string& text, const char* name = "log.properties") {
    const std::string path = folder.file(name);
    WriteBytes(path, text);
    Log::Configure(LogTest::PathText(path));
}

// Closes every appender, so that everything written so far is in the files.
void CloseLogs() { Log::Configure(VString(u"/nonexistent-folder/none.properties")); }

class LoggerFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.valid()); }
    void TearDown() override { CloseLogs(); }
    TempFolder folder;
};

TEST_F(LoggerFiles, RollingFileHoldsUtf16LeLinesWithoutMarkAlsoAfterRollOver) {
    const std::string log = folder.file("roll.log");
    // log4cplus rolls over at no less than 200 KB.
    ConfigureFrom(folder, FileAppenderConfig("TRACE", log, "%m%n", "log4cplus::RollingFileAppender",
                                             "log4cplus.appender.F.MaxFileSize=200KB\n"
                                             "log4cplus.appender.F.MaxBackupIndex=3\n"));
    const Log::VLogger logger = Log::GetLogger(u"VF_CMN");
    ASSERT_FALSE(logger.isNull());
    logger.log(2, __FILE__, "RollingFile", __LINE__, u"A");
    EXPECT_EQ(ReadBytes(log), Utf16Le(u"A\r\n")) << "a new file starts with the first message, no mark";

    // Lines of 1000 units (2004 bytes with CR LF) until the file passes 200 KB and rolls over.
    const std::u16string filler(1000, u'\u00e9');
    int lines = 1;
    while (!std::filesystem::exists(log + ".1") && lines < 200) {
        logger.log(2, __FILE__, "RollingFile", __LINE__, u"%ts", filler.c_str());
        ++lines;
    }
    ASSERT_TRUE(std::filesystem::exists(log + ".1")) << "no roll-over after " << lines << " lines";
    std::u16string rolled = u"A\r\n";
    for (int i = 1; i < lines; ++i) rolled += filler + u"\r\n";
    EXPECT_EQ(ReadBytes(log + ".1"), Utf16Le(rolled));

    logger.log(2, __FILE__, "RollingFile", __LINE__, u"B\u20ac");
    EXPECT_EQ(ReadBytes(log), Utf16Le(u"B\u20ac\r\n")) << "the file after the roll-over has the same form";
}

TEST_F(LoggerFiles, EveryFileAppenderWritesUtf16Le) {
    for (const char* appender : {"log4cplus::FileAppender", "log4cplus::RollingFileAppender",
                                 "log4cplus::DailyRollingFileAppender", "log4cplus::TimeBasedRollingFileAppender"}) {
        const std::string log = folder.file(std::string(appender).substr(11) + ".log");
        // The time-based appenders would roll the file away on closing.
        std::string extra = "log4cplus.appender.F.RollOnClose=false\n";
        if (std::string(appender) == "log4cplus::DailyRollingFileAppender") {
            extra += "log4cplus.appender.F.Schedule=DAILY\n";
        }
        if (std::string(appender) == "log4cplus::TimeBasedRollingFileAppender") {
            extra += "log4cplus.appender.F.FilenamePattern=" + log + ".%d{yyyy-MM-dd}\n";
        }
        // A BufferSize would make the stream convert through a stack buffer of that size: dropped.
        extra += "log4cplus.appender.F.BufferSize=1000000\n";
        ConfigureFrom(folder, FileAppenderConfig("TRACE", log, "%p %m%n", appender, extra));
        Log::GetLogger(u"VF_NET_SDK").log(3, __FILE__, "Appenders", __LINE__, u"x\u00e9\U0001F600");
        CloseLogs();
        EXPECT_EQ(ReadBytes(log), Utf16Le(u"WARN x\u00e9\U0001F600\r\n")) << appender;
    }
}

TEST_F(LoggerFiles, PropertyFilesInUtf8WithMarkAndInTheCodePage) {
    struct Case {
        const char* name;
        std::string mark;
        std::string eAcute;  // é as the file's encoding writes it
    };
    for (const Case& c : {Case{"UTF-8 with byte-order mark", "\xEF\xBB\xBF", "\xC3\xA9"},
                          Case{"Windows-1252", "", "\xE9"}}) {
        const std::string log = folder.file("encoding.log");
        std::filesystem::remove(log);
        // The root logger is the first line: the mark must not make it part of the key.
        ConfigureFrom(folder, c.mark + FileAppenderConfig("INFO", log, c.eAcute + " %m%n", "log4cplus::FileAppender"));
        Log::GetLogger(u"VF_CMN").log(2, __FILE__, "Encodings", __LINE__, u"caf\u00e9");
        CloseLogs();
        EXPECT_EQ(ReadBytes(log), Utf16Le(u"\u00e9 caf\u00e9\r\n")) << c.name;
    }
}

// With ImmediateFlush=false the stream writes out whenever its buffer is full, cutting the UTF-8
// text at any byte; the open character is carried to the next write.
TEST_F(LoggerFiles, BufferedNonAsciiTextComesOutExact) {
    const std::string log = folder.file("buffered.log");
    ConfigureFrom(folder, FileAppenderConfig("TRACE", log, "%m%n", "log4cplus::FileAppender",
                                             "log4cplus.appender.F.ImmediateFlush=false\n"));
    const Log::VLogger logger = Log::GetLogger(u"VF_SNMP_SDK2");
    std::u16string message = u"x";  // one ASCII unit shifts every following sequence by one byte
    while (message.size() < 1000) message += u"\u00e9\u20ac\U0001F600";
    std::u16string expected;
    for (int i = 0; i < 40; ++i) {
        logger.log(2, __FILE__, "Buffered", __LINE__, u"%ts", message.c_str());
        expected += message + u"\r\n";
    }
    CloseLogs();
    const std::string bytes = ReadBytes(log);
    EXPECT_EQ(bytes.size(), expected.size() * 2);
    EXPECT_TRUE(bytes == Utf16Le(expected)) << "the buffered file differs from the messages";
}

struct LevelCase {
    const char* name;
    std::string rootLevel;         // the root logger's level in the property file
    std::string extraConfig;       // more property lines
    bool configureMissingFirst;    // configure a missing file after the valid one, before logging
    const char16_t* category;
    Log::VLogLevel level;
    std::u16string message;
    std::optional<std::u16string> expected;  // the file's text, or nothing written at all
};

std::u16string Units(std::size_t count) {
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
    return text;
}

class LoggerLevels : public ::testing::TestWithParam<LevelCase> {
protected:
    void TearDown() override { CloseLogs(); }
};

TEST_P(LoggerLevels, WritesWhatTheConfigurationEnables) {
    const LevelCase& c = GetParam();
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    const std::string log = folder.file("levels.log");
    ConfigureFrom(folder, FileAppenderConfig(c.rootLevel, log, "%p|%c|%m%n", "log4cplus::FileAppender", c.extraConfig));
    if (c.configureMissingFirst) Log::Configure(LogTest::PathText(folder.file("missing.properties")));
    const Log::VLogger logger = Log::GetLogger(c.category);
    ASSERT_FALSE(logger.isNull());
    // After a reset log4cplus still enables DEBUG and above; there is just no appender.
    if (!c.configureMissingFirst) {
        EXPECT_EQ(logger.isEnabled(c.level), c.expected.has_value());
    }
    logger.log(c.level, __FILE__, "Levels", __LINE__, u"%ts", c.message.c_str());
    CloseLogs();
    if (c.expected) {
        EXPECT_EQ(ReadBytes(log), Utf16Le(*c.expected));
    } else {
        EXPECT_EQ(ReadBytes(log), "") << "nothing may be written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoggerLevels,
    ::testing::Values(
        LevelCase{"level0IsTrace", "TRACE", "", false, u"VF_CMN", 0, u"m", u"TRACE|VF_CMN|m\r\n"},
        LevelCase{"level1IsDebug", "TRACE", "", false, u"VF_CMN", 1, u"m", u"DEBUG|VF_CMN|m\r\n"},
        LevelCase{"level2IsInfo", "TRACE", "", false, u"VF_CMN", 2, u"m", u"INFO|VF_CMN|m\r\n"},
        LevelCase{"level3IsWarn", "TRACE", "", false, u"VF_CMN", 3, u"m", u"WARN|VF_CMN|m\r\n"},
        LevelCase{"level4IsError", "TRACE", "", false, u"VF_CMN", 4, u"m", u"ERROR|VF_CMN|m\r\n"},
        LevelCase{"level5IsFatal", "TRACE", "", false, u"VF_CMN", 5, u"m", u"FATAL|VF_CMN|m\r\n"},
        LevelCase{"level6IsTrace", "TRACE", "", false, u"VF_CMN", 6, u"m", u"TRACE|VF_CMN|m\r\n"},
        LevelCase{"hugeLevelIsTrace", "TRACE", "", false, u"VF_CMN", 0xFFFFFFFFu, u"m", u"TRACE|VF_CMN|m\r\n"},
        LevelCase{"level0BelowDebugRoot", "DEBUG", "", false, u"VF_CMN", 0, u"m", std::nullopt},
        LevelCase{"level6BelowDebugRoot", "DEBUG", "", false, u"VF_CMN", 6, u"m", std::nullopt},
        LevelCase{"level1AtDebugRoot", "DEBUG", "", false, u"VF_CMN", 1, u"m", u"DEBUG|VF_CMN|m\r\n"},
        LevelCase{"messageOf1023UnitsKept", "TRACE", "", false, u"VF_CMN", 2, Units(1023),
                  u"INFO|VF_CMN|" + Units(1023) + u"\r\n"},
        LevelCase{"messageOf2000UnitsCutAt1023", "TRACE", "", false, u"VF_CMN", 2, Units(2000),
                  u"INFO|VF_CMN|" + Units(1023) + u"\r\n"},
        LevelCase{"pairCutInHalfAt1023", "TRACE", "", false, u"VF_CMN", 2, Units(1022) + u"\U0001F600",
                  u"INFO|VF_CMN|" + Units(1022) + u"\uFFFD\r\n"},
        LevelCase{"categoryEnabledByName", "OFF", "log4cplus.logger.VF_CMN=TRACE\n", false, u"VF_CMN", 0, u"m",
                  u"TRACE|VF_CMN|m\r\n"},
        LevelCase{"categoryNameIsCaseSensitive", "OFF", "log4cplus.logger.VF_CMN=TRACE\n", false, u"vf_cmn", 0,
                  u"m", std::nullopt},
        LevelCase{"missingFileLeavesLoggingReset", "TRACE", "", true, u"VF_CMN", 4, u"m", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoggerRegistry, SameNameSameLoggerOtherCaseOtherLogger) {
    const Log::VLogger first = Log::GetLogger(u"VF_DISCOVERY_SDK");
    EXPECT_FALSE(first.isNull());
    EXPECT_TRUE(first == Log::GetLogger(u"VF_DISCOVERY_SDK"));
    EXPECT_FALSE(first == Log::GetLogger(u"vf_discovery_sdk"));
}

TEST(LoggerRegistry, NullHandleDoesNothing) {
    const Log::VLogger none;
    EXPECT_TRUE(none.isNull());
    EXPECT_FALSE(none.isEnabled(5));
    none.log(5, __FILE__, "NullHandle", __LINE__, u"ignored %d", 1);
}

TEST_F(LoggerFiles, LoggingSiteGivesFileFunctionAndLine) {
    const std::string log = folder.file("site.log");
    ConfigureFrom(folder, FileAppenderConfig("TRACE", log, "%b:%L %M %m%n", "log4cplus::FileAppender"));
    const int line = __LINE__ + 1;
    VF_LOG(u"VF_CMN", 0, u"[ERROR] LoggingSite: %d", 7);
    const Log::VLogger logger = Log::GetLogger(u"VF_CMN");
    VF_LOG(logger, 1, u"no arguments");
    CloseLogs();
    const std::string function = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    const std::u16string expectedFunction =
        LogTest::Utf16("{anonymous}::" + function + "_LoggingSiteGivesFileFunctionAndLine_Test::TestBody");
    const std::u16string expected = u"logger_test.cpp:" + LogTest::Utf16(std::to_string(line)) + u" " +
                                    expectedFunction + u" [ERROR] LoggingSite: 7\r\n" + u"logger_test.cpp:" +
                                    LogTest::Utf16(std::to_string(line + 2)) + u" " + expectedFunction +
                                    u" no arguments\r\n";
    EXPECT_EQ(ReadBytes(log), Utf16Le(expected));
}

TEST(LoggerFunctionName, QualifiedNameFromSignature) {
    struct Case {
        const char* signature;
        const char* expected;
    };
    for (const Case& c : {
             Case{"bool VeltrixFramework::Common::VInit::DoInitialize()", "VeltrixFramework::Common::VInit::DoInitialize"},
             Case{"static bool VeltrixFramework::Common::VInit::Initialize()", "VeltrixFramework::Common::VInit::Initialize"},
             Case{"VeltrixFramework::NetSDK::VSocket::VSocket(int)", "VeltrixFramework::NetSDK::VSocket::VSocket"},
             Case{"virtual void A::B::f(const std::vector<int>&) const", "A::B::f"},
             Case{"std::map<int, std::basic_string<char> > A::g(int)", "A::g"},
             Case{"const char* A::name() const", "A::name"},
             Case{"T A::h(T) [with T = int]", "A::h"},
             Case{"bool A::operator()(int) const", "A::operator()"},
             Case{"bool A::operator<(const A&) const", "A::operator<"},
             Case{"A::operator bool() const", "A::operator bool"},
             Case{"A::f()::<lambda(int)>", "A::f"},
             Case{"VInit::DoInitialize", "VInit::DoInitialize"},
             Case{"main", "main"},
             Case{"", ""},
         }) {
        EXPECT_EQ(Log::Inner::QualifiedFunctionName(c.signature), c.expected) << c.signature;
    }
    EXPECT_EQ(Log::Inner::QualifiedFunctionName(nullptr), "");
}

TEST(LoggerHexDump, OneLineTexts) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint32_t maxBytes;
        const char16_t* expected;
    };
    for (const Case& c : {
             Case{{0x01, 0xAB}, 16, u"2 bytes: 01 ab"},
             Case{{0x01, 0xAB}, 1, u"2 bytes: 01..."},
             Case{{0x01, 0xAB}, 0, u"2 bytes:..."},
             Case{{}, 16, u"0 bytes:"},
             Case{{0x00, 0x0A, 0xFF}, 3, u"3 bytes: 00 0a ff"},
         }) {
        VString out(u"old text");
        VString& answer = Log::HexDump(out, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), c.maxBytes);
        EXPECT_EQ(&answer, &out);
        EXPECT_TRUE(out.equals(c.expected)) << LogTest::Utf16Le(out.data()).size();
    }
}

}  // namespace
