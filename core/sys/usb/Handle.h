#pragma once

// An open USB device. Results of type int follow libusb: 0 or a positive count on
// success, a negative libusb status code on failure. Endpoints are endpoint
// addresses with the direction bit; timeouts are in milliseconds. No libusb type
// appears here: only the driver unit sees libusb.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qx::sys::usb {

class AsyncContext;
class AsyncTransferEventTracker;

// libusb's LIBUSB_ERROR_INVALID_PARAM: the result of a request refused before it
// reaches the device.
inline constexpr int ERROR_INVALID_PARAM = -2;
// What setAccessMode answers where it is not supported: -EOPNOTSUPP.
inline constexpr int ERROR_OPERATION_NOT_SUPPORTED = -95;

// wLength of a control transfer for a caller's int length. A control transfer
// carries at most 65,535 bytes; a negative length or a longer one gives nullopt and
// must be refused with ERROR_INVALID_PARAM. Cutting it to 16 bits instead would turn
// -1 into a 65,535-byte transfer into the caller's buffer.
[[nodiscard]] std::optional<std::uint16_t> ControlTransferLength(int length);

// Keeps the device from selective suspend while it lives. No implementation in the
// system makes one; getSelectiveSuspendGuard answers an empty owner.
class SelectiveSuspendGuard {
public:
    virtual ~SelectiveSuspendGuard();
};

class Handle {
public:
    // Only Maintenance (1), asked for by the update tool before it talks to a
    // maintenance-mode device, is used; no handle of the system supports modes.
    enum class AccessMode : int { Normal = 0, Maintenance = 1 };

    virtual ~Handle();

    // Selects the configuration with this bConfigurationValue.
    [[nodiscard]] virtual int setConfiguration(int configuration) = 0;
    [[nodiscard]] virtual int claimInterface(int interfaceNumber) = 0;
    [[nodiscard]] virtual int releaseInterface(int interfaceNumber) = 0;
    // Default: unsupported, -1 without touching the device.
    [[nodiscard]] virtual int detachKernelDriver(int interfaceNumber);
    // Alternate setting of the interface claimed last.
    [[nodiscard]] virtual int setAltInterface(int altSetting) = 0;
    [[nodiscard]] virtual int setUsbSuspend(bool suspend) = 0;
    [[nodiscard]] virtual int setSelectiveSuspend(bool enable) = 0;
    [[nodiscard]] virtual int getSelectiveSuspend(bool& enabled) = 0;
    [[nodiscard]] virtual std::unique_ptr<SelectiveSuspendGuard> getSelectiveSuspendGuard() = 0;
    // One control transfer on endpoint 0: request type and request are used as 8
    // bits, value and index as 16 bits. A length outside 0..65,535 is refused with
    // ERROR_INVALID_PARAM (ControlTransferLength). Bytes moved or a negative status.
    [[nodiscard]] virtual int controlMsg(int requestType, int request, int value, int index, void* data, int length,
                                         int timeout) = 0;
    [[nodiscard]] virtual int resetEndpoint(std::uint32_t endpoint) = 0;
    [[nodiscard]] virtual int clearHalt(std::uint32_t endpoint) = 0;
    // Bytes moved (a timeout after a partial transfer counts as success) or a
    // negative status.
    [[nodiscard]] virtual int bulkWrite(std::uint32_t endpoint, const void* data, int length, int timeout) = 0;
    [[nodiscard]] virtual int bulkRead(std::uint32_t endpoint, void* data, int length, int timeout) = 0;
    [[nodiscard]] virtual int interruptRead(std::uint32_t endpoint, void* data, int length, int timeout) = 0;
    [[nodiscard]] virtual bool isEventBased() = 0;
    [[nodiscard]] virtual std::shared_ptr<AsyncContext> createAsyncContext(int contextId, std::uint8_t endpoint,
                                                                           AsyncTransferEventTracker& tracker) = 0;
    // Reaps every asynchronous context; *contextId (when given) receives a context id.
    virtual int reapAsyncContexts(int* contextId, int timeout) = 0;
    // libusb's name of the last status code that the handle's driver recorded.
    [[nodiscard]] virtual const char* strerror() = 0;
    // The whole configuration descriptor of the index into `descriptor`; its
    // wTotalLength or a negative status.
    [[nodiscard]] virtual int getConfigDescriptors(int configIndex, std::vector<std::uint8_t>& descriptor) = 0;
    // Default: unsupported, ERROR_OPERATION_NOT_SUPPORTED without touching the device.
    [[nodiscard]] virtual int setAccessMode(AccessMode mode);
    [[nodiscard]] virtual bool selectiveSuspendCapable() const;

protected:
    Handle() = default;
    Handle(const Handle&) = default;
    Handle& operator=(const Handle&) = default;
};

} // namespace qx::sys::usb
