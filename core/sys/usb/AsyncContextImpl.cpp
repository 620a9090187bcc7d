#include "core/sys/usb/AsyncContextImpl.h"

#include "core/sys/libutils/CriticalSection.h"
#include "core/sys/libutils/ObfuscatedString.h"
#include "core/sys/libutils/logger/Logger.h"
#include "core/sys/usb/AsyncTransferEventTracker.h"
#include "core/sys/usb/Driver.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::sys::usb {

// What the context and libusb's completion callback share. It outlives the
// context when libusb still holds the transfer at destruction.
struct AsyncContextImpl::Link {
    Link(Driver* owner, libusb_transfer* allocated, AsyncContextImpl* attached)
        : context(attached), driver(owner), transfer(allocated)
    {
    }

    // The context lock.
    CriticalSection lock;
    // Null once the context is gone: the completion then only frees what is left.
    AsyncContextImpl* context;
    Driver* driver;
    libusb_transfer* transfer;
    // What libusb reads from and writes into.
    std::vector<std::uint8_t> buffer;
    // Where an IN transfer's bytes go on completion; null once the caller was told
    // that the transfer is over.
    std::uint8_t* callerBuffer = nullptr;
    // Submitted and not yet reported back by libusb.
    bool heldByLibusb = false;
};

namespace {

constexpr std::uint8_t ENDPOINT_DIRECTION_IN = 0x80;

libusb_transfer* AllocateTransfer(Driver* driver)
{
    libusb_transfer* transfer = driver->libusb_alloc_transfer(0);
    if (transfer == nullptr) {
        throw std::runtime_error("Could not allocate a libusb transfer");
    }
    return transfer;
}

bool IsIn(std::uint8_t endpoint)
{
    return (endpoint & ENDPOINT_DIRECTION_IN) != 0;
}

std::int64_t MillisecondsToMicroseconds(std::int64_t milliseconds)
{
    if (milliseconds <= 0) {
        return 0;
    }
    return milliseconds > WAIT_INFINITE / 1000 ? WAIT_INFINITE : milliseconds * 1000;
}

} // namespace

// Runs inside libusb's event handling, which is C: nothing may be thrown through it.
void transfer_completed_cb(libusb_transfer* transfer)
{
    auto* link = static_cast<AsyncContextImpl::Link*>(transfer->user_data);
    bool orphaned = false;
    {
        CriticalSectionLock guard(link->lock);
        link->heldByLibusb = false;
        orphaned = link->context == nullptr;
        if (!orphaned) {
            try {
                link->context->completed(*transfer);
            } catch (...) {
                // The context has logged what it could; its flags may stay lowered,
                // which its caller sees as a reap timeout.
            }
        }
    }
    if (orphaned) {
        link->driver->libusb_free_transfer(transfer);
        delete link;
    }
}

AsyncContextImpl::AsyncContextImpl(Driver* driver, libusb_device_handle* handle, AsyncTransferEventTracker& tracker,
                                   std::uint8_t endpoint, int contextId, const Clock& clock,
                                   std::int64_t releaseWaitMicroseconds)
    : Identity(QX_OBFUSCATED("UsbAsyncCtxImpl").plain(), std::string(), nullptr),
      AsyncContextBase(AllocateTransfer(driver)),
      m_link(std::make_unique<Link>(driver, transfer(), this)),
      m_handle(handle),
      m_tracker(tracker),
      m_endpoint(endpoint),
      m_driver(driver),
      m_clock(clock),
      m_startTime(clock.now()),
      m_id(contextId),
      m_releaseWaitMicroseconds(releaseWaitMicroseconds)
{
    try {
        m_results.add(&m_success);
        m_results.add(&m_failure);
        makeDescriptors();
        if (!start()) {
            throw std::runtime_error("Could not start the asynchronous transfer thread");
        }
    } catch (...) {
        // The flags close whatever pipes were made; the transfer is the context's to free.
        m_driver->libusb_free_transfer(transfer());
        throw;
    }
}

