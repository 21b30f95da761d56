#pragma once
// Categorised logging over log4cplus. A logger is obtained by category name ("VF_CMN",
// "VF_SNMP_SDK2", ...); each message carries a framework level (0 to 5), the source file,
// function and line of the logging site, and a printf-like UTF-16 format read by the
// framework's formatter (%ts is a UTF-16 text). Where the lines go is set by a log4cplus
// property file; each Configure replaces the whole logging set-up of the process.
//
// Nothing here throws: logging can never make a caller fail.
//
// At a logging site, ask isEnabled first and only then format the message; VF_LOG does both:
//
//     VF_LOG(u"VF_CMN", 0, u"[ERROR] VInit::DoInitialize: step %ts failed", name.data());
//     VLogger logger = Logger::GetLogger(u"VF_SNMP_SDK2");
//     VF_LOG(logger, 2, u"VSNMPSession::open: %ts", peer.data());

#include <cstdarg>
#include <cstdint>

#include "Cmn/Common/VString.h"

namespace VeltrixFramework::Logger {

// The framework's level. 1 to 5 are log4cplus DEBUG, INFO, WARN, ERROR and FATAL; 0 and every
// other value are TRACE.
using VLogLevel = std::uint32_t;

namespace Inner {
struct VLoggerImpl;
}

// A handle on one category's logger. It owns nothing and may be copied freely; the logger
// behind it lives until the process ends. A null handle (a logger that could not be made)
// does nothing and is never enabled.
class VLogger {
public:
    VLogger() noexcept = default;
    explicit VLogger(Inner::VLoggerImpl* impl) noexcept : impl_(impl) {}

    bool isNull() const noexcept { return impl_ == nullptr; }

    // Whether a message of level would reach log4cplus's appenders now.
    bool isEnabled(VLogLevel level) const noexcept;

    // Formats the message into a buffer of 1024 UTF-16 units (longer messages are cut at
    // 1023) and hands it, with file, function and line, to the logger's appenders when the
    // level is enabled. function may be a compiler's full signature (__PRETTY_FUNCTION__):
    // only its qualified name is logged.
    void log(VLogLevel level, const char* file, const char* function, int line, const char16_t* format,
             ...) const noexcept;
    void logV(VLogLevel level, const char* file, const char* function, int line, const char16_t* format,
              va_list arguments) const noexcept;

    friend bool operator==(const VLogger& a, const VLogger& b) noexcept { return a.impl_ == b.impl_; }

private:
    Inner::VLoggerImpl* impl_ = nullptr;
};

// The logger of a category, made on first use; the same name always answers the same handle.
// Names are compared exactly, case included. A null handle when the logger cannot be made.
VLogger GetLogger(const char16_t* category) noexcept;

// Replaces the whole logging set-up of the process with the one of the log4cplus property file
// at path: all appenders and levels are removed, then the file is read. A file that begins
// with the UTF-8 byte-order mark is read as UTF-8, any other in the host code page. Every file
// appender writes UTF-16LE text with CR LF line ends and no byte-order mark. A missing or
// unreadable file leaves logging reset (nothing is written). Safe while other threads log.
void Configure(const Common::VString& path) noexcept;

// Takes every logger's enabled levels again from log4cplus. Configure does this itself; it is
// for a set-up changed through log4cplus directly (a test's own appender and level).
void RefreshLevels() noexcept;

// One-line text of a byte buffer for messages: "<length> bytes:" followed by " xx" for each of
// the first maxBytes bytes, and "..." when bytes were left out. Answers out.
Common::VString& HexDump(Common::VString& out, const std::uint8_t* bytes, std::uint32_t length,
                         std::uint32_t maxBytes);

namespace Inner {
// The logger a logging site names: a handle as it stands, or a category's logger.
inline VLogger AsLogger(const VLogger& logger) noexcept { return logger; }
inline VLogger AsLogger(const char16_t* category) noexcept { return GetLogger(category); }
}  // namespace Inner

}  // namespace VeltrixFramework::Logger

// Logs a message at a site: asks the logger (a VLogger or a category name) whether the level is
// enabled, and only then formats and logs the message with the site's source file, qualified
// function name and line. The arguments after the level are the format and its arguments.
#define VF_LOG(logger, level, ...)                                                                  \
    do {                                                                                            \
        const ::VeltrixFramework::Logger::VLogger vfLogLogger_ =                                    \
            ::VeltrixFramework::Logger::Inner::AsLogger(logger);                                    \
        const ::VeltrixFramework::Logger::VLogLevel vfLogLevel_ = (level);                          \
        if (vfLogLogger_.isEnabled(vfLogLevel_)) {                                                  \
            vfLogLogger_.log(vfLogLevel_, __FILE__, __PRETTY_FUNCTION__, __LINE__, __VA_ARGS__);    \
        }                                                                                           \
    } while (0)
