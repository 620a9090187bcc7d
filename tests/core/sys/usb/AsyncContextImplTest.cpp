/*
 * Exercises AsyncContextImpl, the per-endpoint asynchronous bulk transfer, against a FakeDriver
 * that simulates libusb with one device model. Most tests create contexts through a HandleImpl; a
 * few build one directly with a ManualClock. A test submits a buffer, waits on the context's
 * waitable or reaps it, and RecordingTracker keeps the done and result reports in the order the
 * context sends them. The driver's holds, injected call results and before-callback hooks stage
 * races between submit, cancel, reap, destruction and the completion. TearDown checks that the
 * driver saw no leaks or problems, and the checks that lower process limits run in death-test
 * child processes.
 */
#include "core/sys/usb/AsyncContextImpl.h"

#include "core/sys/libutils/Assert.h"
#include "core/sys/libutils/ErrorCodeException.h"
#include "core/sys/libutils/Waitable.h"
#include "core/sys/usb/AsyncTransferEventTracker.h"
#include "core/sys/usb/BusImpl.h"
#include "core/sys/usb/Constants.h"
#include "core/sys/usb/Device.h"
#include "core/sys/usb/HandleImpl.h"
#include "tests/core/sys/usb/LogTail.h"
#include "tests/support/DescriptorLimit.h"
#include "tests/support/FakeDriver.h"
#include "tests/support/ManualClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qx::sys::usb {
namespace {

using qx::test::Bytes;
using qx::test::FakeDriver;
using qx::test::ScriptedResponder;
using qx::test::SimDevice;
using qx::test::SimRecord;
using Op = FakeDriver::Op;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// USB endpoint addresses: bit 7 set marks the IN direction, so the tracker's strings show BULK_IN
// as 129 and BULK_OUT as 1.
constexpr std::uint8_t BULK_OUT = 0x01;
constexpr std::uint8_t BULK_IN = 0x81;
// A timeout in milliseconds for reap; the calls to Waitable::wait pass it multiplied by 1000.
constexpr std::int64_t LONG_ENOUGH_MS = 5000;

// Records what a context reports, in order, as "done <endpoint> <id>" and
// "result <endpoint> <id> <success>".
class RecordingTracker : public AsyncTransferEventTracker {
public:
    void onTransferDone(std::uint8_t endpoint, int contextId) override
    {
        add("done " + std::to_string(endpoint) + " " + std::to_string(contextId));
    }
    void onTransferResult(std::uint8_t endpoint, int contextId, bool success) override
    {
        add("result " + std::to_string(endpoint) + " " + std::to_string(contextId) + (success ? " ok" : " failed"));
    }

    [[nodiscard]] std::vector<std::string> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // True once `count` events were recorded.
    [[nodiscard]] bool waitFor(std::size_t count) const
    {
        std::unique_lock lock(m_mutex);
        // Gives up after five seconds and returns false, so a test can ASSERT on it instead of
        // hanging.
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_events.size() >= count; });
    }

private:
    void add(std::string event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        // Notified under the lock, so a waitFor blocked on the count sees the new size at once.
        m_changed.notify_all();
    }

    // Mutable so the const accessors can lock; events are added on whatever thread runs the
    // completion while the test thread reads them.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// One opened device on a FakeDriver; the handle is shared-owned, as a device
// hands it out.
class AsyncContextTest : public ::testing::Test {
protected:
    // Plugs the model with its responder, initialises the fake libusb and opens the device; the
    // raw handle goes to HandleImpl, which most tests use to create contexts. A failed ASSERT here
    // stops the test before its body runs.
    void SetUp() override
    {
        model->setResponder(responder);
        driver.plug(model);
        ASSERT_EQ(driver.libusb_init(nullptr), 0);
        ASSERT_EQ(driver.libusb_open(driver.libusbDevice(model), &raw), 0);
        handle = std::make_shared<HandleImpl>(&driver, raw);
    }

    void TearDown() override
    {
        // The fixture's share of the handle goes before libusb_exit, so the leak list then only
        // holds what the code under test failed to give back.
        handle.reset();
        driver.libusb_exit(nullptr);
        EXPECT_THAT(driver.leaks(), IsEmpty());
        EXPECT_THAT(driver.problems(), IsEmpty());
    }

