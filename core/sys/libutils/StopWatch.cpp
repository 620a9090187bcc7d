#include "core/sys/libutils/StopWatch.h"

#include <sys/time.h>

namespace qx::sys {

namespace {
constexpr std::int64_t TICKS_PER_SECOND = 1000000;
}

std::int64_t StopWatch::Now()
{
    timeval now{};
    (void)gettimeofday(&now, nullptr); // cannot fail with a valid buffer and no zone
    return static_cast<std::int64_t>(now.tv_sec) * TICKS_PER_SECOND + now.tv_usec;
}

std::int64_t StopWatch::GetTicksPerSecond()
{
    return TICKS_PER_SECOND;
}

} // namespace qx::sys
