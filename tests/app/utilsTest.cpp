/*
 * Exercises device discovery, mode switching, reading the firmware version and configuration name,
 * the log entry and the two programming steps, all against the simulated USB bus of
 * SimulatedBusTest. Tests attach simulated devices and inject faults through their engines, their
 * mode switch or FlakyBus. Time is driven by a ManualClock whose sleep hook, set with everySleep,
 * lets a test plug or unplug devices at a given sleep. Waits are judged by recorded sleep lengths
 * or counts, so the tests pin the polling: 1000 ms per poll for getNewDevice, and 2000 ms per look
 * with a 20 s limit for waitForMttDevice.
 */
#include "app/utils.h"

#include "app/list.h"
#include "core/sys/libutils/FileLocations.h"
#include "core/sys/usb/BusImpl.h"
#include "core/sys/usb/Constants.h"
#include "core/sys/usb/Device.h"
#include "mtt/Labels.h"
#include "mtt/MemFileReader.h"
#include "tests/app/SimulatedBusTest.h"
#include "tests/support/FakeDriver.h"
#include "tests/support/GeneratedPackage.h"
#include "tests/support/LogDecoder.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SimDfuEngine.h"
#include "tests/support/SimRestartingDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libusb.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::app {
namespace {

namespace usb = qx::sys::usb;
namespace labels = qx::vorn::qx3::mtt::labels;
using qx::test::Bytes;
using qx::test::FakeDriver;
using qx::test::ManualClock;
using qx::test::SimConfigRecord;
using qx::test::SimDevice;
using qx::test::SimMaintenanceEngine;
using qx::test::SimMode;
using qx::test::SimRestartingDevice;
using qx::test::SimSetup;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Op = FakeDriver::Op;

using qx::test::SERVED_PRODUCT;
// Record tags of the simulated maintenance engine, used to build the configuration sections the
// name is read from.
constexpr std::uint16_t NAME_TAG = qx::test::SimMaintenance::CONFIG_NAME_TAG;
constexpr std::uint16_t MIN_FIRMWARE_TAG = qx::test::SimMaintenance::CONFIG_MIN_FIRMWARE_TAG;

using qx::test::StopWaiting;
using qx::test::Text;

// Fails the bus's next listings, as a bus whose devices cannot be listed does.
class FlakyBus : public usb::Bus {
public:
    // Holds the real bus by reference, so that bus must outlive the wrapper; calls that do not
    // fail pass straight through to it.
    explicit FlakyBus(usb::Bus& bus) : m_bus(bus) {}

    usb::DeviceList devices(bool flag) override
    {
        // Each failing call uses up one failure, so failuresLeft = 2 fails exactly the next two
        // listings and later ones reach the real bus.
        if (failuresLeft > 0) {
            --failuresLeft;
            throw std::runtime_error("listing failed");
        }
        return m_bus.devices(flag);
    }
    const char* strerror() override { return m_bus.strerror(); }

