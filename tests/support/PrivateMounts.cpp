#include "tests/support/PrivateMounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace qx::test {
namespace {

std::string Failed(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

struct RootMount
{
    bool ownRoot = true; // `/` is the root of the mount that holds it
    std::uint64_t id = 0;
};

// Which mount holds `/`: read before the namespace is made, whose copies get new ids.
RootMount MountOfRoot()
{
    struct statx status {};
    if (::statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &status) != 0 || (status.stx_mask & STATX_MNT_ID) == 0 ||
        (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0) {
        return {};
    }
    return {(status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0, status.stx_mnt_id};
}

// A mountinfo line: id, parent, device, root, mount point, options, optional fields
// ("shared:N" for a mount that passes mounts made on it on to its peers), "-", file system
// details. Nothing when `line` is about another mount.
std::optional<bool> SharedIfMount(const std::string& line, std::uint64_t id)
{
    std::istringstream fields(line);
    std::uint64_t lineId = 0;
    if (!(fields >> lineId) || lineId != id) {
        return std::nullopt;
    }
    for (std::string field; fields >> field && field != "-";) {
        if (field.rfind("shared:", 0) == 0) {
            return true;
        }
    }
    return false;
}

// Whether the given mount passes mounts made on it on to other namespaces; nothing when no
// process can tell. A chroot's own mountinfo leaves out the mount that holds its root, but a
// process of the same mount namespace outside the chroot lists it.
std::optional<bool> SharedMount(std::uint64_t id)
{
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path ownNamespace = fs::read_symlink("/proc/self/ns/mnt", failed);
    // Processes come and go while the list is read: one that went is passed over.
    for (fs::directory_iterator entry("/proc", failed), end; !failed && entry != end; entry.increment(failed)) {
        std::error_code gone;
        if (fs::read_symlink(entry->path() / "ns" / "mnt", gone) != ownNamespace || gone) {
            continue;
        }
        std::ifstream mounts(entry->path() / "mountinfo");
        for (std::string line; std::getline(mounts, line);) {
            if (const std::optional<bool> shared = SharedIfMount(line, id)) {
                return shared;
            }
        }
    }
    return std::nullopt;
}

constexpr char CHROOT_AS_MOUNT_POINT[] = "make the chroot directory a mount point first "
                                         "(mount --rbind DIR DIR, which keeps the mounts already made inside it)";

// Empty when mounts made on the given mount stay in this namespace.
std::string PropagationOf(std::uint64_t id)
{
    const std::optional<bool> shared = SharedMount(id);
    if (!shared) {
        return std::string("/ lies inside a mount that no process lists: cannot tell whether a mount namespace "
                           "made here would pass its mounts on to the system outside this chroot; keep a process "
                           "running outside the chroot in this mount namespace (a shell will do), or ") +
               CHROOT_AS_MOUNT_POINT;
    }
    if (*shared) {
        return std::string("/ lies inside a mount shared with the system outside this chroot: a mount namespace "
                           "made here would pass its mounts on to it; ") +
               CHROOT_AS_MOUNT_POINT;
    }
    return {};
}

// In a chroot whose directory is no mount point, / cannot be made private. Bound onto
// itself it gets a mount of its own, entered through "/.." (the only walk that crosses onto
// a mount over the root) and made the root. The working directory is kept by its path.
std::string EnterRootBoundOntoItself()
{
    std::error_code unknown;
    const std::string workingDirectory = std::filesystem::current_path(unknown).string();
    if (::mount("/", "/", nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        return Failed("binding / onto itself");
    }
    if (::chdir("/..") != 0 || ::chroot(".") != 0 ||
        ::chdir(workingDirectory.empty() ? "/" : workingDirectory.c_str()) != 0) {
        return Failed("entering / bound onto itself");
    }
    return {};
}

} // namespace

std::string EnterPrivateMountNamespace()
{
    const RootMount root = MountOfRoot();
    if (!root.ownRoot) {
        if (std::string reason = PropagationOf(root.id); !reason.empty()) {
            return reason;
        }
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        return Failed("unshare(CLONE_NEWNS)");
    }
    if (!root.ownRoot) {
        if (std::string reason = EnterRootBoundOntoItself(); !reason.empty()) {
            return reason;
        }
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return Failed("making / private");
    }
    return {};
}

} // namespace qx::test