    // The bytes that each bulk transfer on the endpoint carried to the model.
    [[nodiscard]] std::vector<Bytes> sentOn(std::uint8_t endpoint) const
    {
        // Follows the transcript's order, so the result lists transfers in the order the model saw
        // them; a zero-length transfer appears as an empty Bytes.
        std::vector<Bytes> sent;
        for (const SimRecord& record : model->transcript()) {
            if (record.kind == SimRecord::Kind::Transfer && record.endpoint == endpoint) {
                sent.push_back(record.out);
            }
        }
        return sent;
    }

    // What a creation that failed left behind, given the descriptors open before it: the
    // transfer, the handle's list entry, descriptors. Empty when it left nothing.
    [[nodiscard]] std::string leftBehind(int openBefore)
    {
        // Each leftover adds a clause ending in "; ", so an empty result means the failed creation
        // left nothing.
        std::string left;
        if (driver.transfers() != 0) {
            left += "the transfer was not freed; ";
        }
        // reapAsyncContexts writes an id only when a listed context reports one, and an idle
        // context counts as reaped, so any id written means a context is still on the handle's
        // list.
        int id = NOT_REAPED;
        (void)handle->reapAsyncContexts(&id, 0);
        if (id != NOT_REAPED) {
            left += "context " + std::to_string(id) + " is still listed on the handle; ";
        }
        // Compared with the count taken before the creation; a positive difference is descriptors
        // that outlived it.
        const int open = qx::test::OpenDescriptorCount();
        if (open != openBefore) {
            left += std::to_string(open - openBefore) + " descriptors leaked; ";
        }
        return left;
    }

    // The end of a check run in a child process: what went wrong goes to standard error,
    // and the exit status is 0 only when nothing did.
    [[noreturn]] static void exitWith(const std::string& faults)
    {
        // _exit ends the child without running destructors or atexit handlers; the parent checks
        // only the status, and the faults on standard error show in its failure message.
        std::fputs(faults.c_str(), stderr);
        ::_exit(faults.empty() ? 0 : 1);
    }

    // A sentinel no context id in these tests takes, so leftBehind can tell whether
    // reapAsyncContexts wrote an id.
    static constexpr int NOT_REAPED = -1000;

    FakeDriver driver;
    std::shared_ptr<ScriptedResponder> responder = std::make_shared<ScriptedResponder>();
    std::shared_ptr<SimDevice> model = qx::test::MakeSimDevice({QUOXEL_VENDOR_ID, 0xffd0, "ffd0-0001"},
                                                               {qx::test::SimProfile::NormalMode()});
    libusb_device_handle* raw = nullptr;
    std::shared_ptr<HandleImpl> handle;
    RecordingTracker tracker;
};

// Reads five bytes into a 64-byte buffer, then writes three. reap returns the byte count once and
// 0 after that; bytes past the fifth keep their 0xEE fill. Each transfer gives a done then a
// result event.
TEST_F(AsyncContextTest, TransfersAreReportedAndReapedOnce)
{
    responder->onTransfer(BULK_IN, {1, 2, 3, 4, 5});
    responder->onTransfer(BULK_OUT, {});
    auto in = handle->createAsyncContext(7, BULK_IN, tracker);
    auto out = handle->createAsyncContext(9, BULK_OUT, tracker);
    ASSERT_TRUE(in && out);

    Bytes received(64, 0xEE);
    ASSERT_EQ(in->submit(received.data(), 64), 0);
    EXPECT_TRUE(in->getWaitable().wait(LONG_ENOUGH_MS * 1000));
    EXPECT_EQ(in->reap(LONG_ENOUGH_MS), 5);
    EXPECT_EQ(in->reap(LONG_ENOUGH_MS), 0) << "a result is reaped once";
    EXPECT_EQ(Bytes(received.begin(), received.begin() + 6), (Bytes{1, 2, 3, 4, 5, 0xEE}));

    Bytes sent{0x10, 0x20, 0x30};
    ASSERT_EQ(out->submit(sent.data(), 3), 0);
    EXPECT_EQ(out->reap(LONG_ENOUGH_MS), 3);
    EXPECT_THAT(sentOn(BULK_OUT), ElementsAre(Bytes{0x10, 0x20, 0x30}));
    // 129 and 1 are the endpoints; 7 and 9 are the context ids given at creation.
    EXPECT_THAT(tracker.events(), ElementsAre("done 129 7", "result 129 7 ok", "done 1 9", "result 1 9 ok"));

    // The transfer is allocated once and reused.
    ASSERT_EQ(in->submit(received.data(), 64), 0);
    EXPECT_EQ(in->reap(LONG_ENOUGH_MS), 5);
    // One allocation for each of the two contexts; the resubmission on the in context added none.
    EXPECT_EQ(driver.calls(Op::alloc_transfer), 2);
}

