/*
 * Implements the libusb bus: it lists devices with retries, keeps a map from a serial-less
 * host-name key to the full device id for devices with the matching vendor id, and runs a service
 * thread that pumps libusb events. Hotplug callbacks run inside libusb's event handling or its
 * registration. They wrap each device in a DeviceImpl and queue it in a bounded command ring. The
 * service thread drains that ring after each event pass, updates the map and raises added or
 * removed notifications. Construction initialises libusb before the thread starts; destruction
 * stops the thread, drops queued events and only then exits libusb.
 */
#include "core/sys/usb/BusImpl.h"

#include "core/sys/libutils/ObfuscatedString.h"
#include "core/sys/libutils/logger/Logger.h"
#include "core/sys/usb/Constants.h"
#include "core/sys/usb/DeviceImpl.h"
#include "core/sys/usb/DeviceNaming.h"
#include "core/sys/usb/Driver.h"

#include <exception>
#include <span>
#include <stdexcept>

namespace qx::sys::usb {

namespace {

// The serial number is passed empty, so the key depends only on vendor, product and device number
// and stays usable after the device is gone.
std::string DeviceKey(const Device& device)
{
    return GetHostNameFromUSBSerialNumber(device.vendorId(), device.productId(), device.devnum(), std::string());
}

// Runs inside libusb's event handling (or its registration), which is C: nothing
// may be thrown through it.
int hotplugCallback(libusb_context* /*context*/, libusb_device* device, libusb_hotplug_event event, void* userData)
{
    try {
        static_cast<BusImpl*>(userData)->hotplug(device, event);
    } catch (...) {
        // The event is lost; the bus has logged what it could.
    }
    // Returning 0 keeps the callback registered with libusb.
    return 0;
}

} // namespace

std::string BusImpl::ModuleName()
{
    return QX_OBFUSCATED("LibUsBus").plain();
}

BusImpl::BusImpl(std::unique_ptr<Driver> driver) : BusImpl(std::move(driver), true)
{
}

// With startNow false, only libusb is initialised, and the caller starts the service later.
BusImpl::BusImpl(std::unique_ptr<Driver> driver, bool startNow)
    : Identity(ModuleName(), std::string(), nullptr), m_driver(std::move(driver))
{
    const int status = m_driver->libusb_init(nullptr);
    // A failed init leaves nothing to undo, so the exception is thrown directly.
    if (status < 0) {
        const std::string name = m_driver->libusb_error_name(status);
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("libusb_init failed: ") << name;
        throw InitError("Could not initialize libusb", name);
    }
    if (!startNow) {
        return;
    }
    try {
        startService();
    } catch (...) {
        // No destructor runs for a bus that was never made.
        m_driver->libusb_exit(nullptr);
        throw;
    }
}

void BusImpl::startService()
{
    // The stop flag's descriptor is made here rather than on the service thread's first
    // wait: a process out of descriptors then fails the start instead of ending inside a
    // thread that has nobody to report to.
    (void)m_stop.wait(0);
    // start returns false when the thread cannot be made; the constructor's catch then exits
    // libusb.
    if (!start()) {
        throw std::runtime_error("Could not start the USB bus service thread");
    }
}

BusImpl::~BusImpl()
{
    stopService();
    // Queued devices hold libusb references through the driver: they must go while
    // both libusb and the driver still exist.
    releaseQueuedEvents();
    m_driver->libusb_exit(nullptr);
}

// The thread notices the raised flag at the next test of its loop, after at most one event pass of
// SERVICE_PASS_MICROSECONDS.
void BusImpl::stopService()
{
    m_stop.raise();
    (void)join(Thread::JOIN_INFINITE);
}

DeviceList BusImpl::devices(bool /*flag*/)
{
    CriticalSectionLock lock(m_busLock);
    DeviceList result;
    // The budget counts failed passes down to zero, so LISTING_RETRIES + 1 passes run at most.
    // With LISTING_RETRIES at 2, passes run at budget 2, 1 and 0; success at budget 1 logs one
    // retry. After the last failure, the partial result is returned rather than an empty one.
    for (int budget = LISTING_RETRIES;; --budget) {
        if (listOnce(result)) {
            if (budget != LISTING_RETRIES) {
                QX_LOG(LoggerVerbosity::WARN) << QX_LOG_TEXT("USB listing complete after retries: ")
                                              << LISTING_RETRIES - budget;
            }
            return result;
        }
        if (budget == 0) {
            QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("USB listing still incomplete after retries: ")
                                           << LISTING_RETRIES << QX_LOG_TEXT(", devices listed: ") << result.size();
            return result;
        }
        // Each pass lists every device again, so the previous partial list is dropped to avoid
        // duplicates.
        result.clear();
    }
}

bool BusImpl::listOnce(DeviceList& result)
{
    libusb_device** raw = nullptr;
    const ssize_t count = m_driver->libusb_get_device_list(nullptr, &raw);
    if (count < 0) {
        QX_LOG(LoggerVerbosity::WARN) << QX_LOG_TEXT("libusb_get_device_list failed: ") << count;
        return false;
    }
    // The unique_ptr frees the list, unreferencing its devices, on every return; devices kept by
    // DeviceImpl are held by their own references.
    const auto free = [this](libusb_device** list) { m_driver->libusb_free_device_list(list, 1); };
    const std::unique_ptr<libusb_device*, decltype(free)> list(raw, free);
    bool complete = true;
    // A null list is read as empty even when count is positive.
    for (libusb_device* device : std::span(raw, raw != nullptr ? static_cast<std::size_t>(count) : 0)) {
        std::shared_ptr<Device> created = create(device);
        if (created == nullptr) {
            QX_LOG(LoggerVerbosity::WARN) << QX_LOG_TEXT("A USB device could not be listed");
            complete = false;
            continue;
        }
        result.push_back(std::move(created));
    }
    return complete;
}

std::shared_ptr<Device> BusImpl::create(libusb_device* device)
{
    auto created = std::make_shared<DeviceImpl>(m_driver.get(), device);
    if (!created->init()) {
        QX_LOG(LoggerVerbosity::WARN) << QX_LOG_TEXT("A USB device could not be initialised");
        return {};
    }
    // Only devices with this vendor id enter the id map; other devices are listed without it.
    if (created->vendorId() == QUOXEL_VENDOR_ID) {
        registerQxDeviceId(*created);
    }
    return created;
}

void BusImpl::registerQxDeviceId(const Device& device)
{
    const std::string key = DeviceKey(device);
    CriticalSectionLock lock(m_deviceIdLock);
    // The first id registered for a key is kept; a later listing of the same device changes
    // nothing.
    if (m_deviceIds.count(key) != 0) {
        return;
    }
    const std::string id =
        GetHostNameFromUSBSerialNumber(device.vendorId(), device.productId(), device.devnum(), device.serialNumber());
    // An id equal to the key means the serial number added nothing, so the device is not mapped.
    if (id == key) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Device without serial number not registered: ") << key;
        return;
    }
    m_deviceIds.emplace(key, id);
}

