#include "core/sys/libutils/PersistHive.h"
#include "core/sys/libutils/SystemErrorCode.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/sys/libutils/PersistException.h"
#include "core/sys/libutils/StringUtils.h"

namespace qx::sys {

namespace {

constexpr char HIVE_CANNOT_CREATE[] = "Cannot create hive";
constexpr char HIVE_STILL_CANNOT_OPEN[] = "Still cannot open hive";

constexpr std::string_view DEFAULT_DOCUMENT =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
    "<QX_HIVE>\r\n"
    "    <node name=\"HKEY_CURRENT_USER\">\r\n"
    "    </node>\r\n"
    "    <node name=\"HKEY_LOCAL_MACHINE\">\r\n"
    "        <node name=\"Software\">\r\n"
    "            <node name=\"Quoxel\">\r\n"
    "            </node>\r\n"
    "        </node>\r\n"
    "    </node>\r\n"
    "</QX_HIVE>\r\n";

// Where the hive may live. Only the test seam changes it, and only before the
// location is fixed.
struct HivePlaces
{
    std::mutex mutex;
    std::string baseDirectory = "/var/log/quoxel/";
    std::string fallbackFile = "/tmp/.qx.log";
    bool locationFixed = false;
};

HivePlaces& places()
{
    static HivePlaces instance;
    return instance;
}

std::optional<std::string> homeOfUser(const std::string& user)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const int error = user.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                                   : getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

} // namespace

std::string expandHome(const std::string& location)
{
    if (location.empty() || location.front() != '~') {
        return location;
    }
    const std::size_t slash = location.find('/');
    std::optional<std::string> home;
    if (slash == 1 || location == "~") {
        const char* variable = std::getenv("HOME");
        home = variable != nullptr ? std::optional<std::string>(variable) : homeOfUser("");
    } else {
        home = homeOfUser(location.substr(1, slash == std::string::npos ? std::string::npos : slash - 1));
    }
    if (!home) {
        return location;
    }
    std::string result = *home;
    if (slash != std::string::npos) {
        if (result.empty() || result.back() != '/') {
            result += '/';
        }
        result += location.substr(slash + 1);
    }
    return result;
}

namespace {

std::string makeLocation(const std::string& fileName, const std::string& directory)
{
    HivePlaces& where = places();
    std::lock_guard lock(where.mutex);
    where.locationFixed = true;
    const std::string& dir = directory.empty() ? where.baseDirectory : directory;
    const std::string name = fileName.empty() ? std::string(HiveDefaultFileName) : fileName;
    return expandHome(dir + name);
}

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Outcome of reading one candidate file.
struct ReadAttempt
{
    std::optional<std::string> text;
    // Nothing worth keeping is there: the default document may take its place.
    bool replaceable = false;
};

// Reads to end of file: a length taken by seeking is not trusted (a file that
// cannot seek, or one that grows while being read).
std::optional<std::string> readToEnd(int fd)
{
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0) {
            return text;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

ReadAttempt readLocation(const std::string& location)
{
    FileDescriptor fd(::open(location.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return {std::nullopt, errno == ENOENT};
    }
    return {readToEnd(fd.get()), false};
}

// The fallback lies in a directory every user can write to: never follow a
// link there, never block on a planted FIFO, and believe only our own regular
// file that nobody else can change.
ReadAttempt readFallback(const std::string& fallback)
{
    FileDescriptor fd(::open(fallback.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        return {std::nullopt, errno == ENOENT || errno == ELOOP};
    }
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0) {
        return {std::nullopt, false};
    }
    const bool trusted =
        S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!trusted) {
        return {std::nullopt, true};
    }
    return {readToEnd(fd.get()), false};
}

std::optional<std::string> readEither(const std::string& location, const std::string& fallback)
{
    if (auto text = readLocation(location).text) {
        return text;
    }
    return readFallback(fallback).text;
}

[[noreturn]] void throwWriteFailure(const std::string& path, int error)
{
    throw Failure(stringprintf("Cannot write hive \"%s\": %s", path.c_str(), SystemErrorText(error).c_str()));
}

// Writes text at offset: 0, else the error. A write that takes nothing counts as failed:
// trying it again would spin.
[[nodiscard]] int writeAt(int fd, std::string_view text, off_t offset)
{
    while (!text.empty()) {
        const ssize_t count = ::pwrite(fd, text.data(), text.size(), offset);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count < 0 ? errno : EIO;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
        offset += count;
    }
    return 0;
}

// A new file beside the one it is to replace: its name and descriptor, or no
// descriptor when none could be made.
struct Sibling
{
    std::string path;
    int fd = -1;
};

// A new, exclusively created file beside target (O_EXCL: nothing planted in
// a shared directory is ever opened). The umask applies to mode as for any
// new file.
[[nodiscard]] Sibling createSibling(const std::string& target, mode_t mode)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        std::string name = stringprintf("%s.%d.%u.%lx.tmp", target.c_str(), static_cast<int>(::getpid()),
                                        counter.fetch_add(1), static_cast<unsigned long>(now.tv_nsec));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            return {std::move(name), fd};
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

void syncDirectory(const std::string& path)
{
    FileDescriptor dir(::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        (void)::fsync(dir.get()); // the rename is done; a directory that cannot sync loses nothing now
    }
}

// Unless an earlier step failed (error), syncs the file; closes it either way:
// the first error, 0 when none.
[[nodiscard]] int syncClose(FileDescriptor& fd, int error)
{
    if (error == 0 && ::fsync(fd.get()) != 0) {
        error = errno;
    }
    if (::close(fd.release()) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

// Writes text into the file, syncs and closes it: the first error, 0 when none.
int writeSyncClose(int rawFd, std::string_view text)
{
    FileDescriptor fd(rawFd);
    return syncClose(fd, writeAt(fd.get(), text, 0));
}

// Writes, syncs and renames the sibling over target: 0, else the error, with
// the sibling gone and target as it was.
[[nodiscard]] int commitSibling(const std::string& sibling, int rawFd, const std::string& target,
                                std::string_view text)
{
    int error = writeSyncClose(rawFd, text);
    if (error == 0 && ::rename(sibling.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error == 0) {
        syncDirectory(target);
        return 0;
    }
    ::unlink(sibling.c_str());
    return error;
}

struct Replacement
{
    mode_t mode;
    // The file being replaced: its permissions, owner and group carry over to
    // the new file, and it is written in place when no new file can be made.
    std::optional<struct stat> existing;
};

// How target may be replaced, or nothing when we may not replace it.
std::optional<Replacement> replacement(const std::string& target, bool sharedDirectory)
{
    struct stat info{};
    if (::lstat(target.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            return std::nullopt;
        }
        return Replacement{static_cast<mode_t>(sharedDirectory ? 0644 : 0666), std::nullopt};
    }
    if (sharedDirectory) {
        if (info.st_uid != ::geteuid()) {
            return std::nullopt;
        }
        return Replacement{0644, std::nullopt};
    }
    // As with opening it for writing: a file we may not write is not ours to replace.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return std::nullopt;
    }
    return Replacement{static_cast<mode_t>(info.st_mode & 07777), info};
}

// Gives the new file the owner, group and permissions of the one it replaces,
// so that root updating a user's hive does not take it away from that user.
// False when the owner or group cannot be kept.
bool adoptAttributes(int fd, const struct stat& existing)
{
    struct stat created{};
    if (::fstat(fd, &created) != 0) {
        return false;
    }
    const bool ownerKept = created.st_uid == existing.st_uid && created.st_gid == existing.st_gid;
    if (!ownerKept && ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        return false;
    }
    // After the owner: a change of owner may clear set-id bits. The umask may
    // have narrowed the mode; a mode that cannot be set is no reason to lose the content.
    (void)::fchmod(fd, existing.st_mode & 07777);
    return true;
}

// The content of the open file, read whole through the descriptor that is to rewrite it:
// 0, else the error. A file whose length changes while it is read (another writer) could
// not be given back as it was; nor could anything but a regular file, and a pipe opened
// for writing too would never end.
[[nodiscard]] int readOld(int fd, std::string& old)
{
    struct stat info{};
    if (::fstat(fd, &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return EINVAL;
    }
    std::optional<std::string> text = readToEnd(fd);
    if (!text) {
        return errno;
    }
    if (static_cast<off_t>(text->size()) != info.st_size) {
        return EAGAIN;
    }
    old = std::move(*text);
    return 0;
}

// Makes sure that text can be written from the start of the open file, whose content is
// oldSize bytes long, without running out of space, before a byte of that content is given
// up: 0, else the error, with the file at its old size.
[[nodiscard]] int makeRoom(int fd, std::string_view text, off_t oldSize)
{
    const auto length = static_cast<off_t>(text.size());
    if (length == 0 || ::fallocate(fd, 0, 0, length) == 0) {
        return 0;
    }
    int error = errno;
    // A file system that cannot reserve space (ramfs, a file of the ext3 layout) finds the
    // blocks when they are written: the part of the new text past the old end goes there
    // first, and synced, so that lack of space shows before the old content is touched.
    if (error == EOPNOTSUPP) {
        error = length > oldSize ? writeAt(fd, text.substr(static_cast<std::size_t>(oldSize)), oldSize) : 0;
        if (error == 0 && length > oldSize && ::fsync(fd) != 0) {
            error = errno;
        }
        if (error == 0) {
            return 0;
        }
    }
    // A refused reservation, or the write past the end, may have grown the file by the part it got.
    (void)::ftruncate(fd, oldSize);
    return error;
}

// Replaces the content of the open file by text, for which there is room: 0, else the error.
[[nodiscard]] int overwrite(int fd, std::string_view text)
{
    if (const int error = writeAt(fd, text, 0); error != 0) {
        return error;
    }
    if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0 || ::fsync(fd) != 0) {
        return errno;
    }
    return 0;
}

// After a failed overwrite: the old bytes go back where they were, into space the file held
// or had reserved, and the file is cut to its old length.
void giveBack(int fd, const std::string& old)
{
    // The update reports the first failure either way; a failure here leaves nothing better to try.
    (void)writeAt(fd, old, 0);
    (void)::ftruncate(fd, static_cast<off_t>(old.size()));
    (void)::fsync(fd);
}

// The last resort for a hive we may write but cannot replace (its directory takes no new
// file or has no room for one, its owner cannot be kept on one, or it is a mount point): a
// reader may see it half written, and a crash or a kill midway can leave a mix. The
// old content is given up only once the new content is sure to fit, and a write that fails
// after that puts the old bytes back; either way the update throws and the hive stays
// whole. False when it cannot be opened for reading and writing (the old bytes could not be
// kept).
bool writeInPlace(const std::string& target, std::string_view text)
{
    FileDescriptor fd(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return false;
    }
    std::string old;
    int error = readOld(fd.get(), old);
    if (error == 0) {
        error = makeRoom(fd.get(), text, static_cast<off_t>(old.size()));
    }
    if (error == 0) {
        error = overwrite(fd.get(), text);
        if (error != 0) {
            giveBack(fd.get(), old);
        }
    }
    if (error != 0) {
        throwWriteFailure(target, error);
    }
    // Closing reports nothing that the sync before it did not.
    return true;
}

// True when a new file beside target took the text and replaced target; false
// when no new file can stand in for it (none can be made, its owner cannot be
// kept, it finds no room or quota, or target is a mount point, as a
// bind-mounted file is). Throws when writing failed.
[[nodiscard]] bool replaceBySibling(const std::string& target, std::string_view text, const Replacement& how)
{
    const Sibling sibling = createSibling(target, how.mode);
    if (sibling.fd < 0) {
        // Also for lack of space or quota: a file system out of inodes may still
        // have the blocks, and the write in place reserves them before it gives
        // up a byte of the hive.
        return false;
    }
    if (how.existing && !adoptAttributes(sibling.fd, *how.existing)) {
        ::close(sibling.fd);
        ::unlink(sibling.path.c_str());
        return false;
    }
    const int error = commitSibling(sibling.path, sibling.fd, target, text);
    if (error == 0) {
        return true;
    }
    // Then the existing hive may still take the text in place: its blocks may suffice
    // where a new file finds none.
    const bool inPlace = error == EBUSY || error == ENOSPC || error == EDQUOT;
    if (!inPlace || !how.existing) {
        throwWriteFailure(target, error);
    }
    return false;
}

// False when target can take the text neither by replacement nor in place;
// throws when writing failed.
bool replaceFile(const std::string& target, std::string_view text, bool sharedDirectory)
{
    const std::optional<Replacement> how = replacement(target, sharedDirectory);
    if (!how) {
        return false;
    }
    return replaceBySibling(target, text, *how) || (how->existing && writeInPlace(target, text));
}

bool createDefault(const std::string& location, const ReadAttempt& atLocation, const std::string& fallback,
                   const ReadAttempt& atFallback)
{
    if (atLocation.replaceable && replaceFile(hiveTargetPath(location), DEFAULT_DOCUMENT, false)) {
        return true;
    }
    return atFallback.replaceable && replaceFile(fallback, DEFAULT_DOCUMENT, true);
}

} // namespace

std::string_view hiveDefaultDocument()
{
    return DEFAULT_DOCUMENT;
}

std::string hiveBaseLocation()
{
    HivePlaces& where = places();
    std::lock_guard lock(where.mutex);
    return where.baseDirectory;
}

std::string hiveFallbackLocation()
{
    HivePlaces& where = places();
    std::lock_guard lock(where.mutex);
    return where.fallbackFile;
}

const std::string& hiveLocation(const std::string& fileName, const std::string& directory)
{
    static const std::string location = makeLocation(fileName, directory);
    return location;
}

std::string hiveTargetPath(const std::string& location)
{
    char* resolved = ::realpath(location.c_str(), nullptr);
    if (resolved == nullptr) {
        return location;
    }
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::string readXml(const std::string& location)
{
    const std::string fallback = hiveFallbackLocation();
    const ReadAttempt atLocation = readLocation(location);
    if (atLocation.text) {
        return *atLocation.text;
    }
    const ReadAttempt atFallback = readFallback(fallback);
    if (atFallback.text) {
        return *atFallback.text;
    }
    // Only a missing (or, in the shared directory, untrusted) file gets the
    // default document: a file that exists but could not be read this time
    // still holds settings.
    if (!createDefault(location, atLocation, fallback, atFallback)) {
        throw HIVE_CANNOT_CREATE;
    }
    if (auto text = readEither(location, fallback)) {
        return *text;
    }
    throw HIVE_STILL_CANNOT_OPEN;
}

void writeXml(const std::string& location, std::string_view text)
{
    if (replaceFile(hiveTargetPath(location), text, false)) {
        return;
    }
    if (replaceFile(hiveFallbackLocation(), text, true)) {
        return;
    }
    throw HIVE_CANNOT_CREATE;
}

namespace test {

bool redirectHive(const std::string& baseDirectory, const std::string& fallbackFile)
{
    HivePlaces& where = places();
    std::lock_guard lock(where.mutex);
    if (where.locationFixed) {
        return false;
    }
    where.baseDirectory = baseDirectory;
    where.fallbackFile = fallbackFile;
    return true;
}

} // namespace test

} // namespace qx::sys
