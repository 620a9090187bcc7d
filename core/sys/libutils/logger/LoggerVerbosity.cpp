/*
 * Names levels through a string table indexed by the enum value and parses them back by scanning
 * that table case-insensitively, turning the matching index into the level.
 */
#include "core/sys/libutils/logger/LoggerVerbosity.h"

#include <sstream>

#include "core/sys/libutils/Enumeration.h"
#include "core/sys/libutils/StringUtils.h"

namespace qx::sys {

// The order must follow the enum values, because verbosityFromString casts the matching index
// straight to the level.
const char* const verbosityStrings[LoggerVerbosityCount] = {"ALWAYS", "FATAL", "ERROR", "WARN",
                                                            "INFO",   "DEBUG", "VERBOSE"};

std::ostream& operator<<(std::ostream& os, LoggerVerbosity level)
{
    return enumeration::StreamOut(os, verbosityStrings, level);
}

std::string verbosityString(LoggerVerbosity level)
{
    std::ostringstream text;
    text << level;
    return text.str();
}

LoggerVerbosity verbosityFromString(const std::string& text, LoggerVerbosity fallback)
{
    // An empty text ends the loop at once, giving the fallback.
    for (std::size_t i = 0; i < LoggerVerbosityCount && !text.empty(); ++i) {
        if (stricmp(text.c_str(), verbosityStrings[i]) == 0) {
            return static_cast<LoggerVerbosity>(i);
        }
    }
    return fallback;
}

} // namespace qx::sys
