/*
 * Tests the MTT information queries against a simulated device. Each query sends a command block
 * as a vendor control-out transfer, then reads a result block by id as a vendor control-in
 * transfer. The simulated engine records every setup, command and read, so each test can check the
 * exact traffic. Engine hooks are applied before the query: failCommand and failResult make the
 * nth command or read fail, or cut it to a byte count, and setResult replaces an answer. The tests
 * pin down how each query fills its fixed-size record when answers are short, empty or missing,
 * and which failures throw.
 */
#include "mtt/InfoCommands.h"

#include "mtt/Labels.h"
#include "tests/mtt/SimulatedMttDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt::infocommands {
namespace {

using qx::sys::Version;
using qx::test::Bytes;
using qx::test::ErrorText;
using qx::test::SimMaintenanceEngine;
using qx::test::SimSetup;
using qx::test::SimulatedMttDevice;
namespace SimMaintenance = qx::test::SimMaintenance;

constexpr int TRANSFER_IO = -1;      // LIBUSB_ERROR_IO
constexpr int TRANSFER_TIMEOUT = -7; // LIBUSB_ERROR_TIMEOUT
constexpr int TRANSFER_STALL = -9;   // LIBUSB_ERROR_PIPE
constexpr int NO_DEVICE = -4;        // LIBUSB_ERROR_NO_DEVICE

// A command block for query 6: the 2-byte id, then a payload length of 0, both little-endian. The
// primary version test shows that a read of result 2 follows it.
const Bytes PACKAGE_INFO_COMMAND{6, 0, 0, 0};

using EngineSetup = std::function<void(SimMaintenanceEngine&)>;

// Copies bytes [begin, end) of a fixed array, so a slice of a record can be compared with a Bytes
// value in EXPECT_EQ.
template <std::size_t Size>
Bytes Range(const std::array<std::uint8_t, Size>& bytes, std::size_t begin, std::size_t end) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(begin), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// Also true for an empty range, since std::all_of holds when there are no elements.
bool AllZero(const Bytes& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(InfoCommandsTest, TransportSendsTheBlocksWithTheVendorRequestsToInterfaceZero) {
    const SimulatedMttDevice sim;
    // A command block with id 8 and payload length 6. Its 4 header bytes plus 6 payload bytes give
    // the 10 that UsbSendCmd reports as sent.
    const Bytes command{8, 0, 6, 0, 0x00, 0x00, 0x60, 0x00, 0x10, 0x00};
    EXPECT_EQ(UsbSendCmd(sim.handle, command.data(), static_cast<std::uint16_t>(command.size()), true, "x"), 10);
    std::array<std::uint8_t, 24> buffer{};
    // The read asks for 24 bytes, but the answer header says a payload of 16, so 4 + 16 = 20 bytes
    // arrive and that count is returned.
    EXPECT_EQ(UsbGetResult(sim.handle, 8, buffer.data(), 24, true, "x"), 20);

    // Each setup is request type, request, value, index and length. 0x41 and 0xC1 are the USB
    // vendor request types to an interface, out and in. The read carries the result id 8 as its
    // value and interface 0 as its index.
    const std::vector<SimSetup> expected{{0x41, 0, 0, 0, 10}, {0xC1, 2, 8, 0, 24}};
    EXPECT_EQ(sim.device->controlSetups(), expected);
    EXPECT_EQ(sim.engine->commands(), std::vector<Bytes>{command});
    EXPECT_EQ(Range(buffer, 0, 4), (Bytes{8, 0, 16, 0}));
}

TEST(InfoCommandsTest, TransportFailuresThrowTheCallersTextOnlyWhenAskedTo) {
    const SimulatedMttDevice sim;
    // The first and second command and the first and second read all fail, so each lambda below
    // runs once without and once with the throw flag.
    sim.engine->failCommand(1, TRANSFER_TIMEOUT).failCommand(2, TRANSFER_TIMEOUT);
    sim.engine->failResult(1, TRANSFER_STALL).failResult(2, TRANSFER_STALL);
    std::array<std::uint8_t, 24> buffer{};
    const auto send = [&](bool throwOnError) {
        return UsbSendCmd(sim.handle, PACKAGE_INFO_COMMAND.data(), 4, throwOnError, "send failed");
    };
    const auto get = [&](bool throwOnError) {
        return UsbGetResult(sim.handle, 2, buffer.data(), 24, throwOnError, "get failed");
    };
    // Without the throw flag, the negative transfer code comes back as the return value; with it,
    // the caller's text becomes the exception message.
    EXPECT_EQ(send(false), TRANSFER_TIMEOUT);
    EXPECT_EQ(ErrorText([&] { return send(true); }), "send failed");
    EXPECT_EQ(get(false), TRANSFER_STALL);
    EXPECT_EQ(ErrorText([&] { return get(true); }), "get failed");

    // An empty handle is a missing device, not a crash.
    EXPECT_EQ(UsbSendCmd(nullptr, PACKAGE_INFO_COMMAND.data(), 4, false, "send failed"), NO_DEVICE);
    EXPECT_EQ(ErrorText([&] { return UsbGetResult(nullptr, 2, buffer.data(), 24, true, "get failed"); }),
              "get failed");
}

TEST(InfoCommandsTest, PrimaryVersionIsCommandSixThenResultTwoOf24Bytes) {
    SimMaintenanceEngine::Options options;
    options.primaryVersion = Version(10, 4, 12);
    const SimulatedMttDevice sim(options);

    const auto results = GetPrimaryFirmwareVersion(sim.handle, true);

    EXPECT_EQ(results.firmwareVersion(), Version(10, 4, 12));
    EXPECT_EQ(results.id(), 2);
    // length() is the header's payload length, 20, so the whole answer is 4 + 20 = 24 bytes, the
    // size of the read.
    EXPECT_EQ(results.length(), 20);
    EXPECT_EQ(results.bytes[23], 0x70 + 19); // received as sent, not interpreted
    const std::vector<SimSetup> expected{{0x41, 0, 0, 0, 4}, {0xC1, 2, 2, 0, 24}};
    EXPECT_EQ(sim.device->controlSetups(), expected);
    EXPECT_EQ(sim.engine->commands(), std::vector<Bytes>{PACKAGE_INFO_COMMAND});
}

TEST(InfoCommandsTest, PrimaryVersionAnswersOfEveryLength) {
    struct Case {
        std::string name;
        EngineSetup setup;
        bool throwOnError;
        Version version;
        std::uint8_t lastByte;
    };
    // The 23-byte answer never delivers byte 23, so the record keeps 0xFF there, the same value as
    // the default record built for an empty handle.
    const Bytes shortForm = SimMaintenance::PackageInfoBlock(2, Version(9, 8, 7), 23);
    const std::vector<Case> cases{
        {"23-byte answer of older firmware", [&](auto& e) { e.setResult(2, shortForm); }, true, Version(9, 8, 7),
         0xFF},
        {"failed read after a good command", [](auto& e) { e.failResult(1, TRANSFER_IO); }, true, Version(), 0},
        {"failed command without throw flag: the read still follows", [](auto& e) { e.failCommand(1, TRANSFER_IO); },
         false, Version(), 0},
        {"no bytes without throw flag", [](auto& e) { e.failResult(1, 0); }, false, Version(), 0xFF},
        {"answer cut inside the version", [](auto& e) { e.failResult(1, 5); }, true, Version(), 0},
        {"answer cut after the version", [](auto& e) { e.failResult(1, 7); }, true, Version(10, 4, 12), 0},
    };
    // Each case gets a fresh simulated device. None of these cases throws, and exactly one read of
    // result 2 follows whatever the setup. That includes a failed command when the throw flag is
    // off.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulatedMttDevice sim;
        c.setup(*sim.engine);
        const auto results = GetPrimaryFirmwareVersion(sim.handle, c.throwOnError);
        // The cuts at 5 and 7 bytes place the version in bytes 4 to 6: 5 bytes give an empty
        // version, 7 give the full one.
        EXPECT_EQ(results.firmwareVersion(), c.version);
        // Failed or cut reads leave byte 23 at 0, while an answer of no bytes without the throw
        // flag keeps 0xFF.
        EXPECT_EQ(results.bytes[23], c.lastByte);
        EXPECT_EQ(results.id(), 2);
        EXPECT_EQ(sim.engine->resultReads(), std::vector<std::uint16_t>{2});
    }
}

TEST(InfoCommandsTest, PrimaryVersionFailuresThatThrow) {
    {
        SCOPED_TRACE("no bytes with throw flag");
        const SimulatedMttDevice sim;
        // Receiving zero bytes is an error only because the throw flag is set; the same cut
        // without it is a case above.
        sim.engine->failResult(1, 0);
        EXPECT_EQ(ErrorText([&] { return GetPrimaryFirmwareVersion(sim.handle, true); }),
                  "Get primary firmware version failed");
    }
    {
        SCOPED_TRACE("failed command with throw flag: no read");
        const SimulatedMttDevice sim;
        // A failed command with the throw flag stops before any read, and the message is the
        // flash-info text rather than the primary-version one.
        sim.engine->failCommand(1, TRANSFER_STALL);
        EXPECT_EQ(ErrorText([&] { return GetPrimaryFirmwareVersion(sim.handle, true); }), "Get flash info failed");
        EXPECT_TRUE(sim.engine->resultReads().empty());
    }
}

TEST(InfoCommandsTest, EmptyHandleReportsOnStandardErrorThenFailsOrAnswersAnEmptyRecord) {
    // Both calls below print this invalid-device line to standard error, whether they then throw
    // or answer.
    const std::string line = std::string(labels::ErrorMsgInvalidMttDevice) + "\n";

    testing::internal::CaptureStderr();
    EXPECT_EQ(ErrorText([] { return GetPrimaryFirmwareVersion(nullptr, true); }),
              "Get primary firmware version failed");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);

