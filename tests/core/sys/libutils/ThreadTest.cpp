#include "core/sys/libutils/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/sys/libutils/Flag.h"
#include "core/sys/libutils/ThreadPrivate.h"

using namespace qx::sys;

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::size_t taskCount()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// The count before a test starts its thread. A runtime may start a helper thread of its own
// at the process's first thread creation (ThreadSanitizer does), so one throwaway thread
// runs first and the baseline already includes it.
std::size_t baselineTaskCount()
{
    std::thread([] {}).join();
    return taskCount();
}

std::string commOf(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// What a body shares with its test. The body holds its own reference, so a body that
// outlives its thread object and its test still finds the gate.
struct Gate
{
    AutoFlag release;
    AutoFlag entered;
    std::atomic<int> runs{0};
    std::atomic<pid_t> tid{0};
};

// A body that reports that it runs and then waits until the test releases it (or, with
// blocked false, ends at once). It touches only the gate, so it may outlive its object.
class GatedThread : public Thread
{
public:
    GatedThread(std::shared_ptr<Gate> gate, bool blocked, const std::string& module = "test",
                const std::string& instance = "gated",
                std::uint32_t destructorJoin = DESTRUCTOR_JOIN_MICROSECONDS)
        : Identity(module, instance), Logged(), Thread(destructorJoin), gate_(std::move(gate)), blocked_(blocked)
    {
    }
    ~GatedThread() override = default;

protected:
    void main() override
    {
        const std::shared_ptr<Gate> gate = gate_;
        const bool blocked = blocked_;
        gate->runs.fetch_add(1);
        gate->tid.store(gettid());
        gate->entered.raise();
        if (blocked) {
            (void)gate->release.wait(WAIT_INFINITE);
        }
    }

private:
    std::shared_ptr<Gate> gate_;
    bool blocked_;
};

constexpr std::int64_t SECOND_US = 1'000'000;

} // namespace

TEST(ThreadTest, NeverStartedThreadJoinsAtOnceWhateverTheLimit)
{
    const auto gate = std::make_shared<Gate>();
    GatedThread thread(gate, false);
    EXPECT_FALSE(thread.isRunning());
    const auto start = Clock::now();
    for (std::uint32_t limit : {0u, 1u, 2'000'000u, Thread::JOIN_INFINITE}) {
        SCOPED_TRACE(limit);
        EXPECT_TRUE(thread.join(limit));
    }
    EXPECT_LT(millisecondsSince(start), 100);
    EXPECT_EQ(gate->runs.load(), 0);
}

TEST(ThreadTest, StartTwiceRunsOneBodyAndAJoinedThreadStartsAgain)
{
    const auto gate = std::make_shared<Gate>();
    GatedThread thread(gate, true);
    const std::size_t before = baselineTaskCount();

    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(gate->entered.wait(5 * SECOND_US));
    EXPECT_TRUE(thread.start());
    EXPECT_EQ(taskCount(), before + 1);
    EXPECT_TRUE(thread.isRunning());

    gate->release.raise();
    EXPECT_TRUE(thread.join(Thread::JOIN_INFINITE));
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(gate->runs.load(), 1);

    ASSERT_TRUE(thread.start());
    gate->release.raise();
    EXPECT_TRUE(thread.join(5 * SECOND_US));
    EXPECT_EQ(gate->runs.load(), 2);
}

TEST(ThreadTest, EndedBodyCountsAsRunningUntilJoined)
{
    const auto gate = std::make_shared<Gate>();
    GatedThread thread(gate, false);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(gate->entered.wait(5 * SECOND_US));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(thread.isRunning());
    EXPECT_TRUE(thread.join(Thread::JOIN_INFINITE));
    EXPECT_FALSE(thread.isRunning());
}