    // Public so a test can set it before and between handing the bus to the code under test.
    int failuresLeft = 0;

private:
    usb::Bus& m_bus;
};

class DiscoveryTest : public qx::test::SimulatedBusTest {};

// Reduces entries to serial-number and maintenance-flag pairs so whole listings can be compared
// with ElementsAre.
std::vector<std::pair<std::string, bool>> SerialsAndModes(const std::vector<DeviceEntry>& entries)
{
    std::vector<std::pair<std::string, bool>> result;
    for (const auto& [device, maintenance] : entries) {
        result.emplace_back(device->serialNumber(), maintenance);
    }
    return result;
}

// ---- listing ---------------------------------------------------------------------------------

TEST_F(DiscoveryTest, ListsTheMakersDevicesWithTheirModeInBusOrder)
{
    attach("NORMAL-1", SimMode::Normal);
    attach("MTT-1", SimMode::Maintenance);
    // Another vendor's device with the maintenance interface, and one of the maker's devices
    // that shows only its DFU interface: neither is listed.
    driver->plug(qx::test::MakeSimDevice({0x1234, SERVED_PRODUCT, "OTHER", "Other", "Other", 1, 90},
                                         {qx::test::SimProfile::MaintenanceMode()}));
    qx::test::SimConfiguration dfuOnly;
    dfuOnly.interfaces.push_back({{qx::test::SimProfile::DfuInterface()}});
    driver->plug(qx::test::MakeSimDevice({usb::QUOXEL_VENDOR_ID, SERVED_PRODUCT, "DFU", "m", "p", 1, 91}, {dfuOnly}));
    // Attached after the maintenance device, so the expected order shows that listing follows bus
    // order rather than grouping by mode.
    attach("NORMAL-2", SimMode::Normal);

    EXPECT_THAT(SerialsAndModes(getDevices(*bus)),
                ElementsAre(std::pair<std::string, bool>{"NORMAL-1", false}, std::pair<std::string, bool>{"MTT-1", true},
                            std::pair<std::string, bool>{"NORMAL-2", false}));
}

TEST_F(DiscoveryTest, OnlyMaintenanceDevicesNamedUsbFfAreUpdated)
{
    struct Case {
        std::uint16_t product;
        std::string serial;
        SimMode mode;
        bool expected;
    };
    // Product ids 0xff00, 0xff20 and 0xffff pass, 0xfe20 and 0x0fff fail, and 0xff20 in normal
    // mode fails, so both the maintenance flag and the id must match.
    const std::vector<Case> cases{
        {0xff20, "A1", SimMode::Maintenance, true},   {0xff00, "A2", SimMode::Maintenance, true},
        {0xffff, "A3", SimMode::Maintenance, true},   {0xfe20, "A4", SimMode::Maintenance, false},
        {0x0fff, "A5", SimMode::Maintenance, false},  {0xff20, "A6", SimMode::Normal, false},
        // The serial number replaces "USB_ff20-" when it begins with the product id in any case:
        // upper-case digits fail the case-sensitive test.
        {0xff20, "FF20-A7", SimMode::Maintenance, false}, {0xff20, "ff20-A8", SimMode::Maintenance, true},
    };
    for (const Case& c : cases) {
        attach(c.serial, c.mode, c.product);
        const DeviceEntry entry = entryOf(c.serial);
        // Traces the device name the check reads, or the serial when the entry holds no device.
        SCOPED_TRACE(entry.first ? entry.first->deviceName() : c.serial);
        EXPECT_EQ(isDeviceToUpdate(entry), c.expected);
    }
    // A null device is refused even when its entry is flagged as maintenance.
    EXPECT_FALSE(isDeviceToUpdate({nullptr, true}));
}

// ---- waiting for a device not served before ----------------------------------------------------

TEST_F(DiscoveryTest, NewDeviceIsTheFirstOneThatAppears)
{
    // The device appears during the third sleep, and the wait ends with exactly three 1000 ms
    // sleeps.
    everySleep([this](int n) {
        if (n == 3) {
            attach("MTT-1", SimMode::Maintenance);
        }
    });
    // With nothing remembered, any listed device with a serial number counts as new.
    const DeviceEntry entry = getNewDevice(*bus, nullptr, clock);
    ASSERT_TRUE(entry.first);
    EXPECT_EQ(entry.first->serialNumber(), "MTT-1");
    EXPECT_TRUE(entry.second);
    EXPECT_THAT(clock.sleeps(), ElementsAre(1000, 1000, 1000));
}

TEST_F(DiscoveryTest, RememberedDeviceIsPassedOverUntilAPollFindsNoDevice)
{
    SimRestartingDevice& device = attach("NORMAL-1", SimMode::Normal);
    const auto remembered = getDevices(*bus).at(0).first;
    // The remembered device stays through four sleeps, is gone for the poll after the fourth, and
    // returns during the fifth. Only after that empty poll is it accepted as new, which gives five
    // sleeps.
    everySleep([&](int n) {
        if (n == 4) {
            device.unplug();
        } else if (n == 5) {
            device.plug();
        }
    });
    const DeviceEntry entry = getNewDevice(*bus, remembered, clock);
    ASSERT_TRUE(entry.first);
    EXPECT_EQ(entry.first->serialNumber(), "NORMAL-1");
    EXPECT_FALSE(entry.second);
    EXPECT_EQ(sleepCount, 5);
}

TEST_F(DiscoveryTest, DeviceWithoutSerialNumberIsNeverNewWhileNothingIsRemembered)
{
    attach("", SimMode::Maintenance);
    // No device is ever returned here: the wait ends only when the sleep hook throws StopWaiting
    // after its sixth sleep.
    everySleep([](int) {}, 6);
    EXPECT_THROW((void)getNewDevice(*bus, nullptr, clock), StopWaiting);
}

TEST_F(DiscoveryTest, TwoDevicesAreWaitedOutUntilOneIsRemoved)
{
    SimRestartingDevice& first = attach("MTT-1", SimMode::Maintenance);
    attach("MTT-2", SimMode::Maintenance);
    const auto remembered = entryOf("MTT-1").first;
    // While both devices are present the wait goes on; removing the remembered MTT-1 at the third
    // sleep leaves MTT-2 as the new device.
    everySleep([&](int n) {
        if (n == 3) {
            first.unplug();
        }
    });
    const DeviceEntry entry = getNewDevice(*bus, remembered, clock);
    ASSERT_TRUE(entry.first);
    EXPECT_EQ(entry.first->serialNumber(), "MTT-2");
    EXPECT_EQ(sleepCount, 3);
}

TEST_F(DiscoveryTest, FailedListingsAreRetriedWithoutForgettingTheRememberedDevice)
{
    SimRestartingDevice& device = attach("MTT-1", SimMode::Maintenance);
    const auto remembered = getDevices(*bus).at(0).first;
    FlakyBus flaky(*bus);
    // A failed listing is no empty bus: the remembered device stays passed over.
    flaky.failuresLeft = 2;
    // The first two polls fail and the later ones still see MTT-1. MTT-2 only appears at the
    // fourth sleep, so returning MTT-2 after four sleeps shows the failures did not clear the
    // remembered device.
    everySleep([&](int n) {
        if (n == 4) {
            device.unplug();
            attach("MTT-2", SimMode::Maintenance);
        }
    });
    const DeviceEntry entry = getNewDevice(flaky, remembered, clock);
    ASSERT_TRUE(entry.first);
    EXPECT_EQ(entry.first->serialNumber(), "MTT-2");
    EXPECT_EQ(sleepCount, 4);
}

// ---- waiting for a device in maintenance mode ------------------------------------------------

TEST_F(DiscoveryTest, LookingOnceLooksTwoSecondsAfterTheCall)
{
    // One look is a 2000 ms sleep and then one listing: an empty bus and a bus with only a
    // normal-mode device both give nothing.
    EXPECT_FALSE(waitForMttDevice(*bus, false, clock));
    attach("NORMAL-1", SimMode::Normal);
    EXPECT_FALSE(waitForMttDevice(*bus, false, clock));
    attach("MTT-1", SimMode::Maintenance);
    const auto found = waitForMttDevice(*bus, false, clock);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->serialNumber(), "MTT-1");
    EXPECT_THAT(clock.sleeps(), ElementsAre(2000, 2000, 2000));
}

