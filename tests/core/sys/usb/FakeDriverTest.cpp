/*
 * Exercises FakeDriver, which serves libusb calls from SimDevice models plugged into it. It counts
 * device references, open handles, descriptor trees and contexts so that leaks() and problems()
 * can report what a caller left behind or misused. Control, string and transfer requests go to the
 * model's responder while the model keeps a transcript, and failures can be injected into chosen
 * calls. Hotplug events and asynchronous completions are delivered only inside event handling. The
 * fixture plugs one normal-mode device and opens a context; tests that check leaks must close
 * handles and exit the context themselves.
 */
#include "tests/support/FakeDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace qx::test {
namespace {

using Op = FakeDriver::Op;

// Vendor id given to the simulated devices and used as the hotplug filter; the foreign device's
// different id keeps it out of the events.
constexpr std::uint16_t VID = 0xABCD;

class FakeDriverTest : public ::testing::Test {
protected:
    // The device is plugged before the context is opened, so the first device list already holds
    // it.
    void SetUp() override
    {
        normal = MakeSimDevice({VID, 0xFFD0, "ffd0-0001"}, {SimProfile::NormalMode()});
        driver.plug(normal);
        ASSERT_EQ(driver.libusb_init(nullptr), 0);
    }

    // Takes a reference of its own before the list is freed with unref set, so the device stays
    // valid after the list is gone; the caller owes a libusb_unref_device.
    libusb_device* firstDevice()
    {
        libusb_device** list = nullptr;
        EXPECT_GE(driver.libusb_get_device_list(nullptr, &list), 1);
        libusb_device* device = driver.libusb_ref_device(list[0]);
        driver.libusb_free_device_list(list, 1);
        return device;
    }

    // libusb_open gives the handle its own reference, so the one taken by firstDevice is dropped
    // at once; the caller owes only a libusb_close.
    libusb_device_handle* openFirst()
    {
        libusb_device* device = firstDevice();
        libusb_device_handle* handle = nullptr;
        EXPECT_EQ(driver.libusb_open(device, &handle), 0);
        driver.libusb_unref_device(device);
        return handle;
    }

    // bmRequestType 0xC0 is a vendor request from device to host. It asks for four bytes with a
    // 100 ms timeout and returns the byte count or a libusb error code, which the tests match
    // against scripted replies and injected failures.
    int vendorIn(libusb_device_handle* handle)
    {
        unsigned char buffer[4] = {};
        return driver.libusb_control_transfer(handle, 0xC0, 0x01, 0, 0, buffer, sizeof buffer, 100);
    }