    testing::internal::CaptureStderr();
    const auto results = GetPrimaryFirmwareVersion(nullptr, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    // Without the throw flag, the answer is the default record: header id 2 with length 20, bytes
    // 4 to 22 zero and byte 23 at 0xFF.
    EXPECT_EQ(Range(results.bytes, 0, 4), (Bytes{2, 0, 20, 0}));
    EXPECT_TRUE(AllZero(Range(results.bytes, 4, 23)));
    EXPECT_EQ(results.bytes[23], 0xFF);
}

TEST(InfoCommandsTest, BackupVersionIsResultFiveOf23Bytes) {
    SimMaintenanceEngine::Options options;
    options.backupVersion = Version(10, 3, 1);
    {
        const SimulatedMttDevice sim(options);
        const auto results = GetBackupFirmwareVersion(sim.handle, true);
        EXPECT_EQ(results.firmwareVersion(), Version(10, 3, 1));
        // The backup version is result 5, read with a 23-byte request, one byte shorter than the
        // primary one.
        EXPECT_EQ(sim.device->controlSetups().back(), (SimSetup{0xC1, 2, 5, 0, 23}));
    }
    {
        const SimulatedMttDevice sim(options);
        // The three reads below get 0, 0 and 3 bytes. Zero bytes throws only with the flag. 3
        // bytes, too few for the version, give an empty version without throwing even with the
        // flag.
        sim.engine->failResult(1, 0).failResult(2, 0).failResult(3, 3);
        EXPECT_EQ(ErrorText([&] { return GetBackupFirmwareVersion(sim.handle, true); }),
                  "Get backup firmware version failed");
        EXPECT_EQ(GetBackupFirmwareVersion(sim.handle, false).firmwareVersion(), Version());
        EXPECT_EQ(GetBackupFirmwareVersion(sim.handle, true).firmwareVersion(), Version());
    }
}

TEST(InfoCommandsTest, ConfigInfoKeepsTheFullLayoutAndClearsWhatDidNotArrive) {
    SimMaintenanceEngine::Options options;
    options.requiredVersion = Version(10, 2, 3);
    const Bytes full = SimMaintenance::ConfigInfoBlock(options.requiredVersion);
    {
        const SimulatedMttDevice sim(options);
        const auto results = GetConfigInfo(sim.handle);
        EXPECT_EQ(Bytes(results.bytes.begin(), results.bytes.end()), full);
        EXPECT_EQ(results.requiredFirmwareVersion(), Version(10, 2, 3));
        // Result 3 is read with a 693-byte request, the size of the full record.
        EXPECT_EQ(sim.device->controlSetups().back(), (SimSetup{0xC1, 2, 3, 0, 693}));
    }
    {
        const SimulatedMttDevice sim(options);
        // 400 bytes is past the 367 needed, so the answer is taken, and the 293 bytes that did not
        // arrive read as zero.
        sim.engine->failResult(1, 400);
        const auto results = GetConfigInfo(sim.handle);
        EXPECT_EQ(Range(results.bytes, 0, 400), Bytes(full.begin(), full.begin() + 400));
        EXPECT_TRUE(AllZero(Range(results.bytes, 400, 693)));
    }
}

// A cut answer would carry a required version of device bytes and zero fill, which the
// firmware compatibility check takes for a lower requirement.
TEST(InfoCommandsTest, ConfigInfoCutBeforeTheRequiredVersionIsAFailedQuery) {
    SimMaintenanceEngine::Options options;
    options.requiredVersion = Version(10, 2, 3);
    // A 152-byte answer in the short layout, filled with 0x11 except for the required version
    // 10.1.5 in bytes 148 to 150.
    Bytes shortForm(152, 0x11);
    shortForm[148] = 10;
    shortForm[149] = 1;
    shortForm[150] = 5;
    struct Case {
        bool shortLayout;
        int received;
        std::string error; // empty: taken, with the version below
        Version version;
    };
    // The minimum is the end of the required version: bytes 364 to 366 of the full layout give
    // 367, and bytes 148 to 150 of the short one give 151. In these cases, more than 152 received
    // bytes are held to the full layout's minimum.
    const std::vector<Case> cases{
        {false, 346, "Get flash info failed: 346 bytes received, at least 367 needed", {}},
        {false, 366, "Get flash info failed: 366 bytes received, at least 367 needed", {}},
        {false, 153, "Get flash info failed: 153 bytes received, at least 367 needed", {}},
        {false, 367, "", Version(10, 2, 3)},
        {true, 149, "Get flash info failed: 149 bytes received, at least 151 needed", {}},
        {true, 150, "Get flash info failed: 150 bytes received, at least 151 needed", {}},
        {true, 151, "", Version(10, 1, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        const SimulatedMttDevice sim(options);
        if (c.shortLayout) {
            sim.engine->setResult(3, shortForm);
        }
        // A non-negative count cuts the answer to that many bytes instead of failing the transfer.
        sim.engine->failResult(1, c.received);
        if (c.error.empty()) {
            EXPECT_EQ(GetConfigInfo(sim.handle).requiredFirmwareVersion(), c.version);
        } else {
            EXPECT_EQ(ErrorText([&] { return GetConfigInfo(sim.handle); }), c.error);
        }
    }
}

TEST(InfoCommandsTest, ConfigInfoOfTheShortLayoutIsMovedIntoTheFullOne) {
    // Bytes numbered 1 to 152 make each moved byte traceable to its source offset.
    Bytes shortForm(152);
    for (std::size_t i = 0; i < shortForm.size(); ++i) {
        shortForm[i] = static_cast<std::uint8_t>(i + 1);
    }
    shortForm[148] = 10;
    shortForm[149] = 1;
    shortForm[150] = 5;
    const SimulatedMttDevice sim;
    sim.engine->setResult(3, shortForm);

    const auto results = GetConfigInfo(sim.handle);

    EXPECT_EQ(results.requiredFirmwareVersion(), Version(10, 1, 5));
    EXPECT_EQ(Range(results.bytes, 0, 118), Bytes(shortForm.begin(), shortForm.begin() + 118));
    // Short bytes 132 to 147 move down to 118 to 133, so short bytes 118 to 131 have no place in
    // the full record.
    EXPECT_EQ(Range(results.bytes, 118, 134), Bytes(shortForm.begin() + 132, shortForm.begin() + 148));
    EXPECT_TRUE(AllZero(Range(results.bytes, 134, 364)));
    // The 4 bytes from offset 148 land at 364, where the full layout keeps the required version.
    EXPECT_EQ(Range(results.bytes, 364, 368), Bytes(shortForm.begin() + 148, shortForm.end()));
    EXPECT_TRUE(AllZero(Range(results.bytes, 368, 693)));
}

// A device without configuration information may answer its header alone; an answer that
// stops inside the header or before the required version is still a failed query.
TEST(InfoCommandsTest, ConfigInfoWithoutPayloadIsTheAllZeroRecord) {
    struct Case {
        const char* name;
        Bytes answer;
        int cutTo; // negative: the whole answer
        std::string error; // empty: the all-zero record
    };
    const Bytes full = SimMaintenance::ConfigInfoBlock(Version(10, 2, 3));
    // Only an exact 4-byte header with payload length 0 is the empty record. The other cases are
    // refused with the short layout's minimum of 151: a 5-byte answer with that header, a header
    // cut to 3 bytes, and a full answer cut to its header.
    const std::vector<Case> cases{
        {"header alone, payload length 0", SimMaintenance::Block(3, {}), -1, ""},
        {"header alone, payload length 689", full, 4,
         "Get flash info failed: 4 bytes received, at least 151 needed"},
        {"header cut, payload length 0", SimMaintenance::Block(3, {}), 3,
         "Get flash info failed: 3 bytes received, at least 151 needed"},
        {"a byte after a header of payload length 0", Bytes{3, 0, 0, 0, 7}, -1,
         "Get flash info failed: 5 bytes received, at least 151 needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulatedMttDevice sim;
        sim.engine->setResult(3, c.answer);
        if (c.cutTo >= 0) {
            sim.engine->failResult(1, c.cutTo);
        }
        if (c.error.empty()) {
            EXPECT_TRUE(AllZero(Range(GetConfigInfo(sim.handle).bytes, 0, 693)));
        } else {
            EXPECT_EQ(ErrorText([&] { return GetConfigInfo(sim.handle); }), c.error);
        }
    }
}

// GetConfigInfo takes no throw flag. A failed command or read always throws the flash-info text,
// while an answer of no bytes gives the all-zero record without throwing.
TEST(InfoCommandsTest, ConfigInfoFailures) {
    {
        SCOPED_TRACE("failed read");
        const SimulatedMttDevice sim;
        sim.engine->failResult(1, TRANSFER_TIMEOUT);
        EXPECT_EQ(ErrorText([&] { return GetConfigInfo(sim.handle); }), "Get flash info failed");
    }
    {
        SCOPED_TRACE("failed command");
        const SimulatedMttDevice sim;
        sim.engine->failCommand(1, TRANSFER_TIMEOUT);
        EXPECT_EQ(ErrorText([&] { return GetConfigInfo(sim.handle); }), "Get flash info failed");
    }
    {
        SCOPED_TRACE("no bytes: all zero, header included");
        const SimulatedMttDevice sim;
        sim.engine->failResult(1, 0);
        EXPECT_TRUE(AllZero(Range(GetConfigInfo(sim.handle).bytes, 0, 693)));
    }
}

TEST(InfoCommandsTest, OtpInformationIsReadWithoutACommand) {
    SimMaintenanceEngine::Options options;
    options.chipNumber = 0x00019171;
    const SimulatedMttDevice sim(options);

    // The SKU is the chip number from the OTP answer, read as result 4 with a 24-byte request and
    // no command sent first.
    EXPECT_EQ(GetDeviceSku(sim.handle), 0x00019171U);
    EXPECT_TRUE(sim.engine->commands().empty());
    EXPECT_EQ(sim.device->controlSetups(), std::vector<SimSetup>{(SimSetup{0xC1, 2, 4, 0, 24})});
}

TEST(InfoCommandsTest, OtpInformationFailures) {
    Bytes blankPublicData = SimMaintenance::OtpInfoBlock(0);
    // Only bytes 4 to 17 decide the all-zero check: the 0xEE bytes after the chip number do not
    // stop the refusal.
    std::fill(blankPublicData.begin() + 4, blankPublicData.begin() + 18, 0);
    std::fill(blankPublicData.begin() + 18, blankPublicData.end(), 0xEE);
    struct Case {
        std::string name;
        EngineSetup setup;
        std::string error;
    };
    const std::vector<Case> cases{
        {"failed read", [](auto& e) { e.failResult(1, TRANSFER_STALL); }, "Get OTP info failed"},
        {"public data all zero", [&](auto& e) { e.setResult(4, blankPublicData); }, labels::ErrorMsgOtpError},
        {"answer cut before the chip number", [](auto& e) { e.failResult(1, 10); },
         "Get OTP info failed: 10 bytes received, at least 18 needed"},
        {"no bytes", [](auto& e) { e.failResult(1, 0); }, "Get OTP info failed: 0 bytes received, at least 18 needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulatedMttDevice sim;
        c.setup(*sim.engine);
        EXPECT_EQ(ErrorText([&] { return GetOTPInfo(sim.handle); }), c.error);
    }
    // A null handle throws the invalid-device text from both queries.
    EXPECT_EQ(ErrorText([] { return GetOTPInfo(nullptr); }), labels::ErrorMsgInvalidMttDevice);
    EXPECT_EQ(ErrorText([] { return GetDeviceType(nullptr); }), labels::ErrorMsgInvalidMttDevice);
}

TEST(InfoCommandsTest, OtpErrorTableIsReturnedAsReceived) {
    const Bytes table = SimMaintenance::Block(9, {1, 2, 3, 4, 5, 6, 7, 8});
    const SimulatedMttDevice sim;
    // The second read fails, but GetOTPErrorTable does not throw: it returns header id 9 and
    // length 8 with a zeroed payload.
    sim.engine->setResult(9, table).failResult(2, TRANSFER_STALL);

    EXPECT_EQ(Range(GetOTPErrorTable(sim.handle).bytes, 0, 12), table);
    EXPECT_EQ(Range(GetOTPErrorTable(sim.handle).bytes, 0, 12), (Bytes{9, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sim.device->controlSetups().front(), (SimSetup{0xC1, 2, 9, 0, 12}));
    EXPECT_EQ(ErrorText([] { return GetOTPErrorTable(nullptr); }), labels::ErrorMsgInvalidMttDevice);
}

TEST(InfoCommandsTest, DeviceTypeFollowsTheChipNumberRulesInOrder) {
    struct Case {
        std::uint32_t chip;
        DeviceType type;
    };
    const std::vector<Case> cases{
        {0x6000, DeviceType::Type2}, {0x17123, DeviceType::Type2}, // family digits of type 2
        {0x8001, DeviceType::Type3},                               // family digit of type 3
        {0x9142, DeviceType::Type2}, {0x9143, DeviceType::Type2},  // one part, two steppings
        {0x9154, DeviceType::Type2}, {0x9155, DeviceType::Type2},
        {0x9144, DeviceType::Type0},                               // bit 1 is not a stepping
        {0x4ABC, DeviceType::Type1}, {0x5000, DeviceType::Type1},  // family digits of type 1
        {0x916F, DeviceType::Type0}, {0x9170, DeviceType::Type1},  // the run of four
        {0x9173, DeviceType::Type1}, {0x9174, DeviceType::Type0},
        {0x9120, DeviceType::Type0}, {0, DeviceType::Type0},
    };
    // Each chip number gets its own simulated device, so GetDeviceType reads the number configured
    // for that case. 0 and 0x9120 match no rule and give Type0.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "chip 0x" << c.chip);
        SimMaintenanceEngine::Options options;
        options.chipNumber = c.chip;
        const SimulatedMttDevice sim(options);
        EXPECT_EQ(GetDeviceType(sim.handle), c.type);
    }
}

} // namespace
} // namespace qx::vorn::qx3::mtt::infocommands
