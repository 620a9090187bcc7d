#pragma once

// The libusb bus: lists the attached devices, keeps the ids of the maker's devices,
// and runs the bus service thread that pumps libusb's events and turns hotplug
// arrivals and departures into USBNotificationEvents. Reaches libusb only through
// its Driver, so it runs over a substitute driver as well.
//
// Lock order: the bus lock before the device-id map lock, never the other way;
// the map lock is also held while a new device's serial number is read.

#include "core/sys/libutils/CommandThread.h"
#include "core/sys/libutils/CriticalSection.h"
#include "core/sys/libutils/EventTemplate.h"
#include "core/sys/libutils/Flag.h"
#include "core/sys/libutils/Identity.h"
#include "core/sys/libutils/logger/Logged.h"
#include "core/sys/usb/Bus.h"
#include "core/sys/usb/USBNotificationEvent.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>

struct libusb_device;

namespace qx::sys::usb {

class DeviceImpl;
class Driver;

// One element of the bus's hotplug queue.
struct LibUsbHotplugEvent {
    // libusb's hotplug event values.
    static constexpr std::int32_t EMPTY = 0;
    static constexpr std::int32_t ARRIVED = 1;
    static constexpr std::int32_t LEFT = 2;

    std::int32_t kind = EMPTY;
    // Not yet initialised: that happens on the service thread, outside libusb's
    // event handling.
    std::shared_ptr<DeviceImpl> device;
};

class BusImpl : public Bus,
                public CommandThread<LibUsbHotplugEvent, 16>,
                public EventTemplate<USBNotificationEvent>::Source,
                public virtual Logger::Logged,
                public virtual Identity {
public:
    static constexpr int HOTPLUG_QUEUE_SIZE = 16;
    // Listings after the first one when a device cannot be made or libusb gives no list.
    static constexpr int LISTING_RETRIES = 50;
    // Longest libusb event pass of the service thread, so that it notices the stop
    // flag in time.
    static constexpr std::int64_t SERVICE_PASS_MICROSECONDS = 500'000;
    // Step of a hotplug producer waiting for room in the full queue.
    static constexpr std::int64_t QUEUE_WAIT_MICROSECONDS = 500'000;

    // Takes over the driver, initialises libusb's default context and starts the
    // service thread. Throws std::runtime_error "Could not initialize libusb", or
    // when the thread cannot be started.
    explicit BusImpl(std::unique_ptr<Driver> driver);
    // Stops and joins the service thread, releases the devices still queued, then
    // gives back libusb's default context.
    ~BusImpl() override;

    // Under the bus lock: one fresh device per attached device, in libusb's order.
    // A failed listing, or one in which a device cannot be made, is repeated up to
    // LISTING_RETRIES times; the last attempt's devices are returned. The flag is
    // not used. Exceptions of the devices' operations propagate.
    [[nodiscard]] DeviceList devices(bool flag) override;
    [[nodiscard]] const char* strerror() override;

    // An initialised device, entered into the device-id map when it is the maker's;
    // empty when it cannot be initialised.
    [[nodiscard]] std::shared_ptr<Device> create(libusb_device* device);
    // Enters the device under its id without serial number ("pppp---#nnn"), reading
    // its serial number (which may open it) only when that key is new. A device
    // without serial number is not entered.
    void registerQxDeviceId(const Device& device);
    // The device's full id (its device name without "USB_"); the key itself when
    // the device was never entered.
    [[nodiscard]] std::string getDeviceId(const Device& device) const;
    void unregisterQxDeviceId(const Device& device);

    // Where libusb's hotplug callback lands, on whichever thread handles events:
    // queues the event for the service thread, waiting while the queue is full
    // unless the waiting thread is the one that would have to make room.
    void hotplug(libusb_device* device, int event);

protected:
    // The module name of the bus's identity and of its service thread.
    [[nodiscard]] static std::string ModuleName();

    // For a class that derives from the bus: without `startNow` the service thread
    // waits for startService, which that class's constructor calls once the object
    // is complete, so that the thread never calls into a half-made object.
    BusImpl(std::unique_ptr<Driver> driver, bool startNow);
    // Throws std::runtime_error when the thread cannot be started, SystemError when the
    // process has no descriptor left for the thread's stop flag.
    void startService();
    // Raises the stop flag and joins the service thread without limit; a deriving
    // class calls it first in its destructor, before its part of the object goes.
    void stopService();

    // The first listener registers the hotplug callback (libusb reports the
    // maker's devices already attached before registration returns); the last one
    // leaving deregisters it.
    void listenerArrived() override;
    void listenersGone() override;
    // The service loop: an event pass of at most SERVICE_PASS_MICROSECONDS, then
    // the hotplug queue, until the stop flag is raised.
    void main() override;

private:
    // False when the listing is incomplete; `result` holds what it made.
    [[nodiscard]] bool listOnce(DeviceList& result);
    void registerForHotplugs();
    void deregisterForHotplugs();
    void sendCommand(const LibUsbHotplugEvent& event);
    [[nodiscard]] bool mayWaitForRoom();
    void handleCommands();
    void handleCommand(const LibUsbHotplugEvent& event);
    void onDeviceAdded(const LibUsbHotplugEvent& event);
    void onDeviceRemoved(const LibUsbHotplugEvent& event);
    void releaseQueuedEvents();

    CriticalSection m_busLock;
    std::unique_ptr<Driver> m_driver;
    int m_hotplugHandle = 0;
    CriticalSection m_deviceIdLock;
    std::map<std::string, std::string> m_deviceIds;
    Flag m_stop{false, true};
    // Producers are libusb's callbacks on any thread that handles events; the queue
    // itself takes one producer at a time.
    CriticalSection m_producerLock;
    std::atomic<std::thread::id> m_serviceThread;
    std::atomic<std::thread::id> m_registeringThread;
};

} // namespace qx::sys::usb
