#include "Cmn/Common/Logger.h"

#include <log4cplus/configurator.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/nullappender.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "Cmn/Common/FormatString.h"
#include "Cmn/Common/LogFileEncoding.h"
#include "Cmn/Common/LogPropertyFile.h"
#include "Cmn/Common/UtfConversion.h"
#include "Cmn/Common/VCriticalSection.h"
#include "Cmn/Common/VNarrowString.h"
#include "Cmn/Common/VSP.h"
#include "Cmn/Common/VScopedLock.h"
#include "Cmn/Common/WideText.h"

namespace VeltrixFramework::Logger {

namespace Inner {

struct VLoggerImpl {
    Common::VString name;
    log4cplus::Logger logger;
    // The lowest log4cplus level that reaches the appenders, as the set-up now stands. The
    // enabled check reads it without a lock; it is written with the logging lock held, whenever
    // the logger is made and after every Configure, so the check never reads log4cplus's own
    // levels while a reconfiguration changes them.
    std::atomic<int> threshold{log4cplus::OFF_LOG_LEVEL};
};

}  // namespace Inner

namespace {

constexpr std::size_t kMessageUnits = 1024;

// Orders the registry by the loggers' own names, unit by unit: "VF_CMN" and "vf_cmn" are two.
struct NameOrder {
    bool operator()(const Common::VString* a, const Common::VString* b) const noexcept {
        return a->compare(*b) < 0;
    }
};
using LoggerRegistry = std::map<const Common::VString*, Common::VSP<Inner::VLoggerImpl>, NameOrder>;

Common::VCriticalSection registryLock;

// The registry is made on first use and never destroyed: handles are raw pointers into it, and
// a static destructor that logs must still find its logger.
LoggerRegistry& Registry() {
    static LoggerRegistry* registry = new LoggerRegistry;
    return *registry;
}

// log4cplus's own locking does not cover a reconfiguration that runs while other threads log
// or make loggers: its reset walks the logger map unguarded, and an event appended during the
// reset is dropped or reaches a half-made set-up. This one lock is held by Configure across
// the reset and the new configuration, by every append, and by the making of a logger. A
// plain mutex, so that a reconfiguring thread is not starved by readers.
std::mutex& LoggingLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Until a property file gives the root logger an appender, lines go nowhere: without one
// log4cplus would tell standard error that none could be found. Called with LoggingLock held.
void KeepRootQuiet() {
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    if (root.getAllAppenders().empty()) {
        root.addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
    }
}

void StartLog4cplus() {
    static std::once_flag once;
    std::call_once(once, [] {
        log4cplus::initialize();
        Inner::RegisterLogFileLocale();
        std::lock_guard<std::mutex> guard(LoggingLock());
        KeepRootQuiet();
    });
}

log4cplus::LogLevel ToLog4cplusLevel(VLogLevel level) noexcept {
    switch (level) {
        case 1: return log4cplus::DEBUG_LOG_LEVEL;
        case 2: return log4cplus::INFO_LOG_LEVEL;
        case 3: return log4cplus::WARN_LOG_LEVEL;
        case 4: return log4cplus::ERROR_LOG_LEVEL;
        case 5: return log4cplus::FATAL_LOG_LEVEL;
        default: return log4cplus::TRACE_LOG_LEVEL;
    }
}

// UTF-16 to the UTF-8 that narrow log4cplus carries; an unpaired surrogate becomes U+FFFD.
std::string ToLogText(const char16_t* text, std::size_t count) {
    // Three bytes per unit hold every form: a pair takes four bytes for two units.
    std::string out(count * 3, '\0');
    const char16_t* source = text;
    const char16_t* const sourceEnd = text + count;
    auto* const targetBegin = reinterpret_cast<std::uint8_t*>(out.data());
    std::uint8_t* target = targetBegin;
    std::uint8_t* const targetEnd = targetBegin + out.size();
    while (source < sourceEnd) {
        const Common::ConversionResult result =
            Common::Utf16ToUtf8(&source, sourceEnd, &target, targetEnd, Common::ConversionFlags::Strict);
        if (result == Common::ConversionResult::OK || result == Common::ConversionResult::TargetExhausted ||
            targetEnd - target < 3) {
            break;
        }
        *target++ = 0xEF;
        *target++ = 0xBF;
        *target++ = 0xBD;
        ++source;
    }
    out.resize(static_cast<std::size_t>(target - targetBegin));
    return out;
}

// The levels a framework level maps onto, lowest first.
constexpr log4cplus::LogLevel kMappedLevels[] = {log4cplus::TRACE_LOG_LEVEL, log4cplus::DEBUG_LOG_LEVEL,
                                                 log4cplus::INFO_LOG_LEVEL,  log4cplus::WARN_LOG_LEVEL,
                                                 log4cplus::ERROR_LOG_LEVEL, log4cplus::FATAL_LOG_LEVEL};

// Takes the logger's threshold from log4cplus. With the logging lock held.
void RefreshThreshold(Inner::VLoggerImpl& impl) {
    int threshold = log4cplus::OFF_LOG_LEVEL;
    for (const log4cplus::LogLevel level : kMappedLevels) {
        if (impl.logger.isEnabledFor(level)) {
            threshold = level;
            break;
        }
    }
    impl.threshold.store(threshold, std::memory_order_release);
}

// Takes every registered logger's threshold from log4cplus. With the registry lock and the
// logging lock held.
void RefreshAllThresholds() noexcept {
    try {
        for (auto& entry : Registry()) RefreshThreshold(*entry.second.get());
    } catch (...) {
        // log4cplus's level reading does not throw; nothing may leave here.
    }
}

bool IsNamePart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

namespace Inner {

// The qualified name of a function from the compiler's full signature: "bool
// VeltrixFramework::Common::VInit::DoInitialize()" gives "VeltrixFramework::Common::VInit::DoInitialize".
// A name without a parameter list is kept as it stands.
std::string QualifiedFunctionName(const char* signature) {
    if (signature == nullptr) return std::string();
    std::string_view text(signature);
    if (const auto with = text.find(" [with "); with != std::string_view::npos) text = text.substr(0, with);

    // The parameter list opens at the first '(' outside template arguments; an operator's own
    // symbols ("operator()", "operator<") are skipped.
    std::size_t open = std::string_view::npos;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 8, "operator") == 0 && (i == 0 || !IsNamePart(text[i - 1])) &&
            (i + 8 == text.size() || !IsNamePart(text[i + 8]))) {
            std::size_t j = i + 8;
            if (text.compare(j, 2, "()") == 0) j += 2;
            while (j < text.size() && text[j] != '(') ++j;
            open = j < text.size() ? j : std::string_view::npos;
            break;
        }
        const char c = text[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            if (depth > 0) --depth;
        } else if (c == '(' && depth == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string_view::npos) return std::string(text);

