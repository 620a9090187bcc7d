#pragma once

#include "core/sys/libutils/Waitable.h"

#include <cstdint>
#include <vector>

namespace qx::sys {

// An ordered set of waitables (not owned) that one thread waits on at once.
class Waitables
{
public:
    Waitables() = default;
    virtual ~Waitables() = default;

    // Each pointer stands at most once: adding one again moves it to the end.
    virtual void add(Waitable* waitable);
    // Appends the other set's entries in order, duplicates included.
    virtual void add(const Waitables& other);
    // Removes the first entry equal to the pointer, if any.
    virtual void remove(Waitable* waitable);
    virtual void removeAll();
    // The index of a signalled member (already signalled ones first, in set order),
    // -1 on timeout, -2 when descriptors became readable but no member confirmed.
    // An empty set waits out a finite duration and returns -1 at once for WAIT_INFINITE.
    [[nodiscard]] virtual std::int32_t wait(std::int64_t microseconds);

private:
    std::vector<Waitable*> members_;
};

} // namespace qx::sys
