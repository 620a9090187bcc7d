/*
 * Tests FlashProgramming against a simulated device in maintenance mode. Rig joins a
 * SimulatedMttDevice, whose maintenance engine records each command, to a SimDfuEngine that
 * answers the DFU requests. It adds an ImageReader serving a generated package, a manual clock and
 * a report stream, and hands them all to FlashProgramming. Tests inject faults into either engine
 * and then call one programming operation: firmware, data block, UPD, picture or configuration.
 * The results are read from the report text, the programming-mode commands (those starting with
 * 0x80), the USB control setups, the image the DFU engine assembled and the clock time.
 * Configuration and picture inputs are .mem text written by WriteMemFile from tag-record bytes.
 */
#include "mtt/FlashProgramming.h"

#include "core/sys/usb/DeviceList.h"
#include "firmwareupdater/FileReader.h"
#include "mtt/Labels.h"
#include "mtt/MemUtil.h"
#include "mtt/PalloxSkus.h"
#include "mtt/UpdData.h"
#include "tests/core/sys/usb/LogTail.h"
#include "tests/mtt/EdidBytes.h"
#include "tests/mtt/PictureTagList.h"
#include "tests/mtt/SimulatedMttDevice.h"
#include "tests/support/GeneratedPackage.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SimDfuEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt {
namespace {

using qx::test::Bytes;
using qx::test::ErrorText;
using qx::test::ManualClock;
using qx::test::SimDfuEngine;
using qx::test::SimMaintenanceEngine;
using qx::test::SimSetup;
namespace SimDfu = qx::test::SimDfu;
using Finalise = FlashProgramming::FinaliseFirmwareData;

constexpr int IO_ERROR = -1;      // LIBUSB_ERROR_IO
constexpr int NO_DEVICE = -4;     // LIBUSB_ERROR_NO_DEVICE
constexpr int TIMEOUT = -7;       // LIBUSB_ERROR_TIMEOUT
constexpr int STALL = -9;         // LIBUSB_ERROR_PIPE
// 344 × 1024 bytes. This matches the "344 K bytes" in HEADER and the 344 download blocks of 1024
// bytes that the full-write test expects.
constexpr std::size_t PACKAGE_SIZE = 352256;
// The .spkg ending matters: the cases for "lumora.bin" and for a name without an extension fail
// before the device is asked anything.
constexpr char FILE_NAME[] = "lumora.spkg";
// The report text for a firmware write that passes every check. Nothing more is added to the
// report on success.
constexpr char HEADER[] =
    "\nReading primary firmware from lumora.spkg\nProgramming primary firmware for device (QX-9120).\n"
    "Programming 344 K bytes\n";
constexpr char FIRMWARE_MODE_REFUSED[] = "Unable to set firmware programming mode as config is missing. Command Failed";
constexpr char MODE_REFUSED[] = "Unable to set firmware programming mode. Command Failed";
constexpr char DOWNLOAD_FAILED[] = "ERROR: Failed to download data to the device";
constexpr char STATUS_FAILED[] = "ERROR: Failed to get the status from the device";

// Serves one image under any name, or refuses to read.
class ImageReader : public qx::vorn::qx3::libfirmwareupdater::FileReader {
public:
    // Ignores the name; `readable` decides whether reading succeeds.
    bool readFile(const std::string&) override { return readable; }
    bool setRawData(const std::vector<std::uint8_t>& bytes) override {
        image = bytes;
        return true;
    }
    bool setSorvaneRawData(const std::vector<std::uint8_t>& bytes) override { return setRawData(bytes); }
    std::vector<std::uint8_t> getRawData() const override { return image; }

    bool readable = true;
    Bytes image;
};

// The eight-byte programming-mode command as the simulated engine records it: opcode 0x80, three
// fixed bytes, the mode, a zero, then a 16-bit address low byte first. Addresses are in 1024-byte
// units, so 0x600000 becomes 0x1800.
Bytes ProgrammingModeCommand(std::uint8_t mode, std::uint16_t address) {
    return {0x80, 0, 4, 0, mode, 0, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)};
}

// i * 13 alone would give every 1024-byte block the same bytes, because 13 × 1024 is a multiple of
// 256. Adding i / 1024 makes them differ: byte 0 is 0, byte 1024 is 1. A misplaced or repeated
// block then shows up in the image.
Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 1024);
    }
    return bytes;
}

// One device in maintenance mode that answers both the maintenance commands and the DFU
// requests, reached through one handle that serves as maintenance and as DFU handle.
struct Rig {
    // Members are built in declaration order, and `programming` comes last. The bus, reader,
    // report and clock it takes by reference therefore already exist. `sim` gets the DFU engine so
    // that one handle answers both protocols. The flags can pass nullptr instead of that handle to
    // test a missing maintenance or DFU handle.
    explicit Rig(SimMaintenanceEngine::Options mttOptions = {}, SimDfuEngine::Options dfuOptions = {},
                 bool withMaintenanceHandle = true, bool withDfuHandle = true)
        : dfu(std::make_shared<SimDfuEngine>(dfuOptions)), sim(std::move(mttOptions), dfu),
          programming(bus, withMaintenanceHandle ? sim.handle : nullptr, withDfuHandle ? sim.handle : nullptr,
                      reader, qx::sys::usb::lookupUsbDeviceHandle, "", report, clock) {
        // The package is set after construction; tests may replace it or make it unreadable before
        // calling an operation.
        reader.image = qx::test::generatePackage();
    }

    // Keeps only commands whose first byte is 0x80, the programming-mode opcode, in the order the
    // engine received them.
    [[nodiscard]] std::vector<Bytes> programmingModeCommands() const {
        std::vector<Bytes> found;
        for (const Bytes& command : sim.engine->commands()) {
            if (command.at(0) == 0x80) {
                found.push_back(command);
            }
        }
        return found;
    }

    std::shared_ptr<SimDfuEngine> dfu;
    qx::test::SimulatedMttDevice sim;
    qx::test::SimUsbBus bus;
    ImageReader reader;
    ManualClock clock;
    std::ostringstream report;
    FlashProgramming programming;
};

using RigChange = std::function<void(Rig&)>;