std::string BusImpl::getDeviceId(const Device& device) const
{
    const std::string key = DeviceKey(device);
    CriticalSectionLock lock(m_deviceIdLock);
    const auto found = m_deviceIds.find(key);
    // An unknown device falls back to its key, so callers always get a usable name.
    if (found == m_deviceIds.end()) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Device not registered: ") << key;
        return key;
    }
    return found->second;
}

void BusImpl::unregisterQxDeviceId(const Device& device)
{
    const std::string key = DeviceKey(device);
    CriticalSectionLock lock(m_deviceIdLock);
    if (m_deviceIds.erase(key) == 0) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Device to unregister not registered: ") << key;
    }
}

const char* BusImpl::strerror()
{
    return m_driver->getLastStringError();
}

// --- service thread and hotplug ------------------------------------------------

void BusImpl::main()
{
    // This id is recorded so that sendCommand, called from hotplug callbacks on this thread, does
    // not wait for room that only this thread can make.
    m_serviceThread.store(std::this_thread::get_id());
    while (!m_stop.wait(0)) {
        timeval timeout{0, SERVICE_PASS_MICROSECONDS};
        (void)m_driver->libusb_handle_events_timeout_completed(nullptr, &timeout, nullptr);
        handleCommands();
    }
}

void BusImpl::listenerArrived()
{
    registerForHotplugs();
}

void BusImpl::listenersGone()
{
    deregisterForHotplugs();
}

