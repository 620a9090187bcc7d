/*
 * Checks the stop-watch clock: tick conversions with integer truncation, that now follows the wall
 * clock in microseconds, that sleeps of zero or less return at once and that a sleep interrupted
 * by signals still lasts its full length. The last test prints clock::Time values in UTC and
 * checks the text and the stream fill left behind.
 */
#include "core/sys/libutils/Clock.h"

#include "core/sys/libutils/ClockTime.h"
#include "core/sys/libutils/StopWatch.h"
#include "tests/support/SignalInterrupter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace qx::sys {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(StopWatchClockTest, ConvertsTicksWithTruncatingIntegerArithmetic)
{
    const StopWatchClock clock;
    struct Case
    {
        const char* name;
        // Pointer to the conversion member function, called on clock below.
        std::int64_t (StopWatchClock::*convert)(std::int64_t) const;
        std::int64_t input;
        std::int64_t expected;
    };
    // A tick is one microsecond: 1500 ms is 1 500 000 ticks, and 1999 ticks truncate toward zero
    // to 1 ms and to -1 ms when negative.
    const Case cases[] = {
        {"msToTicks 1500", &StopWatchClock::msToTicks, 1500, 1500000},
        {"msToTicks -2", &StopWatchClock::msToTicks, -2, -2000},
        {"usToTicks 7", &StopWatchClock::usToTicks, 7, 7},
        {"ticksToMs 1999", &StopWatchClock::ticksToMs, 1999, 1},
        {"ticksToMs -1999", &StopWatchClock::ticksToMs, -1999, -1},
        {"ticksToUs -3", &StopWatchClock::ticksToUs, -3, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((clock.*c.convert)(c.input), c.expected);
    }
    EXPECT_EQ(StopWatch::GetTicksPerSecond(), 1000000);
}

TEST(StopWatchClockTest, NowFollowsTheWallClockInMicroseconds)
{
    const std::int64_t wall = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
    // The tolerance of 1e6 microseconds allows one second of difference.
    EXPECT_NEAR(static_cast<double>(DefaultClock().now()), static_cast<double>(wall), 1e6);
    // DefaultClock must return the same object on every call.
    EXPECT_EQ(&DefaultClock(), &DefaultClock());
}

TEST(StopWatchClockTest, SleepOfZeroOrLessReturnsAtOnce)
{
    const auto start = steady_clock::now();
    DefaultClock().sleep(0);
    DefaultClock().sleep(-5000);
    // 100 ms is far above an immediate return, leaving room for a loaded machine.
    EXPECT_LT(steady_clock::now() - start, milliseconds(100));
}

TEST(StopWatchClockTest, SleepInterruptedBySignalsLastsTheFullDuration)
{
    const int before = test::SignalInterrupter::delivered();
    const auto start = steady_clock::now();
    {
        // While alive, the interrupter signals this thread every 20 ms, so the sleep is cut off
        // many times and must resume for the rest.
        const test::SignalInterrupter interrupter(milliseconds(20));
        DefaultClock().sleep(300);
    }
    EXPECT_GE(steady_clock::now() - start, milliseconds(300));
    EXPECT_GT(test::SignalInterrupter::delivered(), before); // the sleep really was interrupted
}

TEST(ClockTimeTest, PrintsLocalTimeWithZeroFilledMilliseconds)
{
    // With TZ set to UTC, local time equals UTC, so the expected texts hold on any machine.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case
    {
        std::int64_t nanoseconds;
        const char* expected;
    };
    // 61 045 500 000 ns is 61.0455 s, printed as 00:01:01.045: the sub-millisecond part is
    // truncated.
    const Case cases[] = {
        {61045500000LL, "Thursday 1970-01-01 00:01:01.045"},
        {1796885881999000000LL, "Thursday 2026-12-10 06:58:01.999"},
        {0, "Thursday 1970-01-01 00:00:00.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::ostringstream text;
        text << clock::Time(std::chrono::system_clock::time_point(std::chrono::nanoseconds(c.nanoseconds)));
        EXPECT_EQ(text.str(), c.expected);
        // Printing leaves '0' as the stream's fill character.
        EXPECT_EQ(text.fill(), '0');
    }
}

} // namespace
} // namespace qx::sys
