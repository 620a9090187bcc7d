#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "core/sys/libutils/Identity.h"
#include "core/sys/libutils/logger/LoggerVerbosity.h"
#include "core/sys/libutils/logger/StoredText.h"

namespace qx::sys::Logger {

class Manager;
class Module;

// Base of every class that logs (often virtual, next to a virtual Identity), or a local
// object of a function that logs. Call sites test isEnabled first, then stream one line
// into a LogStream (see QX_LOG below). Making one never throws for settings trouble: the
// logger then runs on its defaults.
class Logged : public virtual Identity
{
public:
    class LogStream;

    // Bound to the current manager's module named by this object's Identity module name
    // (the most-derived class makes the virtual Identity first).
    Logged();
    // Bound to the module moduleName; a non-empty instance name becomes the Identity's.
    // A non-empty logFileName gives the module, when it has none yet, a file of its own:
    // logFileName + ".log" in the log directory, restarted past sizeLimit bytes.
    Logged(const std::string& moduleName, const std::string& instanceName, const std::string& logFileName = {},
           std::uint64_t sizeLimit = 0, std::uint8_t fileCount = 0);
    // Bound to the module of the given manager; empty names leave the Identity's as they are.
    Logged(Manager& manager, const std::string& moduleName, const std::string& instanceName);
    Logged(const Logged&) = default;
    Logged& operator=(const Logged&) = default;
    ~Logged() override;

    // True when the module writes lines of this level (its threshold is at or above it).
    // Lock-free: one atomic read of the threshold.
    [[nodiscard]] bool isEnabled(LoggerVerbosity level) const;
    // Writes one line with this object's instance name. Never throws.
    void log(LoggerVerbosity level, const char* file, std::int32_t line, const std::string& text) const;

    // The module this object logs through; null when no manager exists (after it ended).
    [[nodiscard]] Module* module() const { return module_; }

private:
    void openOwnLogFile(const std::string& moduleName, const std::string& logFileName, std::uint64_t sizeLimit,
                        std::uint8_t fileCount);

    Module* module_ = nullptr;
};

// Collects one line; its end hands the text to Logged::log. Make it only after isEnabled
// returned true for the same level. Its end never throws: a line whose writing fails is
// dropped.
class Logged::LogStream : public std::stringstream
{
public:
    LogStream(const Logged& logged, LoggerVerbosity level, const char* file, std::int32_t line);
    ~LogStream() override;
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

private:
    const Logged* logged_;
    LoggerVerbosity level_;
    const char* file_;
    std::int32_t line_;
};

} // namespace qx::sys::Logger

// One log line through `logged` when its level is enabled; nothing is formatted otherwise:
//   QX_LOG_TO(log, qx::sys::LoggerVerbosity::INFO) << QX_LOG_TEXT("Found firmware ") << version;
// The source file is stored encrypted (QX_LOG_FILE); fixed texts go through QX_LOG_TEXT.
#define QX_LOG_TO(logged, level)                                                                                   \
    if (!(logged).isEnabled(level)) {                                                                              \
    } else                                                                                                         \
        ::qx::sys::Logger::Logged::LogStream((logged), (level), QX_LOG_FILE, __LINE__)

// The same from a member of a class that derives from Logged.
#define QX_LOG(level) QX_LOG_TO(*this, level)
