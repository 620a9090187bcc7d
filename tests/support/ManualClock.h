#pragma once

#include "core/sys/libutils/Clock.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace qx::test {

// A Clock that never really sleeps: time moves only by sleep() and advance(). Ticks are
// microseconds, as with the real clock. Every sleep is recorded, so a test can assert how long
// and how often code waited.
class ManualClock final : public qx::sys::Clock {
public:
    explicit ManualClock(std::int64_t startTicks = 0);

    [[nodiscard]] std::int64_t now() const override;
    // Records the request; only a positive duration moves the time (the real clock ignores others).
    void sleep(std::int64_t milliseconds) const override;
    [[nodiscard]] std::int64_t msToTicks(std::int64_t milliseconds) const override;
    [[nodiscard]] std::int64_t usToTicks(std::int64_t microseconds) const override;
    [[nodiscard]] std::int64_t ticksToMs(std::int64_t ticks) const override;
    [[nodiscard]] std::int64_t ticksToUs(std::int64_t ticks) const override;

    void advance(std::int64_t milliseconds);
    // Runs `action` once, when sleep() or advance() has moved the time `milliseconds` past
    // now: outside the clock's lock, before the onSleep hook. The simulated world's own
    // timers (a device that is off the bus for a while) go here.
    void after(std::int64_t milliseconds, std::function<void()> action);
    // Runs after every sleep() has moved the time, with the milliseconds asked for, outside the
    // clock's lock: the world changes while the code under test waits (a device leaves, another
    // arrives, a look takes time). A hook that throws ends an endless wait. Set it before use.
    void onSleep(std::function<void(std::int64_t milliseconds)> hook);
    // Every sleep() request in milliseconds, in order.
    [[nodiscard]] std::vector<std::int64_t> sleeps() const;
    // Milliseconds since construction.
    [[nodiscard]] std::int64_t elapsedMs() const;

private:
    const std::int64_t m_start;
    mutable std::mutex m_mutex;
    mutable std::int64_t m_now;
    mutable std::vector<std::int64_t> m_sleeps;
    std::function<void(std::int64_t)> m_onSleep;
    struct Timer {
        std::int64_t due;
        std::function<void()> action;
    };
    // Takes the timers that are due now and runs them, in order of their due time.
    void runDueTimers() const;
    mutable std::vector<Timer> m_timers;
};

} // namespace qx::test
