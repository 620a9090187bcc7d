#pragma once

#include <chrono>
#include <ostream>

namespace qx::sys::clock {

// A wall-clock time point; its text form is local time "%A %F %T.mmm".
class Time
{
public:
    explicit Time(std::chrono::system_clock::time_point point);

    [[nodiscard]] std::chrono::system_clock::time_point timePoint() const { return point_; }

private:
    std::chrono::system_clock::time_point point_;
};

[[nodiscard]] Time now();

// Leaves the stream's fill character at '0'.
std::ostream& operator<<(std::ostream& stream, const Time& time);

} // namespace qx::sys::clock
