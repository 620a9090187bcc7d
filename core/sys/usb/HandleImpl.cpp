#include "core/sys/usb/HandleImpl.h"

#include "core/sys/libutils/Assert.h"
#include "core/sys/libutils/ObfuscatedString.h"
#include "core/sys/libutils/logger/Logger.h"
#include "core/sys/usb/AsyncContextImpl.h"
#include "core/sys/usb/Driver.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace qx::sys::usb {

namespace {

// A first read long enough to hold the configuration descriptor's wTotalLength.
constexpr int CONFIG_DESCRIPTOR_PROBE_LENGTH = 40;

int TotalLength(const std::vector<std::uint8_t>& descriptor)
{
    return descriptor[2] | (descriptor[3] << 8);
}

} // namespace

HandleImpl::HandleImpl(Driver* driver, libusb_device_handle* handle)
    : Identity(QX_OBFUSCATED("UsbHndImpl").plain(), std::string(), nullptr), m_driver(driver), m_handle(handle)
{
    if (handle == nullptr) {
        throw std::invalid_argument("NULL handle passed to HandleImpl");
    }
}

HandleImpl::~HandleImpl()
{
    CriticalSectionLock guard(m_asyncLock);
    if (!m_asyncContexts.empty()) {
        // Contexts still listed would complete into a closed handle.
        QX_ASSERT_EQ(m_asyncContexts.size(), 0U);
    }
    m_driver->libusb_close(m_handle);
}

int HandleImpl::setConfiguration(int configuration)
{
    int active = 0;
    const int status = m_driver->libusb_get_configuration(m_handle, &active);
    if (status < 0) {
        return status;
    }
    // Selecting the active configuration again would reset the device's interfaces
    // (and fails with LIBUSB_ERROR_BUSY while another program holds one).
    if (active == configuration) {
        return 0;
    }
    return m_driver->libusb_set_configuration(m_handle, configuration);
}

int HandleImpl::claimInterface(int interfaceNumber)
{
    m_claimedInterface = interfaceNumber;
    return m_driver->libusb_claim_interface(m_handle, interfaceNumber);
}

int HandleImpl::releaseInterface(int interfaceNumber)
{
    return m_driver->libusb_release_interface(m_handle, interfaceNumber);
}

int HandleImpl::detachKernelDriver(int interfaceNumber)
{
    return m_driver->libusb_detach_kernel_driver(m_handle, interfaceNumber);
}

int HandleImpl::setAltInterface(int altSetting)
{
    return m_driver->libusb_set_interface_alt_setting(m_handle, m_claimedInterface, altSetting);
}

int HandleImpl::setUsbSuspend(bool /*suspend*/)
{
    return 0;
}

int HandleImpl::setSelectiveSuspend(bool /*enable*/)
{
    return 0;
}

int HandleImpl::getSelectiveSuspend(bool& /*enabled*/)
{
    return 0;
}

std::unique_ptr<SelectiveSuspendGuard> HandleImpl::getSelectiveSuspendGuard()
{
    return {};
}

int HandleImpl::controlMsg(int requestType, int request, int value, int index, void* data, int length, int timeout)
{
    const auto wLength = ControlTransferLength(length);
    if (!wLength) {
        return ERROR_INVALID_PARAM;
    }
    return m_driver->libusb_control_transfer(m_handle, static_cast<std::uint8_t>(requestType),
                                             static_cast<std::uint8_t>(request), static_cast<std::uint16_t>(value),
                                             static_cast<std::uint16_t>(index), static_cast<unsigned char*>(data),
                                             *wLength, static_cast<std::uint32_t>(timeout));
}

int HandleImpl::resetEndpoint(std::uint32_t endpoint)
{
    return clearHalt(endpoint);
}

int HandleImpl::clearHalt(std::uint32_t endpoint)
{
    return m_driver->libusb_clear_halt(m_handle, static_cast<unsigned char>(endpoint));
}

int HandleImpl::bulkWrite(std::uint32_t endpoint, const void* data, int length, int timeout)
{
    // libusb takes one non-const buffer for both directions; it only reads an OUT one.
    return transfer(TransferKind::Bulk, endpoint, const_cast<void*>(data), length, timeout);
}

int HandleImpl::bulkRead(std::uint32_t endpoint, void* data, int length, int timeout)
{
    return transfer(TransferKind::Bulk, endpoint, data, length, timeout);
}

