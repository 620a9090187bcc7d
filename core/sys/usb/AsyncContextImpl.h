#pragma once

// The libusb asynchronous bulk transfer context: one transfer, allocated once and
// reused, on one endpoint of an open handle, with a thread that pumps libusb's
// events while a transfer is in flight. Reaches libusb only through the Driver.
//
// The transfer moves through a buffer of the context's own, not the caller's: a
// transfer that libusb does not give back in time (a device that ignores a
// cancellation) then never writes into memory that its caller has already freed,
// and the context can still be destroyed within a bounded time. Such a transfer is
// left behind and freed by its own late completion, which no longer reaches the
// context or its tracker.
//
// Lock: the context lock is held by submit and cancel and by the completion
// callback while it reports to the tracker; reap takes no lock.

#include "core/sys/libutils/Clock.h"
#include "core/sys/libutils/Flag.h"
#include "core/sys/libutils/Identity.h"
#include "core/sys/libutils/Thread.h"
#include "core/sys/libutils/Waitables.h"
#include "core/sys/libutils/logger/Logged.h"
#include "core/sys/usb/AsyncContext.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct libusb_device_handle;
struct libusb_transfer;

namespace qx::sys::usb {

class AsyncTransferEventTracker;
class Driver;

// The completion callback handed to libusb with every submit.
void transfer_completed_cb(libusb_transfer* transfer);

class AsyncContextImpl final : public AsyncContextBase,
                               public Thread,
                               public virtual Logger::Logged,
                               public virtual Identity {
public:
    // Longest event pass of the context's thread, so that it notices a stop in time.
    static constexpr std::int64_t PUMP_MICROSECONDS = 500'000;
    // A cancellation within this time of the first submit lets libusb report the
    // cancelled transfer; a later one gives the transfer up at once.
    static constexpr std::int64_t CANCEL_GRACE_MILLISECONDS = 5000;
    // How long destruction waits for libusb to give a cancelled transfer back.
    static constexpr std::int64_t RELEASE_WAIT_MICROSECONDS = 5'000'000;
    // reap's result when the transfer is still in flight after the timeout (-ETIMEDOUT).
    static constexpr int REAP_TIMED_OUT = -110;
    static constexpr int REAP_FAILED = -1;

    // Allocates the transfer and starts the thread. The driver and the libusb handle
    // must outlive the context; so must the tracker. `clock` times the grace period
    // of cancel; `releaseWaitMicroseconds` bounds the wait of destruction. Throws
    // std::runtime_error when the transfer or the thread cannot be made, SystemError
    // when the process has no descriptors left for the pipes of the thread's events;
    // nothing of the context is left behind then.
    AsyncContextImpl(Driver* driver, libusb_device_handle* handle, AsyncTransferEventTracker& tracker,
                     std::uint8_t endpoint, int contextId, const Clock& clock = DefaultClock(),
                     std::int64_t releaseWaitMicroseconds = RELEASE_WAIT_MICROSECONDS);
    // Cancels the transfer in flight, waits (bounded) for libusb to give it back,
    // stops and joins the thread and frees the transfer; a transfer that libusb still
    // holds is left to its completion instead. Must not run inside the tracker's
    // callbacks.
    ~AsyncContextImpl() override;

    // A negative length, a null buffer with a positive length, a transfer in flight
    // and a transfer that libusb still holds after it was given up are refused with
    // -1 (ERROR entry); a submission that libusb refuses gives -1 (INFO entry).
    [[nodiscard]] int submit(std::uint8_t* buffer, int length) override;
    [[nodiscard]] int cancel() override;
    [[nodiscard]] int reap(std::int64_t timeoutMilliseconds) override;
    [[nodiscard]] Waitable& getWaitable() override;
    // Ends the thread's loop within one event pass.
    virtual void stop();

protected:
    // Waits for a submit, then pumps events until the transfer completes.
    void main() override;

private:
    struct Link;
    friend void transfer_completed_cb(libusb_transfer* transfer);

    // The callback's work for a context that is still there; the context lock is held.
    void completed(const libusb_transfer& transfer);
    void notifyTracker(bool success);
    // Makes, before the thread starts, every pipe that the thread and destruction
    // would otherwise make on their first wait. Throws SystemError.
    void makeDescriptors();
    // One event pass that ends early when the transfer completes.
    void probe();
    // Stops the timing of cancel's grace period; the milliseconds timed so far.
    std::int64_t stopTiming();
    void giveUpTransfer(std::int64_t elapsedMilliseconds);
    // Hands the link (and the transfer) over to the completion when libusb still
    // holds the transfer.
    void leaveTransferToLibusbIfHeld();

    std::atomic<bool> m_stopRequested{false};
    // libusb's completion flag: written by the callback on whichever thread handles
    // events, read by libusb and the pump loop; accessed through std::atomic_ref.
    int m_completed = 0;
    std::atomic<bool> m_inFlight{false};
    Flag m_stop{false, true};
    AutoFlag m_submitted;
    AutoFlag m_completion;
    Flag m_success{false, true};
    Flag m_failure{false, true};
    // Raised while libusb holds no transfer of this context.
    Flag m_released{true, true};
    Waitables m_results;
    // Shared with the completion callback; handed over to it when the context goes
    // while libusb still holds the transfer.
    std::unique_ptr<Link> m_link;
    libusb_device_handle* m_handle;
    AsyncTransferEventTracker& m_tracker;
    std::uint8_t m_endpoint;
    Driver* m_driver;
    const Clock& m_clock;
    bool m_timing = false;
    std::int64_t m_startTime;
    std::int64_t m_elapsedTotal = 0;
    std::atomic<int> m_actualLength{0};
    int m_id;
    std::int64_t m_releaseWaitMicroseconds;
};

} // namespace qx::sys::usb