TEST(FlashProgrammingTest, WritesTheWholePackageAndLeavesProgrammingMode) {
    SimDfuEngine::Options dfuOptions;
    // Each block answers two busy statuses with a 3 ms poll timeout, and the write-back needs four
    // polls. The clock check at the end rests on these numbers.
    dfuOptions.busyPolls = 2;
    dfuOptions.busyPollTimeout = 3;
    dfuOptions.manifestPolls = 4;
    Rig rig({}, dfuOptions);
    ASSERT_EQ(rig.reader.image.size(), PACKAGE_SIZE);

    EXPECT_TRUE(rig.programming.programFirmware(FILE_NAME));

    EXPECT_EQ(rig.report.str(), HEADER);
    EXPECT_EQ(rig.dfu->image(), rig.reader.image);
    std::vector<std::uint16_t> blocks(344);
    // Blocks numbered 0 to 343, one per 1024 bytes. The zero-length download that ends the
    // transfer then carries number 344.
    std::iota(blocks.begin(), blocks.end(), std::uint16_t{0});
    EXPECT_EQ(rig.dfu->blockNumbers(), blocks);
    EXPECT_EQ(rig.dfu->finalBlockNumber(), std::optional<std::uint16_t>(344));
    EXPECT_TRUE(rig.dfu->manifested());
    EXPECT_EQ(rig.dfu->detaches(), 1);
    // The detach request carries a timeout of 100, which is also its setup's value field.
    EXPECT_EQ(rig.dfu->detachTimeout(), 100);
    // Configuration information before, programming mode 0 around the download.
    const std::vector<Bytes> commands = rig.sim.engine->commands();
    // The configuration information query (6) comes first, then the mode-0 command that opens
    // programming and the mode-0 command that closes it.
    ASSERT_EQ(commands.size(), 3U);
    EXPECT_EQ(commands[0], (Bytes{6, 0, 0, 0}));
    EXPECT_EQ(commands[1], ProgrammingModeCommand(0, 0));
    EXPECT_EQ(commands[2], ProgrammingModeCommand(0, 0));

    const std::vector<SimSetup> setups = rig.sim.device->controlSetups();
    const auto at = [&](const SimSetup& wanted) { return std::find(setups.begin(), setups.end(), wanted); };
    // Setups are matched on request type, request, value, index and length. 0x21 with request 0 is
    // the standard DFU detach, request 1 a download, and 0xA1 with request 3 a status request of 6
    // bytes.
    const auto detach = at({0x21, 0, 100, 1, 0});
    ASSERT_NE(detach, setups.end());
    // Block 0 follows the detach directly and is then polled for status, so there is no status
    // request before the first block.
    EXPECT_EQ(*(detach + 1), (SimSetup{0x21, 1, 0, 1, 1024}));
    EXPECT_EQ(*(detach + 2), (SimSetup{0xA1, 3, 0, 1, 6}));
    EXPECT_NE(at({0x21, 1, 343, 1, 1024}), setups.end());
    const auto last = at({0x21, 1, 344, 1, 0});
    ASSERT_NE(last, setups.end());
    // Status is polled before and after the zero-length download that ends the transfer.
    EXPECT_EQ(*(last - 1), (SimSetup{0xA1, 3, 0, 1, 6}));
    EXPECT_EQ(*(last + 1), (SimSetup{0xA1, 3, 0, 1, 6}));
    // The last setup is the eight-byte vendor request, which carries the command that closes
    // programming mode.
    EXPECT_EQ(setups.back(), (SimSetup{0x41, 0, 0, 0, 8}));
    // Each busy answer's poll timeout, then the write-back polls every 500 ms.
    EXPECT_EQ(rig.clock.elapsedMs(), 344 * 2 * 3 + 4 * 500);
}

TEST(FlashProgrammingTest, BackupFirmwareUsesModeThree) {
    Rig rig;
    EXPECT_TRUE(rig.programming.programBackupFirmware("backup.spkg"));
    EXPECT_EQ(rig.report.str(), "\nReading backup firmware from backup.spkg\nProgramming backup firmware for device "
                                "(QX-9120).\nProgramming 344 K bytes\n");
    // Backup firmware opens with mode 3 and still closes with mode 0.
    EXPECT_EQ(rig.programmingModeCommands(), (std::vector<Bytes>{ProgrammingModeCommand(3, 0),
                                                                 ProgrammingModeCommand(0, 0)}));
    EXPECT_EQ(rig.dfu->image(), rig.reader.image);
}

TEST(FlashProgrammingTest, OnlyFirmwareModesAreAccepted) {
    Rig rig;
    // Mode 0 is firmware and mode 3 backup. Any other mode makes programFirmwareByMode throw
    // before anything is reported or sent.
    for (const std::uint8_t mode : {1, 2, 4}) {
        SCOPED_TRACE(static_cast<int>(mode));
        EXPECT_EQ(ErrorText([&] { return rig.programming.programFirmwareByMode(FILE_NAME, mode); }),
                  "Unexpected program mode " + std::to_string(mode) + ", not 0 (firmware) or 3 (backup firmware)\n");
    }
    EXPECT_EQ(rig.report.str(), "");
    EXPECT_TRUE(rig.sim.device->controlSetups().empty());
}