// With the transfer held, reap(20) returns REAP_TIMED_OUT and keeps it in flight; a second submit
// is refused before libusb, as one submit_transfer call shows. Releasing the hold lets the same
// transfer deliver its byte.
TEST_F(AsyncContextTest, ReapWaitsNoLongerThanItsTimeoutAndTheResultStays)
{
    responder->onTransfer(BULK_IN, {0xAB});
    auto context = handle->createAsyncContext(1, BULK_IN, tracker);
    // With nothing submitted reap returns 0 at once instead of waiting out its timeout.
    EXPECT_EQ(context->reap(LONG_ENOUGH_MS), 0) << "nothing submitted";

    driver.holdTransfers(true);
    Bytes buffer(8);
    ASSERT_EQ(context->submit(buffer.data(), 8), 0);
    EXPECT_EQ(context->reap(20), AsyncContextImpl::REAP_TIMED_OUT);
    EXPECT_EQ(context->submit(buffer.data(), 8), -1) << "one transfer at a time";
    EXPECT_EQ(driver.calls(Op::submit_transfer), 1);

    driver.holdTransfers(false);
    EXPECT_EQ(context->reap(LONG_ENOUGH_MS), 1);
    EXPECT_EQ(buffer[0], 0xAB);
}

// Each case gives a fresh responder and a context with the next id. A failing status ends the
// transfer as REAP_FAILED, not a count, even when some bytes were moved: in these cases the bytes
// moved equal the limit.
TEST_F(AsyncContextTest, FailedTransfersReapAsFailures)
{
    struct Case {
        const char* name;
        int status;
        int limit;
        int movedIntoBuffer;
    };
    const Case cases[] = {
        {"stall", LIBUSB_ERROR_PIPE, 0, 0},
        {"timeout after part of the data", LIBUSB_ERROR_TIMEOUT, 3, 3},
        {"overflow", LIBUSB_ERROR_OVERFLOW, 0, 0},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<ScriptedResponder>();
        script->onTransfer(BULK_IN, {1, 2, 3, 4}, c.status, c.limit);
        model->setResponder(script);
        auto context = handle->createAsyncContext(++id, BULK_IN, tracker);
        Bytes buffer(4, 0);
        ASSERT_EQ(context->submit(buffer.data(), 4), 0);
        EXPECT_EQ(context->reap(LONG_ENOUGH_MS), AsyncContextImpl::REAP_FAILED);
        // Counts the zeros left: the timeout case moves three bytes, so one of the four stays 0.
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 4 - c.movedIntoBuffer);
        EXPECT_EQ(tracker.events().back(), "result 129 " + std::to_string(id) + " failed");
    }

    SCOPED_TRACE("device gone");
    // With the transfer held, unplugging the model ends it as a failure, and the departed device
    // refuses any later submit.
    driver.holdTransfers(true);
    auto context = handle->createAsyncContext(++id, BULK_IN, tracker);
    Bytes buffer(4);
    ASSERT_EQ(context->submit(buffer.data(), 4), 0);
    driver.unplug(model);
    EXPECT_EQ(context->reap(LONG_ENOUGH_MS), AsyncContextImpl::REAP_FAILED);
    EXPECT_EQ(context->submit(buffer.data(), 4), -1) << "libusb refuses a departed device";
}

// A length of -1, or a null buffer with a nonzero length, is refused before any transfer is
// filled. A refused libusb submit leaves nothing in flight, and a null buffer of length 0 is sent
// as a zero-length packet.
TEST_F(AsyncContextTest, SubmitRefusesWhatLibusbMustNeverSee)
{
    auto context = handle->createAsyncContext(1, BULK_OUT, tracker);
    Bytes buffer(4);
    EXPECT_EQ(context->submit(buffer.data(), -1), -1);
    EXPECT_EQ(context->submit(nullptr, 4), -1);
    EXPECT_EQ(driver.calls(Op::fill_bulk_transfer), 0);

    // Only this one submit fails; the one further down succeeds.
    driver.failCall(Op::submit_transfer, LIBUSB_ERROR_NO_MEM);
    EXPECT_EQ(context->submit(buffer.data(), 4), -1);
    EXPECT_EQ(context->reap(0), 0) << "nothing in flight after a refusal";

    responder->onTransfer(BULK_OUT, {});
    EXPECT_EQ(context->submit(nullptr, 0), 0) << "a zero-length packet needs no buffer";
    EXPECT_EQ(context->reap(LONG_ENOUGH_MS), 0);
    EXPECT_THAT(sentOn(BULK_OUT), ElementsAre(Bytes{}));
}

