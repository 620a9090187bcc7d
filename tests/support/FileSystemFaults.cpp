/*
 * Fails fallocate, pwrite, ftruncate and fsync on request by wrapping them at link time through
 * __wrap_ and __real_ symbols. Each wrapper asks counting() whether the armed fault names this
 * call and the descriptor's path, then either passes the call through or fails it with the fault's
 * errno. A fault strikes once and stays spent until Arm replaces it or Disarm clears it, and
 * Struck reports whether it fired.
 */
#include "tests/support/FileSystemFaults.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {
int __real_fallocate(int fd, int mode, off_t offset, off_t length);
ssize_t __real_pwrite(int fd, const void* buffer, size_t count, off_t offset);
int __real_ftruncate(int fd, off_t length);
int __real_fsync(int fd);
}

namespace qx::test::faults {

namespace {

struct Armed
{
    Fault fault;
    bool cutShort = false; // a partial pwrite happened: the next pwrite fails
    // Set on the first failure, after which counting() ignores every later call, so one fault
    // fires at most once.
    bool struck = false;
};

std::optional<Armed>& armed()
{
    static std::optional<Armed> instance;
    return instance;
}

// Resolves the descriptor through its /proc/self/fd link; a link that cannot be read gives an
// empty path.
std::string pathOf(int fd)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// The armed fault when this call is one it counts, else nothing. Keeps errno: the wrapped
// call's caller reads it only after the call.
Armed* counting(Call call, int fd)
{
    std::optional<Armed>& current = armed();
    if (!current || current->struck || current->fault.call != call) {
        return nullptr;
    }
    const int saved = errno;
    const std::string path = pathOf(fd);
    // With prefix set the path only has to start with fault.path, so "/tmp/db" matches
    // "/tmp/db/wal"; otherwise the two must be equal.
    const bool matches = current->fault.prefix ? path.rfind(current->fault.path, 0) == 0 : path == current->fault.path;
    errno = saved;
    return matches ? &*current : nullptr;
}

// Marks the fault spent and returns -1 with errno set, as the real calls report failure.
int strike(Armed& fault)
{
    fault.struck = true;
    errno = fault.fault.error;
    return -1;
}

} // namespace

void Arm(const Fault& fault)
{
    // Replaces any earlier fault, which also resets cutShort and struck.
    armed() = Armed{fault};
}

void Disarm()
{
    armed().reset();
}

bool Struck()
{
    return armed() && armed()->struck;
}

} // namespace qx::test::faults

using qx::test::faults::Call;

extern "C" {

int __wrap_fallocate(int fd, int mode, off_t offset, off_t length)
{
    auto* fault = qx::test::faults::counting(Call::Fallocate, fd);
    if (fault == nullptr) {
        return __real_fallocate(fd, mode, offset, length);
    }
    if (fault->fault.partial > 0) {
        // Reserves min(length, partial) bytes before failing: length 8192 with partial 1000
        // reserves 1000.
        const off_t part = std::min(length, static_cast<off_t>(fault->fault.partial));
        (void)__real_fallocate(fd, mode, offset, part); // the part the file system found room for
    }
    return qx::test::faults::strike(*fault);
}

ssize_t __wrap_pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    auto* fault = qx::test::faults::counting(Call::Pwrite, fd);
    if (fault == nullptr) {
        return __real_pwrite(fd, buffer, count, offset);
    }
    if (fault->cutShort) {
        return qx::test::faults::strike(*fault);
    }
    // With count 512 and partial 100, this call writes 100 bytes and returns 100, and the next
    // matching pwrite fails.
    if (fault->fault.partial > 0 && fault->fault.partial < count) {
        fault->cutShort = true;
        return __real_pwrite(fd, buffer, fault->fault.partial, offset);
    }
    // A partial of zero, or one not below count, fails the call at once.
    return qx::test::faults::strike(*fault);
}

int __wrap_ftruncate(int fd, off_t length)
{
    auto* fault = qx::test::faults::counting(Call::Ftruncate, fd);
    if (fault == nullptr) {
        return __real_ftruncate(fd, length);
    }
    return qx::test::faults::strike(*fault);
}

int __wrap_fsync(int fd)
{
    auto* fault = qx::test::faults::counting(Call::Fsync, fd);
    if (fault == nullptr) {
        return __real_fsync(fd);
    }
    return qx::test::faults::strike(*fault);
}

} // extern "C"
