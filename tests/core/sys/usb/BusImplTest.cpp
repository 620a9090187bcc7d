/*
 * Tests BusImpl, which lists the devices a FakeDriver offers, gives the maker's devices ids taken
 * from their serial numbers, and turns libusb hotplug callbacks into USBNotificationEvents for
 * listeners on its service thread. The fixture hands the driver to the bus and records the
 * driver's final leaks, problems and call trace when the bus deletes it, so the checks see what
 * happened up to libusb's close. Recorder keeps events with the thread that delivered them, and
 * can hold that thread inside the listener to fill the hotplug queue. Standalone tests cover a
 * failed libusb initialisation and a process without free descriptors.
 */
#include "core/sys/usb/BusImpl.h"

#include "core/sys/libutils/ErrorCodeException.h"
#include "core/sys/usb/Constants.h"
#include "core/sys/usb/DeviceImpl.h"
#include "tests/core/sys/usb/LogTail.h"
#include "tests/support/DescriptorLimit.h"
#include "tests/support/FakeDriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qx::sys::usb {
namespace {

using qx::test::FakeDriver;
using qx::test::SimDevice;
using Op = FakeDriver::Op;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

constexpr std::uint16_t PRODUCT = 0xffd0;
// How long Recorder::waitFor waits before reporting failure.
constexpr auto EVENT_WAIT = 5s;

// A maintenance-mode model with the maker's vendor id, the given serial number and the given
// address.
std::shared_ptr<SimDevice> MakerDevice(const std::string& serial, std::uint8_t address)
{
    return qx::test::MakeSimDevice({QUOXEL_VENDOR_ID, PRODUCT, serial, "Sim maker", "Sim display", 1, address},
                                   {qx::test::SimProfile::MaintenanceMode()});
}

// The id of a device that is not in the map: product id, "---#", device number.
std::string KeyOf(const Device& device)
{
    std::array<char, 16> key{};
    // Four hex digits of product id, "---#", then the device number padded to three digits:
    // product 0xffd0 and device number 2 give "ffd0---#002", eleven characters plus the
    // terminator, within the 16.
    std::snprintf(key.data(), key.size(), "%04x---#%03u", device.productId(), static_cast<unsigned>(device.devnum()));
    return key.data();
}

// Records the notifications and the threads that delivered them. Until `release`,
// a held recorder keeps the delivering thread inside onEvent from the first event on.
class Recorder : public EventTemplate<USBNotificationEvent>::Listener {
public:
    explicit Recorder(bool hold = false) : m_hold(hold) {}

    void onEvent(const EventTemplate<USBNotificationEvent>::Source* /*source*/,
                 const USBNotificationEvent& event) override
    {
        std::unique_lock lock(m_mutex);
        m_events.push_back(event);
        m_threads.push_back(std::this_thread::get_id());
        m_changed.notify_all();
        // A held recorder blocks here with the event already recorded; the wait drops the mutex,
        // so waitFor and release can run meanwhile.
        m_changed.wait(lock, [this] { return !m_hold; });
    }

    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, EVENT_WAIT, [&] { return m_events.size() >= count; });
    }

    void release()
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock and notified, so a thread blocked in onEvent wakes and every later
        // event passes straight through.
        m_hold = false;
        m_changed.notify_all();
    }

    std::vector<USBNotificationEvent> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    std::vector<std::thread::id> threads() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold;
    std::vector<USBNotificationEvent> m_events;
    std::vector<std::thread::id> m_threads;
};

// A bus over a FakeDriver that the bus owns and deletes; what the driver holds and
// saw when it is deleted is kept for the checks.
class BusImplTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // driver stays a raw pointer into the owned driver, valid until the bus is reset.
        auto owned = std::make_unique<FakeDriver>();
        driver = owned.get();
        // Runs as the bus deletes the driver; the copies outlive it for TearDown and the
        // destruction test.
        driver->onDestruction([this](const FakeDriver& ending) {
            finalLeaks = ending.leaks();
            finalProblems = ending.problems();
            finalTrace = ending.trace();
        });
        bus = std::make_unique<BusImpl>(std::move(owned));
        // The log module name the bus writes under, used to filter log lines.
        module = Identity::GetModuleName(bus.get());
    }

    void TearDown() override
    {
        // Deleting the bus deletes the driver, which fills the final lists checked next.
        bus.reset();
        EXPECT_THAT(finalLeaks, IsEmpty());
        EXPECT_THAT(finalProblems, IsEmpty());
    }

    FakeDriver* driver = nullptr;
    std::unique_ptr<BusImpl> bus;
    std::string module;
    std::vector<std::string> finalLeaks;
    std::vector<std::string> finalProblems;
    std::vector<Op> finalTrace;
};

