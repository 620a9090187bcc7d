#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace qx::sys {

// Level of a log line and threshold of a log module; a lower value is more important.
enum class LoggerVerbosity : std::int32_t
{
    ALWAYS = 0,
    FATAL = 1,
    ERROR = 2,
    WARN = 3,
    INFO = 4,
    DEBUG = 5,
    VERBOSE = 6,
};

inline constexpr std::size_t LoggerVerbosityCount = 7;

// "ALWAYS" ... "VERBOSE" in value order.
extern const char* const verbosityStrings[LoggerVerbosityCount];

// The level's name; "Unknown Enumerator Value (n)" outside 0 to 6.
[[nodiscard]] std::string verbosityString(LoggerVerbosity level);
// The level named by the text, compared ignoring ASCII case; the fallback for an empty
// text or one that names no level.
[[nodiscard]] LoggerVerbosity verbosityFromString(const std::string& text, LoggerVerbosity fallback);

std::ostream& operator<<(std::ostream& os, LoggerVerbosity level);

} // namespace qx::sys
