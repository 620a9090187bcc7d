/*
 * Tests four flag kinds through their Raisable and Waitable interfaces: a manual Flag stays raised
 * after a successful wait, while the others reset on it. A flag's pipe comes into being at the
 * first wait and holds exactly one byte while the flag is raised. The tests cover a raise before
 * the pipe exists, waits that last their full time despite signals, a wake from another thread,
 * one auto raise waking only one of several waiters, and a raise whose pipe write fails.
 */
#include "core/sys/libutils/Flag.h"

#include "core/sys/libutils/ErrorCodeException.h"
#include "tests/support/SignalInterrupter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qx::sys {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Keeps the flag alive through a type-erased shared_ptr while the two raw pointers give the
// interfaces under test.
struct FlagUnderTest
{
    std::shared_ptr<void> owner;
    Raisable* raisable;
    Waitable* waitable;
};

template <typename T, typename... Args>
FlagUnderTest make(Args... args)
{
    // One object is constructed, and both interface pointers point into it.
    auto flag = std::make_shared<T>(args...);
    return {flag, flag.get(), flag.get()};
}

struct Kind
{
    const char* name;
    bool manual;
    std::function<FlagUnderTest(bool raised)> make;
};

const std::vector<Kind>& kinds()
{
    // manual says whether a successful wait leaves the flag raised; of these four, only the Flag
    // built with true as its second argument is manual.
    static const std::vector<Kind> all = {
        {"manual Flag", true, [](bool raised) { return make<Flag>(raised, true); }},
        {"auto Flag", false, [](bool raised) { return make<Flag>(raised, false); }},
        {"AutoFlag", false, [](bool raised) { return make<AutoFlag>(raised); }},
        {"UnnamedFlag", false, [](bool raised) { return make<UnnamedFlag>(raised); }},
    };
    return all;
}

int bytesInPipe(const Waitable& waitable)
{
    int pending = -1;
    // FIONREAD gives the number of unread bytes in the pipe behind the handle; -1 remains if the
    // call fails.
    EXPECT_EQ(ioctl(static_cast<int>(waitable.getHandle()), FIONREAD, &pending), 0);
    return pending;
}

TEST(FlagTest, RaiseBeforeTheFirstWaitIsSeenAndManualFlagsStayRaised)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const FlagUnderTest flag = kind.make(false);
        EXPECT_EQ(flag.waitable->getHandle(), -2); // no pipe before the first wait
        // A raise before the pipe exists must be kept and then seen by the first wait, which
        // creates the pipe.
        flag.raisable->raise();
        EXPECT_TRUE(flag.waitable->wait(0));
        EXPECT_GE(flag.waitable->getHandle(), 0);
        EXPECT_EQ(flag.waitable->wait(0), kind.manual);
        EXPECT_EQ(flag.waitable->wait(0), kind.manual);
        flag.raisable->lower();
        EXPECT_FALSE(flag.waitable->wait(0));

        EXPECT_TRUE(kind.make(true).waitable->wait(0)); // constructed raised
    }
}

TEST(FlagTest, PipeHoldsOneByteExactlyWhileRaised)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const FlagUnderTest flag = kind.make(false);
        EXPECT_FALSE(flag.waitable->wait(0));
        flag.raisable->raise();
        // A second raise adds no byte, and a second lower on an empty pipe leaves it at zero.
        flag.raisable->raise();
        EXPECT_EQ(bytesInPipe(*flag.waitable), 1);
        flag.raisable->lower();
        EXPECT_EQ(bytesInPipe(*flag.waitable), 0);
        flag.raisable->lower();
        EXPECT_EQ(bytesInPipe(*flag.waitable), 0);

        flag.raisable->raise();
        EXPECT_TRUE(flag.waitable->wait(0));
        // A successful wait consumes the byte on an auto flag and leaves it on a manual one.
        EXPECT_EQ(bytesInPipe(*flag.waitable), kind.manual ? 1 : 0);
    }
}

