#pragma once

#include <cstdint>

namespace qx::sys {

// Tick clock seam: code that waits or sleeps takes a Clock& so that tests can
// hand in a clock that does not really sleep.
class Clock
{
public:
    virtual ~Clock() = default;

    [[nodiscard]] virtual std::int64_t now() const = 0;
    virtual void sleep(std::int64_t milliseconds) const = 0;
    [[nodiscard]] virtual std::int64_t msToTicks(std::int64_t milliseconds) const = 0;
    [[nodiscard]] virtual std::int64_t usToTicks(std::int64_t microseconds) const = 0;
    [[nodiscard]] virtual std::int64_t ticksToMs(std::int64_t ticks) const = 0;
    [[nodiscard]] virtual std::int64_t ticksToUs(std::int64_t ticks) const = 0;

protected:
    Clock() = default;
    Clock(const Clock&) = default;
    Clock& operator=(const Clock&) = default;
};

// The clock of StopWatch ticks; sleep keeps sleeping through signals until the
// whole duration has passed.
class StopWatchClock final : public Clock
{
public:
    [[nodiscard]] std::int64_t now() const override;
    void sleep(std::int64_t milliseconds) const override;
    [[nodiscard]] std::int64_t msToTicks(std::int64_t milliseconds) const override;
    [[nodiscard]] std::int64_t usToTicks(std::int64_t microseconds) const override;
    [[nodiscard]] std::int64_t ticksToMs(std::int64_t ticks) const override;
    [[nodiscard]] std::int64_t ticksToUs(std::int64_t ticks) const override;
};

// The process's one StopWatchClock; never destroyed.
[[nodiscard]] Clock& DefaultClock();

} // namespace qx::sys