void BusImpl::registerForHotplugs()
{
    // LIBUSB_HOTPLUG_ENUMERATE calls the callback for present devices within this call on this
    // thread, so the thread is marked as one that must not wait for queue room.
    m_registeringThread.store(std::this_thread::get_id());
    const int status = m_driver->libusb_hotplug_register_callback(
        nullptr, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_ENUMERATE,
        QUOXEL_VENDOR_ID, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &hotplugCallback, this,
        &m_hotplugHandle);
    m_registeringThread.store(std::thread::id());
    if (status != 0) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Hotplug registration failed: ") << status;
        return;
    }
    QX_LOG(LoggerVerbosity::VERBOSE) << QX_LOG_TEXT("Hotplug callback registered");
}

void BusImpl::deregisterForHotplugs()
{
    m_driver->libusb_hotplug_deregister_callback(nullptr, m_hotplugHandle);
}

void BusImpl::hotplug(libusb_device* device, int event)
{
    // The DeviceImpl is only constructed here; init runs later on the service thread.
    sendCommand(LibUsbHotplugEvent{event, std::make_shared<DeviceImpl>(m_driver.get(), device)});
}

void BusImpl::sendCommand(const LibUsbHotplugEvent& event)
{
    for (;;) {
        {
            // The producer lock only serialises adders; the service thread removes entries without
            // it.
            CriticalSectionLock producer(m_producerLock);
            if (!commandFifo().isFull()) {
                commandFifo().add(event);
                return;
            }
        }
        // When waiting is not allowed, the event is dropped at once rather than blocking forever.
        if (!mayWaitForRoom()) {
            QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Hotplug queue full, event dropped: ") << event.kind;
            return;
        }
        // The not-full event is an edge that another producer may take first: test
        // again after every step.
        (void)commandFifo().getNotFullEvent().wait(QUEUE_WAIT_MICROSECONDS);
    }
}

bool BusImpl::mayWaitForRoom()
{
    // Only the service thread makes room. It cannot while it is the waiter itself,
    // nor while a registration holds the event source's lock, which the service
    // thread needs to deliver what it takes out of the queue; and not at all once
    // the bus is stopping.
    const std::thread::id self = std::this_thread::get_id();
    return self != m_serviceThread.load() && self != m_registeringThread.load() &&
           !m_stop.wait(0);
}

void BusImpl::handleCommands()
{
    CommandRing& queue = commands();
    while (!queue.isEmpty()) {
        // The entry is handled in place and removed afterwards, so the reference stays valid
        // during handling.
        handleCommand(queue.getFirst());
        queue.remove();
    }
}

void BusImpl::handleCommand(const LibUsbHotplugEvent& event)
{
    // An exception would end the service thread and with it the process.
    try {
        switch (event.kind) {
        case LibUsbHotplugEvent::LEFT: onDeviceRemoved(event); break;
        case LibUsbHotplugEvent::ARRIVED: onDeviceAdded(event); break;
        default: QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Unknown hotplug event ") << event.kind; break;
        }
    } catch (const std::exception& error) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Hotplug event failed: ") << error.what();
    } catch (...) {
        QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Hotplug event failed");
    }
}

void BusImpl::onDeviceAdded(const LibUsbHotplugEvent& event)
{
    // A device that cannot be initialised produces no notification and no map entry.
    if (!event.device->init()) {
        return;
    }
    registerQxDeviceId(*event.device);
    const std::string id = getDeviceId(*event.device);
    QX_LOG(LoggerVerbosity::INFO) << QX_LOG_TEXT("USB device added: ") << id;
    raise(USBNotificationEvent{id, USBNotificationEvent::ADDED});
}

void BusImpl::onDeviceRemoved(const LibUsbHotplugEvent& event)
{
    if (!event.device->init()) {
        return;
    }
    // The id is looked up before unregistering, because unregistering erases the mapping that
    // gives the full id.
    const std::string id = getDeviceId(*event.device);
    unregisterQxDeviceId(*event.device);
    QX_LOG(LoggerVerbosity::INFO) << QX_LOG_TEXT("USB device removed: ") << id;
    raise(USBNotificationEvent{id, USBNotificationEvent::REMOVED});
}

void BusImpl::releaseQueuedEvents()
{
    CommandRing& queue = commands();
    // Run only after the service thread is joined, so no consumer races; events are dropped
    // without notifications.
    while (!queue.isEmpty()) {
        queue.remove();
    }
}

} // namespace qx::sys::usb
