/*
 * Runs the update flow end to end over a simulated USB bus and checks the exact console text an
 * operator sees, the images the simulated device receives and the flash it ends with. Each fixture
 * test attaches simulated devices, gives the flow its keystrokes through an in-memory input
 * stream, runs it and compares the output stream as a whole. Faults are set on the simulated
 * engine, its DFU side or its mode switch before the run. Batch runs keep waiting, so those tests
 * end them with an expected exception from a counting output buffer, from the input stream or from
 * the sleep hook. The last part launches the built tool as a child process and checks its usage
 * text and exit status.
 */
#include "app/UpdateFlow.h"

#include "app/affected.h"
#include "app/list.h"
#include "core/sys/usb/Device.h"
#include "mtt/MemFileReader.h"
#include "mtt/UpdData.h"
#include "tests/app/SimulatedBusTest.h"
#include "tests/mtt/EdidBytes.h"
#include "tests/support/GeneratedPackage.h"
#include "tests/support/PipeStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace qx::app {
namespace {

using qx::test::Bytes;
using qx::test::SimMaintenanceEngine;
using qx::test::SimMode;
using qx::test::SimRestartingDevice;
using qx::test::StopWaiting;
using qx::test::Text;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint16_t NAME_TAG = qx::test::SimMaintenance::CONFIG_NAME_TAG;
constexpr std::uint16_t MIN_FIRMWARE_TAG = qx::test::SimMaintenance::CONFIG_MIN_FIRMWARE_TAG;
// Flash address where the configuration image is expected to land; the end-to-end test reads it
// back and compares it with the last DFU image.
constexpr std::uint32_t CONFIG_ADDRESS = 0x600000;
// Passed to every flow as its dot interval; the dot counts in all expected strings follow from
// this value together with the test clock, so changing it changes them all.
constexpr std::chrono::hours ONE_DOT_PER_STAGE{1};

// Exact text printed after any failed step; consoles are compared whole, so this wording must
// match the flow's byte for byte.
const std::string FAILURE = std::string("There was a problem with attempting to update the device. Please contact ") +
                            SUPPORT_ADDRESS + " for assistance.\n";
// Success line; the failure cases check that it never appears.
const std::string FINISHED = "Update complete. Restarting the device...\n";

// The name of a configuration the tool carries, as a device that needs it reports it.
std::string KnownName()
{
    // Takes the first key of the tool's own configuration list, so the name is one the tool can
    // serve; configList must not be empty.
    return configList.begin()->first;
}

// Builds options for a simulated device with primary and backup firmware both at 10.4.12, a
// configuration requiring at least 10.0.0, and a name record holding the given name, which the
// flow uses to pick a configuration.
SimMaintenanceEngine::Options DeviceNamed(const std::string& name)
{
    SimMaintenanceEngine::Options options;
    options.primaryVersion = {10, 4, 12};
    options.backupVersion = {10, 4, 12};
    options.configRecords = {{MIN_FIRMWARE_TAG, {10, 0, 0}}, {NAME_TAG, Text(name)}};
    return options;
}

// The whole flow over a simulated bus, with the operator's keys given in advance.
class UpdateFlowTest : public qx::test::SimulatedBusTest {
protected:
    // Returns everything written to out so far; out accumulates across runs, so tests that run
    // twice clear it with out.str("") first.
    std::string run(bool batch = false)
    {
        UpdateFlow flow(*bus, batch, in, out, clock, ONE_DOT_PER_STAGE);
        flow.run();
        return out.str();
    }

    // The console up to the firmware stage for the device of this serial number.
    std::string served(const std::string& serial)
    {
        // No newline follows the prompt in the expected text, because the Enter key comes through
        // in, not out; the device name is taken from the simulated entry for that serial.
        return "Waiting for device...\nA device needing update was found.\n"
               "Press Enter to start update process - it will take approximately 2 minutes Connecting to " +
               entryOf(serial).first->deviceName() + "...\n";
    }