// A timed join must keep its limit whenever it is called, also before the new thread had
// a chance to run at all, and a limit below the poll step must not spin.
TEST(ThreadTest, TimedJoinOfABlockedThreadGivesUpInTime)
{
    struct Case
    {
        std::uint32_t limit;
        std::int64_t atLeastMs;
        std::int64_t atMostMs;
    };
    const std::vector<Case> cases = {
        {200'000, 190, 1'500}, // 20 steps of 10 ms
        {19, 0, 200},          // no step: one look
        {1, 0, 200},
        {0, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const auto gate = std::make_shared<Gate>();
        GatedThread thread(gate, true);
        ASSERT_TRUE(thread.start());
        const auto start = Clock::now(); // at once: the body may not have begun yet
        EXPECT_FALSE(thread.join(c.limit));
        const std::int64_t took = millisecondsSince(start);
        EXPECT_GE(took, c.atLeastMs);
        EXPECT_LE(took, c.atMostMs);
        EXPECT_TRUE(thread.isRunning());

        gate->release.raise();
        EXPECT_TRUE(thread.join(Thread::JOIN_INFINITE));
    }
}

TEST(ThreadTest, TimedJoinRightAfterStartSeesAShortBodyEnd)
{
    for (int round = 0; round < 20; ++round) {
        const auto gate = std::make_shared<Gate>();
        GatedThread thread(gate, false);
        ASSERT_TRUE(thread.start());
        ASSERT_TRUE(thread.join(200'000));
        EXPECT_EQ(gate->runs.load(), 1);
        EXPECT_FALSE(thread.isRunning());
    }
}

TEST(ThreadTest, ThreadIsNamedAfterItsIdentityInAtMostFifteenCharacters)
{
    struct Case
    {
        std::string module;
        std::string instance;
        std::string comm;
    };
    const std::vector<Case> cases = {
        {"usb", "bus", "usb_bus"},
        {"transfer", "context01", "transfer_contex"},
        {"a b", "c/d", "a_b_c_d"}, // the identity's sanitising shows through
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module + "_" + c.instance);
        const auto gate = std::make_shared<Gate>();
        GatedThread thread(gate, true, c.module, c.instance);
        ASSERT_TRUE(thread.start());
        ASSERT_TRUE(gate->entered.wait(5 * SECOND_US));
        EXPECT_EQ(commOf(gate->tid.load()), c.comm);
        gate->release.raise();
        EXPECT_TRUE(thread.join(Thread::JOIN_INFINITE));
    }
}

// The object gives up on a body that does not end within the destructor's limit; the body
// runs on and must not find its state freed when it ends (AddressSanitizer would say so).
TEST(ThreadTest, BodyOutlivingItsObjectEndsCleanly)
{
    const auto gate = std::make_shared<Gate>();
    const std::size_t before = baselineTaskCount();
    auto thread = std::make_unique<GatedThread>(gate, true, "test", "outlived", 50'000);
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(gate->entered.wait(5 * SECOND_US));

    const auto start = Clock::now();
    thread.reset();
    EXPECT_GE(millisecondsSince(start), 45);
    EXPECT_EQ(taskCount(), before + 1);

    gate->release.raise();
    const auto waitStart = Clock::now();
    while (taskCount() != before && millisecondsSince(waitStart) < 5'000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(taskCount(), before);
}

TEST(ThreadTest, PriorityLevelsLieBetweenCurrentAndThePolicyLimits)
{
    struct Case
    {
        int level;
        int expected;
    };
    // current 50, policy limits 1 and 99
    const std::vector<Case> cases = {
        {Thread::Priority::LOWEST, 1},  {Thread::Priority::LOWER, 15},  {Thread::Priority::LOW, 35},
        {Thread::Priority::NORMAL, 50}, {Thread::Priority::HIGH, 64},   {Thread::Priority::HIGHER, 84},
        {Thread::Priority::HIGHEST, 99}, {7, 0},                        {-1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(impl::ComputeThreadPriority(static_cast<Thread::Priority::Enum>(c.level), 50, 1, 99), c.expected);
    }
}

TEST(ThreadTest, SetPriorityThatTheSystemRefusesDoesNotThrow)
{
    // Level 7 asks for priority 0, which the first-in-first-out policy rejects.
    std::thread worker([] { EXPECT_NO_THROW(Thread::setPriority(static_cast<Thread::Priority::Enum>(7))); });
    worker.join();
}
