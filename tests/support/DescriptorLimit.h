#pragma once

#include <sys/resource.h>

namespace qx::test {

// The descriptor that the next open, pipe or dup would get.
[[nodiscard]] int LowestFreeDescriptor();
// Descriptors that the process holds open.
[[nodiscard]] int OpenDescriptorCount();

// Holds the process's open-file limit at the lowest free descriptor plus `spare`, and gives
// the old limit back when it goes. A new descriptor must lie below the limit, so making them
// fails with EMFILE after at most `spare` of them: fewer where descriptors above the lowest
// free one are already open. Lowering the limit of a process that runs other tests disturbs
// them; a test lowers it in a child of its own where it can.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(int spare = 0);
    ~DescriptorLimit();
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

} // namespace qx::test
