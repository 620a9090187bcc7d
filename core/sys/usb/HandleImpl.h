#pragma once

// The libusb handle: one open libusb device handle behind the abstract Handle,
// reached only through the Driver table.

#include "core/sys/libutils/logger/Logged.h"
#include "core/sys/usb/Handle.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct libusb_device_handle;

namespace qx::sys::usb {

class Driver;

class HandleImpl : public Handle, public virtual Logger::Logged {
public:
    // Takes over the libusb handle and closes it when destroyed. The driver is not
    // owned and must outlive the handle. Throws std::invalid_argument for a null
    // libusb handle.
    HandleImpl(Driver* driver, libusb_device_handle* handle);
    ~HandleImpl() override;
    HandleImpl(const HandleImpl&) = delete;
    HandleImpl& operator=(const HandleImpl&) = delete;

    // 0 without touching the device when the configuration is already active.
    [[nodiscard]] int setConfiguration(int configuration) override;
    // Remembers the number for setAltInterface whatever the outcome.
    [[nodiscard]] int claimInterface(int interfaceNumber) override;
    // Does not forget the interface remembered by claimInterface.
    [[nodiscard]] int releaseInterface(int interfaceNumber) override;
    [[nodiscard]] int detachKernelDriver(int interfaceNumber) override;
    [[nodiscard]] int setAltInterface(int altSetting) override;
    // The suspend operations do nothing and answer 0.
    [[nodiscard]] int setUsbSuspend(bool suspend) override;
    [[nodiscard]] int setSelectiveSuspend(bool enable) override;
    [[nodiscard]] int getSelectiveSuspend(bool& enabled) override;
    [[nodiscard]] std::unique_ptr<SelectiveSuspendGuard> getSelectiveSuspendGuard() override;
    [[nodiscard]] int controlMsg(int requestType, int request, int value, int index, void* data, int length,
                                 int timeout) override;
    // Clears the halt of the endpoint (clearHalt).
    [[nodiscard]] int resetEndpoint(std::uint32_t endpoint) override;
    [[nodiscard]] int clearHalt(std::uint32_t endpoint) override;
    [[nodiscard]] int bulkWrite(std::uint32_t endpoint, const void* data, int length, int timeout) override;
    [[nodiscard]] int bulkRead(std::uint32_t endpoint, void* data, int length, int timeout) override;
    [[nodiscard]] int interruptRead(std::uint32_t endpoint, void* data, int length, int timeout) override;
    [[nodiscard]] bool isEventBased() override;
    // Asynchronous contexts belong to the asynchronous transfer layer; until it is
    // built the handle makes none and answers an empty owner.
    [[nodiscard]] std::shared_ptr<AsyncContext> createAsyncContext(int contextId, std::uint8_t endpoint,
                                                                   AsyncTransferEventTracker& tracker) override;
    // 0; *contextId is left untouched while no context is listed.
    int reapAsyncContexts(int* contextId, int timeout) override;
    [[nodiscard]] const char* strerror() override;
    // Reads 40 bytes to learn wTotalLength, then the whole descriptor into a list of
    // exactly wTotalLength bytes. wTotalLength, or the negative status of either
    // request (after a failed first one the list is 40 bytes long).
    [[nodiscard]] int getConfigDescriptors(int configIndex, std::vector<std::uint8_t>& descriptor) override;

private:
    enum class TransferKind { Bulk, Interrupt };
    [[nodiscard]] int transfer(TransferKind kind, std::uint32_t endpoint, void* data, int length, int timeout);

    Driver* m_driver;
    libusb_device_handle* m_handle;
    int m_claimedInterface = 0;
    std::vector<std::pair<int, AsyncContext*>> m_asyncContexts;
};

} // namespace qx::sys::usb
