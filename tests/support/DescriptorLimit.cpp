#include "tests/support/DescriptorLimit.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace qx::test {

int LowestFreeDescriptor()
{
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest < 0) {
        throw std::runtime_error("no descriptor free to find the lowest free one");
    }
    ::close(lowest);
    return lowest;
}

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
    tight.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor() + spare);
    if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) {
        throw std::runtime_error("cannot lower the open-file limit to " + std::to_string(tight.rlim_cur));
    }
}

DescriptorLimit::~DescriptorLimit()
{
    (void)::setrlimit(RLIMIT_NOFILE, &saved_); // the raised limit was ours to begin with
}

} // namespace qx::test
