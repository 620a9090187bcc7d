#pragma once

// What a caller of asynchronous bulk transfers hears from a context when libusb
// reports a transfer as finished.

#include <cstdint>

namespace qx::sys::usb {

class AsyncTransferEventTracker {
public:
    virtual ~AsyncTransferEventTracker() = default;

    // Both run inside libusb's event handling, on whichever thread handles events
    // (a context's own thread or the bus service thread), with the context's lock
    // held: they must not block, and must not release the last owner of the
    // context that calls them. onTransferDone comes first, then onTransferResult.
    virtual void onTransferDone(std::uint8_t endpoint, int contextId) = 0;
    // `success`: libusb reported the transfer as completed (status 0); a failure,
    // timeout, cancellation, stall, departed device or overflow gives false.
    virtual void onTransferResult(std::uint8_t endpoint, int contextId, bool success) = 0;

protected:
    AsyncTransferEventTracker() = default;
    AsyncTransferEventTracker(const AsyncTransferEventTracker&) = default;
    AsyncTransferEventTracker& operator=(const AsyncTransferEventTracker&) = default;
};

} // namespace qx::sys::usb
