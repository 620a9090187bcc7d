// The end-to-end tests run the tool against emulated devices through the real libusb. Both
// this process and the tool must run under the umockdev preload (umockdev sends uevents only
// from a preloaded process), and neither may touch the machine's settings or logs. So before
// any test this process moves into a private mount namespace with fresh tmpfs over /tmp and
// /var/log, then runs itself again under the preload, which the tool inherits. A checkout or
// build that lies below one of them (a clone in /tmp) stays visible at its own path. Inside a
// chroot whose directory is no mount point, / gets a mount of its own first. Where all this
// is impossible every test reports the reason: as a skip, or as a failure where the tests
// are required to run (REQUIRED_VARIABLE, set by the CI script).

#include "tests/e2e/E2eEnvironment.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char STAGE_VARIABLE[] = "QX_E2E_PRELOADED";
constexpr char SKIP_VARIABLE[] = "QX_E2E_SKIP";

bool Listing(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            return true;
        }
    }
    return false;
}

std::string Failed(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// The test binary, the tool and the package generator are found by their build-time paths.
const std::vector<std::string>& TreesToKeep()
{
    static const std::vector<std::string> trees{QX_E2E_SOURCE_DIR, QX_E2E_BINARY_DIR};
    return trees;
}

bool Below(const std::string& path, const std::string& directory)
{
    return path.compare(0, directory.size() + 1, directory + "/") == 0;
}

// Empty when `directory` holds a fresh tmpfs with the kept trees below it bound back in place.
std::string FreshTmpfsOver(const std::string& directory)
{
    std::vector<std::pair<std::string, int>> kept;
    for (const std::string& tree : TreesToKeep()) {
        if (Below(tree, directory)) {
            // Opened before it is hidden, so that it can be bound back from the descriptor.
            kept.emplace_back(tree, ::open(tree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
    }
    ::mkdir(directory.c_str(), 01777);
    std::string reason;
    if (::mount("tmpfs", directory.c_str(), "tmpfs", 0, "mode=1777") != 0) {
        reason = Failed("tmpfs over " + directory);
    }
    for (const auto& [tree, descriptor] : kept) {
        std::error_code ignored;
        std::filesystem::create_directories(tree, ignored);
        const std::string source = "/proc/self/fd/" + std::to_string(descriptor);
        if (reason.empty() && (descriptor < 0 || ::mount(source.c_str(), tree.c_str(), nullptr, MS_BIND | MS_REC,
                                                         nullptr) != 0)) {
            reason = Failed("keeping " + tree + " visible below the tmpfs over " + directory);
        }
        ::close(descriptor);
    }
    return reason;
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

// Empty when mounts made on the given mount stay in this namespace.
std::string PropagationOf(std::uint64_t id)
{
    const std::optional<bool> shared = SharedMount(id);
    if (!shared) {
        return "/ lies inside a mount that no process lists: cannot tell whether a mount namespace made here "
               "would pass its mounts on to the system outside this chroot";
    }
    if (*shared) {
        return "/ lies inside a mount shared with the system outside this chroot: a mount namespace made here "
               "would pass its mounts on to it; make the chroot directory a mount point first "
               "(mount --rbind DIR DIR, which keeps the mounts already made inside it)";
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

// Empty when the namespace stands; else why it could not be made.
std::string PrivateMounts()
{
    if (::geteuid() != 0) {
        return "not running as root: a private mount namespace for the tool's settings and logs needs root";
    }
    if (::access(QX_UMOCKDEV_PRELOAD, R_OK) != 0) {
        return Failed(std::string("umockdev preload library ") + QX_UMOCKDEV_PRELOAD + " not usable");
    }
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
    for (const char* directory : {"/tmp", "/var/log"}) {
        if (std::string reason = FreshTmpfsOver(directory); !reason.empty()) {
            return reason;
        }
    }
    return {};
}

// Returns only when the tests cannot run here (the reason is then in SKIP_VARIABLE).
void RunAgainUnderThePreload(char** argv)
{
    const std::string reason = PrivateMounts();
    if (!reason.empty()) {
        ::setenv(SKIP_VARIABLE, reason.c_str(), 1);
        return;
    }
    std::string preload = QX_E2E_SANITIZER_RUNTIME;
    preload += preload.empty() ? "" : ":";
    preload += QX_UMOCKDEV_PRELOAD;
    if (const char* earlier = std::getenv("LD_PRELOAD"); earlier != nullptr && *earlier != '\0') {
        preload = preload + ":" + earlier;
    }
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::setenv(STAGE_VARIABLE, "1", 1);
    ::execv("/proc/self/exe", argv);
    ::setenv(SKIP_VARIABLE, Failed("running again under the umockdev preload").c_str(), 1);
}

} // namespace

namespace qx::test::e2e {

std::string SkipReason()
{
    const char* reason = std::getenv(SKIP_VARIABLE);
    return reason != nullptr ? reason : "";
}

bool Required()
{
    const char* required = std::getenv(REQUIRED_VARIABLE);
    return required != nullptr && *required != '\0' && std::strcmp(required, "0") != 0;
}

std::string& ToolPreload()
{
    static std::string preload;
    return preload;
}

} // namespace qx::test::e2e

int main(int argc, char** argv)
{
    if (std::getenv(STAGE_VARIABLE) == nullptr && !Listing(argc, argv)) {
        RunAgainUnderThePreload(argv);
    } else if (const char* preload = std::getenv("LD_PRELOAD"); preload != nullptr) {
        // Only the tool gets it again: other helpers (the package generator's shell and
        // python) must not run with the preload or an uninstrumented program under the
        // sanitizer runtime.
        qx::test::e2e::ToolPreload() = preload;
        ::unsetenv("LD_PRELOAD");
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