    FakeDriver driver;
    std::shared_ptr<SimDevice> normal;
};

// Walks one device from listing to exit and checks the driver's counters at each step.
TEST_F(FakeDriverTest, FullUseLeavesNothingBehind)
{
    libusb_device** list = nullptr;
    ASSERT_EQ(driver.libusb_get_device_list(nullptr, &list), 1);
    // The device list holds one reference per listed device.
    EXPECT_EQ(driver.deviceReferences(), 1);

    libusb_device_descriptor desc{};
    ASSERT_EQ(driver.libusb_get_device_descriptor(list[0], &desc), 0);
    EXPECT_EQ(desc.idVendor, VID);
    EXPECT_EQ(desc.idProduct, 0xFFD0);
    EXPECT_EQ(desc.bNumConfigurations, 1);
    EXPECT_EQ(driver.libusb_get_bus_number(list[0]), 1);
    EXPECT_EQ(driver.libusb_get_device_address(list[0]), 2);

    libusb_config_descriptor* config = nullptr;
    ASSERT_EQ(driver.libusb_get_config_descriptor(list[0], 0, &config), 0);
    // A tree returned by libusb_get_config_descriptor counts as outstanding until it is freed.
    EXPECT_EQ(driver.configDescriptors(), 1);
    driver.libusb_free_config_descriptor(config);

    libusb_device_handle* handle = nullptr;
    ASSERT_EQ(driver.libusb_open(list[0], &handle), 0);
    driver.libusb_free_device_list(list, 1);
    EXPECT_EQ(driver.openHandles(), 1);
    EXPECT_EQ(driver.deviceReferences(), 0); // the handle's own reference is not the caller's

    unsigned char serial[256];
    // 9 is the length of "ffd0-0001" without its NUL; the buffer is still NUL-terminated, as
    // EXPECT_STREQ needs.
    EXPECT_EQ(driver.libusb_get_string_descriptor_ascii(handle, 3, serial, sizeof serial), 9);
    EXPECT_STREQ(reinterpret_cast<char*>(serial), "ffd0-0001");
    driver.libusb_close(handle);
    driver.libusb_exit(nullptr);

    // leaks() and problems() hold one message per finding; PrintToString shows them if the check
    // fails.
    EXPECT_TRUE(driver.leaks().empty()) << ::testing::PrintToString(driver.leaks());
    EXPECT_TRUE(driver.problems().empty()) << ::testing::PrintToString(driver.problems());
    // calls() counts each libusb operation by its Op.
    EXPECT_EQ(driver.calls(Op::open), 1);
    EXPECT_EQ(driver.calls(Op::get_string_descriptor_ascii), 1);
}

// Each misuse runs on its own FakeDriver plugged with the shared model. Every case therefore
// starts with one caller reference on the device and must produce exactly one problem message.
TEST_F(FakeDriverTest, ReportsMisuseAndLeaks)
{
    struct Case {
        const char* name;
        std::function<void(FakeDriver&, libusb_device*)> misuse;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"unref without reference",
         [](FakeDriver& d, libusb_device* dev) {
             // The first unref gives back the reference from libusb_ref_device; the second has
             // none left to give.
             d.libusb_unref_device(dev);
             d.libusb_unref_device(dev);
         },
         "libusb_unref_device: device has no reference left"},
        {"handle used after close",
         [](FakeDriver& d, libusb_device* dev) {
             libusb_device_handle* h = nullptr;
             ASSERT_EQ(d.libusb_open(dev, &h), 0);
             // Dropping the caller's reference here leaves only the handle's own, so the only
             // problem reported is the intended one.
             d.libusb_unref_device(dev);
             d.libusb_close(h);
             int config = 0;
             // A handle used after libusb_close is answered with LIBUSB_ERROR_INVALID_PARAM as
             // well as being logged.
             EXPECT_EQ(d.libusb_get_configuration(h, &config), LIBUSB_ERROR_INVALID_PARAM);
         },
         "libusb_get_configuration: device handle used after libusb_close"},
        {"descriptor freed twice",
         [](FakeDriver& d, libusb_device* dev) {
             libusb_config_descriptor* config = nullptr;
             ASSERT_EQ(d.libusb_get_config_descriptor(dev, 0, &config), 0);
             d.libusb_unref_device(dev);
             d.libusb_free_config_descriptor(config);
             // The second free finds no outstanding tree for that pointer.
             d.libusb_free_config_descriptor(config);
         },
         "libusb_free_config_descriptor: unknown or already freed descriptor"},
        {"context exited with an open handle",
         [](FakeDriver& d, libusb_device* dev) {
             libusb_device_handle* h = nullptr;
             ASSERT_EQ(d.libusb_open(dev, &h), 0);
             d.libusb_unref_device(dev);
             // Closing after the exit and opening a new context add no message of their own, since
             // the case expects exactly one.
             d.libusb_exit(nullptr);
             d.libusb_close(h);
             ASSERT_EQ(d.libusb_init(nullptr), 0);
         },
         "libusb_exit with 1 open handle(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDriver fresh;
        fresh.plug(normal);
        ASSERT_EQ(fresh.libusb_init(nullptr), 0);
        libusb_device** list = nullptr;
        ASSERT_EQ(fresh.libusb_get_device_list(nullptr, &list), 1);
        libusb_device* dev = fresh.libusb_ref_device(list[0]);
        fresh.libusb_free_device_list(list, 1);
        c.misuse(fresh, dev);
        EXPECT_EQ(fresh.problems(), std::vector<std::string>{c.expected});
    }

    // A device released for good is recognised as such, not read after freeing.
    FakeDriver fresh;
    fresh.plug(normal);
    ASSERT_EQ(fresh.libusb_init(nullptr), 0);
    libusb_device** list = nullptr;
    ASSERT_EQ(fresh.libusb_get_device_list(nullptr, &list), 1);
    // No reference is taken here, so freeing the list drops the device's last one. After
    // unplugging, a query on it returns 0 and logs a problem. No libusb_exit is called, which
    // leaves the single leak expected below.
    libusb_device* dev = list[0];
    fresh.libusb_free_device_list(list, 1);
    fresh.unplug(normal);
    EXPECT_EQ(fresh.libusb_get_bus_number(dev), 0);
    EXPECT_EQ(fresh.problems(), std::vector<std::string>{"libusb_get_bus_number: device used after its last reference was dropped"});
    EXPECT_EQ(fresh.leaks(), std::vector<std::string>{"1 context(s) not exited"});
}

// Starts from the maintenance profile, adds a second alternate setting to interface 0, and adds
// extra bytes at two levels. It then checks that the tree libusb_get_config_descriptor builds
// copies every level of the model, extra bytes included.
TEST_F(FakeDriverTest, ConfigurationTreeFollowsTheModel)
{
    SimConfiguration config = SimProfile::MaintenanceMode();
    config.extra = {4, 0x44, 1, 2};
    config.interfaces[0].altSettings.push_back(SimProfile::NormalInterface());
    config.interfaces[0].altSettings[1].endpoints[0].extra = {3, 0x25, 7};
    const auto device = MakeSimDevice({VID, 0x0001, "s"}, {config});
    FakeDriver fresh;
    fresh.plug(device);
    ASSERT_EQ(fresh.libusb_init(nullptr), 0);
    libusb_device** list = nullptr;
    ASSERT_EQ(fresh.libusb_get_device_list(nullptr, &list), 1);

    libusb_config_descriptor* tree = nullptr;
    ASSERT_EQ(fresh.libusb_get_config_descriptor(list[0], 0, &tree), 0);
    EXPECT_EQ(tree->bConfigurationValue, 1);
    EXPECT_EQ(Bytes(tree->extra, tree->extra + tree->extra_length), config.extra);
    // Two interfaces: the edited interface 0 and the interface of class 0xFE.
    ASSERT_EQ(tree->bNumInterfaces, 2);
    ASSERT_EQ(tree->interface[0].num_altsetting, 2);
    const libusb_interface_descriptor& maintenance = tree->interface[0].altsetting[0];
    EXPECT_EQ(maintenance.bInterfaceClass, 0xFF);
    EXPECT_EQ(maintenance.bInterfaceSubClass, 0x01);
    EXPECT_EQ(maintenance.bNumEndpoints, 0);
    const libusb_interface_descriptor& vendor = tree->interface[0].altsetting[1];
    EXPECT_EQ(vendor.bAlternateSetting, 1);
    ASSERT_EQ(vendor.bNumEndpoints, 3);
    EXPECT_EQ(vendor.endpoint[1].bEndpointAddress, 0x81);
    EXPECT_EQ(vendor.endpoint[2].wMaxPacketSize, 64);
    // Endpoints keep the model's order: the one given extra bytes is still the first.
    EXPECT_EQ(Bytes(vendor.endpoint[0].extra, vendor.endpoint[0].extra + vendor.endpoint[0].extra_length),
              (Bytes{3, 0x25, 7}));
    const libusb_interface_descriptor& dfu = tree->interface[1].altsetting[0];
    EXPECT_EQ(dfu.bInterfaceClass, 0xFE);
    EXPECT_EQ(dfu.extra_length, 9);
    // The model has one configuration, so index 1 is not found.
    EXPECT_EQ(fresh.libusb_get_config_descriptor(list[0], 1, &tree), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(fresh.libusb_get_active_config_descriptor(list[0], &tree), LIBUSB_ERROR_NOT_FOUND); // unconfigured
    fresh.libusb_free_config_descriptor(tree);
    fresh.libusb_free_device_list(list, 1);
    fresh.libusb_exit(nullptr);
    EXPECT_TRUE(fresh.leaks().empty()) << ::testing::PrintToString(fresh.leaks());
}

// The read follows libusb's ASCII string read. It first fetches the language table, then the
// string with language id 0x0409, copying one byte per character. Bytes above 0x7F become '?',
// while NUL and 0x7F pass unchanged, and a NUL is appended; the count of 6 excludes it.
TEST_F(FakeDriverTest, StringsReadAsLibusbReadsThem)
{
    normal->setString(3, std::string_view("AB\0C\xE9\x7F", 6));
    libusb_device_handle* handle = openFirst();
    // Clears what the open recorded, so only this read's setups are compared.
    normal->clearTranscript();

    unsigned char text[16];
    ASSERT_EQ(driver.libusb_get_string_descriptor_ascii(handle, 3, text, sizeof text), 6);
    // Seven bytes are compared so the terminating NUL after the six characters is included.
    EXPECT_EQ(Bytes(text, text + 7), (Bytes{'A', 'B', 0, 'C', '?', 0x7F, 0}));
    EXPECT_EQ(normal->controlSetups(),
              (std::vector<SimSetup>{{0x80, 6, 0x0300, 0, 4}, {0x80, 6, 0x0303, 0x0409, 255}}));

    EXPECT_EQ(driver.libusb_get_string_descriptor_ascii(handle, 3, text, 3), 2); // room for two and the NUL
    EXPECT_EQ(Bytes(text, text + 3), (Bytes{'A', 'B', 0}));
    // No string 9 is set, so the device stalls, and the error name is kept for getLastStringError.
    EXPECT_EQ(driver.libusb_get_string_descriptor_ascii(handle, 9, text, sizeof text), LIBUSB_ERROR_PIPE);
    EXPECT_STREQ(driver.getLastStringError(), "LIBUSB_ERROR_PIPE");
    // A string descriptor whose length byte, 40, exceeds the four bytes it holds is answered with
    // LIBUSB_ERROR_IO.
    normal->setStringDescriptor(4, {40, 3, 'x', 0});
    EXPECT_EQ(driver.libusb_get_string_descriptor_ascii(handle, 4, text, sizeof text), LIBUSB_ERROR_IO);
    // Index 0 is the language table, not a string, and is refused.
    EXPECT_EQ(driver.libusb_get_string_descriptor_ascii(handle, 0, text, sizeof text), LIBUSB_ERROR_INVALID_PARAM);
    driver.libusb_close(handle);
}

// libusb on Linux refuses more than 4096 data bytes on the control endpoint before the
// device sees anything; a substitute that let them through would pass requests that fail
// on every real run.
TEST_F(FakeDriverTest, ControlTransfersAboveTheLinuxLimitNeverReachTheDevice)
{
    // Vendor IN requests are answered with as many 0x5A bytes as wLength asks, and vendor OUT
    // requests accept all their data. Every refusal below therefore comes from the driver, not the
    // device.
    auto responder = std::make_shared<ScriptedResponder>();
    responder->on({0xC0, 0x01, {}, {}}, [](const SimSetup& setup, std::span<const std::uint8_t>) {
        return SimControlResult::Reply(Bytes(setup.wLength, 0x5A));
    });
    responder->on({0x40, 0x01, {}, {}}, [](const SimSetup& setup, std::span<const std::uint8_t>) {
        return SimControlResult::Accept(setup.wLength);
    });
    normal->setResponder(responder);
    libusb_device_handle* handle = openFirst();
    // Large enough for the 70000-byte case, which no 16-bit wLength can express.
    std::vector<unsigned char> buffer(70000);
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
        std::vector<SimSetup> reaching;
    };
    // reaching lists the setups the device is expected to see; an empty list means the driver
    // refused before forwarding anything.
    const std::vector<Case> cases{
        {"IN at the limit", [&] { return driver.libusb_control_transfer(handle, 0xC0, 1, 0, 0, buffer.data(), 4096, 100); },
         4096, {{0xC0, 1, 0, 0, 4096}}},
        {"IN above it", [&] { return driver.libusb_control_transfer(handle, 0xC0, 1, 0, 0, buffer.data(), 4100, 100); },
         LIBUSB_ERROR_INVALID_PARAM, {}},
        {"OUT at the limit", [&] { return driver.libusb_control_transfer(handle, 0x40, 1, 0, 0, buffer.data(), 4096, 100); },
         4096, {{0x40, 1, 0, 0, 4096}}},
        {"OUT above it", [&] { return driver.libusb_control_transfer(handle, 0x40, 1, 0, 0, buffer.data(), 4097, 100); },
         LIBUSB_ERROR_INVALID_PARAM, {}},
        {"descriptor read at the limit",
         [&] { return driver.libusb_get_descriptor(handle, LIBUSB_DT_CONFIG, 0, buffer.data(), 4096); }, 57,
         {{0x80, 6, 0x0200, 0, 4096}}},
        {"descriptor read above it",
         [&] { return driver.libusb_get_descriptor(handle, LIBUSB_DT_CONFIG, 0, buffer.data(), 4097); },
         LIBUSB_ERROR_INVALID_PARAM, {}},
        {"descriptor read beyond 16 bits",
         [&] { return driver.libusb_get_descriptor(handle, LIBUSB_DT_CONFIG, 0, buffer.data(), 70000); },
         LIBUSB_ERROR_INVALID_PARAM, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so each comparison sees only that call's setups.
        normal->clearTranscript();
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(normal->controlSetups(), c.reaching);
    }

    // Asynchronous control transfers keep the same limit. Here length counts the 8-byte setup
    // packet plus 4097 data bytes, and the submission is refused.
    libusb_transfer* transfer = driver.libusb_alloc_transfer(0);
    transfer->dev_handle = handle;
    transfer->type = LIBUSB_TRANSFER_TYPE_CONTROL;
    transfer->buffer = buffer.data();
    transfer->length = LIBUSB_CONTROL_SETUP_SIZE + 4097;
    EXPECT_EQ(driver.libusb_submit_transfer(transfer), LIBUSB_ERROR_INVALID_PARAM);
    driver.libusb_free_transfer(transfer);
    driver.libusb_close(handle);
    // Refused oversized requests are not recorded as misuse.
    EXPECT_TRUE(driver.problems().empty());
}

// failCall takes the operation, the error, how many calls fail and how many pass first, and the
// rules for one operation run in turn. The PIPE rule lets calls 1 and 2 through and fails call 3;
// the TIMEOUT rule then lets call 4 through and fails from call 5 on. calls() counts the failed
// opens too, giving 3.
TEST_F(FakeDriverTest, InjectedFailuresHitTheChosenCalls)
{
    auto responder = std::make_shared<ScriptedResponder>();
    responder->reply({0xC0, 0x01, {}, {}}, {1, 2, 3, 4});
    normal->setResponder(responder);
    libusb_device* device = firstDevice();
    libusb_device_handle* handle = nullptr;

    driver.failCall(Op::open, LIBUSB_ERROR_ACCESS, 2);
    EXPECT_EQ(driver.libusb_open(device, &handle), LIBUSB_ERROR_ACCESS);
    EXPECT_EQ(driver.libusb_open(device, &handle), LIBUSB_ERROR_ACCESS);
    ASSERT_EQ(driver.libusb_open(device, &handle), 0);
    EXPECT_EQ(driver.calls(Op::open), 3);

    normal->clearTranscript();
    driver.failCall(Op::control_transfer, LIBUSB_ERROR_PIPE, 1, 2); // the 3rd
    driver.failCall(Op::control_transfer, LIBUSB_ERROR_TIMEOUT, FakeDriver::FOREVER, 1);
    const std::vector<int> expected = {4, 4, LIBUSB_ERROR_PIPE, 4, LIBUSB_ERROR_TIMEOUT, LIBUSB_ERROR_TIMEOUT};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vendorIn(handle), expected[i]);
    }
    EXPECT_STREQ(driver.getLastStringError(), "LIBUSB_ERROR_TIMEOUT");
    // Only calls 1, 2 and 4 reach the device.
    EXPECT_EQ(normal->transcript().size(), 3u); // failed calls never reach the device

