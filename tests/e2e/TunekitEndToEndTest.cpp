// The real tool, the real libusb and the kernel's usbfs interface as umockdev emulates it, in
// front of the same simulated devices that the unit tests use. Every wait is the tool's own,
// in real time: the cases are few and run side by side under CTest.

#include "app/affected.h"
#include "app/UpdateFlow.h"
#include "app/list.h"
#include "core/sys/usb/Constants.h"
#include "mtt/MemFileReader.h"
#include "mtt/UpdData.h"
#include "tests/e2e/E2eEnvironment.h"
#include "tests/e2e/ToolProcess.h"
#include "tests/e2e/UmockdevBus.h"
#include "tests/mtt/EdidBytes.h"
#include "tests/support/GeneratedPackage.h"
#include "tests/support/SimRestartingDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace qx::test::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint16_t SERVED_PRODUCT = 0xff20;
constexpr std::uint16_t OTHER_PRODUCT = 0x9120;
// How long a restarting device is away from the bus: longer than one poll of the wait for the
// device's return to normal operation, which counts a device only once it was seen absent.
constexpr auto RESTART_ABSENCE = 1500ms;
constexpr auto SHORT_RUN = 15s;
constexpr auto UPDATE_RUN = 60s;
constexpr std::uint32_t CONFIG_ADDRESS = 0x600000;
constexpr std::uint32_t FIRMWARE_ADDRESS = 0x000000;
constexpr std::uint32_t UPD_ADDRESS = 0xFF0000;
constexpr std::uint16_t NAME_TAG = SimMaintenance::CONFIG_NAME_TAG;
constexpr std::uint16_t MIN_FIRMWARE_TAG = SimMaintenance::CONFIG_MIN_FIRMWARE_TAG;

const std::string FAILURE = std::string("There was a problem with attempting to update the device. Please contact ") +
                            qx::app::SUPPORT_ADDRESS + " for assistance.\n";
const std::string FINISHED = "Update complete. Restarting the device...\n";
const std::string FAQ = "Waiting for device...\nNo device to update detected. Please consult the FAQ.\n";

std::string KnownName()
{
    return qx::app::configList.begin()->first;
}

// The dots follow real time; a stage shows at least one.
std::string WithoutDotCounts(const std::string& console)
{
    static const std::regex dots(R"((Preparing device for update\.|Rebooting\.|Update in progress\.\.\.)\.+)");
    return std::regex_replace(console, dots, "$1<dots>");
}

std::string DeviceName(std::uint16_t product, const std::string& serial)
{
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04x", product);
    return std::string("USB_") + hex + "-" + serial;
}

// The console of one served device, from its discovery to the end of the update.
std::string Served(const std::string& serial, bool prompted)
{
    return std::string("A device needing update was found.\n") +
           (prompted ? "Press Enter to start update process - it will take approximately 2 minutes " : "") +
           "Connecting to " + DeviceName(SERVED_PRODUCT, serial) +
           "...\nPreparing device for update.<dots>DONE\nRebooting.<dots>DONE\nUpdate in progress...<dots>DONE\n" +
           FINISHED;
}

// A type 0 device that needs the first configuration the tool carries, with an EDID in its UPD
// region and another one in its configuration.
SimMaintenanceEngine::Options NeedingUpdate()
{
    const std::string name = KnownName();
    SimMaintenanceEngine::Options options;
    options.primaryVersion = {10, 4, 12};
    options.configRecords = {{MIN_FIRMWARE_TAG, {10, 0, 0}}, {NAME_TAG, Bytes(name.begin(), name.end())}};
    options.updRecords = {{qx::qx3arc::config::tag_UpdEdid, EdidRecord(PatternEdid(1))}};
    return options;
}

class TunekitEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string reason = SkipReason();
        if (!reason.empty() && Required()) {
            FAIL() << "the end-to-end tests cannot run here although " << REQUIRED_VARIABLE
                   << " requires them: " << reason;
        }
        if (!reason.empty()) {
            GTEST_SKIP() << reason;
        }
        bus = std::make_unique<UmockdevBus>(RESTART_ABSENCE);
    }

    SimRestartingDevice& attach(const std::string& serial, SimMode mode, std::uint16_t product = SERVED_PRODUCT,
                                SimMaintenanceEngine::Options engine = NeedingUpdate())
    {
        const auto address = static_cast<std::uint8_t>(10 + 20 * devices.size());
        devices.push_back(std::make_unique<SimRestartingDevice>(
            *bus, SimRestartingDevice::Options{
                      {qx::sys::usb::QUOXEL_VENDOR_ID, product, serial, "Sim maker", "Sim display", 1, address},
                      mode,
                      std::move(engine)}));
        SimRestartingDevice& device = *devices.back();
        device.engine().setResult(0x30, SimMaintenance::Block(0x30, PatternEdid(2)));
        bus->settle();
        return device;
    }

    std::unique_ptr<ToolProcess> start(const std::vector<std::string>& arguments, const std::string& input = "",
                                       const std::optional<RefusedCalls>& refused = std::nullopt)
    {
        return std::make_unique<ToolProcess>(QX_TUNEKIT_PATH, arguments, input,
                                             std::vector<std::string>{"LD_PRELOAD=" + ToolPreload()},
                                             refused);
    }

    // The console of a run that ended by itself within `limit`, with exit status 0.
    std::string finished(ToolProcess& tool, std::chrono::milliseconds limit)
    {
        const std::optional<int> status = tool.wait(limit);
        EXPECT_TRUE(status.has_value()) << "still running after " << limit.count() << " ms:\n" << tool.output();
        if (status) {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        }
        EXPECT_EQ(tool.errors(), "");
        return tool.output();
    }

    // What the device's flash holds once the update is through: the package, the selected
    // configuration's section and the refreshed EDID.
    static void expectUpdated(SimRestartingDevice& device)
    {
        const Bytes package = generatePackage();
        EXPECT_EQ(device.engine().readFlash(FIRMWARE_ADDRESS, package.size()), package);
        std::istringstream configText(qx::app::getConfig(KnownName()));
        const Bytes section = qx::vorn::qx3::mtt::MemFileReader().readData(configText).data;
        EXPECT_EQ(device.engine().readFlash(CONFIG_ADDRESS, section.size()), section);
        const Bytes upd = UpdRegionBytes({{qx::qx3arc::config::tag_UpdEdid, EdidRecord(PatternEdid(2))}});
        EXPECT_EQ(device.engine().readFlash(UPD_ADDRESS, upd.size()), upd);
        EXPECT_EQ(device.mode(), SimMode::Normal);
    }

    // Only standard requests (descriptors, strings) reached the device.
    static void expectUntouched(SimRestartingDevice& device)
    {
        for (const SimSetup& setup : device.current()->controlSetups()) {
            EXPECT_EQ(setup.bmRequestType & 0x60, 0) << "request " << int{setup.bRequest};
        }
        EXPECT_TRUE(device.requests().empty());
        EXPECT_TRUE(device.dfu().images().empty());
    }

    // Declared before the bus: the bus's handler threads call into the devices until it ends.
    std::vector<std::unique_ptr<SimRestartingDevice>> devices;
    std::unique_ptr<UmockdevBus> bus;
};

TEST_F(TunekitEndToEndTest, UpdatesATypeZeroDevice)
{
    SimRestartingDevice& device = attach("E2E-1", SimMode::Maintenance);
    const auto begin = std::chrono::steady_clock::now();
    const auto tool = start({}, "\n");

    const std::string console = finished(*tool, UPDATE_RUN);

    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::cout << "single update run: " << seconds << " s; the console as it came:\n" << tool->timeline();
    EXPECT_EQ(WithoutDotCounts(console), "Waiting for device...\n" + Served("E2E-1", true));
    expectUpdated(device);
    EXPECT_THAT(device.requests(), ::testing::ElementsAre(SimMode::Maintenance, SimMode::Normal));
}

TEST_F(TunekitEndToEndTest, BatchServesOneDeviceAfterTheOtherUntilStopped)
{
    SimRestartingDevice& first = attach("E2E-A", SimMode::Maintenance);
    const auto tool = start({"-batch"});

    ASSERT_TRUE(tool->waitForOutput(FINISHED + "Waiting for device...\n", UPDATE_RUN)) << tool->output();
    // The operator swaps the updated device for the next one.
    first.unplug();
    SimRestartingDevice& second = attach("E2E-B", SimMode::Maintenance);
    ASSERT_TRUE(tool->waitForOutput(FINISHED + "Waiting for device...\n", UPDATE_RUN, 2)) << tool->output();
    tool->signal(SIGTERM);
    const std::optional<int> status = tool->wait(10s);

    ASSERT_TRUE(status.has_value()) << "the signal did not stop the tool";
    EXPECT_EQ(WithoutDotCounts(tool->output()), "Waiting for device...\n" + Served("E2E-A", false) +
                                                    "Waiting for device...\n" + Served("E2E-B", false) +
                                                    "Waiting for device...\n");
    expectUpdated(first);
    expectUpdated(second);
}

TEST_F(TunekitEndToEndTest, TwoDevicesAreRefusedWithoutTouchingEither)
{
    SimRestartingDevice& first = attach("E2E-A", SimMode::Maintenance);
    SimRestartingDevice& second = attach("E2E-B", SimMode::Maintenance);
    const auto tool = start({}, "\n");

    EXPECT_EQ(finished(*tool, SHORT_RUN),
              "Waiting for device...\nMore than 1 device connected.\nPlease have only 1 device connected at any "
              "given time.");
    expectUntouched(first);
    expectUntouched(second);
}

