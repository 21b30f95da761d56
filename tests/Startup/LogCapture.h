#pragma once
// Captures what one logging category writes, with its log4cplus level, for the duration of a
// scope: an in-memory appender on that category's log4cplus logger, with TRACE enabled.

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <mutex>
#include <string>
#include <vector>

#include "Cmn/Common/Logger.h"

namespace StartupTest {

struct LogLine {
    int level; // log4cplus level: 0 TRACE, 10000 DEBUG, ..., 40000 ERROR
    std::string message;
};

class LogCapture {
public:
    explicit LogCapture(const char* category) : logger_(log4cplus::Logger::getInstance(category))
    {
        std::u16string wide(category, category + std::char_traits<char>::length(category));
        VeltrixFramework::Logger::GetLogger(wide.c_str()); // makes sure log4cplus is started
        oldLevel_ = logger_.getLogLevel();
        logger_.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
        appender_ = log4cplus::SharedAppenderPtr(new Appender(this));
        logger_.addAppender(appender_);
        VeltrixFramework::Logger::RefreshLevels();
    }
    ~LogCapture()
    {
        logger_.removeAppender(appender_);
        logger_.setLogLevel(oldLevel_);
        VeltrixFramework::Logger::RefreshLevels();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return lines_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.clear();
    }
    // True when a line at level holds text.
    bool has(int level, const std::string& text) const
    {
        for (const LogLine& line : lines()) {
            if (line.level == level && line.message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // A line of that level whose message is exactly text (no prefix, no suffix).
    bool hasLine(int level, const std::string& text) const
    {
        for (const LogLine& line : lines()) {
            if (line.level == level && line.message == text) {
                return true;
            }
        }
        return false;
    }
    bool hasText(const std::string& text) const
    {
        for (const LogLine& line : lines()) {
            if (line.message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    class Appender : public log4cplus::Appender {
    public:
        explicit Appender(LogCapture* owner) : owner_(owner) {}
        ~Appender() override { destructorImpl(); }
        void close() override {}

    protected:
        void append(const log4cplus::spi::InternalLoggingEvent& event) override
        {
            std::lock_guard<std::mutex> guard(owner_->mutex_);
            owner_->lines_.push_back(LogLine{static_cast<int>(event.getLogLevel()), event.getMessage()});
        }

    private:
        LogCapture* owner_;
    };

    log4cplus::Logger logger_;
    log4cplus::LogLevel oldLevel_;
    log4cplus::SharedAppenderPtr appender_;
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

} // namespace StartupTest