// init failing with LIBUSB_ERROR_OTHER makes the constructor throw InitError carrying that name;
// the trace holds only init and error_name, so nothing else was called on the driver.
TEST(BusImpl, FailedLibusbInitialisationMakesNoBus)
{
    auto driver = std::make_unique<FakeDriver>();
    driver->failCall(Op::init, LIBUSB_ERROR_OTHER);
    std::vector<Op> trace;
    driver->onDestruction([&](const FakeDriver& ending) { trace = ending.trace(); });
    try {
        BusImpl bus(std::move(driver));
        FAIL() << "no exception";
    } catch (const qx::sys::usb::InitError& error) {
        EXPECT_STREQ(error.what(), "Could not initialize libusb");
        EXPECT_EQ(error.errorName(), "LIBUSB_ERROR_OTHER");
    }
    // The driver went with the half-made bus; no thread ever pumped events.
    EXPECT_THAT(trace, ElementsAre(Op::init, Op::error_name));
}

TEST(BusImpl, AProcessOutOfDescriptorsFailsTheStartInsteadOfTheServiceThread)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer runtimes make descriptors of their own to check objects, so a process "
                    "without any fails inside them first";
#endif
    std::vector<Op> trace;
    auto driver = std::make_unique<FakeDriver>();
    driver->onDestruction([&](const FakeDriver& ending) { trace = ending.trace(); });
    // Under the descriptor limit, building the bus throws SystemError with EMFILE rather than
    // failing later in its service thread, and the trace still ends with exit.
    try {
        const qx::test::DescriptorLimit starved;
        BusImpl bus(std::move(driver));
        ADD_FAILURE() << "a bus was made without a descriptor for its service thread";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.getSystemCode().getNumber(), static_cast<std::uint64_t>(EMFILE));
    }
    // libusb was closed again with the half-made bus.
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), Op::exit);
}

TEST_F(BusImplTest, EmptyBusIsListedOnce)
{
    // An empty listing calls get_device_list and free_device_list once each, and with no listener
    // no hotplug callback is registered.
    EXPECT_THAT(bus->devices(false), IsEmpty());
    EXPECT_EQ(driver->calls(Op::get_device_list), 1);
    EXPECT_EQ(driver->calls(Op::free_device_list), 1);
    EXPECT_EQ(driver->hotplugCallbacks(), 0);
}

TEST_F(BusImplTest, ListingThatStaysIncompleteIsRetriedFiftyTimes)
{
    driver->plug(MakerDevice("ffd0-0001", 2));
    // A configuration that libusb cannot parse: this device never initialises.
    auto broken = MakerDevice("ffd0-0002", 3);
    // An added empty interface keeps this device from initialising, so every listing stays
    // incomplete.
    broken->configurations.front().interfaces.emplace_back();
    driver->plug(broken);
    const test::LogTail log;

    const DeviceList devices = bus->devices(false);
    // One listing plus LISTING_RETRIES retries, 51 when the log reports 50, each list freed again;
    // the good device is still returned.
    EXPECT_EQ(driver->calls(Op::get_device_list), 1 + BusImpl::LISTING_RETRIES);
    EXPECT_EQ(driver->calls(Op::free_device_list), 1 + BusImpl::LISTING_RETRIES);
    EXPECT_THAT(log.texts(module, "ERROR"), ElementsAre(HasSubstr("still incomplete after retries: 50")));
    // Every attempt made the good device afresh, but its serial number was read once.
    EXPECT_EQ(driver->calls(Op::open), 1);
    ASSERT_EQ(devices.size(), 1U);
    EXPECT_EQ(devices.front()->deviceName(), "USB_ffd0-0001");
}

TEST_F(BusImplTest, FailedDeviceListIsRetriedAtOnce)
{
    driver->plug(MakerDevice("ffd0-0001", 2));
    // The first two get_device_list calls fail; a failed call leaves no list to free, so three
    // calls meet one free and no error is logged.
    driver->failCall(Op::get_device_list, LIBUSB_ERROR_NO_MEM, 2);
    const test::LogTail log;

    EXPECT_EQ(bus->devices(false).size(), 1U);
    EXPECT_EQ(driver->calls(Op::get_device_list), 3);
    EXPECT_EQ(driver->calls(Op::free_device_list), 1);
    EXPECT_THAT(log.texts(module, "ERROR"), IsEmpty());
}