TEST_F(DiscoveryTest, KeepingOnGivesUpOnceTwentySecondsHavePassed)
{
    struct Case {
        std::int64_t lookMs; // time each look takes
        int looks;
    };
    // The last look is the first to end 20 s or more after the call; exactly 20.0 s stops.
    for (const Case c : {Case{0, 10}, Case{1, 10}, Case{300, 9}, Case{2500, 5}}) {
        SCOPED_TRACE(c.lookMs);
        ManualClock local;
        int looks = 0;
        // Each look sleeps 2000 ms and then advances the clock by lookMs. With 300 ms, a look
        // costs 2300 ms: 8 looks reach 18400 ms and 9 reach 20700 ms, so 9 looks. With 0 ms, 10
        // looks reach exactly 20000 ms and stop.
        local.onSleep([&](std::int64_t) {
            ++looks;
            local.advance(c.lookMs);
        });
        EXPECT_FALSE(waitForMttDevice(*bus, true, local));
        EXPECT_EQ(looks, c.looks);
    }
}

TEST_F(DiscoveryTest, KeepingOnFindsADeviceThatArrivesLater)
{
    // Attached during the fourth sleep and found by the look that follows it.
    everySleep([this](int n) {
        if (n == 4) {
            attach("MTT-1", SimMode::Maintenance);
        }
    });
    const auto found = waitForMttDevice(*bus, true, clock);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->serialNumber(), "MTT-1");
    EXPECT_EQ(sleepCount, 4);
}