    // Removes the TIMEOUT rule, which would otherwise keep failing control transfers.
    driver.clearFailures();
    // A rule given no count fails the next call. A failed allocation shows as a null transfer
    // rather than an error code.
    driver.failCall(Op::get_config_descriptor, LIBUSB_ERROR_NO_MEM);
    libusb_config_descriptor* config = nullptr;
    EXPECT_EQ(driver.libusb_get_config_descriptor(device, 0, &config), LIBUSB_ERROR_NO_MEM);
    driver.failCall(Op::alloc_transfer, LIBUSB_ERROR_NO_MEM);
    EXPECT_EQ(driver.libusb_alloc_transfer(0), nullptr);

    driver.libusb_close(handle);
    driver.libusb_unref_device(device);
    driver.libusb_exit(nullptr);
    EXPECT_TRUE(driver.leaks().empty());
    EXPECT_TRUE(driver.problems().empty());
}

// Shared by the test and the callback, which runs on the pump thread in the second half of the
// test. The mutex guards events, count is atomic so the waiting loop can poll it without the lock,
// and answer is what the callback returns.
struct HotplugLog {
    std::mutex mutex;
    std::vector<std::pair<int, std::uint16_t>> events; // event, product id
    std::atomic<int> count{0};
    FakeDriver* driver = nullptr;
    int answer = 0;
};