TEST_F(BusImplTest, AnotherVendorsDeviceIsListedButNeverOpened)
{
    auto foreign = MakerDevice("0001", 2);
    foreign->descriptor.vendorId = 0x1234;
    driver->plug(foreign);

    // Listed, but never opened or asked for strings; the id falls back to KeyOf.
    const DeviceList devices = bus->devices(false);
    ASSERT_EQ(devices.size(), 1U);
    EXPECT_EQ(devices.front()->vendorId(), 0x1234);
    EXPECT_EQ(driver->calls(Op::open), 0);
    EXPECT_EQ(driver->calls(Op::get_string_descriptor_ascii), 0);
    // Never entered into the map: its id is its key.
    EXPECT_EQ(bus->getDeviceId(*devices.front()), KeyOf(*devices.front()));
}

TEST_F(BusImplTest, MakersDevicesAreKnownByTheirNameWithoutPrefix)
{
    driver->plug(MakerDevice("ffd0-0001", 2));
    driver->plug(MakerDevice("0002", 3));
    // The id is the device name without its "USB_" prefix, and the serial "0002" yields
    // "ffd0-0002". Two listings open each device only once.
    for (int listing = 0; listing < 2; ++listing) {
        SCOPED_TRACE(listing);
        const DeviceList devices = bus->devices(false);
        ASSERT_EQ(devices.size(), 2U);
        EXPECT_EQ(bus->getDeviceId(*devices[0]), "ffd0-0001");
        EXPECT_EQ(bus->getDeviceId(*devices[1]), "ffd0-0002");
    }
    // Only the first listing read the serial numbers.
    EXPECT_EQ(driver->calls(Op::open), 2);

    const DeviceList devices = bus->devices(false);
    // After unregistering, the id falls back to KeyOf.
    bus->unregisterQxDeviceId(*devices[0]);
    const test::LogTail log;
    EXPECT_EQ(bus->getDeviceId(*devices[0]), KeyOf(*devices[0]));
    bus->unregisterQxDeviceId(*devices[0]);
    // One error from the lookup that no longer finds the entry, one from unregistering a second
    // time.
    EXPECT_EQ(log.texts(module, "ERROR").size(), 2U);
}

TEST_F(BusImplTest, DevicesSharingAKeyKeepTheFirstEntry)
{
    // Same product on the same bus and address: the device numbers coincide.
    driver->plug(MakerDevice("ffd0-0001", 2));
    // Both devices get the first one's id, yet each keeps its own name.
    driver->plug(MakerDevice("ffd0-0002", 2));
    const DeviceList devices = bus->devices(false);
    ASSERT_EQ(devices.size(), 2U);
    EXPECT_EQ(bus->getDeviceId(*devices[0]), "ffd0-0001");
    EXPECT_EQ(bus->getDeviceId(*devices[1]), "ffd0-0001");
    EXPECT_EQ(devices[1]->deviceName(), "USB_ffd0-0002");
}

TEST_F(BusImplTest, DeviceWithoutSerialNumberIsNotEntered)
{
    // An empty serial number leaves the device out of the map; its id falls back to KeyOf.
    driver->plug(MakerDevice("", 2));
    const test::LogTail log;
    const DeviceList devices = bus->devices(false);
    ASSERT_EQ(devices.size(), 1U);
    EXPECT_EQ(bus->getDeviceId(*devices.front()), KeyOf(*devices.front()));
    EXPECT_EQ(log.texts(module, "ERROR").size(), 2U); // not entered, then not found
}

TEST_F(BusImplTest, HotplugArrivalsAndDeparturesReachListenersOnTheServiceThread)
{
    auto first = MakerDevice("ffd0-0001", 2);
    auto foreign = MakerDevice("0009", 9);
    foreign->descriptor.vendorId = 0x1234;
    driver->plug(first);
    driver->plug(foreign);
    Recorder recorder;

    // The first listener registers one hotplug callback; the maker's device already attached
    // arrives first, the foreign one never.
    bus->addListener(&recorder);
    EXPECT_EQ(driver->hotplugCallbacks(), 1);
    ASSERT_TRUE(recorder.waitFor(1)); // the device already attached
    auto second = MakerDevice("ffd0-0002", 3);
    driver->plug(second);
    ASSERT_TRUE(recorder.waitFor(2));
    driver->unplug(first);
    ASSERT_TRUE(recorder.waitFor(3));
    // Removing the last listener deregisters the callback.
    bus->removeListener(&recorder);
    EXPECT_EQ(driver->hotplugCallbacks(), 0);

    using E = USBNotificationEvent;
    EXPECT_THAT(recorder.events(), ElementsAre(E{"ffd0-0001", E::ADDED}, E{"ffd0-0002", E::ADDED},
                                               E{"ffd0-0001", E::REMOVED}));
    // Every event came on one thread, not the test's.
    const auto threads = recorder.threads();
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_TRUE(std::all_of(threads.begin(), threads.end(), [&](auto id) { return id == threads.front(); }));
}

