/*
 * Exercises DeviceImpl against a FakeDriver, which counts libusb calls per Op and fails chosen
 * calls on demand. SimDevice models supply the descriptors, and a ManualClock records the waits of
 * the retry loops, so timing is checked without sleeping. Each test plugs a model, builds a device
 * through attach or make, injects failures with failCall and then compares call counts. The
 * fixture initialises the driver before any device is built. At teardown it requires that the
 * driver reports no leaks or problems, so every test must release whatever it acquired.
 */
#include "core/sys/usb/DeviceImpl.h"

#include "core/sys/libutils/PearsonHash.h"
#include "core/sys/usb/Constants.h"
#include "core/sys/usb/Handle.h"
#include "tests/core/sys/usb/LogTail.h"
#include "tests/support/FakeDriver.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SimUsb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>

namespace qx::sys::usb {
namespace {

using qx::test::FakeDriver;
using qx::test::MakeSimDevice;
using qx::test::SimDevice;
using Op = FakeDriver::Op;
using ::testing::IsEmpty;

constexpr std::uint16_t PRODUCT = 0xffd0;

// Defaults to a maintenance-mode device on bus 3 at address 7. Tests that plug several models give
// each one its own address.
std::shared_ptr<SimDevice> MaintenanceDevice(const std::string& serial = "ffd0-0001")
{
    return MakeSimDevice({QUOXEL_VENDOR_ID, PRODUCT, serial, "Sim maker", "Sim display", 3, 7},
                         {qx::test::SimProfile::MaintenanceMode()});
}

// Device objects over a FakeDriver; every test must give back all that it took.
class DeviceImplTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(driver.libusb_init(nullptr), 0); }

    void TearDown() override
    {
        driver.libusb_exit(nullptr);
        // Both lists must be empty, so a handle or descriptor still held when a test ends fails
        // that test.
        EXPECT_THAT(driver.leaks(), IsEmpty());
        EXPECT_THAT(driver.problems(), IsEmpty());
    }

    // Not initialised.
    std::unique_ptr<DeviceImpl> attach(const std::shared_ptr<SimDevice>& model)
    {
        driver.plug(model);
        return std::make_unique<DeviceImpl>(&driver, driver.libusbDevice(model), clock);
    }

    // A false init is recorded as a failure, but the test goes on with the device.
    std::unique_ptr<DeviceImpl> make(const std::shared_ptr<SimDevice>& model)
    {
        auto device = attach(model);
        EXPECT_TRUE(device->init());
        return device;
    }

    FakeDriver driver;
    qx::test::ManualClock clock;
};

TEST_F(DeviceImplTest, InitCopiesTheDescriptorsWithoutOpeningTheDevice)
{
    // A second configuration with value 2 and its own extra bytes checks that every configuration
    // is copied, not only the first.
    auto model = MaintenanceDevice();
    auto second = qx::test::SimProfile::NormalMode();
    second.value = 2;
    second.extra = {4, 0x24, 1, 2};
    model->configurations.push_back(second);
    model->descriptor.bcdDevice = 0x0312;
    model->portNumbers = {2, 4};

    const auto device = make(model);
    EXPECT_EQ(device->vendorId(), QUOXEL_VENDOR_ID);
    EXPECT_EQ(device->productId(), PRODUCT);
    EXPECT_EQ(device->bcdDevice(), 0x0312);
    EXPECT_EQ(device->busNumber(), 3);
    EXPECT_EQ(device->deviceAddress(), 7);
    const std::array<std::uint8_t, 2> location{3, 7};
    // devnum is the Pearson hash of two bytes: the bus number, then the address.
    EXPECT_EQ(device->devnum(), pearson_hash(location.data(), location.size()));
    EXPECT_EQ(device->configurations(), qx::test::CopyConfigurations(*model));
    EXPECT_EQ(device->getLibUsbDevicePath(), (LibUsbDevicePath{3, 7, {2, 4}}));
    EXPECT_EQ(device->getDevicePath(), nullptr);
    EXPECT_FALSE(device->isMausbInTopology());
    // Reading the descriptors during init opens nothing, and the driver counts no config
    // descriptor afterwards.
    EXPECT_EQ(driver.calls(Op::open), 0);
    EXPECT_EQ(driver.configDescriptors(), 0);
}