void AsyncContextImpl::makeDescriptors()
{
    // The thread would make its events' pipes on its first wait, where a process out of
    // descriptors has nobody to report to and ends; made here, the failure reaches the
    // context's creator. Destruction waits on the released flag and cannot throw, so its
    // pipe is made here too.
    for (Flag* flag : {&m_stop, static_cast<Flag*>(&m_submitted), &m_released}) {
        flag->state().createPipe();
    }
}

AsyncContextImpl::~AsyncContextImpl()
{
    {
        // The caller may free its buffer as soon as destruction begins; a completion
        // already under way must not write into it while destruction waits below.
        CriticalSectionLock guard(m_link->lock);
        m_link->callerBuffer = nullptr;
    }
    (void)cancel();
    if (!m_released.wait(0)) {
        // Someone must pump events for libusb to report the cancellation.
        m_submitted.raise();
        (void)m_released.wait(m_releaseWaitMicroseconds);
    }
    leaveTransferToLibusbIfHeld();
    stop();
    (void)join(JOIN_INFINITE);
    if (m_link) {
        m_driver->libusb_free_transfer(transfer());
    }
}

void AsyncContextImpl::leaveTransferToLibusbIfHeld()
{
    Link* const link = m_link.get();
    CriticalSectionLock guard(link->lock);
    if (!link->heldByLibusb) {
        return;
    }
    QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Transfer not given back by libusb, left to its completion: ")
                                   << QX_LOG_TEXT("endpoint ") << static_cast<int>(m_endpoint)
                                   << QX_LOG_TEXT(", context ") << m_id;
    link->context = nullptr;
    link->callerBuffer = nullptr;
    // From here on the completion owns the link; it takes the lock only after the
    // guard has left it.
    (void)m_link.release();
}

int AsyncContextImpl::submit(std::uint8_t* buffer, int length)
{
    CriticalSectionLock guard(m_link->lock);
    if (m_inFlight.load()) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Submit while a transfer is in flight, context ") << m_id;
        return REAP_FAILED;
    }
    if (m_link->heldByLibusb) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Submit while libusb still holds the given-up transfer, context ")
                                       << m_id;
        return REAP_FAILED;
    }
    if (length < 0 || (buffer == nullptr && length > 0)) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Submit refused, buffer length ") << length
                                       << (buffer == nullptr ? QX_LOG_TEXT(", no buffer") : "");
        return REAP_FAILED;
    }
    std::atomic_ref<int>(m_completed).store(0);
    m_link->buffer.resize(static_cast<std::size_t>(length));
    if (!IsIn(m_endpoint) && length > 0) {
        std::memcpy(m_link->buffer.data(), buffer, m_link->buffer.size());
    }
    m_driver->libusb_fill_bulk_transfer(transfer(), m_handle, m_endpoint, m_link->buffer.data(), length,
                                        &transfer_completed_cb, m_link.get(), 0);
    const int status = m_driver->libusb_submit_transfer(transfer());
    if (status < 0) {
        QX_LOG(LoggerVerbosity::INFO) << QX_LOG_TEXT("libusb_submit_transfer failed: ") << status
                                      << QX_LOG_TEXT(", context ") << m_id;
        return REAP_FAILED;
    }
    m_link->heldByLibusb = true;
    m_link->callerBuffer = buffer;
    m_released.lower();
    // Leftovers of an earlier cancel belong to no transfer: they would be reaped as
    // this transfer's result and shift every later result by one.
    m_success.lower();
    m_failure.lower();
    if (!m_timing) {
        m_elapsedTotal = 0;
        m_startTime = m_clock.now();
        m_timing = true;
    }
    m_submitted.raise();
    m_inFlight.store(true);
    return 0;
}

void AsyncContextImpl::completed(const libusb_transfer& transfer)
{
    std::atomic_ref<int>(m_completed).store(1);
    const bool success = transfer.status == LIBUSB_TRANSFER_COMPLETED;
    const int moved = std::clamp(transfer.actual_length, 0, transfer.length);
    if (m_link->callerBuffer != nullptr && IsIn(m_endpoint) && moved > 0) {
        std::memcpy(m_link->callerBuffer, m_link->buffer.data(), static_cast<std::size_t>(moved));
    }
    m_link->callerBuffer = nullptr;
    m_actualLength.store(moved);
    m_released.raise();
    notifyTracker(success);
    if (success) {
        m_success.raise();
        m_completion.raise();
        return;
    }
    m_failure.raise();
    if (m_inFlight.load()) {
        m_completion.raise();
    }
}

