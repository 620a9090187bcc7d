#pragma once

#include <sys/resource.h>

namespace qx::test {

// Descriptors that the process holds open.
[[nodiscard]] int OpenDescriptorCount();

// Holds the process's open-file limit where exactly `spare` more descriptors can be made, and
// gives the old limit back when it goes. A new descriptor must lie below the limit, and
// descriptors above the lowest free one may already be open (a death test's pipe), so the
// limit is the number of the free descriptor after the `spare` free ones below it: making
// one more fails with EMFILE. Lowering the limit of a process that runs other tests disturbs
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