// Cancelling a held transfer returns 0 and the completion still runs: the waitable fires, reap
// returns REAP_FAILED, the tracker gets a failed result, and the context takes a new submit
// afterwards.
TEST_F(AsyncContextTest, CancelEndsTheTransferInFlightAsAFailure)
{
    responder->onTransfer(BULK_IN, {1, 2});
    auto context = handle->createAsyncContext(3, BULK_IN, tracker);
    driver.holdTransfers(true);
    Bytes buffer(2);
    ASSERT_EQ(context->submit(buffer.data(), 2), 0);
    EXPECT_EQ(context->cancel(), 0);
    EXPECT_TRUE(context->getWaitable().wait(LONG_ENOUGH_MS * 1000));
    EXPECT_EQ(context->reap(LONG_ENOUGH_MS), AsyncContextImpl::REAP_FAILED);
    EXPECT_THAT(tracker.events(), ElementsAre("done 129 3", "result 129 3 failed"));

    driver.holdTransfers(false);
    ASSERT_EQ(context->submit(buffer.data(), 2), 0);
    EXPECT_EQ(context->reap(LONG_ENOUGH_MS), 2);
}

// A cancel with nothing to cancel raises the failure flag; it must not be taken
// for the result of the next transfer (which would shift every later result).
TEST_F(AsyncContextTest, ACancelWithNothingToCancelDoesNotSpoilTheNextResult)
{
    // The first cancel comes before any submit, the second after a finished transfer; neither may
    // leave a failure for the held transfer that follows.
    responder->onTransfer(BULK_IN, {5, 6, 7});
    auto context = handle->createAsyncContext(4, BULK_IN, tracker);
    Bytes buffer(3);
    EXPECT_EQ(context->cancel(), 0) << "never submitted";
    ASSERT_EQ(context->submit(buffer.data(), 3), 0);
    EXPECT_EQ(context->reap(LONG_ENOUGH_MS), 3);

    EXPECT_EQ(context->cancel(), 0) << "libusb has nothing to cancel";
    // Only the cancel after a finished transfer reached libusb; the one before any submit did not.
    EXPECT_EQ(driver.calls(Op::cancel_transfer), 1);
    driver.holdTransfers(true);
    ASSERT_EQ(context->submit(buffer.data(), 3), 0);
    EXPECT_EQ(context->reap(20), AsyncContextImpl::REAP_TIMED_OUT) << "still in flight, not failed";
    driver.holdTransfers(false);
    EXPECT_EQ(context->reap(LONG_ENOUGH_MS), 3);
    // The held transfer's three bytes were reaped once; nothing is left.
    EXPECT_EQ(context->reap(0), 0);
}

// Past the cancel grace period a cancel gives the transfer up rather than waiting: reap reports
// nothing in flight and the buffer is cut loose, so the late completion writes nothing into it.
// Until libusb gives the transfer back, submit is refused.
TEST_F(AsyncContextTest, ALateCancelGivesTheTransferUpWithoutLettingItWriteIntoTheCallersBuffer)
{
    responder->onTransfer(BULK_IN, {1, 2, 3, 4});
    qx::test::ManualClock clock;
    // Built directly so the manual clock can be moved: driver, raw handle, tracker, endpoint,
    // context id 5, clock.
    AsyncContextImpl context(&driver, raw, tracker, BULK_IN, 5, clock);
    driver.holdTransfers(true);
    Bytes buffer(4, 0xEE);
    ASSERT_EQ(context.submit(buffer.data(), 4), 0);
    clock.advance(AsyncContextImpl::CANCEL_GRACE_MILLISECONDS + 1);
    // libusb accepts the cancellation but the device goes on with the transfer.
    driver.failCall(Op::cancel_transfer, 0);
    EXPECT_EQ(context.cancel(), 0);
    EXPECT_EQ(context.reap(0), 0) << "given up: nothing in flight";
    EXPECT_EQ(context.submit(buffer.data(), 4), -1) << "libusb still holds the transfer";

    driver.holdTransfers(false);
    // The done and result events show the late completion has run; only then is the buffer checked
    // for writes.
    ASSERT_TRUE(tracker.waitFor(2));
    EXPECT_EQ(buffer, Bytes(4, 0xEE));

    ASSERT_EQ(context.submit(buffer.data(), 4), 0) << "usable again once libusb gave it back";
    EXPECT_EQ(context.reap(LONG_ENOUGH_MS), 4);
    EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4}));
}