TEST_F(DeviceImplTest, InitFailsOnUnreadableDescriptorsKeepingWhatItCopied)
{
    // An interface without alternate settings makes a configuration libusb cannot parse.
    qx::test::SimConfiguration malformed;
    malformed.value = 2;
    malformed.interfaces.resize(1);
    struct Case {
        const char* name;
        std::function<void(SimDevice&)> prepare;
        bool initialised;
        std::size_t configurations;
    };
    // If the device descriptor cannot be read, nothing is copied. A malformed second configuration
    // fails init after the first one was already copied. Having no configuration at all still
    // initialises, with an empty list.
    const std::vector<Case> cases = {
        {"device descriptor unreadable",
         [&](SimDevice&) { driver.failCall(Op::get_device_descriptor, LIBUSB_ERROR_IO); }, false, 0},
        {"second configuration unreadable", [&](SimDevice& model) { model.configurations.push_back(malformed); },
         false, 1},
        {"no configuration", [](SimDevice& model) { model.configurations.clear(); }, true, 0},
    };
    // Every case plugs a fresh model, on its own address starting at 10.
    std::uint8_t address = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = MaintenanceDevice();
        model->address = address++;
        c.prepare(*model);
        const auto device = attach(model);
        EXPECT_EQ(device->init(), c.initialised);
        ASSERT_EQ(device->configurations().size(), c.configurations);
        if (c.configurations > 0) {
            EXPECT_EQ(device->configurations().front(), qx::test::CopyConfigurations(*model).front());
        }
    }
    // The driver counts no config descriptor on the failing paths either.
    EXPECT_EQ(driver.configDescriptors(), 0);
}

TEST_F(DeviceImplTest, PortListIsEmptyWhenLibusbCannotTellThePorts)
{
    const auto device = make(MaintenanceDevice());
    const std::vector<std::pair<int, std::vector<std::uint8_t>>> cases = {
        {0, {1}},
        {LIBUSB_ERROR_OVERFLOW, {}},      // low 8 bits: 248 entries of a 10-entry buffer
        {LIBUSB_ERROR_INVALID_PARAM, {}},
    };
    // The same device is asked each time. With no failure the model reports port {1}. Either error
    // gives an empty port list, while bus 3 and address 7 are still filled in.
    for (const auto& [failure, ports] : cases) {
        SCOPED_TRACE(failure);
        if (failure != 0) {
            driver.failCall(Op::get_port_numbers, failure);
        }
        EXPECT_EQ(device->getLibUsbDevicePath(), (LibUsbDevicePath{3, 7, ports}));
    }
}

TEST_F(DeviceImplTest, OpenRetriesOnlyAccessDeniedForAbout100Milliseconds)
{
    struct Case {
        int status;
        int times;
        bool opened;
        int tries;
        std::int64_t waitedMs;
    };
    // Each failed ACCESS try is followed by a 1 ms wait on the clock. Fifty failures then a
    // success make 51 tries and 50 ms. Endless failures stop after 100 tries and 100 ms. Any other
    // error is tried once, with no wait.
    const std::vector<Case> cases = {
        {LIBUSB_ERROR_ACCESS, 50, true, 51, 50},
        {LIBUSB_ERROR_ACCESS, FakeDriver::FOREVER, false, 100, 100},
        {LIBUSB_ERROR_NO_DEVICE, 1, false, 1, 0},
        {LIBUSB_ERROR_BUSY, 1, false, 1, 0},
    };
    std::uint8_t address = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " x" + std::to_string(c.times));
        auto model = MaintenanceDevice();
        model->address = address++;
        const auto device = make(model);
        // The failure count makes the fake refuse exactly that many opens.
        driver.failCall(Op::open, c.status, c.times);
        const int triesBefore = driver.calls(Op::open);
        const std::int64_t before = clock.elapsedMs();

        EXPECT_EQ(device->open() != nullptr, c.opened);
        EXPECT_EQ(driver.calls(Op::open) - triesBefore, c.tries);
        EXPECT_EQ(clock.elapsedMs() - before, c.waitedMs);

        // A failed open is not remembered: the next call tries again.
        driver.clearFailures();
        // Once the failures are cleared, the same device opens, because no earlier result is kept.
        EXPECT_NE(device->open(), nullptr);
    }
}

TEST_F(DeviceImplTest, OpenGivesUpAfterAbout100MillisecondsOfRealTime)
{
    auto model = MaintenanceDevice();
    driver.plug(model);
    // Without a clock argument, the device waits in real time.
    DeviceImpl device(&driver, driver.libusbDevice(model));
    ASSERT_TRUE(device.init());
    driver.failCall(Op::open, LIBUSB_ERROR_ACCESS, FakeDriver::FOREVER);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device.open(), nullptr);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The loop takes at least the 100 ms budget but ends well within a second, after more than one
    // try.
    EXPECT_GE(elapsed, std::chrono::milliseconds(100));
    EXPECT_LT(elapsed, std::chrono::seconds(1));
    EXPECT_GT(driver.calls(Op::open), 1);
}

