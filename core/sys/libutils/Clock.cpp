/*
 * Implements the Clock interface on StopWatch ticks. The unit conversions multiply before
 * dividing, and sleep waits out signal interruptions. DefaultClock hands out one lazily made
 * instance.
 */
#include "core/sys/libutils/Clock.h"

#include "core/sys/libutils/StopWatch.h"

#include <cerrno>
#include <ctime>

namespace qx::sys {

std::int64_t StopWatchClock::now() const
{
    return StopWatch::Now();
}

void StopWatchClock::sleep(std::int64_t milliseconds) const
{
    if (milliseconds <= 0) {
        return;
    }
    timespec request{};
    // The duration is split into whole seconds and nanoseconds: 2500 ms gives 2 s and 500000000
    // ns.
    request.tv_sec = static_cast<time_t>(milliseconds / 1000);
    request.tv_nsec = static_cast<long>((milliseconds % 1000) * 1000000);
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0) {
        if (errno != EINTR) {
            return;
        }
        // After a signal the sleep resumes with only the time still left. Any other error ends the
        // sleep early.
        request = remaining;
    }
}

std::int64_t StopWatchClock::msToTicks(std::int64_t milliseconds) const
{
    // Multiplying first keeps small values. At 1000000 ticks per second, 3 ms gives 3000000 / 1000
    // = 3000 ticks. The division truncates.
    return milliseconds * StopWatch::GetTicksPerSecond() / 1000;
}

std::int64_t StopWatchClock::usToTicks(std::int64_t microseconds) const
{
    return microseconds * StopWatch::GetTicksPerSecond() / 1000000;
}

std::int64_t StopWatchClock::ticksToMs(std::int64_t ticks) const
{
    return ticks * 1000 / StopWatch::GetTicksPerSecond();
}

std::int64_t StopWatchClock::ticksToUs(std::int64_t ticks) const
{
    return ticks * 1000000 / StopWatch::GetTicksPerSecond();
}

Clock& DefaultClock()
{
    // Deliberately leaked: threads and static destructors may still sleep through it at exit.
    static Clock* const clock = new StopWatchClock();
    return *clock;
}

} // namespace qx::sys
