#pragma once

#include <cstdint>

namespace qx::sys {

// Microsecond tick source for waits, timeouts and log time stamps. It follows the
// wall clock, so a change of the system time moves it and every wait measured with it.
class StopWatch
{
public:
    StopWatch() = delete;

    [[nodiscard]] static std::int64_t Now();
    [[nodiscard]] static std::int64_t GetTicksPerSecond();
};

} // namespace qx::sys