    // One Enter key, enough for the single prompt of a one-device run; the end-to-end test checks
    // that it was consumed.
    std::istringstream in{"\n"};
    std::ostringstream out;
};

TEST_F(UpdateFlowTest, UpdatesAMaintenanceDeviceEndToEnd)
{
    SimRestartingDevice& sim =
        attach("MTT-1", SimMode::Maintenance, qx::test::SERVED_PRODUCT, DeviceNamed(KnownName()));
    const std::string config = getConfig(KnownName());
    ASSERT_FALSE(config.empty());
    const std::string header = served("MTT-1");

    // Two dots for preparing and rebooting, four for the update stage; any change to stage order,
    // stage text or dot timing shows up here.
    EXPECT_EQ(run(), header + "Preparing device for update..DONE\nRebooting..DONE\nUpdate in progress....DONE\n" +
                         FINISHED);

    // Exactly two DFU images: the generated firmware package first, then the configuration.
    ASSERT_EQ(sim.dfu().images().size(), 2u);
    EXPECT_EQ(sim.dfu().images().front(), qx::test::generatePackage());
    std::istringstream configText(config);
    // The configuration text is parsed with the same reader to get the bytes the device should
    // have received.
    EXPECT_EQ(sim.dfu().images().back(), qx::vorn::qx3::mtt::MemFileReader().readData(configText).data);
    // The device is asked for maintenance mode, then normal mode, in that order, and is left in
    // normal mode.
    EXPECT_THAT(sim.requests(), ::testing::ElementsAre(SimMode::Maintenance, SimMode::Normal));
    EXPECT_EQ(sim.mode(), SimMode::Normal);
    const Bytes section = sim.dfu().images().back();
    EXPECT_EQ(sim.engine().readFlash(CONFIG_ADDRESS, section.size()), section);
    // The Enter key was read, so the flow prompted exactly where expected.
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
}

// A device that resets as it finishes writing answers the command that ends programming mode
// with "no device"; the firmware is written all the same, and the checks that follow judge.
TEST_F(UpdateFlowTest, ADeviceThatDropsOffAtTheClosingCommandIsStillUpdated)
{
    SimRestartingDevice& sim =
        attach("MTT-1", SimMode::Maintenance, qx::test::SERVED_PRODUCT, DeviceNamed(KnownName()));
    const std::string header = served("MTT-1");
    // The version query, the configuration information and the programming mode come before.
    sim.engine().failCommand(4, LIBUSB_ERROR_NO_DEVICE);

    EXPECT_EQ(run(), header + "Preparing device for update..DONE\nRebooting..DONE\nUpdate in progress....DONE\n" +
                         FINISHED);

    ASSERT_EQ(sim.dfu().images().size(), 2u);
    EXPECT_EQ(sim.dfu().images().front(), qx::test::generatePackage());
    // The failed command is not among those the device took: the firmware's programming mode
    // (mode 0 at address 0, the same bytes) is followed by the next step's flash reads.
    const std::vector<Bytes> commands = sim.engine().commands();
    // At least four commands must have reached the device for the indexes below to be valid.
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[2], (Bytes{0x80, 0, 4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(commands[3].at(0), 8);
}

// Stage texts and dots are what an operator watches for minutes: each must reach the terminal
// while its stage runs, not in one burst with "DONE".
TEST_F(UpdateFlowTest, StageTextsAndDotsReachTheTerminalWhileTheStageRuns)
{
    attach("MTT-1", SimMode::Maintenance, qx::test::SERVED_PRODUCT, DeviceNamed(KnownName()));
    qx::test::PipeStream terminal;
    std::vector<std::string> seenDuringWaits;
    // Each simulated sleep records what has arrived at the terminal so far; a stage text found
    // among these snapshots proves it was visible before its stage finished.
    clock.onSleep([&](std::int64_t) { seenDuringWaits.push_back(terminal.arrived()); });

    UpdateFlow(*bus, false, in, terminal.stream(), clock, ONE_DOT_PER_STAGE).run();

    EXPECT_THAT(terminal.arrived(), EndsWith(FINISHED));
    // Each stage text with all its dots must end some snapshot, that is, it arrived before "DONE"
    // was appended.
    for (const std::string stage : {"Preparing device for update..", "Rebooting..", "Update in progress...."}) {
        SCOPED_TRACE(stage);
        EXPECT_THAT(seenDuringWaits, ::testing::Contains(EndsWith(stage)));
    }
}

// Ends the run once the two-device prompt has been written `limit` times.
class PromptCounter : public std::stringbuf {
public:
    explicit PromptCounter(int limit) : m_limit(limit) {}

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        // Only a chunk containing the prompt is counted, so the prompt must reach xsputn in one
        // call; the counter grows only when it is found. With a limit of 3, prompts one to three
        // are stored and the fourth throws before it is stored, so str() holds exactly three.
        if (std::string(text, static_cast<std::size_t>(count)).find("Press enter to continue") != std::string::npos &&
            ++m_prompts > m_limit) {
            throw StopWaiting();
        }
        return std::stringbuf::xsputn(text, count);
    }

private:
    const int m_limit;
    int m_prompts = 0;
};

// An unattended batch run with its input at the end (a service, </dev/null) must not list the
// bus and prompt as fast as it can: each prompt then waits a poll interval.
TEST_F(UpdateFlowTest, BatchModeAtTheEndOfInputWaitsASecondForEachKey)
{
    attach("MTT-1", SimMode::Maintenance);
    attach("MTT-2", SimMode::Maintenance);
    PromptCounter console(3);
    std::ostream counted(&console);
    // With badbit in the exception mask the ostream rethrows the buffer's StopWaiting instead of
    // only setting badbit, so the run ends.
    counted.exceptions(std::ios::badbit);
    // Empty input: every key read meets the end of input at once.
    in.str("");

    UpdateFlow flow(*bus, true, in, counted, clock, ONE_DOT_PER_STAGE);
    EXPECT_THROW(flow.run(), StopWaiting);

    // One 1000 ms wait per prompt answered from the empty input; the fourth prompt throws before a
    // fourth wait can happen.
    EXPECT_THAT(clock.sleeps(), ::testing::ElementsAre(1000, 1000, 1000));
    const std::string pass = "Waiting for device...\nMore than 1 device connected.\n"
                             "Please have only 1 device connected at any given time.";
    EXPECT_EQ(console.str(), pass + "\nPress enter to continue " + pass + "\nPress enter to continue " + pass +
                                 "\nPress enter to continue " + pass);
}

TEST(CreateBusTest, AUsbStartUpFailureIsOneLineNamingTheProblem)
{
    using qx::test::FakeDriver;
    // Wraps a fake driver in the real bus implementation with an owner that deletes it, so a
    // failing driver call surfaces through createBus.
    const auto overDriver = [](std::unique_ptr<FakeDriver> driver) {
        return qx::sys::usb::Bus::Owner(new qx::sys::usb::BusImpl(std::move(driver)),
                                        [](qx::sys::usb::Bus* bus) { delete bus; });
    };
    struct Case {
        const char* name;
        BusFactory create;
        std::string error;
    };
    // createBus either returns a bus and writes nothing, or returns null and writes one line: "USB
    // could not be initialised: " followed by the libusb error name or the exception text.
    const std::vector<Case> cases{
        {"libusb cannot be initialised",
         [&] {
             auto driver = std::make_unique<FakeDriver>();
             driver->failCall(FakeDriver::Op::init, LIBUSB_ERROR_NO_MEM);
             return overDriver(std::move(driver));
         },
         "USB could not be initialised: libusb reports LIBUSB_ERROR_NO_MEM\n"},
        {"no service thread",
         []() -> qx::sys::usb::Bus::Owner { throw std::runtime_error("Could not start the USB bus service thread"); },
         "USB could not be initialised: Could not start the USB bus service thread\n"},
        {"a bus", [&] { return overDriver(std::make_unique<FakeDriver>()); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream err;
        const qx::sys::usb::Bus::Owner bus = createBus(err, c.create);
        // A null bus is expected exactly when an error line is.
        EXPECT_EQ(bus == nullptr, !c.error.empty());
        EXPECT_EQ(err.str(), c.error);
    }
}

TEST_F(UpdateFlowTest, DevicesThatAreNotServedEndTheRun)
{
    attach("NORMAL-1", SimMode::Normal);
    EXPECT_EQ(run(), "Waiting for device...\nNo device to update detected. Please consult the FAQ.\n");

    // out accumulates, so it is cleared before each later run; devices stay attached, so each run
    // sees everything attached so far.
    out.str("");
    devices.front()->unplug();
    attach("OTHER-PRODUCT", SimMode::Maintenance, 0x9120);
    EXPECT_EQ(run(), "Waiting for device...\nNo device to update detected. Please consult the FAQ.\n");

    out.str("");
    attach("MTT-2", SimMode::Maintenance);
    // In this run the two-device message ends without a newline and no prompt follows.
    EXPECT_EQ(run(), "Waiting for device...\n"
                     "More than 1 device connected.\nPlease have only 1 device connected at any given time.");
}

TEST_F(UpdateFlowTest, AFailedStepGivesTheFailureMessageAndNeverSuccess)
{
    struct Case {
        const char* name;
        std::function<void(SimRestartingDevice&)> fault;
        std::string deviceName;
        std::string tail;
    };
    // Each tail ends with the failing stage's text without "DONE", then a newline and the failure
    // message; the stages before it end in "DONE".
    const std::vector<Case> cases{
        {"firmware download refused",
         [](SimRestartingDevice& sim) { sim.dfu().failDownload(3, LIBUSB_ERROR_PIPE); }, KnownName(),
         "Preparing device for update..\n" + FAILURE},
        {"no return after the restart",
         [](SimRestartingDevice& sim) { sim.modeSwitch().onRestart([&sim](SimMode) { sim.unplug(); }); },
         KnownName(), "Preparing device for update..DONE\nRebooting..\n" + FAILURE},
        {"unknown configuration name", [](SimRestartingDevice&) {}, "NO@SUCH@NAME@1@2",
         "Preparing device for update..DONE\nRebooting..DONE\n" + FAILURE},
        // The configuration is downloaded but the device drops it and keeps its old name.
        {"configuration without effect", [](SimRestartingDevice& sim) { sim.engine().programFrom({}); }, KnownName(),
         "Preparing device for update..DONE\nRebooting..DONE\nUpdate in progress....\n" + FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is rebuilt by hand for each case: the bus is dropped first so the leak list
        // can be checked empty, then the devices are cleared and SetUp runs again.
        bus.reset();
        EXPECT_THAT(finalLeaks, ::testing::IsEmpty());
        devices.clear();
        SetUp();
        SimRestartingDevice& sim = attach("MTT-1", SimMode::Maintenance, qx::test::SERVED_PRODUCT,
                                          DeviceNamed(c.deviceName));
        const std::string header = served("MTT-1");
        c.fault(sim);
        // clear() removes the end-of-input state left by the previous case before the Enter key is
        // restored.
        in.clear();
        in.str("\n");
        out.str("");

        const std::string console = run();

        EXPECT_EQ(console, header + c.tail);
        EXPECT_THAT(console, Not(HasSubstr(FINISHED)));
    }
}

TEST_F(UpdateFlowTest, BatchModeReportsADeviceOnceAndDoesNotPrompt)
{
    attach("NORMAL-1", SimMode::Normal);
    everySleep([](int) {}, 5);
    in.str("");
    // Batch mode keeps waiting after its report, so the run can only end by StopWaiting; the
    // report is printed once and only the waiting line repeats.
    EXPECT_THROW((void)run(true), StopWaiting);
    EXPECT_EQ(out.str(), "Waiting for device...\nNo device to update detected. Please consult the FAQ.\n"
                         "Waiting for device...\n");
}

TEST_F(UpdateFlowTest, BatchModeWaitsForAKeyWhileTwoDevicesAreAttached)
{
    attach("MTT-1", SimMode::Maintenance);
    attach("MTT-2", SimMode::Maintenance);
    // Two keys, then the input ends the run.
    in.str("ab");
    // With eofbit in the mask, the third key read, at end of input, throws ios_base::failure; "a"
    // and "b" answered the first two prompts, so three passes with their prompts are printed.
    in.exceptions(std::ios::eofbit);
    EXPECT_THROW((void)run(true), std::ios_base::failure);
    const std::string pass = "Waiting for device...\nMore than 1 device connected.\n"
                             "Please have only 1 device connected at any given time.\nPress enter to continue ";
    EXPECT_EQ(out.str(), pass + pass + pass);
}

// The configuration stage of a type 0 device refreshes the EDID kept in its UPD region: the
// region is read in chunks and written back through the substitute driver, which refuses
// control transfers above 4096 data bytes as libusb on Linux does.
TEST_F(UpdateFlowTest, ConfigurationStageRefreshesTheUpdEdid)
{
    SimMaintenanceEngine::Options options = DeviceNamed(KnownName());
    options.updRecords = {{qx::qx3arc::config::tag_UpdEdid, qx::test::EdidRecord(qx::test::PatternEdid(1))}};
    SimRestartingDevice& sim = attach("MTT-1", SimMode::Maintenance, qx::test::SERVED_PRODUCT, options);
    // The engine's result for 0x30 carries a second EDID pattern that differs from the first one
    // stored in the UPD region; after the run the region must hold a record of the second.
    sim.engine().setResult(0x30, qx::test::SimMaintenance::Block(0x30, qx::test::PatternEdid(2)));

    EXPECT_THAT(run(), EndsWith(FINISHED));

    // The expected region is built by the same helper, so the whole region layout is compared, not
    // only the EDID bytes.
    const Bytes region = qx::test::UpdRegionBytes(
        {{qx::qx3arc::config::tag_UpdEdid, qx::test::EdidRecord(qx::test::PatternEdid(2))}});
    EXPECT_EQ(sim.engine().readFlash(options.updRegionAddress, region.size()), region);
}

// ---- the program's command line ------------------------------------------------------------

struct ProgramRun {
    std::string output;
    int status = -1;
};

// Runs the built tool through the shell with its input from /dev/null and collects its standard
// output only; status stays -1 if popen fails or the child does not exit normally.
ProgramRun RunTunekit(const std::string& arguments)
{
    // The build knows where it put the tool (QX_TUNEKIT_PATH).
    const std::string command = std::string(QX_TUNEKIT_PATH) + " " + arguments + " </dev/null";
    ProgramRun result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return result;
    }
    char buffer[512];
    std::size_t got = 0;
    // Reads until fread returns 0, at end of stream or on a read error.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, got);
    }
    const int status = pclose(pipe);
    SCOPED_TRACE(command);
    // WEXITSTATUS keeps only the low 8 bits, so a program that returns -1 is seen as 255.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Exact usage text; help and unknown-argument runs must print it byte for byte.
const std::string USAGE = "QX-9xxx Tunekit (TRQN5517 Release)\n--------------------\nUsage:\n\n"
                          "Tunekit                                         Update one QX-9xxxx device\n"
                          "Tunekit -batch                                  Run the tool in automated mode, fixing "
                          "all connected devices\n"
                          "                                                (1 device at the time)\n"
                          "Tunekit -help                                   Display this help\n";

TEST(TunekitCommandLineTest, HelpAndUnknownArgumentsGiveTheUsage)
{
    struct Case {
        const char* arguments;
        std::string output;
        int status;
    };
    // Words such as "plain" and a lone "-" are not reported, but each unknown option starting with
    // '-' is reported on its own line before the usage, and then the status is 255 even when -help
    // is given.
    const std::vector<Case> cases{
        {"-help", USAGE, 0},
        {"-batch -help", USAGE, 0},
        {"plain - -help", USAGE, 0},
        {"-bogus", "Unknown argument: -bogus\n\n" + USAGE, 255},
        {"-help -x -y", "Unknown argument: -x\nUnknown argument: -y\n\n" + USAGE, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun run = RunTunekit(c.arguments);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.status, c.status);
    }
}

} // namespace
} // namespace qx::app