void AsyncContextImpl::notifyTracker(bool success)
{
    try {
        m_tracker.onTransferDone(m_endpoint, m_id);
        m_tracker.onTransferResult(m_endpoint, m_id, success);
    } catch (const std::exception& error) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Transfer tracker failed: ") << error.what();
    } catch (...) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Transfer tracker failed");
    }
}

int AsyncContextImpl::reap(std::int64_t timeoutMilliseconds)
{
    if (!m_inFlight.load()) {
        return 0;
    }
    switch (m_results.wait(MillisecondsToMicroseconds(timeoutMilliseconds))) {
    case -1: return REAP_TIMED_OUT;
    case 0:
        m_inFlight.store(false);
        m_success.lower();
        return m_actualLength.load();
    case 1:
        m_inFlight.store(false);
        m_failure.lower();
        return REAP_FAILED;
    default: return REAP_FAILED;
    }
}

int AsyncContextImpl::cancel()
{
    CriticalSectionLock guard(m_link->lock);
    const std::int64_t elapsed = stopTiming();
    if (transfer()->dev_handle == nullptr) {
        m_failure.raise();
        return 0;
    }
    const int status = m_driver->libusb_cancel_transfer(transfer());
    if (status == LIBUSB_ERROR_NOT_FOUND) {
        // libusb finds nothing to cancel also while it is about to call the completion
        // of a transfer that it took off its list (or that is already being cancelled):
        // that completion reports the result and may still copy into the caller's
        // buffer, so a failure raised now would let reap hand the buffer back too early.
        if (!m_link->heldByLibusb) {
            m_failure.raise();
        }
        return 0;
    }
    if (status != 0) {
        QX_LOG(LoggerVerbosity::INFO) << QX_LOG_TEXT("libusb_cancel_transfer failed: ") << status;
        m_failure.lower();
        return status;
    }
    if (elapsed <= CANCEL_GRACE_MILLISECONDS) {
        // The context's thread pumps until libusb reports the cancelled transfer,
        // whose callback raises the failure flag and the completion event.
        m_failure.lower();
        m_submitted.raise();
        return 0;
    }
    giveUpTransfer(elapsed);
    return 0;
}

void AsyncContextImpl::giveUpTransfer(std::int64_t elapsedMilliseconds)
{
    QX_LOG(LoggerVerbosity::INFO) << QX_LOG_TEXT("Cancelled transfer given up after ") << elapsedMilliseconds
                                  << QX_LOG_TEXT(" ms");
    // libusb may still finish it: its bytes must not reach a buffer that the
    // caller now believes to be free again.
    m_link->callerBuffer = nullptr;
    m_inFlight.store(false);
    m_failure.raise();
}

std::int64_t AsyncContextImpl::stopTiming()
{
    if (m_timing) {
        m_elapsedTotal += m_clock.now() - m_startTime;
        m_timing = false;
    }
    return m_clock.ticksToMs(m_elapsedTotal);
}

Waitable& AsyncContextImpl::getWaitable()
{
    return m_completion;
}

void AsyncContextImpl::stop()
{
    m_stopRequested.store(true);
    m_stop.raise();
}

void AsyncContextImpl::main()
{
    Waitables events;
    events.add(&m_submitted);
    events.add(&m_stop);
    for (;;) {
        const std::int32_t which = events.wait(WAIT_INFINITE);
        if (which == 1) {
            return;
        }
        if (which != 0) {
            continue;
        }
        while (!m_stopRequested.load() && std::atomic_ref<int>(m_completed).load() == 0) {
            probe();
        }
        std::atomic_ref<int>(m_completed).store(0);
    }
}

void AsyncContextImpl::probe()
{
    timeval timeout{0, PUMP_MICROSECONDS};
    (void)m_driver->libusb_handle_events_timeout_completed(nullptr, &timeout, &m_completed);
}

} // namespace qx::sys::usb