TEST_F(TunekitEndToEndTest, ADeviceThatNeverReturnsFailsAfterTheRestartWait)
{
    SimRestartingDevice& device = attach("E2E-1", SimMode::Maintenance);
    device.modeSwitch().onRestart([&device](SimMode) { device.unplug(); });
    const auto tool = start({}, "\n");

    // The restart request follows the firmware stage's line end at once.
    ASSERT_TRUE(tool->waitForOutput("DONE\n", UPDATE_RUN)) << tool->output();
    const auto restart = std::chrono::steady_clock::now();
    const std::string console = finished(*tool, UPDATE_RUN);
    const auto waited = std::chrono::steady_clock::now() - restart;

    EXPECT_EQ(WithoutDotCounts(console), "Waiting for device...\nA device needing update was found.\n"
                                         "Press Enter to start update process - it will take approximately 2 "
                                         "minutes Connecting to " +
                                             DeviceName(SERVED_PRODUCT, "E2E-1") +
                                             "...\nPreparing device for update.<dots>DONE\nRebooting.<dots>\n" +
                                             FAILURE);
    EXPECT_THAT(console, Not(HasSubstr(FINISHED)));
    EXPECT_GE(waited, 19s);
    EXPECT_LE(waited, 26s);
}

TEST_F(TunekitEndToEndTest, ADfuErrorInTheDownloadEndsTheUpdate)
{
    constexpr std::uint16_t FAILING_BLOCK = 100;
    constexpr std::uint8_t ERR_WRITE = 3; // DFU status errWRITE
    SimRestartingDevice& device = attach("E2E-1", SimMode::Maintenance);
    device.dfu().failBlock(FAILING_BLOCK, ERR_WRITE);
    const auto tool = start({}, "\n");

    const std::string console = finished(*tool, UPDATE_RUN);

    EXPECT_EQ(WithoutDotCounts(console), "Waiting for device...\nA device needing update was found.\n"
                                         "Press Enter to start update process - it will take approximately 2 "
                                         "minutes Connecting to " +
                                             DeviceName(SERVED_PRODUCT, "E2E-1") +
                                             "...\nPreparing device for update.<dots>\n" + FAILURE);
    const std::vector<std::uint16_t> blocks = device.dfu().blockNumbers();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back(), FAILING_BLOCK);
    EXPECT_TRUE(device.requests().empty());
}

TEST_F(TunekitEndToEndTest, DevicesNotToBeServedGetTheFaqLine)
{
    struct Case {
        const char* name;
        SimMode mode;
        std::uint16_t product;
    };
    const std::vector<Case> cases{
        {"normal mode", SimMode::Normal, SERVED_PRODUCT},
        {"maintenance mode under another name", SimMode::Maintenance, OTHER_PRODUCT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRestartingDevice& device = attach(std::string("E2E-") + c.name[0], c.mode, c.product);
        const auto tool = start({}, "\n");
        EXPECT_EQ(finished(*tool, SHORT_RUN), FAQ);
        expectUntouched(device);
        device.unplug();
        bus->settle();
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// A process out of descriptors, for one kind of handle at a time. (A small open-file limit
// would do the same, but it starves the sanitizer runtime too.)
struct UsbStartFailure {
    const char* name;
    std::vector<int> calls;
    const char* line;
    const char* sanitizerConflict; // why the sanitized build cannot refuse these calls, if it cannot
};

// Names the row wherever GoogleTest prints the parameter (the CTest names among them).
void PrintTo(const UsbStartFailure& c, std::ostream* out)
{
    *out << c.name;
}

class UsbStartFailureTest : public TunekitEndToEndTest, public ::testing::WithParamInterface<UsbStartFailure> {};

TEST_P(UsbStartFailureTest, EndsTheToolWithOneLineAndStatusOne)
{
    const UsbStartFailure& c = GetParam();
    if (SANITIZED && c.sanitizerConflict != nullptr) {
        GTEST_SKIP() << c.sanitizerConflict;
    }
    const auto tool = start({}, "", RefusedCalls{c.calls, EMFILE});

    const std::optional<int> status = tool->wait(SHORT_RUN);

    ASSERT_TRUE(status.has_value()) << "still running:\n" << tool->output();
    ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status << ", standard error:\n" << tool->errors();
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_TRUE(std::regex_match(tool->errors(), std::regex(c.line))) << tool->errors();
    EXPECT_EQ(tool->output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    TunekitEndToEndTest, UsbStartFailureTest,
    ::testing::Values(
        UsbStartFailure{"LibusbCannotMakeItsEventHandles", {__NR_eventfd, __NR_eventfd2},
                        "USB could not be initialised: libusb reports LIBUSB_ERROR_[A-Z_]+\n", nullptr},
        UsbStartFailure{"TheServiceThreadCannotMakeItsStopFlag", {__NR_pipe2},
                        "USB could not be initialised: .*Too many open files\n",
                        "not run in this build: the sanitizer runtime makes pipes of its own, so refusing pipe2 "
                        "would fail it rather than the bus's service thread"}),
    [](const ::testing::TestParamInfo<UsbStartFailure>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qx::test::e2e