TEST_F(DiscoveryTest, FailedListingCountsAsALookThatFoundNothing)
{
    attach("MTT-1", SimMode::Maintenance);
    FlakyBus flaky(*bus);
    // One failed listing makes a single look return nothing although MTT-1 is present. With
    // keep-on, the next look finds it, giving three 2000 ms sleeps over both calls.
    flaky.failuresLeft = 1;
    EXPECT_FALSE(waitForMttDevice(flaky, false, clock));
    flaky.failuresLeft = 1;
    const auto found = waitForMttDevice(flaky, true, clock);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->serialNumber(), "MTT-1");
    EXPECT_THAT(clock.sleeps(), ElementsAre(2000, 2000, 2000));
}

// ---- the mode request ---------------------------------------------------------------------------

TEST_F(DiscoveryTest, ModeRequestRestartsTheDeviceIntoTheOtherMode)
{
    SimRestartingDevice& device = attach("DEV-1", SimMode::Normal);
    const auto normal = device.current();
    // The checks on control setups show the maintenance request sending value 0 and the request
    // back to normal sending value 1, with the same request type and request.
    setDeviceMode(entryOf("DEV-1").first, true);
    EXPECT_THAT(normal->controlSetups(), Contains(SimSetup{0x40, 0x20, 0, 0, 0}));

    // Off the bus at the first look, back at the second.
    const auto maintenance = waitForMttDevice(*bus, true, clock);
    ASSERT_TRUE(maintenance);
    EXPECT_EQ(maintenance->serialNumber(), "DEV-1");
    // The restarted device has a new bus address, so the returned device is a fresh listing and
    // not the handle that was switched.
    EXPECT_NE(maintenance->getLibUsbDevicePath().deviceAddress, normal->address);
    EXPECT_EQ(clock.sleeps().size(), 2u);

    const auto inMaintenance = device.current();
    setDeviceMode(maintenance, false);
    EXPECT_THAT(inMaintenance->controlSetups(), Contains(SimSetup{0x40, 0x20, 1, 0, 0}));
    EXPECT_THAT(device.requests(), ElementsAre(SimMode::Maintenance, SimMode::Normal));
    // Right after the request the device is off the bus; it comes back in normal mode only once
    // RESTART_ABSENCE_MS has passed on the clock.
    EXPECT_TRUE(getDevices(*bus).empty());
    clock.advance(qx::test::RESTART_ABSENCE_MS);
    EXPECT_THAT(SerialsAndModes(getDevices(*bus)), ElementsAre(std::pair<std::string, bool>{"DEV-1", false}));
}