TEST(FlagTest, LoweredFlagWaitsOutItsDurationEvenWhenSignalsArrive)
{
    AutoFlag flag;
    auto start = steady_clock::now();
    EXPECT_FALSE(flag.wait(0));
    EXPECT_LT(steady_clock::now() - start, milliseconds(50));

    start = steady_clock::now();
    {
        // Signals interrupt the wait every 20 ms, and the wait must resume for the time that
        // remains. The timeout is in microseconds: 300000 is the 300 ms checked below.
        const test::SignalInterrupter interrupter(milliseconds(20));
        EXPECT_FALSE(flag.wait(300000));
    }
    EXPECT_GE(steady_clock::now() - start, milliseconds(300));
}

TEST(FlagTest, RaiseFromAnotherThreadEndsAnUnlimitedWait)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const FlagUnderTest flag = kind.make(false);
        std::thread raiser([&] {
            std::this_thread::sleep_for(milliseconds(50));
            flag.raisable->raise();
        });
        EXPECT_TRUE(flag.waitable->wait(WAIT_INFINITE));
        raiser.join();
    }
}

TEST(FlagTest, OneRaiseOfAnAutoFlagSatisfiesExactlyOneOfSeveralWaiters)
{
    AutoFlag flag;
    EXPECT_FALSE(flag.wait(0));
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        // Each waiter waits up to 300 ms; the single raise at about 100 ms must let exactly one
        // through while the rest time out.
        waiters.emplace_back([&] {
            if (flag.wait(300000)) {
                woken.fetch_add(1);
            }
        });
    }
    std::this_thread::sleep_for(milliseconds(100));
    flag.raise();
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(woken.load(), 1);
    EXPECT_FALSE(flag.wait(0));
}

// A raise whose byte could not be written leaves the flag raised with an empty pipe.
// Draining that pipe must not block while holding the flag's lock.
TEST(FlagTest, FailedRaiseLeavesTheFlagRaisedAndLowerDoesNotBlock)
{
    Flag flag(false, false);
    ASSERT_FALSE(flag.wait(0));
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // The dup keeps the pipe's write end open while dup2 puts /dev/full in the place of the flag's
    // write descriptor, so every write to it fails.
    const int pipeWriteEnd = dup(flag.state().writeDescriptor()); // keeps the pipe open
    ASSERT_GE(dup2(full, flag.state().writeDescriptor()), 0);
    close(full);

    try {
        flag.raise();
        FAIL() << "raise wrote into /dev/full";
    } catch (const SystemError& error) {
        // The failed write is reported as a SystemError with code PIPE, yet the state is already
        // marked raised.
        EXPECT_EQ(error.getCode(), ErrorCode::PIPE);
    }
    EXPECT_TRUE(flag.state().isSignalled());

    // lower() runs on another thread, so a blocking read shows up as a timeout instead of hanging
    // the test.
    std::future<void> lowering = std::async(std::launch::async, [&] { flag.lower(); });
    if (lowering.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        std::fprintf(stderr, "lower() blocked on an empty pipe\n");
        std::_Exit(1); // the blocked thread cannot be joined
    }
    lowering.get();
    EXPECT_FALSE(flag.state().isSignalled());

    // The second raise also fails to write. Still, a zero wait succeeds from the state alone and,
    // the flag being auto, lowers it.
    EXPECT_THROW(flag.raise(), SystemError);
    EXPECT_TRUE(flag.wait(0)); // seen through the raised state, without a byte
    EXPECT_FALSE(flag.wait(0));
    close(pipeWriteEnd);
}

TEST(FlagTest, AccessCannotBeChanged)
{
    Flag flag(false, true);
    SecurityIdentifier everyone;
    // setAccess reports failure here.
    EXPECT_FALSE(flag.setAccess(everyone, true, ISecurableObject::READ_ACCESS));
}

} // namespace
} // namespace qx::sys