// libusb answers a cancel with "not found" once it has taken a finished transfer off its
// list, before it calls the completion. That completion still reports the result and
// copies the bytes, so reap must not report the transfer over before it has run.
TEST_F(AsyncContextTest, ACancelRacingTheCompletionLeavesTheResultToIt)
{
    // beforeCallback runs its hook just before the context's callback, after libusb has taken the
    // transfer off its list. Inside it cancel returns 0 and reap(0) still finds the transfer in
    // flight, so the outer reap gets the four bytes and the tracker one ok result.
    responder->onTransfer(BULK_IN, {1, 2, 3, 4});
    auto context = handle->createAsyncContext(7, BULK_IN, tracker);
    // Both start at 1, so a hook that never ran fails the checks against 0 and REAP_TIMED_OUT.
    std::atomic<int> cancelled{1};
    std::atomic<int> reapedInWindow{1};
    driver.beforeCallback([&](libusb_transfer*) {
        cancelled = context->cancel();
        reapedInWindow = context->reap(0);
    });
    Bytes buffer(64, 0);
    ASSERT_EQ(context->submit(buffer.data(), 64), 0);

    EXPECT_EQ(context->reap(LONG_ENOUGH_MS), 4);
    driver.beforeCallback({});
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(reapedInWindow, AsyncContextImpl::REAP_TIMED_OUT);
    // Four bytes copied and the fifth still 0: the completion, not the cancel, decided the
    // outcome.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{1, 2, 3, 4, 0}));
    EXPECT_THAT(tracker.events(), ElementsAre("done 129 7", "result 129 7 ok"));
}

// Once destruction begins the caller may free its buffer: a completion already under way
// must not copy into it while destruction waits for the transfer to come back.
TEST_F(AsyncContextTest, DestructionKeepsACompletionUnderWayOutOfTheCallersBuffer)
{
    // The test thread waits until the completion is inside the hook, then destroys the context;
    // the hook holds the completion until destruction's cancel has been called. The buffer must
    // stay all zeros although the model sent four bytes, while the tracker still gets done and ok.
    responder->onTransfer(BULK_IN, {1, 2, 3, 4});
    auto context = handle->createAsyncContext(8, BULK_IN, tracker);
    std::mutex mutex;
    std::condition_variable changed;
    bool inWindow = false;
    driver.beforeCallback([&](libusb_transfer*) {
        {
            std::lock_guard lock(mutex);
            inWindow = true;
        }
        changed.notify_all();
        // Until destruction has cancelled (and so found nothing to cancel).
        for (int i = 0; i < 500 && driver.calls(Op::cancel_transfer) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    Bytes buffer(64, 0);
    ASSERT_EQ(context->submit(buffer.data(), 64), 0);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return inWindow; }));
    }

    // Returns only after the completion has come back, as the events checked below show.
    context.reset();
    driver.beforeCallback({});
    EXPECT_EQ(driver.calls(Op::cancel_transfer), 1);
    // All 64 bytes are still zero although {1, 2, 3, 4} was sent.
    EXPECT_EQ(buffer, Bytes(64, 0));
    EXPECT_THAT(tracker.events(), ElementsAre("done 129 8", "result 129 8 ok"));
}

// Submit and cancel racing the completion on every round: whatever wins, reap reports
// what the completion reported, and once reap has answered nothing more reaches the
// caller's buffer (freed at once here, so the address sanitizer sees a late write).
TEST_F(AsyncContextTest, SubmitCancelRoundsReapWhatTheCompletionReported)
{
    // Each round submits and cancels at once, odd rounds yielding first so that either side may
    // win. The last result must be ok exactly when reap returned 4, or the round counts as
    // misreported. The buffer goes right after reap, so the address sanitizer sees any later
    // write.
    constexpr int ROUNDS = 1000;
    responder->onTransfer(BULK_IN, {1, 2, 3, 4});
    auto context = handle->createAsyncContext(9, BULK_IN, tracker);
    int misreported = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        auto buffer = std::make_unique<Bytes>(64, 0);
        ASSERT_EQ(context->submit(buffer->data(), 64), 0);
        if (round % 2 == 1) {
            std::this_thread::yield();
        }
        ASSERT_EQ(context->cancel(), 0);
        const int reaped = context->reap(LONG_ENOUGH_MS);
        buffer.reset();
        // A cancel must end the wait; a timeout here means the transfer never came back.
        ASSERT_NE(reaped, AsyncContextImpl::REAP_TIMED_OUT);
        const std::vector<std::string> events = tracker.events();
        // After round r the tracker holds 2 * (r + 1) events, a done and a result per round: 2
        // after round 0, 4 after round 1.
        const bool reported = events.size() == 2 * static_cast<std::size_t>(round + 1);
        const bool agrees = reported && (events.back() == "result 129 9 ok") == (reaped == 4);
        misreported += agrees ? 0 : 1;
        // Waits for the missing report so the next round's count starts from a settled total.
        if (!reported) {
            ASSERT_TRUE(tracker.waitFor(2 * static_cast<std::size_t>(round + 1)));
        }
    }
    EXPECT_EQ(misreported, 0);
}

