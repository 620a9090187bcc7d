/*
 * Simulated clock for tests: time is a mutex-guarded tick count that moves only through sleep and
 * advance, each of which then fires the timers registered with after that have come due. Due
 * timers are taken out under the lock but run outside it, so an action may call back into the
 * clock.
 */
#include "tests/support/ManualClock.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace qx::test {

namespace {
constexpr std::int64_t TICKS_PER_SECOND = 1000000;
}

ManualClock::ManualClock(std::int64_t startTicks) : m_start(startTicks), m_now(startTicks) {}

std::int64_t ManualClock::now() const {
    const std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualClock::sleep(std::int64_t milliseconds) const {
    {
        const std::lock_guard lock(m_mutex);
        m_sleeps.push_back(milliseconds);
        if (milliseconds > 0) {
            // Milliseconds become microsecond ticks, e.g. 5 ms adds 5000; zero or negative
            // requests are recorded but leave the time unchanged.
            m_now += milliseconds * TICKS_PER_SECOND / 1000;
        }
    }
    runDueTimers();
    if (m_onSleep) {
        m_onSleep(milliseconds);
    }
}

std::int64_t ManualClock::msToTicks(std::int64_t milliseconds) const { return milliseconds * TICKS_PER_SECOND / 1000; }

std::int64_t ManualClock::usToTicks(std::int64_t microseconds) const {
    return microseconds * TICKS_PER_SECOND / 1000000;
}

// Integer division truncates toward zero, so 1500 ticks gives 1 ms.
std::int64_t ManualClock::ticksToMs(std::int64_t ticks) const { return ticks * 1000 / TICKS_PER_SECOND; }

std::int64_t ManualClock::ticksToUs(std::int64_t ticks) const { return ticks * 1000000 / TICKS_PER_SECOND; }

void ManualClock::advance(std::int64_t milliseconds) {
    {
        const std::lock_guard lock(m_mutex);
        m_now += milliseconds * TICKS_PER_SECOND / 1000;
    }
    runDueTimers();
}

void ManualClock::after(std::int64_t milliseconds, std::function<void()> action) {
    const std::lock_guard lock(m_mutex);
    // The due time counts from the current time; a timer added by a running action is not run
    // until the next sleep or advance, even with zero delay.
    m_timers.push_back({m_now + milliseconds * TICKS_PER_SECOND / 1000, std::move(action)});
}

void ManualClock::runDueTimers() const {
    std::vector<Timer> due;
    {
        const std::lock_guard lock(m_mutex);
        // stable_partition moves due timers to the front in registration order; the stable_sort
        // below then orders them by due time, ties keeping that order.
        const auto notDue = std::stable_partition(m_timers.begin(), m_timers.end(),
                                                  [this](const Timer& timer) { return timer.due <= m_now; });
        due.assign(std::make_move_iterator(m_timers.begin()), std::make_move_iterator(notDue));
        m_timers.erase(m_timers.begin(), notDue);
    }
    std::stable_sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
    for (const Timer& timer : due) {
        timer.action();
    }
}

void ManualClock::onSleep(std::function<void(std::int64_t milliseconds)> hook) { m_onSleep = std::move(hook); }

std::vector<std::int64_t> ManualClock::sleeps() const {
    const std::lock_guard lock(m_mutex);
    return m_sleeps;
}

std::int64_t ManualClock::elapsedMs() const { return ticksToMs(now() - m_start); }

} // namespace qx::test
