#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx::sys {

namespace file {

// True when the path can be opened as a directory.
[[nodiscard]] bool isDirectory(const std::string& path);
// Entry names (without the directory) matching the fnmatch pattern in directory order;
// "." and ".." never, hidden names only when the pattern starts with '.'. An empty
// pattern means "*"; a directory that cannot be opened gives no names.
[[nodiscard]] std::vector<std::string> readDirectory(const std::string& directory, const std::string& pattern);

} // namespace file

[[nodiscard]] int GetCurrentProcessId();
// Writes the text to standard error as it is.
void printDebugString(const std::string& text);
[[nodiscard]] char pathSeparator();

// The executable's full path, directory and file name; empty when /proc/self/exe
// cannot be read.
[[nodiscard]] std::string currentModulePath();
[[nodiscard]] std::string currentModuleLocation();
[[nodiscard]] std::string currentModuleName();

[[nodiscard]] std::string temporaryLocation();
[[nodiscard]] std::string productSpecificTemporaryLocation();
[[nodiscard]] bool locationIsWritable(const std::string& path);
[[nodiscard]] bool fileExists(const std::string& path);

// Candidate order of debugLocation: 0 and 1 put the configured debug location first,
// then the executable's directory, then the temporary location; 2 puts the temporary
// location first; any other value has no candidates.
enum class LocationAssortment : std::int32_t
{
    DEBUG_LOCATION_FIRST = 0,
    DEBUG_LOCATION_FIRST_TOO = 1,
    TEMPORARY_LOCATION_FIRST = 2,
};

// The debug location starts as "/var/log/quoxel/". These are plain process-wide values:
// set them during start-up, before other threads run.
void setDebugLocation(const std::string& path);
void setDebugLocationAssortment(LocationAssortment assortment);
[[nodiscard]] LocationAssortment getDebugLocationAssortment();
// False for an empty path, else locationIsWritable.
[[nodiscard]] bool debugLocationWritable(const std::string& path);

using LocationFunction = std::function<std::string()>;
// Each function reads its location when called, not when the list is made.
[[nodiscard]] std::vector<LocationFunction> GetLocationFunctions();
// The first non-empty writable candidate, or empty. Creates nothing.
[[nodiscard]] std::string debugLocation();

} // namespace qx::sys