TEST_F(DiscoveryTest, RestartWaitReportsADeviceThatDoesNotComeBack)
{
    struct Case {
        std::string name;
        std::function<void(SimRestartingDevice&)> fault;
    };
    const std::vector<Case> cases{
        {"refused", [](SimRestartingDevice& d) { d.modeSwitch().failRequests(LIBUSB_ERROR_PIPE); }},
        {"gone", [](SimRestartingDevice& d) { d.modeSwitch().failRequests(LIBUSB_ERROR_NO_DEVICE); }},
        {"never back", [](SimRestartingDevice& d) { d.modeSwitch().onRestart([&d](SimMode) { d.unplug(); }); }},
        {"cannot be opened", [this](SimRestartingDevice&) { failOpens(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRestartingDevice& device = attach("DEV-" + c.name, SimMode::Normal);
        c.fault(device);
        const auto entry = onlyDevice();
        ManualClock local;
        // setDeviceMode raises nothing for any of these faults; the failure shows only as
        // waitForMttDevice using its full 20 s and returning nothing.
        EXPECT_NO_THROW(setDeviceMode(entry.first, true));
        EXPECT_FALSE(waitForMttDevice(*bus, true, local));
        EXPECT_EQ(local.elapsedMs(), 20'000);
        // Unplugged so the next case's onlyDevice finds a single device.
        device.unplug();
    }
    // A null device is accepted without throwing.
    EXPECT_NO_THROW(setDeviceMode(nullptr, true));
}

// ---- firmware version and configuration name ---------------------------------------------------

TEST_F(DiscoveryTest, FirmwareVersionIsThePrimaryPackagesOrZeroWhenItCannotBeRead)
{
    struct Case {
        std::string name;
        std::function<void(SimRestartingDevice&)> fault;
        qx::sys::Version expected;
    };
    const std::vector<Case> cases{
        {"read", [](SimRestartingDevice&) {}, {10, 4, 12}},
        {"command fails", [](SimRestartingDevice& d) { d.engine().failCommand(1, LIBUSB_ERROR_PIPE); }, {0, 0, 0}},
        {"result fails", [](SimRestartingDevice& d) { d.engine().failResult(1, LIBUSB_ERROR_TIMEOUT); }, {0, 0, 0}},
        {"no answer", [](SimRestartingDevice& d) { d.engine().setResult(2, {}); }, {0, 0, 0}},
        {"cannot be opened", [this](SimRestartingDevice&) { failOpens(); },
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRestartingDevice& device = attach("DEV-" + c.name, SimMode::Maintenance);
        c.fault(device);
        const auto entry = onlyDevice();
        // A device that cannot be opened, a failed command or result, or an empty answer all give
        // version 0.0.0 instead of an exception.
        EXPECT_EQ(getFirmwareVersion(entry.first), c.expected);
        device.unplug();
    }
    EXPECT_EQ(getFirmwareVersion(nullptr), qx::sys::Version(0, 0, 0));
}

TEST_F(DiscoveryTest, ConfigurationNameIsTheLastRunOfNonZeroBytesOfTheSection)
{
    struct Case {
        std::string name;
        std::vector<SimConfigRecord> records;
        std::uint32_t sectionAddress;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"name alone", {{NAME_TAG, Text("ABC")}}, 0x600000, "ABC"},
        {"second address", {{MIN_FIRMWARE_TAG, {10, 0, 0}}, {NAME_TAG, Text("Cfg@X@Y@7@1500")}}, 0xE00000,
         "Cfg@X@Y@7@1500"},
        // Whatever record holds the last non-zero bytes gives the name.
        {"name not last", {{NAME_TAG, Text("ABC")}, {0x0101, Text("QR")}}, 0x600000, "QR"},
        {"zero inside", {{NAME_TAG, Text(std::string("AB\0CD", 5))}}, 0x600000, "CD"},
        {"bytes kept", {{NAME_TAG, Bytes{'x', 0xC3, 0x9C, 0x7F}}}, 0x600000, "x\xC3\x9C\x7F"},
        // The identifier is the only non-zero run of a section without records.
        {"terminator only", {}, 0x600000, "cFG\xA0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMaintenanceEngine::Options options;
        options.configRecords = c.records;
        options.configSectionAddress = c.sectionAddress;
        SimRestartingDevice& device = attach("DEV-" + c.name, SimMode::Maintenance, SERVED_PRODUCT, options);
        // For "AB\0CD" the non-zero runs are AB and CD, and the last, CD, is the name. The
        // 0xE00000 case shows the section is found at either address.
        EXPECT_EQ(readConfigName(entryOf("DEV-" + c.name).first), c.expected);
        device.unplug();
    }
}

TEST_F(DiscoveryTest, ConfigurationNameFailuresReachTheCaller)
{
    struct Case {
        std::string name;
        std::function<void(SimRestartingDevice&)> fault;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"no section", [](SimRestartingDevice&) {}, "ERROR: Could not locate start of config in flash"},
        {"command fails", [](SimRestartingDevice& d) { d.engine().failCommand(2, LIBUSB_ERROR_PIPE); },
         labels::ErrorMsgUsbSendCmdFailed},
        {"flash read fails", [](SimRestartingDevice& d) { d.engine().failFlashRead(3, LIBUSB_ERROR_TIMEOUT); },
         labels::ErrorMsgUsbGetResultFailed},
        {"cannot be opened", [this](SimRestartingDevice&) { failOpens(); },
         labels::ErrorMsgInvalidMttDevice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMaintenanceEngine::Options options;
        // Address 0 gives the engine no configuration section, which produces the could-not-locate
        // error.
        if (c.name == "no section") {
            options.configSectionAddress = 0;
        }
        SimRestartingDevice& device = attach("DEV-" + c.name, SimMode::Maintenance, SERVED_PRODUCT, options);
        c.fault(device);
        const auto entry = onlyDevice();
        // try and catch are used instead of EXPECT_THROW so the exact message text can be
        // compared.
        try {
            (void)readConfigName(entry.first);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
        device.unplug();
    }
}

// ---- log entry ---------------------------------------------------------------------------------

TEST(SaveFwVersionAndConfigName, WritesThreeInfoEntriesToTheToolsOwnLog)
{
    // The log file is shared, so only its last three decoded lines are checked. The expected
    // file:line tags tie each entry to a line of utils.cpp, so moving those logging lines breaks
    // this test.
    saveFwVersionAndConfigName({10, 4, 12}, "Cfg@X@Y@7@1500");
    const std::vector<std::string> lines =
        qx::test::DecodeLogFile(qx::sys::debugLocation() + "Tunekit.log", {.storedTexts = true});
    const std::vector<std::pair<std::string, std::string>> expected{
        {"utils.cpp:213", "No configuration matches the device"},
        {"utils.cpp:214", "Firmware version: 10.4.12"},
        {"utils.cpp:215", "Configuration name: Cfg@X@Y@7@1500"},
    };
    ASSERT_GE(lines.size(), expected.size());
    // Index of the first of the last three lines, which are the ones this call must have written.
    const std::size_t first = lines.size() - expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& line = lines[first + i];
        SCOPED_TRACE(line);
        EXPECT_NE(line.find(expected[i].first), std::string::npos);
        EXPECT_NE(line.find(expected[i].second), std::string::npos);
        EXPECT_NE(line.find("INFO"), std::string::npos);
        EXPECT_NE(line.find("Tunekit"), std::string::npos);
    }
}

// ---- programming steps -----------------------------------------------------------------------

// The maintenance engine's programming-mode commands.
std::vector<Bytes> ProgrammingModeCommands(const SimMaintenanceEngine& engine)
{
    std::vector<Bytes> found;
    for (const Bytes& command : engine.commands()) {
        if (command.at(0) == 0x80) {
            found.push_back(command);
        }
    }
    return found;
}

// A configuration whose minimum firmware version the simulated device meets.
SimMaintenanceEngine::Options UpToDateDevice()
{
    SimMaintenanceEngine::Options options;
    options.primaryVersion = {10, 4, 12};
    options.backupVersion = {10, 4, 12};
    return options;
}

// The firmware step sends the first form twice. The configuration step sends the second form and
// then the firmware form.
const Bytes PROGRAMMING_MODE_FIRMWARE{0x80, 0, 4, 0, 0, 0, 0, 0};
const Bytes PROGRAMMING_MODE_CONFIG{0x80, 0, 4, 0, 1, 0, 0x00, 0x18};

TEST_F(DiscoveryTest, FirmwareStepSendsTheEmbeddedPackage)
{
    SimRestartingDevice& sim = attach("MTT-1", SimMode::Maintenance, SERVED_PRODUCT, UpToDateDevice());
    // The package reaching the simulated DFU engine must equal the generator's package byte for
    // byte.
    programEmbeddedFirmware(bus.get(), onlyDevice().first, clock);

    EXPECT_EQ(sim.dfu().image(), qx::test::generatePackage());
    EXPECT_EQ(ProgrammingModeCommands(sim.engine()), (std::vector<Bytes>{PROGRAMMING_MODE_FIRMWARE,
                                                                         PROGRAMMING_MODE_FIRMWARE}));
}

TEST_F(DiscoveryTest, ConfigurationStepSendsTheConfigurationSection)
{
    SimRestartingDevice& sim = attach("MTT-1", SimMode::Maintenance, SERVED_PRODUCT, UpToDateDevice());
    const std::string& text = configList.begin()->second;
    // The first entry by name serves as a real configuration text.
    programNewConfig(bus.get(), onlyDevice().first, text, clock);

    EXPECT_EQ(ProgrammingModeCommands(sim.engine()), (std::vector<Bytes>{PROGRAMMING_MODE_CONFIG,
                                                                         {0x80, 0, 4, 0, 0, 0, 0, 0}}));
    ASSERT_EQ(sim.dfu().images().size(), 1u);
    std::istringstream memText(text);
    // Only the data bytes of the mem text reach the DFU engine; its address does not travel with
    // the image.
    EXPECT_EQ(sim.dfu().image(), qx::vorn::qx3::mtt::MemFileReader().readData(memText).data);
}

TEST_F(DiscoveryTest, ProgrammingStepErrorsReachTheCaller)
{
    attach("NORMAL-1", SimMode::Normal);
    // A normal-mode device cannot take data, and a null device is refused with a message of its
    // own.
    EXPECT_THAT([&] { programEmbeddedFirmware(bus.get(), onlyDevice().first, clock); },
                ::testing::ThrowsMessage<std::runtime_error>("No device in maintenance mode to take the data"));
    EXPECT_THAT([&] { programEmbeddedFirmware(bus.get(), nullptr, clock); },
                ::testing::ThrowsMessage<std::runtime_error>("No device to program"));

    // The normal device is unplugged so onlyDevice finds the maintenance one.
    devices.front()->unplug();
    SimRestartingDevice& sim = attach("MTT-1", SimMode::Maintenance, SERVED_PRODUCT, UpToDateDevice());
    // Empty text fails to parse before any programming-mode command is sent, as the empty command
    // list below shows.
    EXPECT_THAT([&] { programNewConfig(bus.get(), onlyDevice().first, "", clock); },
                ::testing::ThrowsMessage<std::runtime_error>("ERROR: Invalid .mem file format."));
    EXPECT_THAT(ProgrammingModeCommands(sim.engine()), IsEmpty());
}

// The data go to the first maintenance-mode device in bus order, whichever device is served.
TEST_F(DiscoveryTest, DataGoToTheFirstMaintenanceDevice)
{
    SimRestartingDevice& first = attach("MTT-1", SimMode::Maintenance, SERVED_PRODUCT, UpToDateDevice());
    SimRestartingDevice& second = attach("MTT-2", SimMode::Maintenance, SERVED_PRODUCT, UpToDateDevice());
    // MTT-2 is passed in and receives the programming-mode commands, but the image lands on
    // MTT-1's DFU engine, the first maintenance device on the bus.
    programNewConfig(bus.get(), entryOf("MTT-2").first, configList.begin()->second, clock);

    EXPECT_EQ(ProgrammingModeCommands(second.engine()).size(), 2u);
    EXPECT_THAT(ProgrammingModeCommands(first.engine()), IsEmpty());
    EXPECT_EQ(first.dfu().images().size(), 1u);
    EXPECT_THAT(second.dfu().images(), IsEmpty());
}

} // namespace
} // namespace qx::app