TEST(FlashProgrammingTest, StoredConfigurationDecidesWhichFirmwareFits) {
    // The generated package is version 10.4.12.
    struct Case {
        const char* name;
        qx::sys::Version required;
        bool forced;
        bool accepted;
    };
    // A stored requirement of 0.0.0 counts as none. Only a required version above the package's
    // 10.4.12 refuses, and forced mode passes even then.
    const std::vector<Case> cases{
        {"older required", {10, 4, 11}, false, true},
        {"same version", {10, 4, 12}, false, true},
        {"nothing stored", {0, 0, 0}, false, true},
        {"newer build required", {10, 4, 13}, false, false},
        {"newer major required", {11, 0, 0}, false, false},
        {"forced past the check", {11, 0, 0}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMaintenanceEngine::Options options;
        options.requiredVersion = c.required;
        Rig rig(options);
        rig.programming.setForcedMode(c.forced);

        EXPECT_EQ(rig.programming.programFirmware(FILE_NAME), c.accepted);

        if (c.accepted) {
            EXPECT_EQ(rig.report.str(), HEADER);
            EXPECT_EQ(rig.dfu->image(), rig.reader.image);
            continue;
        }
        std::ostringstream required;
        required << c.required;
        // The refusal prints the version message and then the reading and programming lines, but
        // not the "344 K bytes" line. Neither the programming mode nor a detach follows.
        EXPECT_EQ(rig.report.str(),
                  "Device (QX-9120): Firmware not compatible with Device's configuration file.\n"
                  "Firmware version is 10.4.12\nConfig requires firmware version " +
                      required.str() +
                      " or later.\n\nReading primary firmware from lumora.spkg\n"
                      "Programming primary firmware for device (QX-9120).\n");
        EXPECT_TRUE(rig.programmingModeCommands().empty());
        EXPECT_EQ(rig.dfu->detaches(), 0);
    }
}

TEST(FlashProgrammingTest, ForcedModeSkipsTheConfigurationQuery) {
    Rig rig;
    rig.programming.setForcedMode(true);
    EXPECT_TRUE(rig.programming.programFirmware(FILE_NAME));
    // With the forced flag, only one result read happens, so the configuration query needed for
    // the version check is skipped.
    EXPECT_EQ(rig.sim.engine->resultReads(), (std::vector<std::uint16_t>{4}));
}

TEST(FlashProgrammingTest, UnusableImagesAreReportedBeforeTheDeviceIsAsked) {
    struct Case {
        const char* name;
        std::string fileName;
        RigChange change;
        std::string report;
    };
    // An unreadable file leaves the report empty. An unknown extension stops after the "Reading"
    // line. A package with a bad magic value reports "Bad magic value" with no line break. Every
    // case ends with no USB control traffic.
    const std::vector<Case> cases{
        {"file not readable", FILE_NAME, [](Rig& rig) { rig.reader.readable = false; }, ""},
        {"no firmware kind for the name", "lumora.bin", [](Rig&) {},
         "\nReading primary firmware from lumora.bin\n"},
        {"name without extension", "lumora", [](Rig&) {}, "\nReading primary firmware from lumora\n"},
        {"invalid package", FILE_NAME,
         [](Rig& rig) { rig.reader.image = qx::test::generatePackage("bad-magic"); }, "Bad magic value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.change(rig);
        EXPECT_FALSE(rig.programming.programFirmware(c.fileName));
        EXPECT_EQ(rig.report.str(), c.report);
        EXPECT_TRUE(rig.sim.device->controlSetups().empty());
    }
}

// Every step that can fail ends in false with its text on the report stream, never in
// a success; nothing after the failed step reaches the device.
TEST(FlashProgrammingTest, AFailureAtAnyStepGivesFalseAndItsText) {
    struct Case {
        const char* name;
        RigChange change;
        std::string report;
    };
    // Wrap a fault set on the maintenance engine or the DFU engine into a RigChange, so that both
    // kinds fit one case table.
    const auto mtt = [](auto fault) { return [fault](Rig& rig) { fault(*rig.sim.engine); }; };
    const auto dfu = [](auto fault) { return [fault](Rig& rig) { fault(*rig.dfu); }; };
    const std::string header = HEADER;
    const std::vector<Case> cases{
        {"OTP information read", mtt([](auto& e) { e.failResult(1, TIMEOUT); }), "Get OTP info failed"},
        {"configuration information command", mtt([](auto& e) { e.failCommand(1, STALL); }),
         "Get flash info failed"},
        {"configuration information read", mtt([](auto& e) { e.failResult(2, IO_ERROR); }), "Get flash info failed"},
        {"programming mode, input/output error", mtt([](auto& e) { e.failCommand(2, IO_ERROR); }),
         header + FIRMWARE_MODE_REFUSED},
        {"programming mode, stall", mtt([](auto& e) { e.failCommand(2, STALL); }), header + FIRMWARE_MODE_REFUSED},
        {"programming mode, nothing taken", mtt([](auto& e) { e.failCommand(2, 0); }),
         header + FIRMWARE_MODE_REFUSED},
        {"detach", dfu([](auto& e) { e.failDetach(NO_DEVICE); }),
         header + "ERROR: Detach control message failed with code -4"},
        {"first block", dfu([](auto& e) { e.failDownload(0, STALL); }), header + DOWNLOAD_FAILED},
        {"200th block cut short", dfu([](auto& e) { e.failDownload(199, 1000); }), header + DOWNLOAD_FAILED},
        {"last block", dfu([](auto& e) { e.failDownload(343, TIMEOUT); }), header + DOWNLOAD_FAILED},
        {"zero-length download", dfu([](auto& e) { e.failFinalDownload(STALL); }), header + DOWNLOAD_FAILED},
        {"status request fails", dfu([](auto& e) { e.scriptStatusFailure(TIMEOUT); }), header + STATUS_FAILED},
        {"status reply too short", dfu([](auto& e) { e.scriptStatusBytes({0, 0, 0, 0, SimDfu::IDLE}); }),
         header + STATUS_FAILED},
        {"device error after block 100", dfu([](auto& e) { e.failBlock(100, SimDfu::ERR_WRITE); }),
         header + STATUS_FAILED},
        {"write-back ends in an error", dfu([](auto& e) { e.failManifest(SimDfu::ERR_VERIFY); }),
         header + "ERROR: DFU failed with error code: 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.change(rig);
        EXPECT_FALSE(rig.programming.programFirmware(FILE_NAME));
        EXPECT_EQ(rig.report.str(), c.report);
        // At most the one opening programming-mode command reaches the engine, so no closing
        // command follows a failed step.
        EXPECT_LE(rig.programmingModeCommands().size(), 1U);
    }
}

// A device that resets or leaves the bus as it finishes writing answers the command that
// ends programming mode with an error although the data is in flash: the write stands, and
// the failure goes to the log.
TEST(FlashProgrammingTest, FailedClosingCommandIsLoggedAndTheWriteStands) {
    struct Case {
        const char* name;
        // Firmware sends the configuration query first, so its closing command is the third. UPD
        // and data-block writes send no query, so theirs is the second.
        int commandNumber;  // of the closing command among the maintenance commands
        std::function<bool(Rig&)> write;
        int status;
    };
    const Bytes data = Pattern(2048);
    const std::vector<Case> cases{
        {"firmware, device gone", 3, [](Rig& rig) { return rig.programming.programFirmware(FILE_NAME); }, NO_DEVICE},
        {"firmware, stall", 3, [](Rig& rig) { return rig.programming.programFirmware(FILE_NAME); }, STALL},
        {"firmware, nothing taken", 3, [](Rig& rig) { return rig.programming.programFirmware(FILE_NAME); }, 0},
        {"UPD data, device gone", 2, [&](Rig& rig) { return rig.programming.programUpd(data); }, NO_DEVICE},
        {"data block, input/output error", 2,
         [&](Rig& rig) {
             // This call returns nothing, so the lambda returns true and the case rests on no
             // exception escaping.
             rig.programming.sendMemFileToDevice({0x600000, data});
             return true;
         },
         IO_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.sim.engine->failCommand(c.commandNumber, c.status);
        // The log tail sees only records written after it is created, which means those written by
        // the write below.
        const qx::sys::usb::test::LogTail log;

        EXPECT_TRUE(c.write(rig));

        // The closing command failed, so the device took only the first.
        EXPECT_EQ(rig.programmingModeCommands().size(), 1U);
        EXPECT_EQ(log.texts("FlashProgramming", "WARN"),
                  std::vector<std::string>{"The command that ends programming mode failed: " +
                                           std::to_string(c.status)});
    }
    // The full firmware result is unchanged by the failed closing command: the same report, the
    // same image, and the write-back done.
    Rig rig;
    rig.sim.engine->failCommand(3, NO_DEVICE);
    EXPECT_TRUE(rig.programming.programFirmware(FILE_NAME));
    EXPECT_EQ(rig.report.str(), HEADER);
    EXPECT_EQ(rig.dfu->image(), rig.reader.image);
    EXPECT_TRUE(rig.dfu->manifested());
}

TEST(FlashProgrammingTest, WriteBackThatNeverEndsGivesUpAfterAMinute) {
    SimDfuEngine::Options options;
    // A thousand write-back polls at 500 ms each would last 500 s, far past the limit.
    options.manifestPolls = 1000;
    Rig rig({}, options);

    EXPECT_FALSE(rig.programming.programFirmware(FILE_NAME));

    EXPECT_EQ(rig.report.str(), std::string(HEADER) + "ERROR: Flash Write Back did not finish within time");
    // The write-back gives up once a minute has passed, and within one poll interval after it.
    EXPECT_GT(rig.clock.elapsedMs(), 60000);
    EXPECT_LE(rig.clock.elapsedMs(), 60500);
    // Only the opening command is recorded, so no closing command follows the time-out.
    EXPECT_EQ(rig.programmingModeCommands().size(), 1U);
}

TEST(FlashProgrammingTest, MissingHandlesAreReportedWithoutProgramming) {
    {
        SCOPED_TRACE("no maintenance handle");
        // With no maintenance handle, nothing is reported before the invalid-device message, and
        // no control request is made at all.
        Rig rig({}, {}, false, true);
        EXPECT_FALSE(rig.programming.programFirmware(FILE_NAME));
        EXPECT_EQ(rig.report.str(), labels::ErrorMsgInvalidMttDevice);
        EXPECT_EQ(ErrorText([&] { return rig.programming.checkFirmwareVersion({1, 0, 0}); }),
                  labels::ErrorMsgInvalidMttDevice);
        EXPECT_TRUE(rig.sim.device->controlSetups().empty());
    }
    {
        SCOPED_TRACE("no DFU handle");
        Rig rig({}, {}, true, false);
        // With no DFU handle, the header is printed first, but the mode is never set, so the
        // missing DFU handle is found before the device is switched.
        EXPECT_FALSE(rig.programming.programFirmware(FILE_NAME));
        EXPECT_EQ(rig.report.str(), std::string(HEADER) + labels::ErrorMsgInvalidDfuDevice);
        EXPECT_TRUE(rig.programmingModeCommands().empty());
        EXPECT_EQ(ErrorText([&] {
                      return rig.programming.programUpd({1, 2, 3});
                  }),
                  labels::ErrorMsgInvalidDfuDevice);
        EXPECT_TRUE(rig.programmingModeCommands().empty());
    }
}

TEST(FlashProgrammingTest, MemBlockGoesToItsAddressWithoutWriteBack) {
    Rig rig;
    // 1025 bytes take two blocks, the second of a single byte. The address gives mode 1 at
    // 0x600000 / 1024 = 0x1800.
    const ProgrammingData block{0x600000, Pattern(1025)};

    rig.programming.sendMemFileToDevice(block);

    EXPECT_EQ(rig.programmingModeCommands(),
              (std::vector<Bytes>{ProgrammingModeCommand(1, 0x1800), ProgrammingModeCommand(0, 0)}));
    EXPECT_EQ(rig.dfu->image(), block.data);
    EXPECT_EQ(rig.dfu->blockNumbers(), (std::vector<std::uint16_t>{0, 1}));
    // A data block ends after its last block, with no zero-length download and so no write-back.
    EXPECT_EQ(rig.dfu->finalBlockNumber(), std::nullopt);
    EXPECT_EQ(rig.report.str(), "");
    const std::vector<SimSetup> setups = rig.sim.device->controlSetups();
    // Block 1 is sent with a length of 1, the one byte left over after 1024.
    EXPECT_NE(std::find(setups.begin(), setups.end(), SimSetup{0x21, 1, 1, 1, 1}), setups.end());
}

TEST(FlashProgrammingTest, UpdDataUsesModeTwo) {
    Rig rig;
    const Bytes data = Pattern(3000);
    EXPECT_TRUE(rig.programming.programUpd(data));
    EXPECT_EQ(rig.programmingModeCommands(),
              (std::vector<Bytes>{ProgrammingModeCommand(2, 0), ProgrammingModeCommand(0, 0)}));
    EXPECT_EQ(rig.dfu->image(), data);
}

// A block that the command cannot place exactly would overwrite flash below it.
TEST(FlashProgrammingTest, MemBlockAddressesTheCommandCannotCarryAreRefused) {
    struct Case {
        std::uint32_t address;
        std::string error;
    };
    // 0x600200 and 0x600001 leave a remainder when divided by 1024. 0x4000000 / 1024 = 0x10000
    // does not fit the command's 16 bits. Address 0 is taken to mean no address at all.
    const std::vector<Case> cases{
        {0x600200, "ERROR: Flash address 0x00600200 of the data block is not a multiple of 1024"},
        {0x600001, "ERROR: Flash address 0x00600001 of the data block is not a multiple of 1024"},
        {0x4000000, "ERROR: Flash address 0x04000000 of the data block is beyond the programming-mode command's reach"},
        {0, "ERROR: The data block has no flash address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Rig rig;
        EXPECT_EQ(ErrorText([&] {
                      rig.programming.sendMemFileToDevice({c.address, {1, 2, 3}});
                      return 0;
                  }),
                  c.error);
        // A refused address ends the call before any control request is made.
        EXPECT_TRUE(rig.sim.device->controlSetups().empty());
    }
    Rig rig;
    // 0x3FFFC00 / 1024 = 0xFFFF, the highest address the 16-bit field can carry.
    rig.programming.sendMemFileToDevice({0x3FFFC00, {1, 2, 3}});
    EXPECT_EQ(rig.programmingModeCommands().front(), ProgrammingModeCommand(1, 0xFFFF));
}

TEST(FlashProgrammingTest, DataWriteFailuresReachTheCaller) {
    struct Case {
        const char* name;
        RigChange change;
        std::string error;  // empty: no exception
        std::string report;
    };
    const std::vector<Case> cases{
        {"programming mode refused", [](Rig& rig) { rig.sim.engine->failCommand(1, IO_ERROR); }, "", MODE_REFUSED},
        {"programming mode stalled", [](Rig& rig) { rig.sim.engine->failCommand(1, STALL); }, "", MODE_REFUSED},
        {"detach", [](Rig& rig) { rig.dfu->failDetach(NO_DEVICE); },
         "ERROR: Detach control message failed with code -4", ""},
        {"second block", [](Rig& rig) { rig.dfu->failDownload(1, STALL); }, DOWNLOAD_FAILED, ""},
        {"status", [](Rig& rig) { rig.dfu->scriptStatusFailure(TIMEOUT); }, STATUS_FAILED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.change(rig);
        bool written = true;
        const std::string error = ErrorText([&] {
            written = rig.programming.programUpd(Pattern(2048));
            return 0;
        });
        EXPECT_EQ(error, c.error.empty() ? "no exception" : c.error);
        EXPECT_EQ(rig.report.str(), c.report);
        // A refusal is the one failure that comes back as a result rather than an exception.
        EXPECT_EQ(written, c.report != MODE_REFUSED);
        // After a refused mode, the DFU side is never started.
        if (!c.report.empty()) {
            EXPECT_EQ(rig.dfu->detaches(), 0);
        }
    }
}

TEST(FlashProgrammingTest, EmptyDataSendsOnlyTheZeroLengthDownload) {
    Rig rig;
    // A device in dfuIDLE refuses to end a download that never began.
    EXPECT_EQ(ErrorText([&] {
                  rig.programming.sendDfuData({}, Finalise::WithFlashWriteBack);
                  return 0;
              }),
              DOWNLOAD_FAILED);
    const std::vector<SimSetup> setups = rig.sim.device->controlSetups();
    // Only the detach and a zero-length download numbered 0 are sent. The download's failure ends
    // the call before any status request.
    EXPECT_EQ(setups, (std::vector<SimSetup>{{0x21, 0, 100, 1, 0}, {0x21, 1, 0, 1, 0}}));

    Rig quiet;
    // Ending after the last block with no blocks at all sends only the detach.
    quiet.programming.sendDfuData({}, Finalise::AfterLastBlock);
    EXPECT_EQ(quiet.sim.device->controlSetups(), (std::vector<SimSetup>{{0x21, 0, 100, 1, 0}}));
}

TEST(FlashProgrammingTest, ProgrammingModeCountsOnlyACompleteTransfer) {
    // The device's answer to the command: nothing planned, or a failure or short count.
    const std::vector<std::pair<std::optional<int>, bool>> cases{
        {std::nullopt, true}, {IO_ERROR, false}, {STALL, false}, {4, false}};
    for (const auto& [fault, accepted] : cases) {
        // The trace shows 8, the full command length, for the case with no fault.
        SCOPED_TRACE(fault.value_or(8));
        Rig rig;
        if (fault) {
            // A positive value is a byte count, so 4 stands for a transfer that took half of the
            // eight-byte command.
            rig.sim.engine->failCommand(1, *fault);
        }
        EXPECT_EQ(rig.programming.setProgrammingMode(2, 0x1234), accepted);
        // Each case makes exactly one eight-byte vendor request: there is no retry, and nothing
        // more follows a refusal.
        EXPECT_EQ(rig.sim.device->controlSetups(), (std::vector<SimSetup>{{0x41, 0, 0, 0, 8}}));
    }
    Rig rig;
    EXPECT_TRUE(rig.programming.setProgrammingMode(2, 0x1234));
    // The mode and address go into the command as given, 0x1234 low byte first.
    EXPECT_EQ(rig.sim.engine->commands(), (std::vector<Bytes>{ProgrammingModeCommand(2, 0x1234)}));
}

// The chip number the simulated device reports for the type 3 cases; its picture area starts at
// 0x620000.
constexpr std::uint32_t TYPE3_CHIP = 0x8001;

// Renders tag-list bytes as .mem text placed at `address`, the form programPicture reads from a
// stream.
std::string PictureMemText(const Bytes& tags, std::uint32_t address) {
    std::ostringstream text;
    WriteMemFile(text, tags, address);
    return text.str();
}

struct PictureCase {
    const char* name;
    std::uint32_t chip;
    std::uint32_t address;
    qx::test::Info info;
    std::string report; // after "Invalid picture .mem file. \n"; empty: accepted
};

TEST(FlashProgrammingTest, PictureFileIsCheckedForTheDeviceTypeBeforeItIsWritten) {
    // The type 3 area at 0x620000 takes both encodings. Type 0 expects its area at 0x200000, which
    // the message shows in decimal as 2097152, and takes only entries with bit 0x80 of the third
    // info field set. The case whose second info field is 176 is refused as a burn-in picture on
    // either type.
    const std::vector<PictureCase> cases{
        {"unencrypted on type 3", TYPE3_CHIP, 0x620000, {1, 2, 0x02}, ""},
        {"encrypted on type 3", TYPE3_CHIP, 0x620000, {1, 2, 0x82}, ""},
        {"encrypted on type 0", 0x9120, 0x200000, {1, 2, 0x81}, ""},
        {"unencrypted on type 0", 0x9120, 0x200000, {1, 2, 0x01}, "Invalid encoding type\n"},
        {"type 3 area on type 0", 0x9120, 0x620000, {1, 2, 0x81}, "Invalid start address (6422528).Expected (2097152)\n"},
        {"burn-in picture", TYPE3_CHIP, 0x620000, {1, 176, 0x02},
         "Program burn-in pictures using the burn-in command\n"},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimMaintenanceEngine::Options options;
        options.chipNumber = c.chip;
        Rig rig(options);
        // Builds an info record, one data record of 3000 pattern bytes under the info's id, and an
        // end marker.
        const Bytes tags = qx::test::TagList().info(c.info).data(c.info.id, Pattern(3000)).end();
        std::istringstream text(PictureMemText(tags, c.address));

        const bool written = rig.programming.programPicture(text);

        EXPECT_EQ(written, c.report.empty());
        if (!c.report.empty()) {
            EXPECT_EQ(rig.report.str(), "Invalid picture .mem file. \n" + c.report);
            EXPECT_TRUE(rig.programmingModeCommands().empty());
            EXPECT_EQ(rig.dfu->detaches(), 0);
            continue;
        }
        EXPECT_EQ(rig.report.str(), "Programming picture...\nSplash screen: Logo (640 x 480)\n");
        EXPECT_EQ(rig.programmingModeCommands(),
                  (std::vector<Bytes>{ProgrammingModeCommand(1, static_cast<std::uint16_t>(c.address >> 10)),
                                      ProgrammingModeCommand(0, 0)}));
        // The device receives the tag bytes decoded from the .mem text, not the text itself.
        EXPECT_EQ(rig.dfu->image(), tags);
    }
}

TEST(FlashProgrammingTest, ErasePictureWritesAnEmptyTagListAtTheAreaStart) {
    // The units map back to each type's area start: 0x1880 × 1024 = 0x620000 and 0x800 × 1024 =
    // 0x200000.
    for (const auto& [chip, units] : std::vector<std::pair<std::uint32_t, std::uint16_t>>{{TYPE3_CHIP, 0x1880},
                                                                                         {0x9120, 0x800}}) {
        SCOPED_TRACE(chip);
        SimMaintenanceEngine::Options options;
        options.chipNumber = chip;
        Rig rig(options);
        EXPECT_TRUE(rig.programming.erasePicture());
        EXPECT_EQ(rig.report.str(), "Erasing picture...\n");
        EXPECT_EQ(rig.programmingModeCommands(),
                  (std::vector<Bytes>{ProgrammingModeCommand(1, units), ProgrammingModeCommand(0, 0)}));
        // An erase writes eight zero bytes, an empty tag list, at the start of the area.
        EXPECT_EQ(rig.dfu->image(), Bytes(8, 0));
    }
}

// A device that refuses the programming mode has written nothing: no picture operation
// may answer true then.
TEST(FlashProgrammingTest, PictureOperationsFailWhenTheProgrammingModeIsRefused) {
    // Runs one picture operation on a type 3 device whose first command, the mode command, fails.
    // It expects false, the operation's own lines followed by the refusal text, and no detach.
    const auto refused = [](const std::function<bool(FlashProgramming&)>& operation, const std::string& report) {
        SCOPED_TRACE(report);
        SimMaintenanceEngine::Options options;
        options.chipNumber = TYPE3_CHIP;
        Rig rig(options);
        rig.sim.engine->failCommand(1, IO_ERROR);
        EXPECT_FALSE(operation(rig.programming));
        EXPECT_EQ(rig.report.str(), report + MODE_REFUSED);
        EXPECT_EQ(rig.dfu->detaches(), 0);
    };
    refused(
        [](FlashProgramming& programming) {
            std::istringstream text(
                PictureMemText(qx::test::TagList().info({}).data(1, {1, 2}).end(), 0x620000));
            return programming.programPicture(text);
        },
        "Programming picture...\nSplash screen: Logo (640 x 480)\n");
    refused([](FlashProgramming& programming) { return programming.erasePicture(); }, "Erasing picture...\n");
    refused(
        [](FlashProgramming& programming) {
            ProgrammingData block{0x620000, {1, 2, 3}};
            return programming.programPicture(block);
        },
        "Programming picture area.\n");
}

// A prepared block is written where its address says, here 0x300000 / 1024 = 0xC00, with no
// device-type query: no result is read.
TEST(FlashProgrammingTest, PreparedPictureBlockIsWrittenUnchecked) {
    Rig rig;
    ProgrammingData block{0x300000, Pattern(2000)};
    EXPECT_TRUE(rig.programming.programPicture(block));
    EXPECT_EQ(rig.report.str(), "Programming picture area.\n");
    EXPECT_EQ(rig.programmingModeCommands(),
              (std::vector<Bytes>{ProgrammingModeCommand(1, 0xC00), ProgrammingModeCommand(0, 0)}));
    EXPECT_EQ(rig.dfu->image(), block.data);
    EXPECT_TRUE(rig.sim.engine->resultReads().empty());
}

TEST(FlashProgrammingTest, PictureTextErrorsReachTheCaller) {
    Rig rig;
    std::istringstream text("# nothing but a comment\n");
    // Text with no data lines makes programPicture throw rather than return false.
    EXPECT_EQ(ErrorText([&] { return rig.programming.programPicture(text); }), "ERROR: Invalid .mem file format.");
    Rig noDevice({}, {}, false, true);
    std::istringstream picture(PictureMemText(qx::test::TagList().info({}).data(1, {1}).end(), 0x200000));
    // With no maintenance handle, the call throws the invalid-device message before any control
    // request is made.
    EXPECT_EQ(ErrorText([&] { return noDevice.programming.programPicture(picture); }),
              labels::ErrorMsgInvalidMttDevice);
    EXPECT_TRUE(noDevice.sim.device->controlSetups().empty());
}

// Configuration programming.

constexpr std::uint32_t CONFIG_ADDRESS = 0x600000;
// Tag numbers of the configuration name record and the minimum-firmware record.
constexpr std::uint16_t NAME_TAG = 1201;
constexpr std::uint16_t MIN_FIRMWARE_TAG = 2225;
// Framing line printed above and below each configuration refusal.
constexpr char RULE[] = "------------------------------------------------------------------\n";
constexpr char PROGRAMMED[] = "Programming config...\nConfig programmed.\n";

// Turns config records into a .mem text at CONFIG_ADDRESS, the form programConfig reads from a
// stream.
std::string ConfigText(const std::vector<qx::test::SimConfigRecord>& records) {
    std::ostringstream text;
    WriteMemFile(text, qx::test::ConfigSectionBytes(records), CONFIG_ADDRESS);
    return text.str();
}

// The string's bytes with no terminating zero, as a name record's value.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The exact text of a configuration refusal: a rule, a warning line, the reason, then a rule.
std::string Refusal(const std::string& text) {
    return std::string(RULE) + "WARNING: Config not programmed.\n" + text + "\n" + RULE;
}

// A device with a chip number and both firmware versions. The defaults, 10.4.12 primary and
// 10.4.10 backup, meet a minimum of 10.4.10. A backup of 0.0.0 counts as no backup.
SimMaintenanceEngine::Options Device(std::uint32_t chip, qx::sys::Version primary = {10, 4, 12},
                                     qx::sys::Version backup = {10, 4, 10}) {
    SimMaintenanceEngine::Options options;
    options.chipNumber = chip;
    options.primaryVersion = primary;
    options.backupVersion = backup;
    return options;
}

TEST(FlashProgrammingTest, ConfigurationIsCheckedThenWrittenToItsAddress) {
    Rig rig;
    const std::string text = ConfigText({{NAME_TAG, Text("ANY_NAME")}, {MIN_FIRMWARE_TAG, {10, 4, 10}}});
    std::istringstream stream(text);

    // The name record does not matter here because 0x9120 is a plain chip, and both versions meet
    // the minimum of 10.4.10.
    EXPECT_TRUE(rig.programming.programConfig(stream));

    // A type 0 device refreshes the UPD EDID first; this one keeps none.
    EXPECT_EQ(rig.report.str(), std::string("No EDID found.\n") + PROGRAMMED);
    EXPECT_EQ(rig.dfu->image(), qx::test::ConfigSectionBytes({{NAME_TAG, Text("ANY_NAME")},
                                                               {MIN_FIRMWARE_TAG, {10, 4, 10}}}));
    EXPECT_EQ(rig.programmingModeCommands(),
              (std::vector<Bytes>{ProgrammingModeCommand(1, CONFIG_ADDRESS / 1024), ProgrammingModeCommand(0, 0)}));
}

TEST(FlashProgrammingTest, IncompatibleConfigurationsAreRefusedWithTheirReport) {
    struct Case {
        const char* name;
        SimMaintenanceEngine::Options device;
        std::vector<qx::test::SimConfigRecord> records;
        std::string report;
    };
    // Type 0 and type 3 chips refuse a config without a minimum-firmware record. Types 1 and 2
    // fall back to a default minimum, 1.1.3 and 8.1.4, and say so before comparing. Both the
    // primary and the backup version must reach the minimum. Chips from the SKU tables also need
    // their name in the config name.
    const std::vector<Case> cases{
        {"no minimum version", Device(0x9120), {{NAME_TAG, Text("X")}},
         Refusal("Device (QX-9120): Minimum firmware version is missing")},
        {"no backup firmware", Device(0x9120, {10, 4, 12}, {0, 0, 0}), {{MIN_FIRMWARE_TAG, {10, 4, 10}}},
         Refusal("Device (QX-9120): Backup firmware version information is missing\n"
                 "Config requires backup firmware version 10.4.10 or later.")},
        {"primary too old", Device(0x9120, {10, 4, 9}), {{MIN_FIRMWARE_TAG, {10, 4, 10}}},
         Refusal("Device (QX-9120): Primary firmware version is 10.4.9\n"
                 "Config requires primary firmware version 10.4.10 or later.")},
        {"backup too old", Device(0x9120, {10, 4, 12}, {10, 4, 9}), {{MIN_FIRMWARE_TAG, {10, 4, 10}}},
         Refusal("Device (QX-9120): Backup firmware version is 10.4.9\n"
                 "Config requires backup firmware version 10.4.10 or later.")},
        {"compound chip not named", Device(PrimarySkus[2]), {{NAME_TAG, Text("cfg_QX9310")}, {MIN_FIRMWARE_TAG, {1}}},
         Refusal("Device (QX-9320): The config file 'cfg_QX9310' cannot be applied to this IC.\n"
                 "Config name must contain 'QX9320'")},
        // The chip without HDCP is named after its twin.
        {"compound chip without HDCP", Device(SecondarySkus[5]), {{NAME_TAG, Text("QX9431")}, {MIN_FIRMWARE_TAG, {1}}},
         Refusal("Device (QX-9430): The config file 'QX9431' cannot be applied to this IC.\n"
                 "Config name must contain 'QX9430'")},
        {"type 0 without minimum", Device(0x9120), {},
         Refusal("Device (QX-9120): Minimum firmware version is missing")},
        {"type 3 without minimum", Device(0x8120), {},
         Refusal("Device (QX-8120): Minimum firmware version is missing")},
        {"type 1 default too new", Device(0x4120, {1, 1, 2}), {},
         "WARNING: Minimum firmware version not available in config - using default value 1.1.3\n" +
             Refusal("Device (QX-4120): Primary firmware version is 1.1.2\n"
                     "Config requires primary firmware version 1.1.3 or later.")},
        {"type 2 default too new", Device(0x6120, {8, 1, 3}), {},
         "WARNING: Minimum firmware version not available in config - using default value 8.1.4\n" +
             Refusal("Device (QX-6120): Primary firmware version is 8.1.3\n"
                     "Config requires primary firmware version 8.1.4 or later.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.device);
        std::istringstream stream(ConfigText(c.records));
        EXPECT_FALSE(rig.programming.programConfig(stream));
        EXPECT_EQ(rig.report.str(), c.report);
        // A refused config reaches neither the programming mode nor the DFU engine.
        EXPECT_TRUE(rig.programmingModeCommands().empty());
        EXPECT_TRUE(rig.dfu->images().empty());

        std::istringstream again(ConfigText(c.records));
        // Forced mode skips the check in programConfig only: checkConfigCompatibility still
        // refuses each of these.
        rig.programming.setForcedMode(true);
        EXPECT_FALSE(rig.programming.checkConfigCompatibility(again));
    }
}

TEST(FlashProgrammingTest, CompatibleConfigurationsPass) {
    struct Case {
        const char* name;
        SimMaintenanceEngine::Options device;
        std::vector<qx::test::SimConfigRecord> records;
    };
    const std::vector<Case> cases{
        {"equal versions", Device(0x9120, {10, 13, 78}, {10, 13, 78}), {{MIN_FIRMWARE_TAG, {10, 13, 78}}}},
        {"two version bytes", Device(0x9120, {9, 2, 0}, {9, 2, 0}), {{MIN_FIRMWARE_TAG, {9, 2}}}},
        {"four version bytes", Device(0x9120, {9, 2, 1}, {9, 2, 1}), {{MIN_FIRMWARE_TAG, {9, 2, 1, 7}}}},
        {"plain chip ignores the name", Device(0x9120), {{NAME_TAG, Text("QX9999")}, {MIN_FIRMWARE_TAG, {1}}}},
        {"compound chip named", Device(PrimarySkus[1]), {{NAME_TAG, Text("a_QX9310_b")}, {MIN_FIRMWARE_TAG, {1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.device);
        std::istringstream check(ConfigText(c.records));
        EXPECT_TRUE(rig.programming.checkConfigCompatibility(check));
        // The check alone writes nothing.
        EXPECT_TRUE(rig.dfu->images().empty());
        std::istringstream stream(ConfigText(c.records));
        EXPECT_TRUE(rig.programming.programConfig(stream));
        EXPECT_EQ(rig.dfu->image(), qx::test::ConfigSectionBytes(c.records));
    }
    // Two version bytes 9, 2 mean 9.2.0: a device at 9.1.255 is too old.
    Rig old(Device(0x9120, {9, 1, 255}, {9, 2, 0}));
    std::istringstream stream(ConfigText({{MIN_FIRMWARE_TAG, {9, 2}}}));
    EXPECT_FALSE(old.programming.programConfig(stream));
}

TEST(FlashProgrammingTest, ForcedModeProgramsWithoutTheCheck) {
    // The backup version is missing and the config has no minimum, which would be refused without
    // the forced flag.
    Rig rig(Device(0x9120, {1, 0, 0}, {0, 0, 0}));
    rig.programming.setForcedMode(true);
    std::istringstream stream(ConfigText({}));
    EXPECT_TRUE(rig.programming.programConfig(stream));
    // The EDID refresh still runs in forced mode; only the compatibility check is skipped.
    EXPECT_EQ(rig.report.str(), std::string("No EDID found.\n") + PROGRAMMED);
    EXPECT_EQ(rig.dfu->image(), qx::test::ConfigSectionBytes({}));
}

// A type 0 device whose UPD region holds `edid`.
SimMaintenanceEngine::Options WithUpdEdid(const Bytes& edid) {
    // A type 0 device whose UPD records hold `edid` under the UPD EDID tag, which makes
    // programConfig try a refresh.
    SimMaintenanceEngine::Options options = Device(0x9120);
    options.updRecords = {{qx::qx3arc::config::tag_UpdEdid, qx::test::EdidRecord(edid)}};
    return options;
}

TEST(FlashProgrammingTest, EdidRefreshRunsOnTypeZeroOnlyAndItsFailureDoesNotStopTheConfiguration) {
    const std::vector<qx::test::SimConfigRecord> records{{MIN_FIRMWARE_TAG, {1}}};
    const Bytes edid = qx::test::PatternEdid(1);
    Rig rig(WithUpdEdid(edid));
    Bytes badEdid = edid;
    badEdid[0] = 0x55;
    // Replaces the device's answer to result 0x30 with a block whose EDID header is spoiled, so
    // that the refresh fails at its header check.
    rig.sim.engine->setResult(0x30, qx::test::SimMaintenance::Block(0x30, badEdid));
    std::istringstream stream(ConfigText(records));
    // The refresh failure is reported, but programConfig still succeeds and writes the config
    // section.
    EXPECT_TRUE(rig.programming.programConfig(stream));
    EXPECT_EQ(rig.report.str(), std::string("Updating UPD EDID...\n"
                                            "ERROR: Edid could not be updated, reason: ERROR: Invalid header in "
                                            "device EDID\n") +
                                    PROGRAMMED);
    EXPECT_EQ(rig.dfu->image(), qx::test::ConfigSectionBytes(records));

    Rig type1(Device(0x4120));
    std::istringstream type1Stream(ConfigText(records));
    EXPECT_TRUE(type1.programming.programConfig(type1Stream));
    // A type 1 device skips the refresh entirely and prints no EDID line at all.
    EXPECT_EQ(type1.report.str(), PROGRAMMED);
}

// The application discards the report stream; a field log must still show that the EDID
// kept in the UPD region was not refreshed, whether its read, its edit or its write failed.
TEST(FlashProgrammingTest, EdidRefreshFailuresReachTheLogAtErrorLevel) {
    const std::vector<qx::test::SimConfigRecord> records{{MIN_FIRMWARE_TAG, {1}}};
    const Bytes edid = qx::test::PatternEdid(1);
    const SimMaintenanceEngine::Options options = WithUpdEdid(edid);

    // The command that asks for the UPD programming mode, counted on a refresh that succeeds.
    const auto answersEdid = [&](Rig& rig) {
        // Makes the device's result 0x30 hold the good EDID, so a refresh gets as far as writing
        // UPD data.
        rig.sim.engine->setResult(0x30, qx::test::SimMaintenance::Block(0x30, edid));
    };
    Rig probe(options);
    answersEdid(probe);
    std::istringstream probeStream(ConfigText(records));
    ASSERT_TRUE(probe.programming.programConfig(probeStream));
    const std::vector<Bytes> sent = probe.sim.engine->commands();
    const auto upd = std::find(sent.begin(), sent.end(), ProgrammingModeCommand(2, 0));
    ASSERT_NE(upd, sent.end());
    // Command numbers given to failCommand count from 1, hence the +1 on the zero-based position.
    const int updModeCommand = static_cast<int>(upd - sent.begin()) + 1;

    struct Case {
        const char* name;
        RigChange change;
        std::string logged;
        std::string printed;
    };
    // One case for each stage of the refresh: its read, its edit and its write. Only the refused
    // UPD write prints to standard output, the mode refusal. Each failure is logged once at error
    // level.
    const std::vector<Case> cases{
        {"UPD read fails", [](Rig& rig) { rig.sim.engine->failFlashRead(1, IO_ERROR); },
         std::string("Edid could not be updated, reason: ") + labels::ErrorMsgUsbGetResultFailed, ""},
        {"configuration EDID unusable",
         [&](Rig& rig) {
             Bytes bad = edid;
             bad[0] = 0x55;
             rig.sim.engine->setResult(0x30, qx::test::SimMaintenance::Block(0x30, bad));
         },
         "Edid could not be updated, reason: ERROR: Invalid header in device EDID", ""},
        {"UPD write refused", [&](Rig& rig) { rig.sim.engine->failCommand(updModeCommand, IO_ERROR); },
         std::string("UPD write refused: ") + MODE_REFUSED, MODE_REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(options);
        answersEdid(rig);
        c.change(rig);
        const qx::sys::usb::test::LogTail log;
        std::istringstream stream(ConfigText(records));
        // Standard output is captured because the refresh writes the mode refusal there, not to
        // the rig's report stream.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(rig.programming.programConfig(stream));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(log.texts("FlashProgramming", "ERROR"), std::vector<std::string>{c.logged});
        // The last image written is the config section, so the config write still follows the
        // failed refresh.
        EXPECT_EQ(rig.dfu->images().back(), qx::test::ConfigSectionBytes(records));
    }
}

TEST(FlashProgrammingTest, BrokenConfigurationsThrowBeforeAnythingIsSent) {
    const Bytes twoMinimums = qx::test::ConfigSectionBytes({{MIN_FIRMWARE_TAG, {1}}, {MIN_FIRMWARE_TAG, {2}}});
    Bytes longRecord = qx::test::ConfigSectionBytes({{NAME_TAG, Text("ABCD")}});
    // Byte 6 is the first record's length field; 9 is more than the four bytes that follow.
    longRecord[6] = 9; // the value would run past the bytes
    Bytes cutHeader = qx::test::ConfigSectionBytes({{MIN_FIRMWARE_TAG, {1, 2, 3}}});
    // Removes the four-byte terminator and appends three bytes of a minimum-firmware record
    // header: 2225 is 0x08B1, stored low byte first.
    cutHeader.resize(cutHeader.size() - 4);
    cutHeader.insert(cutHeader.end(), {0xB1, 0x08, 0x03}); // a record header of three bytes
    // Eight bytes whose identifier bytes do not match, so the section is refused before any record
    // is read.
    const Bytes noIdentifier{0x63, 0x46, 0x47, 0xA1, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const auto mem = [](const Bytes& bytes) {
        std::ostringstream text;
        WriteMemFile(text, bytes, CONFIG_ADDRESS);
        return text.str();
    };
    const std::string tlvError = "ERROR: Invalid .mem file format when reading TLV data";
    const std::vector<Case> cases{
        {"tag twice", mem(twoMinimums), tlvError},
        {"value past the end", mem(longRecord), tlvError},
        {"record header cut", mem(cutHeader), tlvError},
        {"wrong identifier", mem(noIdentifier), "ERROR: Invalid .mem file format"},
        {"too short", mem({0x63, 0x46, 0x47, 0xA0}), "ERROR: Invalid .mem file format"},
        {"empty text", "", "ERROR: Invalid .mem file format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        std::istringstream stream(c.text);
        EXPECT_EQ(ErrorText([&] { return rig.programming.programConfig(stream); }), c.error);
        // Every broken config throws before the programming mode is requested.
        EXPECT_TRUE(rig.programmingModeCommands().empty());
    }
}

TEST(FlashProgrammingTest, ConfigRecordsAreReadUpToTheFirstTagZero) {
    Bytes config = qx::test::ConfigSectionBytes({{NAME_TAG, {'N', 0, 'X'}}});
    // The value comes back byte for byte, the embedded zero included, so the expected string is
    // built with its length of 3.
    EXPECT_EQ(FlashProgramming::getConfigName(config), std::string("N\0X", 3));
    // Tag 0 ends the walk whatever its length.
    Bytes hidden = qx::test::ConfigSectionBytes({{0, {1, 2}}, {NAME_TAG, Text("LATE")}});
    EXPECT_EQ(FlashProgramming::getConfigName(hidden), "");
    const Bytes twoNames = qx::test::ConfigSectionBytes({{NAME_TAG, Text("A")}, {NAME_TAG, Text("B")}});
    // A tag found twice makes the walk throw rather than pick one of the records.
    EXPECT_EQ(ErrorText([&] { return FlashProgramming::getConfigName(twoNames); }),
              "ERROR: Invalid .mem file format when reading TLV data");
    Bytes value{9};
    // A missing tag clears the output instead of leaving its old contents.
    FlashProgramming::getConfigDataByTag(MIN_FIRMWARE_TAG, config, value);
    EXPECT_TRUE(value.empty());
}

// The bytes after the last record: a tag 0 ends the walk however little follows it; any
// other tag needs a whole record header.
TEST(FlashProgrammingTest, ConfigTailIsReadAsFarAsItsTag) {
    struct Case {
        Bytes tail;
        bool valid;
    };
    const std::vector<Case> cases{
        {{}, true},           {{0, 0}, true},       {{0, 0, 7}, true}, {{0, 0, 0, 0}, true},
        {{0}, false},         {{0xB1}, false},      {{0xB1, 4}, false}, {{0xB1, 4, 0}, false},
    };
    Bytes records = qx::test::ConfigSectionBytes({{NAME_TAG, Text("NAME")}});
    records.resize(records.size() - 4);  // without its terminator
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.tail));
        Bytes config = records;
        config.insert(config.end(), c.tail.begin(), c.tail.end());
        if (c.valid) {
            EXPECT_EQ(FlashProgramming::getConfigName(config), "NAME");
        } else {
            EXPECT_EQ(ErrorText([&] { return FlashProgramming::getConfigName(config); }),
                      "ERROR: Invalid .mem file format when reading TLV data");
        }
    }
}

TEST(FlashProgrammingTest, FirmwareCompatibilityFollowsTheStoredConfiguration) {
    SimMaintenanceEngine::Options newer;
    newer.requiredVersion = {10, 4, 13};
    Rig refused(newer);
    // The stored requirement 10.4.13 is above the package's 10.4.12, so the package is refused.
    EXPECT_FALSE(refused.programming.checkFirmwareCompatibility(FILE_NAME));
    Rig accepted;
    EXPECT_TRUE(accepted.programming.checkFirmwareCompatibility(FILE_NAME));
    // An unknown extension and an unreadable file both give false rather than an exception.
    EXPECT_FALSE(accepted.programming.checkFirmwareCompatibility("lumora.bin"));
    accepted.reader.readable = false;
    EXPECT_FALSE(accepted.programming.checkFirmwareCompatibility(FILE_NAME));
    // None of the checks downloads anything.
    EXPECT_TRUE(accepted.dfu->images().empty());
}

TEST(FlashProgrammingTest, SkusWithoutHdcpAreCorrectedToTheirTwin) {
    // The SKU tables hold pairs: the even index is the chip with HDCP, the odd one its twin
    // without. Odd entries map to the entry before them, and even entries stay as they are.
    for (std::size_t i = 0; i < PALLOX_SKU_COUNT; i += 2) {
        EXPECT_EQ(FlashProgramming::correctSkuForNoneHDCPChips(PrimarySkus[i + 1]), PrimarySkus[i]);
        EXPECT_EQ(FlashProgramming::correctSkuForNoneHDCPChips(SecondarySkus[i + 1]), SecondarySkus[i]);
        EXPECT_EQ(FlashProgramming::correctSkuForNoneHDCPChips(PrimarySkus[i]), PrimarySkus[i]);
    }
    // A chip number outside the tables comes back unchanged.
    EXPECT_EQ(FlashProgramming::correctSkuForNoneHDCPChips(0x9121), 0x9121U);
}

} // namespace
} // namespace qx::vorn::qx3::mtt
