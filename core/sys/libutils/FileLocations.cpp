/*
 * Answers file-system questions on a POSIX platform and picks the directory for debug output. The
 * configured location is a mutex-guarded string with a fixed default, and an atomic assortment
 * value sets the order in which it, the executable's directory and the temporary directory are
 * tried; debugLocation returns the first one that is non-empty and writable.
 */
#include "core/sys/libutils/FileLocations.h"

#include "core/sys/libutils/FileLocationsPrivate.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fnmatch.h>
#include <iostream>
#include <mutex>
#include <unistd.h>

namespace qx::sys {

namespace {

const char* const DEFAULT_DEBUG_LOCATION = "/var/log/quoxel/";
const char* const TEMPORARY_LOCATION = "/tmp";
const char* const OWN_EXECUTABLE_LINK = "/proc/self/exe";

struct DebugLocationSetting
{
    std::mutex mutex;
    std::string path = DEFAULT_DEBUG_LOCATION;
};

// Function-local so that a static initialiser that logs before this unit's own
// initialisers ran still finds the default.
DebugLocationSetting& debugLocationSetting()
{
    static DebugLocationSetting setting;
    return setting;
}

std::string configuredDebugLocation()
{
    DebugLocationSetting& setting = debugLocationSetting();
    const std::lock_guard<std::mutex> guard(setting.mutex);
    return setting.path;
}

std::atomic<std::int32_t> locationAssortment{0};

// Closes the directory stream whenever the handle leaves scope, also on an early return; a failed
// opendir leaves a null stream that get() reports.
class DirectoryHandle
{
public:
    explicit DirectoryHandle(const std::string& path)
        : dir_(opendir(path.c_str()))
    {
    }
    ~DirectoryHandle()
    {
        if (dir_ != nullptr) {
            closedir(dir_);
        }
    }
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;

    [[nodiscard]] DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

} // namespace

namespace impl {

std::string readLinkTarget(const std::string& link)
{
    // readlink does not say how long the target is: grow until it fits with room to spare.
    std::string buffer(256, '\0');
    for (;;) {
        // A result equal to the buffer size may be a cut-off target, so only a strictly shorter
        // one is kept: a 300-character target fills all 256 bytes, the buffer grows to 512, and
        // the next call returns 300. A failure gives an empty string.
        const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return std::string();
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string directoryOfPath(const std::string& path)
{
    // Everything before the last slash: "/usr/bin/tool" gives "/usr/bin", "/tool" gives an empty
    // string, and a path with no slash comes back whole.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(0, slash);
}

std::string fileNameOfPath(const std::string& path)
{
    // With no slash there is no file name and the result is empty, unlike directoryOfPath.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

} // namespace impl

namespace file {

bool isDirectory(const std::string& path)
{
    // A path counts as a directory only when opendir succeeds on it, so a directory that cannot be
    // opened reports false.
    return DirectoryHandle(path).get() != nullptr;
}

std::vector<std::string> readDirectory(const std::string& directory, const std::string& pattern)
{
    const std::string effectivePattern = pattern.empty() ? "*" : pattern;
    std::vector<std::string> names;
    const DirectoryHandle dir(directory);
    if (dir.get() == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // FNM_PERIOD lets a leading dot match only a literal dot, so the default "*" leaves out
        // hidden entries.
        if (fnmatch(effectivePattern.c_str(), name.c_str(), FNM_PERIOD) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

} // namespace file

int GetCurrentProcessId()
{
    return static_cast<int>(getpid());
}

void printDebugString(const std::string& text)
{
    std::cerr << text;
}

char pathSeparator()
{
    return '/';
}

std::string currentModulePath()
{
    // /proc/self/exe resolves to the running executable, so this is the program's own path.
    return impl::readLinkTarget(OWN_EXECUTABLE_LINK);
}

std::string currentModuleLocation()
{
    const std::string path = currentModulePath();
    return path.empty() ? path : impl::directoryOfPath(path);
}

std::string currentModuleName()
{
    return impl::fileNameOfPath(currentModulePath());
}

std::string temporaryLocation()
{
    return TEMPORARY_LOCATION;
}

std::string productSpecificTemporaryLocation()
{
    return TEMPORARY_LOCATION;
}

bool locationIsWritable(const std::string& path)
{
    return access(path.c_str(), W_OK) == 0;
}

bool fileExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

void setDebugLocation(const std::string& path)
{
    DebugLocationSetting& setting = debugLocationSetting();
    const std::lock_guard<std::mutex> guard(setting.mutex);
    setting.path = path;
}

void setDebugLocationAssortment(LocationAssortment assortment)
{
    locationAssortment.store(static_cast<std::int32_t>(assortment));
}

LocationAssortment getDebugLocationAssortment()
{
    return static_cast<LocationAssortment>(locationAssortment.load());
}

bool debugLocationWritable(const std::string& path)
{
    // An empty candidate, such as the executable directory when its link cannot be read, is
    // rejected before access is asked.
    return !path.empty() && locationIsWritable(path);
}

std::vector<LocationFunction> GetLocationFunctions()
{
    const LocationFunction configured = configuredDebugLocation;
    const LocationFunction executable = currentModuleLocation;
    const LocationFunction temporary = temporaryLocation;
    // Both DEBUG_LOCATION_FIRST variants give the same order, TEMPORARY_LOCATION_FIRST puts the
    // temporary directory first, and any other stored value yields no candidates.
    switch (getDebugLocationAssortment()) {
    case LocationAssortment::DEBUG_LOCATION_FIRST:
    case LocationAssortment::DEBUG_LOCATION_FIRST_TOO:
        return {configured, executable, temporary};
    case LocationAssortment::TEMPORARY_LOCATION_FIRST:
        return {temporary, configured, executable};
    }
    return {};
}

std::string debugLocation()
{
    for (const LocationFunction& candidate : GetLocationFunctions()) {
        const std::string location = candidate();
        if (debugLocationWritable(location)) {
            return location;
        }
    }
    // Empty when no candidate is writable or the assortment gives none.
    return std::string();
}

} // namespace qx::sys