// Destroying a context with a held transfer cancels it and waits: the failed result is recorded
// before reset returns and the driver holds no transfer. A later event pass brings no third event.
TEST_F(AsyncContextTest, DestructionWaitsForTheCancelledTransferAndNoCallbackFollows)
{
    responder->onTransfer(BULK_IN, {1});
    driver.holdTransfers(true);
    auto context = handle->createAsyncContext(6, BULK_IN, tracker);
    Bytes buffer(1);
    ASSERT_EQ(context->submit(buffer.data(), 1), 0);
    context.reset();
    EXPECT_THAT(tracker.events(), ElementsAre("done 129 6", "result 129 6 failed"));
    EXPECT_EQ(driver.transfers(), 0);

    // A 10 ms event pass, time for any stray callback to arrive.
    timeval pass{0, 10'000};
    EXPECT_EQ(driver.libusb_handle_events_timeout(nullptr, &pass), 0);
    EXPECT_EQ(tracker.events().size(), 2U);
}

// A device (or stack) that never gives a cancelled transfer back must neither
// hang destruction nor have libusb write into freed memory later.
TEST_F(AsyncContextTest, DestructionLeavesATransferThatLibusbKeepsToItsLateCompletion)
{
    // cancel_transfer always returns 0 and the held transfer never comes back, so destruction has
    // to give up on it and log an error.
    responder->onTransfer(BULK_IN, {9, 9, 9, 9});
    driver.holdTransfers(true);
    driver.failCall(Op::cancel_transfer, 0, FakeDriver::FOREVER);
    auto buffer = std::make_unique<Bytes>(4);
    const test::LogTail log;
    const auto start = std::chrono::steady_clock::now();
    {
        qx::test::ManualClock clock;
        AsyncContextImpl context(&driver, raw, tracker, BULK_IN, 8, clock, 20'000);
        ASSERT_EQ(context.submit(buffer->data(), 4), 0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_THAT(log.texts("UsbAsyncCtxImpl", "ERROR"),
                ElementsAre("Transfer not given back by libusb, left to its completion: endpoint 129, context 8"));
    // Freed before the late completion, so a write into it would show under the address sanitizer.
    buffer.reset();
    EXPECT_EQ(driver.transfers(), 1) << "still held by libusb";

    driver.holdTransfers(false);
    timeval pass{0, 100'000};
    EXPECT_EQ(driver.libusb_handle_events_timeout(nullptr, &pass), 0);
    // The late completion frees the transfer itself and reports nothing to the tracker.
    EXPECT_EQ(driver.transfers(), 0) << "freed by its completion";
    EXPECT_THAT(tracker.events(), IsEmpty());
}

// With no context the id is untouched. A held transfer and a cancelled one give no id either. Once
// both complete, the first listed context with a result, 11, is reported; after slow is released,
// the idle quick counts as reaped.
TEST_F(AsyncContextTest, ReapingAHandleReportsTheFirstContextWithAResult)
{
    int id = -5;
    EXPECT_EQ(handle->reapAsyncContexts(&id, 10), 0);
    EXPECT_EQ(id, -5) << "no context: untouched";

    responder->onTransfer(BULK_IN, {1, 2, 3, 4});
    responder->onTransfer(BULK_OUT, {});
    driver.holdTransfers(true);
    auto slow = handle->createAsyncContext(11, BULK_IN, tracker);
    auto quick = handle->createAsyncContext(12, BULK_OUT, tracker);
    Bytes received(4);
    Bytes sent(4);
    ASSERT_EQ(slow->submit(received.data(), 4), 0);
    ASSERT_EQ(quick->submit(sent.data(), 4), 0);
    ASSERT_EQ(quick->cancel(), 0);
    ASSERT_EQ(quick->getWaitable().wait(LONG_ENOUGH_MS * 1000), true);
    EXPECT_EQ(handle->reapAsyncContexts(&id, 10), 0);
    EXPECT_EQ(id, -5) << "a timeout and a failure report no context";

    driver.holdTransfers(false);
    ASSERT_EQ(quick->submit(sent.data(), 4), 0);
    ASSERT_TRUE(quick->getWaitable().wait(LONG_ENOUGH_MS * 1000));
    EXPECT_EQ(handle->reapAsyncContexts(&id, LONG_ENOUGH_MS), 0);
    EXPECT_EQ(id, 11) << "the slow one completed too, and it comes first";
    // A null id pointer is allowed and the call still returns 0.
    EXPECT_EQ(handle->reapAsyncContexts(nullptr, 10), 0);

    slow.reset();
    EXPECT_EQ(handle->reapAsyncContexts(&id, 10), 0);
    EXPECT_EQ(id, 12) << "an idle context counts as reaped; the released one is gone";
}

TEST_F(AsyncContextTest, ManyContextsOnOneHandleAreReportedAndStillReaped)
{
    // Nine contexts, one more than the assertion in reapAsyncContexts allows, its message
    // expanding to "9 < 8".
    std::vector<std::shared_ptr<AsyncContext>> contexts;
    for (int id = 1; id <= 9; ++id) {
        contexts.push_back(handle->createAsyncContext(id, BULK_IN, tracker));
    }
    {
        // While this guard lives a failed assertion throws std::logic_error, which the catch below
        // inspects.
        const sys::test::QxAssertsAsExceptions asserts;
        try {
            (void)handle->reapAsyncContexts(nullptr, 0);
            FAIL() << "no assertion";
        } catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find("with expansion: 9 < 8"), std::string::npos) << e.what();
        }
    }
    int id = 0;
    // Outside the guard the same call still returns 0 and reports the first context.
    EXPECT_EQ(handle->reapAsyncContexts(&id, 0), 0);
    EXPECT_EQ(id, 1);
}

// The context holds a share of the handle: with the fixture's share gone the device stays open and
// transfers still work, and the handle closes when the context goes.
TEST_F(AsyncContextTest, AContextKeepsItsHandleOpen)
{
    responder->onTransfer(BULK_IN, {4});
    auto context = handle->createAsyncContext(1, BULK_IN, tracker);
    handle.reset();
    EXPECT_EQ(driver.openHandles(), 1);
    Bytes buffer(1);
    ASSERT_EQ(context->submit(buffer.data(), 1), 0);
    EXPECT_EQ(context->reap(LONG_ENOUGH_MS), 1);
    context.reset();
    EXPECT_EQ(driver.openHandles(), 0);
}

TEST_F(AsyncContextTest, AContextThatCannotBeMadeIsNotListed)
{
    // A failed allocation makes creation throw and leaves nothing on the handle, so
    // reapAsyncContexts writes no id.
    driver.failCall(Op::alloc_transfer, 0);
    EXPECT_THROW((void)handle->createAsyncContext(1, BULK_IN, tracker), std::runtime_error);
    int id = -1;
    EXPECT_EQ(handle->reapAsyncContexts(&id, 0), 0);
    EXPECT_EQ(id, -1);

    const sys::test::QxAssertsAsExceptions asserts;
    EXPECT_THROW(handle->release(nullptr), std::logic_error) << "nothing unlisted is deleted";
}

// The lowered limits are the whole process's, so each check runs in a child of its own and
// the other tests never see them.
//
// A context whose thread would make its pipes on its own ends the process when there are
// no descriptors left: its caller must get the error instead, also when they run out after
// some of the pipes were made, and nothing of the context may stay behind. A context that
// could be made must not need another descriptor to go.
TEST_F(AsyncContextTest, OutOfDescriptorsCreationThrowsAndTheProcessLives)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer runtimes make descriptors of their own to check objects, so a process "
                    "without any fails inside them first";
#endif
    // Before its thread starts the context makes the pipes of its stop, submitted and
    // released flags: six descriptors, no fewer and no more.
    constexpr int CONTEXT_DESCRIPTORS = 6;
    // For spare counts 0 to 6 the child lowers the descriptor limit, tries to create a context,
    // and notes any error but EMFILE, anything left behind, and any outcome that does not match
    // the six descriptors a context needs.
    const auto createWithFewDescriptors = [&]() -> std::string {
        std::string faults;
        const int openBefore = qx::test::OpenDescriptorCount();
        for (int spare = 0; spare <= CONTEXT_DESCRIPTORS; ++spare) {
            const std::string name = std::to_string(spare) + " spare: ";
            bool made = false;
            try {
                // Lifted at the end of the try block, before leftBehind counts descriptors.
                const qx::test::DescriptorLimit limit(spare);
                auto context = handle->createAsyncContext(spare, BULK_IN, tracker);
                made = true;
                // Destroyed while the limit holds: a made context must go without another
                // descriptor.
                context.reset();
            } catch (const SystemError& error) {
                if (error.getSystemCode().getNumber() != static_cast<std::uint64_t>(EMFILE)) {
                    faults += name + "system error " + std::to_string(error.getSystemCode().getNumber()) + "\n";
                }
            }
            const std::string left = leftBehind(openBefore);
            if (!left.empty()) {
                faults += name + left + "\n";
            }
            // Only six spare may succeed: 5 spare with a context made, or 6 with none, is a fault.
            if (made != (spare == CONTEXT_DESCRIPTORS)) {
                faults += name + (made ? "made" : "not made") + ", yet a context makes " +
                          std::to_string(CONTEXT_DESCRIPTORS) + " descriptors\n";
            }
        }
        return faults;
    };
    // A death-test child, so the lowered limit never reaches the other tests; the status is 0 only
    // for an empty fault list.
    EXPECT_EXIT(exitWith(createWithFewDescriptors()), ::testing::ExitedWithCode(0), "");
}

TEST_F(AsyncContextTest, AThreadThatCannotStartLeavesNothingBehind)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: the child becomes another user, for whom a thread limit of 0 holds";
    }
    constexpr uid_t NOBODY = 65534;
    // In the child the thread limit is set to 0 and the process becomes nobody so that it holds.
    // Creation must then throw after the one allocation, so it failed at the thread's start, and
    // leftBehind checks what remains.
    const auto createWithoutThreads = [&]() -> std::string {
        const int openBefore = qx::test::OpenDescriptorCount();
        // RLIMIT_NPROC on Linux also counts threads, so 0 refuses any new one once the process is
        // no longer root.
        const rlimit noThreads{0, 0};
        // Changing the user makes the process undumpable, which hides /proc/self/fd from
        // it; the descriptor count needs it back.
        if (::setrlimit(RLIMIT_NPROC, &noThreads) != 0 || ::setuid(NOBODY) != 0
            || ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0) {
            return "cannot leave root for a user without threads\n";
        }
        try {
            (void)handle->createAsyncContext(1, BULK_IN, tracker);
            return "made without a thread\n";
        } catch (const std::runtime_error&) {
        }
        if (driver.calls(Op::alloc_transfer) != 1) {
            return "failed before its transfer was allocated, not at the thread's start\n";
        }
        return leftBehind(openBefore);
    };
    EXPECT_EXIT(exitWith(createWithoutThreads()), ::testing::ExitedWithCode(0), "");
}