    // The name starts after the last blank, '*' or '&' outside template arguments before it
    // (what precedes is the return type); "operator new" and conversion operators keep their blank.
    std::size_t start = 0;
    depth = 0;
    for (std::size_t i = open; i-- > 0;) {
        const char c = text[i];
        if (c == '>') {
            ++depth;
        } else if (c == '<') {
            if (depth > 0) --depth;
        } else if (depth == 0 && (c == ' ' || c == '*' || c == '&')) {
            if (c == ' ' && i >= 8 && text.compare(i - 8, 8, "operator") == 0) continue;
            start = i + 1;
            break;
        }
    }
    return std::string(text.substr(start, open - start));
}

}  // namespace Inner

bool VLogger::isEnabled(VLogLevel level) const noexcept {
    if (impl_ == nullptr) return false;
    return ToLog4cplusLevel(level) >= impl_->threshold.load(std::memory_order_acquire);
}

void VLogger::log(VLogLevel level, const char* file, const char* function, int line, const char16_t* format,
                  ...) const noexcept {
    va_list arguments;
    va_start(arguments, format);
    logV(level, file, function, line, format, arguments);
    va_end(arguments);
}

void VLogger::logV(VLogLevel level, const char* file, const char* function, int line, const char16_t* format,
                   va_list arguments) const noexcept {
    if (impl_ == nullptr) return;
    try {
        const log4cplus::LogLevel mapped = ToLog4cplusLevel(level);
        if (mapped < impl_->threshold.load(std::memory_order_acquire)) return;

        char16_t buffer[kMessageUnits] = {};
        if (format != nullptr) Common::FormatStringNV(buffer, kMessageUnits, format, arguments);
        buffer[kMessageUnits - 1] = 0;
        const std::string message = ToLogText(buffer, Common::WideLength(buffer));
        const std::string where = Inner::QualifiedFunctionName(function);

        std::lock_guard<std::mutex> guard(LoggingLock());
        // Asked again under the lock: a reconfiguration may have come in between.
        if (impl_->logger.isEnabledFor(mapped)) {
            impl_->logger.forcedLog(mapped, message, file != nullptr ? file : "", line, where.c_str());
        }
    } catch (...) {
        // Logging never makes its caller fail.
    }
}