// Reads the device descriptor inside the callback, so the driver must keep a departed device
// readable while its LEFT event is delivered. Returning non-zero deregisters the callback.
int LIBUSB_CALL recordHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* user)
{
    auto* log = static_cast<HotplugLog*>(user);
    libusb_device_descriptor desc{};
    EXPECT_EQ(log->driver->libusb_get_device_descriptor(device, &desc), 0);
    std::lock_guard lock(log->mutex);
    log->events.emplace_back(event, desc.idProduct);
    ++log->count;
    return log->answer;
}

TEST_F(FakeDriverTest, HotplugReportsArrivalAndDepartureWhenEventsAreHandled)
{
    HotplugLog log;
    log.driver = &driver;
    libusb_hotplug_callback_handle id = 0;
    // Events 3 is ARRIVED | LEFT, ENUMERATE also reports devices already attached, and -1 for
    // product id and class matches any, so only the vendor filter applies.
    ASSERT_EQ(driver.libusb_hotplug_register_callback(nullptr, 3, LIBUSB_HOTPLUG_ENUMERATE, VID, -1, -1,
                                                      recordHotplug, &log, &id),
              0);
    EXPECT_EQ(log.count, 1); // the attached device, before registration returned

    auto second = MakeSimDevice({VID, 0x0002, "2"}, {SimProfile::MaintenanceMode()});
    auto foreign = MakeSimDevice({0x1111, 0x0003, "3"}, {SimProfile::MaintenanceMode()});
    // Opened before unplugging so the handle's behaviour on a departed device can be checked.
    libusb_device_handle* handle = openFirst();
    driver.plug(second);
    driver.plug(foreign);
    EXPECT_EQ(log.count, 1); // nothing until events are handled
    driver.unplug(normal);
    // A handle or device whose device was unplugged answers LIBUSB_ERROR_NO_DEVICE.
    EXPECT_EQ(vendorIn(handle), LIBUSB_ERROR_NO_DEVICE);
    libusb_device_handle* ignored = nullptr;
    EXPECT_EQ(driver.libusb_open(driver.libusb_get_device(handle), &ignored), LIBUSB_ERROR_NO_DEVICE);

    struct timeval tv {0, 100000};
    // One call delivers the queued events in order, after the enumerated arrival of the first
    // device; the foreign device never matches the vendor filter.
    EXPECT_EQ(driver.libusb_handle_events_timeout_completed(nullptr, &tv, nullptr), 0);
    const std::vector<std::pair<int, std::uint16_t>> expected = {
        {LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, 0xFFD0},
        {LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, 0x0002},
        {LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0xFFD0}};
    EXPECT_EQ(log.events, expected);

    // A pumping thread (like the bus service thread) hears of a device at once,
    // and a callback answering non-zero is deregistered.
    log.answer = 1;
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop) {
            struct timeval half {0, 500000};
            (void)driver.libusb_handle_events_timeout_completed(nullptr, &half, nullptr);
        }
    });
    driver.unplug(second);
    // Waits at most 200 × 5 ms, one second, for the fourth event: the departure of second.
    for (int i = 0; i < 200 && log.count < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    pump.join();
    EXPECT_EQ(log.count, 4);
    // The fourth event was answered with 1, so no callback remains registered.
    EXPECT_EQ(driver.hotplugCallbacks(), 0);

    driver.libusb_close(handle);
    driver.libusb_exit(nullptr);
    EXPECT_TRUE(driver.leaks().empty()) << ::testing::PrintToString(driver.leaks());
    EXPECT_TRUE(driver.problems().empty()) << ::testing::PrintToString(driver.problems());
}