TEST_F(BusImplTest, FailedHotplugRegistrationIsLogged)
{
    // The failed registration logs one error and no callback is counted.
    driver->failCall(Op::hotplug_register_callback, LIBUSB_ERROR_NOT_SUPPORTED);
    const test::LogTail log;
    Recorder recorder;
    bus->addListener(&recorder);
    EXPECT_EQ(driver->hotplugCallbacks(), 0);
    EXPECT_EQ(log.texts(module, "ERROR").size(), 1U);
    bus->removeListener(&recorder);
}

TEST_F(BusImplTest, FullQueueOnTheServiceThreadDropsEventsInsteadOfWaitingForItself)
{
    // The first event holds the service thread in the listener while HOTPLUG_QUEUE_SIZE + 4 more
    // devices are plugged. As producer and consumer are the same thread it cannot wait for room:
    // once released, HOTPLUG_QUEUE_SIZE more events arrive and four are dropped, one error each.
    Recorder recorder(true);
    bus->addListener(&recorder);
    driver->plug(MakerDevice("ffd0-0000", 2));
    ASSERT_TRUE(recorder.waitFor(1)); // the service thread is held in the listener
    constexpr int PLUGGED = BusImpl::HOTPLUG_QUEUE_SIZE + 4;
    for (int i = 1; i <= PLUGGED; ++i) {
        driver->plug(MakerDevice("ffd0-1" + std::to_string(100 + i), static_cast<std::uint8_t>(10 + i)));
    }
    const test::LogTail log;

    // All arrivals reach the callback in one event pass on the service thread.
    recorder.release();
    ASSERT_TRUE(recorder.waitFor(1 + BusImpl::HOTPLUG_QUEUE_SIZE));
    // Time for any extra delivery to show before the exact count is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder.events().size(), 1U + BusImpl::HOTPLUG_QUEUE_SIZE);
    EXPECT_THAT(log.texts(module, "ERROR"), ElementsAre(HasSubstr("event dropped"), HasSubstr("event dropped"),
                                                        HasSubstr("event dropped"), HasSubstr("event dropped")));
    bus->removeListener(&recorder);
}

TEST_F(BusImplTest, ProducerOfAnotherThreadWaitsForRoomInTheQueue)
{
    // With the first event held in its slot, HOTPLUG_QUEUE_SIZE - 1 direct hotplug calls fill the
    // queue; a producer on another thread then waits until release frees room.
    Recorder recorder(true);
    bus->addListener(&recorder);
    auto model = MakerDevice("ffd0-0001", 2);
    driver->plug(model);
    ASSERT_TRUE(recorder.waitFor(1));
    libusb_device* device = driver->libusbDevice(model);
    // The event being delivered keeps its slot until the listener returns.
    for (int i = 1; i < BusImpl::HOTPLUG_QUEUE_SIZE; ++i) {
        bus->hotplug(device, LibUsbHotplugEvent::ARRIVED);
    }

    std::atomic<bool> queued{false};
    std::thread producer([&] {
        bus->hotplug(device, LibUsbHotplugEvent::ARRIVED);
        queued = true;
    });
    // 700 ms in which the producer must still be waiting.
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(queued);
    recorder.release();
    producer.join();
    EXPECT_TRUE(queued);
    ASSERT_TRUE(recorder.waitFor(1 + BusImpl::HOTPLUG_QUEUE_SIZE));
    bus->removeListener(&recorder);
}

TEST_F(BusImplTest, DestructionStopsTheServiceThreadBeforeLibusbIsClosed)
{
    auto model = MakerDevice("ffd0-0001", 2);
    driver->plug(model);
    Recorder recorder;
    bus->addListener(&recorder);
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(bus->devices(false).size(), 1U);
    // Event passes the service thread has completed, at least one once the arrival was delivered.
    const int passes = driver->calls(Op::handle_events_timeout_completed);

    const auto start = std::chrono::steady_clock::now();
    // Must return within a second; the trace then ends with exit, and init and exit appear once
    // each.
    bus.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_GE(passes, 1);
    ASSERT_FALSE(finalTrace.empty());
    EXPECT_EQ(finalTrace.back(), Op::exit);
    EXPECT_EQ(std::count(finalTrace.begin(), finalTrace.end(), Op::exit), 1);
    EXPECT_EQ(std::count(finalTrace.begin(), finalTrace.end(), Op::init), 1);
}

} // namespace
} // namespace qx::sys::usb