int HandleImpl::interruptRead(std::uint32_t endpoint, void* data, int length, int timeout)
{
    return transfer(TransferKind::Interrupt, endpoint, data, length, timeout);
}

int HandleImpl::transfer(TransferKind kind, std::uint32_t endpoint, void* data, int length, int timeout)
{
    int transferred = 0;
    auto* bytes = static_cast<unsigned char*>(data);
    const auto address = static_cast<unsigned char>(endpoint);
    const auto limit = static_cast<std::uint32_t>(timeout);
    const int status =
        kind == TransferKind::Bulk
            ? m_driver->libusb_bulk_transfer(m_handle, address, bytes, length, &transferred, limit)
            : m_driver->libusb_interrupt_transfer(m_handle, address, bytes, length, &transferred, limit);
    // A timeout after some bytes moved is a short transfer, not a failure: the bytes
    // are in the buffer (or on the device) and the caller must learn how many.
    if (status == 0 || (status == LIBUSB_ERROR_TIMEOUT && transferred > 0)) {
        return transferred;
    }
    return status;
}

bool HandleImpl::isEventBased()
{
    return false;
}

std::shared_ptr<AsyncContext> HandleImpl::createAsyncContext(int contextId, std::uint8_t endpoint,
                                                             AsyncTransferEventTracker& tracker)
{
    auto made = std::make_unique<AsyncContextImpl>(m_driver, m_handle, tracker, endpoint, contextId);
    {
        CriticalSectionLock guard(m_asyncLock);
        m_asyncContexts.emplace_back(contextId, made.get());
    }
    AsyncContext* const context = made.release();
    // Should making the owner fail, the deleter runs at once: the entry goes and the
    // context with it.
    return std::shared_ptr<AsyncContext>(
        context, [handle = this, keepOpen = weak_from_this().lock()](AsyncContext* released) mutable {
            handle->release(released);
            // Weak owners of the context keep the deleter, but not the handle.
            keepOpen.reset();
        });
}

void HandleImpl::release(AsyncContext* context)
{
    {
        CriticalSectionLock guard(m_asyncLock);
        const auto found = std::find_if(m_asyncContexts.begin(), m_asyncContexts.end(),
                                        [context](const auto& entry) { return entry.second == context; });
        // Only a listed context is this handle's to delete; anything else would be
        // deleted twice or was never made here.
        if (found == m_asyncContexts.end()) {
            QX_ASSERT_MSG(false, "context not listed on this handle");
            return;
        }
        m_asyncContexts.erase(found);
    }
    // Outside the lock: destruction waits for the context's transfer and thread,
    // and nobody can reap an unlisted context.
    delete context;
}

int HandleImpl::reapAsyncContexts(int* contextId, int timeout)
{
    CriticalSectionLock guard(m_asyncLock);
    const std::size_t count = m_asyncContexts.size();
    if (count >= MAX_ASYNC_CONTEXTS) {
        QX_ASSERT_CALL("m_asyncContexts.size() < MAX_ASYNC_CONTEXTS",
                       std::to_string(count) + " < " + std::to_string(MAX_ASYNC_CONTEXTS), std::string());
    }
    bool reported = false;
    for (const auto& [id, context] : m_asyncContexts) {
        if (context->reap(timeout) >= 0 && !reported && contextId != nullptr) {
            *contextId = id;
            reported = true;
        }
    }
    return 0;
}

const char* HandleImpl::strerror()
{
    return m_driver->getLastStringError();
}

int HandleImpl::getConfigDescriptors(int configIndex, std::vector<std::uint8_t>& descriptor)
{
    const auto index = static_cast<std::uint8_t>(configIndex);
    descriptor.resize(CONFIG_DESCRIPTOR_PROBE_LENGTH);
    const int probe = m_driver->libusb_get_descriptor(m_handle, LIBUSB_DT_CONFIG, index, descriptor.data(),
                                                      CONFIG_DESCRIPTOR_PROBE_LENGTH);
    if (probe < 0) {
        return probe;
    }
    const int totalLength = TotalLength(descriptor);
    descriptor.resize(static_cast<std::size_t>(totalLength));
    const int status =
        m_driver->libusb_get_descriptor(m_handle, LIBUSB_DT_CONFIG, index, descriptor.data(), totalLength);
    if (status < 0) {
        return status;
    }
    return totalLength;
}

} // namespace qx::sys::usb