TEST_F(DeviceImplTest, OneHandleIsSharedAndOutlivesTheDevice)
{
    auto model = MaintenanceDevice();
    auto device = make(model);
    const std::shared_ptr<Handle> first = device->open();
    ASSERT_NE(first, nullptr);
    // A second open returns the same shared handle without a second libusb open.
    EXPECT_EQ(device->open(), first);
    EXPECT_EQ(device->productName(), "Sim display");
    EXPECT_EQ(device->vendorName(), "Sim maker");
    // The device name is "USB_" followed by the serial number.
    EXPECT_EQ(device->deviceName(), "USB_ffd0-0001");
    EXPECT_EQ(driver.calls(Op::open), 1);

    // Destroying the device leaves its handle open, and the handle can still fetch all 18 bytes of
    // the device descriptor.
    device.reset();
    EXPECT_EQ(driver.openHandles(), 1);
    std::array<unsigned char, 18> descriptor{};
    EXPECT_EQ(first->controlMsg(ENDPOINT_IN, REQ_GET_DESCRIPTOR, LIBUSB_DT_DEVICE << 8, 0, descriptor.data(),
                                static_cast<int>(descriptor.size()), 1000),
              18);
}

TEST_F(DeviceImplTest, StringReadsTryThreeTimes)
{
    const auto device = make(MaintenanceDevice());
    ASSERT_NE(device->open(), nullptr);
    // Each read is tried at most three times. With no failures it takes one try. Two failures then
    // a success take three tries. Three failures end in an empty string after three tries.
    const std::vector<std::tuple<int, std::string, int>> cases = {
        {0, "Sim display", 1},
        {2, "Sim display", 3},
        {3, "", 3},
    };
    for (const auto& [failures, text, tries] : cases) {
        SCOPED_TRACE(failures);
        if (failures > 0) {
            // The failures are given by count, so the fake fails exactly that many reads in each
            // case.
            driver.failCall(Op::get_string_descriptor_ascii, LIBUSB_ERROR_PIPE, failures);
        }
        const int before = driver.calls(Op::get_string_descriptor_ascii);
        EXPECT_EQ(device->productName(), text);
        EXPECT_EQ(driver.calls(Op::get_string_descriptor_ascii) - before, tries);
    }
}

TEST_F(DeviceImplTest, EmptySerialNumberResetsTheDeviceOncePerCall)
{
    struct Case {
        const char* name;
        std::string serial;
        std::function<void()> inject;
        std::string expected;
        int reads;
    };
    // When the read fails three times, the device is reset and a fourth read returns the serial.
    // An always-empty serial costs three reads, a reset, then three more. If the reset fails,
    // reading stops after the first three.
    const std::vector<Case> cases = {
        {"read after the reset succeeds", "ffd0-0001",
         [&] { driver.failCall(Op::get_string_descriptor_ascii, LIBUSB_ERROR_PIPE, 3); }, "ffd0-0001", 4},
        {"serial always empty", "", [] {}, "", 6},
        {"reset fails", "ffd0-0001",
         [&] {
             driver.failCall(Op::get_string_descriptor_ascii, LIBUSB_ERROR_PIPE, 3);
             driver.failCall(Op::reset_device, LIBUSB_ERROR_NOT_FOUND);
         },
         "", 3},
    };
    std::uint8_t address = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = MaintenanceDevice(c.serial);
        model->address = address++;
        const auto device = make(model);
        ASSERT_NE(device->open(), nullptr);
        c.inject();
        const int resets = driver.calls(Op::reset_device);
        const int reads = driver.calls(Op::get_string_descriptor_ascii);

        EXPECT_EQ(device->serialNumber(), c.expected);
        // The first call resets exactly once in every case, whether or not the reset succeeds.
        EXPECT_EQ(driver.calls(Op::reset_device) - resets, 1);
        EXPECT_EQ(driver.calls(Op::get_string_descriptor_ascii) - reads, c.reads);
        // The next call reads the serial number afresh, resetting again only when it
        // is empty once more.
        EXPECT_EQ(device->serialNumber(), c.serial);
        EXPECT_EQ(driver.calls(Op::reset_device) - resets, c.serial.empty() ? 2 : 1);
    }
}

TEST_F(DeviceImplTest, SerialNumberOfADeviceThatCannotBeOpenedIsEmptyWithoutReset)
{
    const auto device = make(MaintenanceDevice());
    // Errors are logged under the device's module name, so the log is filtered by it.
    const std::string module = Identity::GetModuleName(device.get());
    const test::LogTail log;
    driver.failCall(Op::open, LIBUSB_ERROR_NO_DEVICE, FakeDriver::FOREVER);

    // When open fails, serialNumber gives up before any read or reset and logs exactly one error.
    EXPECT_EQ(device->serialNumber(), "");
    EXPECT_EQ(driver.calls(Op::reset_device), 0);
    EXPECT_EQ(driver.calls(Op::get_string_descriptor_ascii), 0);
    EXPECT_EQ(log.texts(module, "ERROR").size(), 1U);
}

} // namespace
} // namespace qx::sys::usb
