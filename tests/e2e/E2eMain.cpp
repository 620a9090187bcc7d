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
#include "tests/support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// Empty when the namespace stands; else why it could not be made.
std::string PrivateMounts()
{
    if (::geteuid() != 0) {
        return "not running as root: a private mount namespace for the tool's settings and logs needs root";
    }
    if (::access(QX_UMOCKDEV_PRELOAD, R_OK) != 0) {
        return Failed(std::string("umockdev preload library ") + QX_UMOCKDEV_PRELOAD + " not usable");
    }
    if (std::string reason = qx::test::EnterPrivateMountNamespace(); !reason.empty()) {
        return reason;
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
