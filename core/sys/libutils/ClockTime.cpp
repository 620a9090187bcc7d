/*
 * Writes a Time as local time: weekday, date and clock time, followed by a dot and three
 * millisecond digits.
 */
#include "core/sys/libutils/ClockTime.h"

#include <ctime>
#include <iomanip>

namespace qx::sys::clock {

Time::Time(std::chrono::system_clock::time_point point)
    : point_(point)
{
}

Time now()
{
    return Time(std::chrono::system_clock::now());
}

std::ostream& operator<<(std::ostream& stream, const Time& time)
{
    const std::int64_t nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.timePoint().time_since_epoch()).count();
    const std::int64_t seconds = nanoseconds / 1000000000;
    // The milliseconds are the part left after whole seconds: 1234567890 ns gives 1 s and 1234 -
    // 1000 = 234, written as ".234".
    const std::int64_t milliseconds = nanoseconds / 1000000 - seconds * 1000;

    // localtime_r: log lines are written from several threads.
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm local{};
    // If the local-time conversion fails, only the dot and the milliseconds are written.
    if (localtime_r(&whole, &local) != nullptr) {
        stream << std::put_time(&local, "%A %F %T");
    }
    stream << '.' << std::setw(3) << std::setfill('0') << milliseconds;
    return stream;
}

} // namespace qx::sys::clock