// These defaults mark a callback that has not run yet.
struct Completion {
    int calls = 0;
    libusb_transfer_status status = LIBUSB_TRANSFER_ERROR;
    int length = -1;
};

// Runs inside event handling and copies the status and actual length from the transfer, reached
// through user_data.
void LIBUSB_CALL recordCompletion(libusb_transfer* transfer)
{
    auto* done = static_cast<Completion*>(transfer->user_data);
    ++done->calls;
    done->status = transfer->status;
    done->length = transfer->actual_length;
}

// A submitted transfer completes only while events are handled, never inside
// libusb_submit_transfer. The same transfer is reused through three rounds.
TEST_F(FakeDriverTest, AsynchronousTransfersCompleteInsideEventHandling)
{
    auto responder = std::make_shared<ScriptedResponder>();
    responder->onTransfer(0x81, {7, 8, 9});
    normal->setResponder(responder);
    libusb_device_handle* handle = openFirst();
    libusb_transfer* transfer = driver.libusb_alloc_transfer(0);
    ASSERT_NE(transfer, nullptr);
    unsigned char buffer[64] = {};
    Completion done;
    struct timeval tv {0, 100000};
    // Only fills and submits; the pumping happens at each call site. A second submit of the
    // in-flight transfer must return LIBUSB_ERROR_BUSY.
    const auto submitAndPump = [&] {
        driver.libusb_fill_bulk_transfer(transfer, handle, 0x81, buffer, sizeof buffer, recordCompletion, &done, 0);
        EXPECT_EQ(driver.libusb_submit_transfer(transfer), 0);
        EXPECT_EQ(driver.libusb_submit_transfer(transfer), LIBUSB_ERROR_BUSY);
    };

    submitAndPump();
    EXPECT_EQ(done.calls, 0);
    int completed = 0;
    EXPECT_EQ(driver.libusb_handle_events_timeout_completed(nullptr, &tv, &completed), 0);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(done.length, 3);
    EXPECT_EQ(buffer[2], 9);
    // A completed transfer is no longer in flight, so there is nothing to cancel.
    EXPECT_EQ(driver.libusb_cancel_transfer(transfer), LIBUSB_ERROR_NOT_FOUND);

    // With transfers held, event handling leaves the transfer in flight. Cancelling it then
    // succeeds, and the CANCELLED completion arrives on the next round.
    driver.holdTransfers(true);
    submitAndPump();
    EXPECT_EQ(driver.libusb_handle_events_timeout(nullptr, &tv), 0);
    EXPECT_EQ(done.calls, 1); // held: still in flight
    EXPECT_EQ(driver.libusb_cancel_transfer(transfer), 0);
    EXPECT_EQ(driver.libusb_handle_events_timeout(nullptr, &tv), 0);
    EXPECT_EQ(done.status, LIBUSB_TRANSFER_CANCELLED);

    submitAndPump();
    // Unplugging completes the in-flight transfer with NO_DEVICE on the next round, even though
    // transfers are still held. A later submit fails at once without a callback, so there are
    // three callbacks in all.
    driver.unplug(normal);
    EXPECT_EQ(driver.libusb_handle_events_timeout(nullptr, &tv), 0);
    EXPECT_EQ(done.status, LIBUSB_TRANSFER_NO_DEVICE);
    EXPECT_EQ(driver.libusb_submit_transfer(transfer), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(done.calls, 3);

    driver.libusb_free_transfer(transfer);
    driver.libusb_close(handle);
    driver.libusb_exit(nullptr);
    EXPECT_TRUE(driver.leaks().empty()) << ::testing::PrintToString(driver.leaks());
    EXPECT_TRUE(driver.problems().empty()) << ::testing::PrintToString(driver.problems());
}

// Each handle operation changes the model's state or is refused by it. A fresh device reports
// configuration 0, and interfaces exist only after a configuration is set. A configuration cannot
// change while an interface is claimed, and alternate settings need a claimed interface.
TEST_F(FakeDriverTest, HandleOperationsReachTheModel)
{
    libusb_device_handle* handle = openFirst();
    int config = -1;
    EXPECT_EQ(driver.libusb_get_configuration(handle, &config), 0);
    EXPECT_EQ(config, 0);
    EXPECT_EQ(driver.libusb_claim_interface(handle, 0), LIBUSB_ERROR_NOT_FOUND); // unconfigured
    EXPECT_EQ(driver.libusb_set_configuration(handle, 1), 0);
    EXPECT_EQ(driver.libusb_claim_interface(handle, 1), 0);
    EXPECT_EQ(driver.libusb_set_configuration(handle, 1), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(driver.libusb_set_interface_alt_setting(handle, 0, 0), LIBUSB_ERROR_NOT_FOUND); // not claimed
    EXPECT_EQ(driver.libusb_set_interface_alt_setting(handle, 1, 0), 0);
    EXPECT_EQ(driver.libusb_release_interface(handle, 1), 0);
    EXPECT_EQ(driver.libusb_release_interface(handle, 1), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(driver.libusb_clear_halt(handle, 0x81), 0);
    EXPECT_EQ(driver.libusb_reset_device(handle), 0);
    std::uint8_t ports[1];
    // The port path has one entry.
    EXPECT_EQ(driver.libusb_get_port_numbers(driver.libusb_get_device(handle), ports, 1), 1);
    EXPECT_EQ(driver.libusb_get_max_packet_size(driver.libusb_get_device(handle), 0x82), 64);

    using Kind = SimRecord::Kind;
    // The transcript records only operations that changed state: claiming and releasing are
    // absent, and the refused set_configuration and alternate setting left no entry.
    std::vector<Kind> kinds;
    for (const SimRecord& entry : normal->transcript()) {
        kinds.push_back(entry.kind);
    }
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::SetConfiguration, Kind::SetAltSetting, Kind::ClearHalt, Kind::Reset}));
    driver.libusb_close(handle);
}

} // namespace
} // namespace qx::test
