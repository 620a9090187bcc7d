#pragma once

// The libusb handle: one open libusb device handle behind the abstract Handle,
// reached only through the Driver table.

#include "core/sys/libutils/CriticalSection.h"
#include "core/sys/libutils/logger/Logged.h"
#include "core/sys/usb/Handle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct libusb_device_handle;

namespace qx::sys::usb {

class Driver;

class HandleImpl : public Handle,
                   public std::enable_shared_from_this<HandleImpl>,
                   public virtual Logger::Logged {
public:
    // Contexts on one handle from which reaping reports a failed assertion.
    static constexpr std::size_t MAX_ASYNC_CONTEXTS = 8;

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
    // A new AsyncContextImpl on this handle, listed until its last owner lets go.
    // While the handle is itself held by a shared owner, each context's owner keeps
    // the handle open: a context must not outlive the libusb handle its transfer
    // uses. Throws what the context's construction throws.
    [[nodiscard]] std::shared_ptr<AsyncContext> createAsyncContext(int contextId, std::uint8_t endpoint,
                                                                   AsyncTransferEventTracker& tracker) override;
    // Reaps every listed context in creation order, each with the whole timeout
    // (milliseconds). *contextId (when given) receives the id of the first context
    // whose reap gave 0 or more; it is left untouched when none did. Returns 0.
    // MAX_ASYNC_CONTEXTS or more contexts are reported as a failed assertion first.
    int reapAsyncContexts(int* contextId, int timeout) override;
    // Unlists the context and deletes it; what a context owner's deleter calls. A
    // context that is not listed is reported as a failed assertion and left alone.
    void release(AsyncContext* context);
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
    // A context's last owner may let go on any thread, also while another reaps.
    CriticalSection m_asyncLock;
    std::vector<std::pair<int, AsyncContext*>> m_asyncContexts;
};

} // namespace qx::sys::usb
