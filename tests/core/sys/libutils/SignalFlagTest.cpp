/*
 * Tests SignalFlag. raise sets the flag and lower clears it. wait(timeout) reports whether the
 * flag was raised and drains what it consumed. Timeouts are in microseconds, as shown by a
 * wait(50000) that lasts at least 50 ms. The cases cover repeated raises, a raise count larger
 * than one wait drains, raises that must not block, and a raise from another thread ending a wait.
 */
#include "core/sys/libutils/SignalFlag.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qx::sys {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(SignalFlagTest, EveryWaitDrainsWhatWasRaised)
{
    SignalFlag flag;
    EXPECT_GE(flag.getHandle(), 0);
    EXPECT_FALSE(flag.wait(0));
    // Two raises are drained by a single wait.
    flag.raise();
    flag.raise();
    EXPECT_TRUE(flag.wait(0));
    EXPECT_FALSE(flag.wait(0));

    flag.raise();
    flag.lower();
    EXPECT_FALSE(flag.wait(0));
}

TEST(SignalFlagTest, MoreRaisesThanOneDrainLeaveTheFlagSignalled)
{
    SignalFlag flag;
    for (int i = 0; i < 1001; ++i) {
        flag.raise();
    }
    // After 1001 raises, two waits succeed before the flag reads clear, so one wait drains only a
    // bounded number of raises.
    EXPECT_TRUE(flag.wait(0));
    EXPECT_TRUE(flag.wait(0));
    EXPECT_FALSE(flag.wait(0));
}

TEST(SignalFlagTest, RaiseOnAFullPipeDoesNotBlock)
{
    SignalFlag flag;
    const auto start = steady_clock::now();
    for (int i = 0; i < 70000; ++i) { // beyond a pipe's 64 KiB
        flag.raise();
    }
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(flag.wait(0));
}

TEST(SignalFlagTest, RaiseFromAnotherThreadEndsAWait)
{
    SignalFlag flag;
    std::thread raiser([&] {
        std::this_thread::sleep_for(milliseconds(50));
        flag.raise();
    });
    // The 5-second limit is far above the raiser's 50 ms delay, so success means the raise woke
    // the wait.
    EXPECT_TRUE(flag.wait(5000000));
    raiser.join();

    const auto start = steady_clock::now();
    EXPECT_FALSE(flag.wait(50000));
    EXPECT_GE(steady_clock::now() - start, milliseconds(50));
}

} // namespace
} // namespace qx::sys
