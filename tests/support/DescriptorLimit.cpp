#include "tests/support/DescriptorLimit.h"

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace qx::test {

namespace {

bool IsOpen(int descriptor)
{
    return ::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

// The lowest descriptor number below which exactly `spare` numbers are free.
int LimitLeaving(int spare, rlim_t current)
{
    int free = 0;
    for (int number = 0; static_cast<rlim_t>(number) < current; ++number) {
        if (IsOpen(number)) {
            continue;
        }
        if (free == spare) {
            return number;
        }
        ++free;
    }
    throw std::runtime_error("fewer than " + std::to_string(spare) + " descriptors free below the open-file limit");
}

} // namespace

int OpenDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    // The directory stream's own descriptor was listed too.
    return count - 1;
}

DescriptorLimit::DescriptorLimit(int spare)
{
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) {
        throw std::runtime_error("cannot read the open-file limit");
    }
    rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(LimitLeaving(spare, saved_.rlim_cur));
    if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) {
        throw std::runtime_error("cannot lower the open-file limit to " + std::to_string(tight.rlim_cur));
    }
}

DescriptorLimit::~DescriptorLimit()
{
    (void)::setrlimit(RLIMIT_NOFILE, &saved_); // the raised limit was ours to begin with
}

} // namespace qx::test