VLogger GetLogger(const char16_t* category) noexcept {
    try {
        StartLog4cplus();
        Common::VScopedLock lock(registryLock);
        LoggerRegistry& registry = Registry();
        const Common::VString key(category);
        if (const auto found = registry.find(&key); found != registry.end()) return VLogger(found->second.get());

        Common::VSP<Inner::VLoggerImpl> impl(new Inner::VLoggerImpl);
        if (!impl) return VLogger();
        if (!impl->name.assign(key)) return VLogger();
        const std::string name = ToLogText(key.data(), key.length());
        {
            std::lock_guard<std::mutex> guard(LoggingLock());
            impl->logger = log4cplus::Logger::getInstance(name);
            RefreshThreshold(*impl);
        }
        Inner::VLoggerImpl* const handle = impl.get();
        registry.emplace(&handle->name, impl);
        return VLogger(handle);
    } catch (...) {
        return VLogger();
    }
}

void Configure(const Common::VString& path) noexcept {
    try {
        StartLog4cplus();
        Common::VNarrowString fileName;
        const bool haveName = fileName.assignUtf8(path.data(), path.length());

        // The registry lock first, as GetLogger takes them: however the reading ends, the root
        // stays quiet when the set-up gave it no appender (a missing or unreadable file), and
        // every logger's threshold is taken again once the new set-up stands.
        Common::VScopedLock registryGuard(registryLock);
        std::lock_guard<std::mutex> guard(LoggingLock());
        struct RefreshAll {
            ~RefreshAll() {
                KeepRootQuiet();
                RefreshAllThresholds();
            }
        } refresh;
        log4cplus::Hierarchy& hierarchy = log4cplus::Logger::getDefaultHierarchy();
        hierarchy.resetConfiguration();

        std::string text;
        if (!haveName || !Inner::ReadLogPropertyFile(fileName.data(), text)) return;
        std::istringstream stream(text);
        log4cplus::helpers::Properties properties(stream);
        Inner::UseLogFileEncoding(properties);
        log4cplus::PropertyConfigurator configurator(properties, hierarchy, 0);
        configurator.configure();
    } catch (...) {
        // A set-up that cannot be read leaves logging reset.
    }
}

void RefreshLevels() noexcept {
    try {
        Common::VScopedLock registryGuard(registryLock);
        std::lock_guard<std::mutex> guard(LoggingLock());
        RefreshAllThresholds();
    } catch (...) {
        // Logging never makes its caller fail.
    }
}

Common::VString& HexDump(Common::VString& out, const std::uint8_t* bytes, std::uint32_t length,
                         std::uint32_t maxBytes) {
    char16_t piece[256];
    out.clear();
    Common::FormatString(piece, u"%u bytes:", length);
    out.append(piece);
    const std::uint32_t shown = bytes != nullptr ? std::min(length, maxBytes) : 0;
    for (std::uint32_t i = 0; i < shown; ++i) {
        Common::FormatString(piece, u" %02x", static_cast<unsigned>(bytes[i]));
        out.append(piece);
    }
    if (shown < length) out.append(u"...");
    return out;
}

}  // namespace VeltrixFramework::Logger