// The bus service thread pumps the same events as the context's own thread, so a
// completion runs on either of them.
TEST(AsyncContextOnABus, TransfersCompleteWhicheverThreadHandlesTheEvents)
{
    // The bus owns the driver, so its leaks are taken in onDestruction; "not reported" makes a
    // driver that is never destroyed fail the final check.
    auto owned = std::make_unique<FakeDriver>();
    FakeDriver* driver = owned.get();
    std::vector<std::string> leaks{"not reported"};
    driver->onDestruction([&](const FakeDriver& ending) { leaks = ending.leaks(); });
    auto responder = std::make_shared<ScriptedResponder>();
    responder->onTransfer(BULK_IN, {1, 2, 3});
    auto model = qx::test::MakeSimDevice({QUOXEL_VENDOR_ID, 0xffd0, "ffd0-0002"}, {qx::test::SimProfile::NormalMode()});
    model->setResponder(responder);
    driver->plug(model);
    RecordingTracker tracker;
    {
        // The bus's service thread and the context's thread both pump events, so over 50 rounds a
        // completion may run on either; each must still reap three bytes.
        BusImpl bus(std::move(owned));
        const auto devices = bus.devices(false);
        ASSERT_EQ(devices.size(), 1U);
        // The handle from open() is not kept; the context holds it open.
        auto context = devices[0]->open()->createAsyncContext(1, BULK_IN, tracker);
        Bytes buffer(3);
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(context->submit(buffer.data(), 3), 0);
            ASSERT_EQ(context->reap(LONG_ENOUGH_MS), 3);
        }
    }
    EXPECT_THAT(leaks, IsEmpty());
    // Fifty rounds, each a done and a result event.
    EXPECT_EQ(tracker.events().size(), 100U);
}

} // namespace
} // namespace qx::sys::usb
