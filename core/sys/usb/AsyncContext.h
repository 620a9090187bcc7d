#pragma once

// One endpoint's asynchronous bulk transfers: one transfer at a time is submitted,
// reported to an AsyncTransferEventTracker when libusb completes it, and reaped by
// the caller with a timeout. Made by Handle::createAsyncContext; no libusb type
// appears here.

#include <cstdint>

struct libusb_transfer;

namespace qx::sys {
class Waitable;
}

namespace qx::sys::usb {

class AsyncContext {
public:
    virtual ~AsyncContext();

    // Starts one bulk transfer of `length` bytes (0 or more) on the context's
    // endpoint: an OUT endpoint sends the buffer's bytes, an IN endpoint receives
    // into it. 0, or -1 when a transfer is still in flight or libusb refuses it.
    [[nodiscard]] virtual int submit(std::uint8_t* buffer, int length) = 0;
    // Asks libusb to end the transfer in flight. 0, or libusb's negative status.
    [[nodiscard]] virtual int cancel() = 0;
    // Waits up to `timeoutMilliseconds` for the transfer's result: the bytes moved,
    // 0 when nothing is in flight, -110 on timeout (still in flight, reap again),
    // -1 when the transfer failed.
    [[nodiscard]] virtual int reap(std::int64_t timeoutMilliseconds) = 0;
    // Raised once per finished transfer; a successful wait lowers it.
    [[nodiscard]] virtual Waitable& getWaitable() = 0;

protected:
    AsyncContext() = default;
    AsyncContext(const AsyncContext&) = delete;
    AsyncContext& operator=(const AsyncContext&) = delete;
};

// An AsyncContext over one libusb transfer, which the deriving class allocates,
// reuses for every submit and frees.
class AsyncContextBase : public AsyncContext {
public:
    ~AsyncContextBase() override;

protected:
    explicit AsyncContextBase(libusb_transfer* transfer);

    [[nodiscard]] libusb_transfer* transfer() const { return m_transfer; }

private:
    libusb_transfer* m_transfer;
};

} // namespace qx::sys::usb
