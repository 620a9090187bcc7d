/*
 * Tests Waitables, a set that waits on several members at once and reports which one ended the
 * wait. The result is the index of the first signalled member in set order, -1 on timeout or when
 * nothing can end the wait, or -2 when a descriptor turned readable but its member did not
 * confirm. Pipe supplies raw descriptors, and UnconfirmedWaitable is a member whose checks always
 * say no. The tests cover member order, consumed signals, timeouts while signals arrive, closed
 * descriptors and descriptors above 1024.
 */
#include "core/sys/libutils/Waitables.h"

#include "core/sys/libutils/ErrorCodeException.h"
#include "core/sys/libutils/Flag.h"
#include "core/sys/libutils/HandleReadWaitable.h"
#include "core/sys/libutils/SignalFlag.h"
#include "tests/support/SignalInterrupter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace qx::sys {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class Pipe
{
public:
    // Both ends close on exec. If pipe2 fails, they stay at -1.
    Pipe() { EXPECT_EQ(pipe2(ends_, O_CLOEXEC), 0); }
    ~Pipe()
    {
        close(ends_[0]);
        close(ends_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    [[nodiscard]] int readEnd() const { return ends_[0]; }
    // Writes one byte so the read end turns readable; nothing here reads it back.
    void put() const { EXPECT_EQ(write(ends_[1], "x", 1), 1); }
    // Moves the read end to a descriptor number at or above `lowest`.
    [[nodiscard]] bool moveReadEndTo(int lowest)
    {
        // F_DUPFD_CLOEXEC returns the lowest free number at or above lowest, so the result may be
        // higher than asked and callers check it.
        const int moved = fcntl(ends_[0], F_DUPFD_CLOEXEC, lowest);
        if (moved < 0) {
            return false;
        }
        close(ends_[0]);
        ends_[0] = moved;
        return true;
    }

private:
    int ends_[2] = {-1, -1};
};

// A member whose descriptor turns readable although it never confirms, as when another
// waiter took the signal first.
class UnconfirmedWaitable : public Waitable
{
public:
    class State : public Waitable::State
    {
    public:
        explicit State(int descriptor)
            : Waitable::State(descriptor)
        {
        }
        // wait and checkSignalledAndClear always say no, so only the descriptor's readability can
        // point at this member.
        bool wait(std::int64_t) override { return false; }
        bool checkSignalledAndClear() override { return false; }
        bool verifySignalledAndClear() override
        {
            // Counts the set's confirmation attempts, so a test can show that the set asks once
            // and then gives up.
            ++verifications;
            return false;
        }
        int verifications = 0;
    };

    explicit UnconfirmedWaitable(int descriptor)
        : state_(descriptor)
    {
    }
    [[nodiscard]] Handle getHandle() const override { return state_.descriptor(); }
    bool wait(std::int64_t microseconds) override { return state_.wait(microseconds); }
    [[nodiscard]] State& state() override { return state_; }
    [[nodiscard]] const State& state() const override { return state_; }

private:
    State state_;
};

TEST(WaitablesTest, AlreadySignalledMembersAnswerInSetOrderAndOthersKeepTheirSignals)
{
    AutoFlag first;
    Flag manual(false, true);
    SignalFlag third;
    Waitables set;
    set.add(&first);
    set.add(&manual);
    set.add(&third);

    third.raise();
    manual.raise();
    // manual and third are both raised, but the set answers with the lower index, not with the
    // earlier raise.
    EXPECT_EQ(set.wait(0), 1);
    EXPECT_EQ(set.wait(0), 1); // manual stays raised
    manual.lower();
    // third kept its raise through the first two waits and is consumed now, so the next wait times
    // out.
    EXPECT_EQ(set.wait(0), 2);
    EXPECT_EQ(set.wait(0), -1);
    first.raise();
    // An infinite wait still returns at once when a member is already raised.
    EXPECT_EQ(set.wait(WAIT_INFINITE), 0);
}

TEST(WaitablesTest, AddMovesAPresentPointerToTheEndAndSetsAppendWithDuplicates)
{
    AutoFlag a;
    AutoFlag b;
    AutoFlag absent;
    Waitables set;
    set.add(&a);
    set.add(&b);
    // Adding a pointer that is already present moves it to the end instead of adding a second
    // entry.
    set.add(&a); // b, a
    a.raise();
    EXPECT_EQ(set.wait(0), 1);

    Waitables combined;
    combined.add(&b);
    // Adding a set appends its members as they are, so b appears twice.
    combined.add(set); // b, b, a
    a.raise();
    EXPECT_EQ(combined.wait(0), 2);

    combined.remove(&absent);
    // Removing an absent pointer changes nothing; removing b takes away one of its two entries.
    combined.remove(&b); // b, a
    a.raise();
    EXPECT_EQ(combined.wait(0), 1);

    combined.removeAll();
    a.raise();
    // An empty set returns -1 even though a is raised.
    EXPECT_EQ(combined.wait(0), -1);
}

TEST(WaitablesTest, RaiseFromAnotherThreadEndsTheWaitWithItsIndex)
{
    AutoFlag idle;
    UnnamedFlag raised;
    Waitables set;
    set.add(&idle);
    set.add(&raised);
    std::thread raiser([&] {
        std::this_thread::sleep_for(milliseconds(50));
        raised.raise();
    });
    // The raiser sleeps 50 ms so the set is already blocked when the raise arrives; the 5-second
    // limit only guards against a hang.
    EXPECT_EQ(set.wait(5000000), 1);
    raiser.join();
    EXPECT_FALSE(raised.wait(0)); // the set's wait consumed the raise
}

TEST(WaitablesTest, ReadableMembersThatDoNotConfirmGiveMinusTwo)
{
    Pipe pipe;
    pipe.put();
    UnconfirmedWaitable unconfirmed(pipe.readEnd());
    AutoFlag idle;
    Waitables set;
    set.add(&idle);
    set.add(&unconfirmed);
    // The pipe byte makes the member's descriptor readable and the member denies it, so the set
    // reports -2 rather than a timeout or index 1.
    EXPECT_EQ(set.wait(1000000), -2);
    EXPECT_EQ(unconfirmed.state().verifications, 1); // not waited on again
}

TEST(WaitablesTest, TimeoutsLastTheirDurationThroughSignals)
{
    Waitables empty;
    auto start = steady_clock::now();
    EXPECT_EQ(empty.wait(WAIT_INFINITE), -1); // nothing could ever end it
    EXPECT_LT(steady_clock::now() - start, milliseconds(50));

    AutoFlag idle;
    Waitables set;
    set.add(&idle);
    for (Waitables* waited : {&empty, &set}) {
        start = steady_clock::now();
        {
            // While the interrupter with its 20 ms period is alive, the wait must still return -1,
            // and only after the full 250 ms. This holds for the empty set and for the set with a
            // member.
            const test::SignalInterrupter interrupter(milliseconds(20));
            EXPECT_EQ(waited->wait(250000), -1);
        }
        EXPECT_GE(steady_clock::now() - start, milliseconds(250));
    }
    start = steady_clock::now();
    EXPECT_EQ(set.wait(-5), -1); // a negative duration only tests
    EXPECT_LT(steady_clock::now() - start, milliseconds(50));
}

TEST(WaitablesTest, HandleReadWaitableWatchesWithoutReading)
{
    Pipe pipe;
    HandleReadWaitable readable(pipe.readEnd());
    EXPECT_EQ(readable.getHandle(), pipe.readEnd());
    // 20000 is in microseconds, so this waits 20 ms for a byte that never comes.
    EXPECT_FALSE(readable.wait(0));
    EXPECT_FALSE(readable.wait(20000));
    pipe.put();
    EXPECT_TRUE(readable.wait(0));
    EXPECT_TRUE(readable.wait(0)); // never reads the byte
    // A negative handle gives false rather than an error.
    EXPECT_FALSE(HandleReadWaitable(-1).wait(0));
}

// poll() marks a descriptor that is not open instead of failing as select() did; such a
// member must not count as signalled.
TEST(WaitablesTest, DescriptorThatIsNotOpenIsAnErrorNotASignal)
{
    AutoFlag idle;
    ASSERT_FALSE(idle.wait(0)); // its pipe exists now and cannot take the number below
    // dup takes the lowest free number, and closing it leaves that number naming no open file.
    const int closed = dup(STDIN_FILENO);
    ASSERT_GE(closed, 0);
    close(closed);
    HandleReadWaitable stale(closed);
    // On its own, the stale member only reports not signalled; only the set turns it into an
    // error.
    EXPECT_FALSE(stale.wait(0));
    EXPECT_FALSE(stale.wait(20000));

    Waitables set;
    set.add(&idle);
    set.add(&stale);
    try {
        (void)set.wait(20000);
        ADD_FAILURE() << "a set with a closed descriptor was waited on";
    } catch (const SystemError& error) {
        // The error carries the general code, with EBADF as the system number.
        EXPECT_EQ(error.getCode(), ErrorCode::GENERAL);
        EXPECT_EQ(error.getSystemCode().getNumber(), static_cast<std::uint64_t>(EBADF));
    }
}

// select() can only describe descriptors below 1024 and writes past its set for higher ones.
TEST(WaitablesTest, DescriptorsAbove1024AreWaitedOn)
{
    constexpr int HIGH_DESCRIPTOR = 2000;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= HIGH_DESCRIPTOR + 10) {
        GTEST_SKIP() << "descriptor limit " << limit.rlim_max << " is too low";
    }
    // Raises the soft limit to the hard one, or to 2100 when the hard limit is unlimited, so a
    // descriptor at 2000 can exist.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? HIGH_DESCRIPTOR + 100 : limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

    Pipe pipe;
    ASSERT_TRUE(pipe.moveReadEndTo(HIGH_DESCRIPTOR));
    ASSERT_GE(pipe.readEnd(), HIGH_DESCRIPTOR);
    HandleReadWaitable high(pipe.readEnd());
    AutoFlag idle;
    Waitables set;
    set.add(&idle);
    set.add(&high);

    // With nothing written yet, the 20 ms wait must time out.
    EXPECT_EQ(set.wait(20000), -1);
    EXPECT_FALSE(high.wait(20000));
    std::thread writer([&] {
        std::this_thread::sleep_for(milliseconds(50));
        pipe.put();
    });
    EXPECT_EQ(set.wait(5000000), 1);
    writer.join();
    // The set did not read the byte, so the member still sees it.
    EXPECT_TRUE(high.wait(0));
    idle.raise();
    // idle at index 0 now wins over the high member, which is still readable.
    EXPECT_EQ(set.wait(0), 0);
}

} // namespace
} // namespace qx::sys
