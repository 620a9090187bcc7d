#pragma once

#include "core/sys/libutils/Thread.h"

namespace qx::sys::impl {

// The first-in-first-out priority that setPriority asks for: a level between the current
// priority and the policy's lowest or highest, truncated toward zero; 0 for an unknown level.
[[nodiscard]] int ComputeThreadPriority(Thread::Priority::Enum level, int current, int lowest, int highest);

} // namespace qx::sys::impl
