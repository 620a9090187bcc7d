/*
 * Tests the EDID commands and UPD programming against a Rig, in which one simulated MTT device
 * serves maintenance requests and, through a shared SimDfuEngine, DFU requests on the same handle.
 * The configuration EDID comes from command 0x30, whose answer answerConfigEdid sets. UPD changes
 * are rebuilt as a region, sent through FlashProgramming and captured as the DFU engine's image,
 * which the tests compare with UpdRegionBytes. Failures are injected by the position of a command,
 * a result or a flash read, counting from 1, so each test depends on the order in which the code
 * sends its requests.
 */
#include "mtt/EdidCommands.h"

#include "core/sys/usb/DeviceList.h"
#include "firmwareupdater/FirmwareReader.h"
#include "mtt/EdidUtils.h"
#include "mtt/Labels.h"
#include "mtt/UpdData.h"
#include "mtt/UpdProgramming.h"
#include "tests/mtt/EdidBytes.h"
#include "tests/mtt/SimulatedMttDevice.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SimDfuEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt::edidcommands {
namespace {

using qx::test::Bytes;
using qx::test::EdidRecord;
using qx::test::EdidWithFreeDescriptor;
using qx::test::ErrorText;
using qx::test::PatternEdid;
using qx::test::SimConfigRecord;
using qx::test::SimDfuEngine;
using qx::test::SimMaintenanceEngine;
using qx::test::UpdRegionBytes;
using edidutils::EdidUtils;
namespace config = qx::qx3arc::config;
namespace SimMaintenance = qx::test::SimMaintenance;

constexpr int IO_ERROR = -1; // LIBUSB_ERROR_IO
// Used both as the command id and as the result id of the EDID query.
constexpr std::uint16_t RESULT_EDID = 0x30;

// One device behind one handle for maintenance and DFU requests, with a UPD region.
struct Rig {
    // Members are built in declaration order: dfu comes before sim, which takes it, and
    // programming comes last, because it is handed bus, reader, report and clock.
    explicit Rig(std::vector<SimConfigRecord> upd = {}, std::uint32_t chipNumber = 0x9120)
        : dfu(std::make_shared<SimDfuEngine>()), sim(Options(std::move(upd), chipNumber), dfu),
          programming(bus, sim.handle, sim.handle, reader, qx::sys::usb::lookupUsbDeviceHandle, "", report, clock) {}

    static SimMaintenanceEngine::Options Options(std::vector<SimConfigRecord> upd, std::uint32_t chipNumber) {
        SimMaintenanceEngine::Options options;
        options.updRecords = std::move(upd);
        options.chipNumber = chipNumber;
        return options;
    }

    // Sets the block the device returns for result 0x30, which is the configuration EDID that
    // GetConfigEDID reads.
    void answerConfigEdid(const Bytes& edid) { sim.engine->setResult(RESULT_EDID, SimMaintenance::Block(RESULT_EDID, edid)); }

    // The commands sent with the given id as their first byte, in the order they were sent.
    [[nodiscard]] std::vector<Bytes> commands(std::uint8_t id) const {
        std::vector<Bytes> found;
        for (const Bytes& command : sim.engine->commands()) {
            if (command.at(0) == id) {
                found.push_back(command);
            }
        }
        return found;
    }

    std::shared_ptr<SimDfuEngine> dfu;
    qx::test::SimulatedMttDevice sim;
    qx::test::SimUsbBus bus;
    qx::vorn::qx3::libfirmwareupdater::FirmwareReader reader;
    qx::test::ManualClock clock;
    std::ostringstream report;
    FlashProgramming programming;
};

TEST(EdidCommandsTest, ConfigEdidIsCheckedBeforeItIsTaken) {
    Bytes badHeader = PatternEdid(1);
    badHeader[0] = 1;
    Bytes badChecksum = PatternEdid(2);
    // A bit flipped in the second block breaks that block's checksum while the header stays valid.
    badChecksum[130] ^= 1;
    struct Case {
        const char* name;
        Bytes answer; // the payload of result 0x30
        std::string error; // empty: taken
    };
    const std::vector<Case> cases{
        {"two blocks", PatternEdid(2), ""},
        {"eight blocks", PatternEdid(8), ""},
        {"none", {}, ""},
        {"200 bytes", Bytes(200, 0), "ERROR: Illegal EDID size reported by device"},
        {"more than the answer holds", PatternEdid(9), "ERROR: Illegal EDID size reported by device"},
        {"bad header", badHeader, "ERROR: Invalid header in device EDID"},
        {"bad checksum", badChecksum, "ERROR: Invalid checksum in device EDID block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.answerConfigEdid(c.answer);
        // The output starts as {7}, so a case that must leave it untouched can be told apart from
        // one that clears it.
        Bytes edid{7};
        EXPECT_EQ(ErrorText([&] {
                      GetConfigEDID(rig.sim.handle, edid, 0x102);
                      return 0;
                  }),
                  c.error.empty() ? "no exception" : c.error);
        // The output changes only for an accepted answer that is not empty; an empty answer is no
        // error and still leaves {7}.
        const Bytes expected = c.error.empty() && !c.answer.empty() ? c.answer : Bytes{7};
        EXPECT_EQ(edid, expected);
        // Exactly one query is sent in every case, errors included, and its bytes are identical
        // each time.
        EXPECT_EQ(rig.commands(0x30), (std::vector<Bytes>{{0x30, 0, 2, 0, 0x02, 0}}));
    }
}

// The bytes that did not come read as the answer buffer's zero fill: a zero block passes
// its checksum, so only the count of bytes received tells a cut answer.
TEST(EdidCommandsTest, ConfigEdidAnswerCutShortIsAFailedQuery) {
    struct Case {
        int received;
        std::string error;
    };
    const std::vector<Case> cases{
        {132, "Get EDID information from device failed: 132 bytes received, at least 260 needed"},
        {259, "Get EDID information from device failed: 259 bytes received, at least 260 needed"},
        {4, "Get EDID information from device failed: 4 bytes received, at least 260 needed"},
        {260, "no exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        Rig rig;
        Bytes edid = PatternEdid(1);
        // A two-block EDID whose second block is all zeros; 260 is the smallest received count
        // that passes.
        edid.resize(256, 0);
        rig.answerConfigEdid(edid);
        // The first result answer is cut to `received` bytes.
        rig.sim.engine->failResult(1, c.received);
        Bytes taken{7};
        EXPECT_EQ(ErrorText([&] {
                      GetConfigEDID(rig.sim.handle, taken, 0);
                      return 0;
                  }),
                  c.error);
        // The EDID is taken only when the full answer arrived.
        EXPECT_EQ(taken, c.error == "no exception" ? edid : Bytes{7});
    }
}

TEST(EdidCommandsTest, TransferFailuresAndMissingHandle) {
    Bytes edid;
    EXPECT_EQ(ErrorText([&] {
                  GetConfigEDID(nullptr, edid, 0);
                  return 0;
              }),
              labels::ErrorMsgInvalidMttDevice);
    EXPECT_EQ(ErrorText([&] { return RefreshConfigEDIDFromOutput(nullptr, 0); }), labels::ErrorMsgInvalidMttDevice);

    Rig rig;
    rig.answerConfigEdid(PatternEdid(1));
    // The first command fails, so GetConfigEDID stops before asking for the result.
    rig.sim.engine->failCommand(1, IO_ERROR);
    EXPECT_EQ(ErrorText([&] {
                  GetConfigEDID(rig.sim.handle, edid, 0);
                  return 0;
              }),
              "Read EDID command failed");
    rig.sim.engine->failResult(1, IO_ERROR);
    EXPECT_EQ(ErrorText([&] {
                  GetConfigEDID(rig.sim.handle, edid, 0);
                  return 0;
              }),
              "Get EDID information from device failed");
    // Command 1 failed and command 2 went through before its result failed, so the third command
    // is this refresh.
    rig.sim.engine->failCommand(3, IO_ERROR);
    EXPECT_EQ(ErrorText([&] { return RefreshConfigEDIDFromOutput(rig.sim.handle, 1); }),
              "EDID refresh command failed");
    EXPECT_EQ(RefreshConfigEDIDFromOutput(rig.sim.handle, 0x201), 6);
    EXPECT_EQ(rig.commands(0x30).back(), (Bytes{0x30, 0, 2, 0, 0x01, 1}));
    // The output is left empty after both failed queries.
    EXPECT_TRUE(edid.empty());
}

TEST(EdidCommandsTest, ActiveEdidPrefersTheUpdOne) {
    Rig withUpd({{config::tag_UpdEdid, EdidRecord(PatternEdid(1, 5))}});
    withUpd.answerConfigEdid(PatternEdid(1));
    Bytes edid{1, 2};
    bool fromUpd = false;
    // The output's old contents are replaced, and no 0x30 query is sent while a UPD EDID exists.
    GetActiveEDID(withUpd.bus, withUpd.sim.handle, edid, fromUpd);
    EXPECT_TRUE(fromUpd);
    EXPECT_EQ(edid, PatternEdid(1, 5));
    EXPECT_TRUE(withUpd.commands(0x30).empty());

    Rig withoutUpd;
    withoutUpd.answerConfigEdid(PatternEdid(1));
    GetActiveEDID(withoutUpd.bus, withoutUpd.sim.handle, edid, fromUpd);
    EXPECT_FALSE(fromUpd);
    EXPECT_EQ(edid, PatternEdid(1));
}

TEST(EdidCommandsTest, DeleteUpdEdidWritesTheStoreBackWithoutIt) {
    const std::vector<std::vector<SimConfigRecord>> regions{
        {{config::tag_UpdEdid, EdidRecord(PatternEdid(1))}, {config::tag_UpdApplicationKey, {1, 2}}},
        {{config::tag_UpdApplicationKey, {1, 2}}},
    };
    for (const auto& region : regions) {
        SCOPED_TRACE(region.size());
        // With or without an EDID record, the region is rewritten holding only the other records.
        Rig rig(region);
        EXPECT_TRUE(DeleteUpdEdid(rig.bus, rig.sim.handle, rig.sim.handle, rig.reader,
                                  qx::sys::usb::lookupUsbDeviceHandle, ""));
        EXPECT_EQ(rig.dfu->image(), UpdRegionBytes({{config::tag_UpdApplicationKey, {1, 2}}}));
    }

    // The programming-mode command is the ninth command: after four chunks of two reads each.
    Rig refused(regions.front());
    refused.sim.engine->failCommand(9, IO_ERROR);
    // The captured output is discarded.
    testing::internal::CaptureStdout();
    const bool deleted = DeleteUpdEdid(refused.bus, refused.sim.handle, refused.sim.handle, refused.reader,
                                       qx::sys::usb::lookupUsbDeviceHandle, "");
    (void)testing::internal::GetCapturedStdout();
    EXPECT_FALSE(deleted);
    // A refused programming-mode command leaves no DFU image at all.
    EXPECT_TRUE(refused.dfu->images().empty());
}

// The UPD EDID's identity survives the refresh from the configuration EDID.
TEST(EdidCommandsTest, UpdateEdidCarriesSerialsAndDateIntoTheConfigEdid) {
    Bytes upd = EdidWithFreeDescriptor(1, 9);
    ASSERT_TRUE(EdidUtils::SetSerialNumber(upd, 0x12345678));
    ASSERT_TRUE(EdidUtils::SetSerialString(upd, "SN-0042"));
    ASSERT_TRUE(EdidUtils::SetManufacturingDate(upd, 12, 2024));
    // Expected: the configuration EDID (two blocks, default seed) carrying the UPD EDID's serial
    // number, serial string and date.
    Bytes expected = EdidWithFreeDescriptor(2);
    ASSERT_TRUE(EdidUtils::SetSerialNumber(expected, 0x12345678));
    ASSERT_TRUE(EdidUtils::SetSerialString(expected, "SN-0042"));
    ASSERT_TRUE(EdidUtils::SetManufacturingDate(expected, 12, 2024));

    Rig rig({{config::tag_UpdEdid, EdidRecord(upd)}, {config::tag_UpdMacAddress0, {1, 2, 3, 4, 5, 6}}});
    rig.answerConfigEdid(EdidWithFreeDescriptor(2));
    rig.programming.updateEdid();

    EXPECT_EQ(rig.report.str(), "Updating UPD EDID...\nUpdated EDID stored in UPD.\n");
    // 257 value bytes: an odd record with its pad byte.
    EXPECT_EQ(rig.dfu->image(), UpdRegionBytes({{config::tag_UpdMacAddress0, {1, 2, 3, 4, 5, 6}},
                                                {config::tag_UpdEdid, EdidRecord(expected)}}));
}

// The success line stands only for an EDID the device took.
TEST(EdidCommandsTest, UpdateEdidClaimsNoStoreTheDeviceRefused) {
    const std::vector<SimConfigRecord> upd{{config::tag_UpdEdid, EdidRecord(EdidWithFreeDescriptor(1))}};
    // A clean run first finds the position of command 0x80 in the sequence, so that the injected
    // failure below lands on it.
    Rig counted(upd);
    counted.answerConfigEdid(EdidWithFreeDescriptor(2));
    counted.programming.updateEdid();
    const std::vector<Bytes> commands = counted.sim.engine->commands();
    const auto modeCommand = std::find_if(commands.begin(), commands.end(),
                                          [](const Bytes& command) { return command.at(0) == 0x80; });
    ASSERT_NE(modeCommand, commands.end());

    // A result of 0 counts as a refusal as well, just like the two negative codes.
    for (const int refusal : {IO_ERROR, -9, 0}) {
        SCOPED_TRACE(refusal);
        Rig rig(upd);
        rig.answerConfigEdid(EdidWithFreeDescriptor(2));
        // The position is turned into a 1-based count by adding 1.
        rig.sim.engine->failCommand(static_cast<int>(modeCommand - commands.begin()) + 1, refusal);
        rig.programming.updateEdid();
        EXPECT_EQ(rig.report.str(), "Updating UPD EDID...\n");
        EXPECT_TRUE(rig.dfu->images().empty());
    }
}

TEST(EdidCommandsTest, UpdateEdidEdgeCases) {
    Rig none;
    none.programming.updateEdid();
    // Without a UPD EDID, the configuration EDID is never queried and nothing is written.
    EXPECT_EQ(none.report.str(), "No EDID found.\n");
    EXPECT_TRUE(none.dfu->images().empty());
    EXPECT_TRUE(none.commands(0x30).empty());

    // No configuration EDID: the UPD EDID is written back as it was.
    Bytes upd = EdidWithFreeDescriptor(1);
    ASSERT_TRUE(EdidUtils::SetSerialString(upd, "KEEP"));
    Rig noConfig({{config::tag_UpdEdid, EdidRecord(upd)}});
    noConfig.answerConfigEdid({});
    noConfig.programming.updateEdid();
    EXPECT_EQ(noConfig.dfu->image(), UpdRegionBytes({{config::tag_UpdEdid, EdidRecord(upd)}}));

    // A serial string the UPD EDID lacks is removed from the configuration EDID.
    Bytes config = EdidWithFreeDescriptor(1, 11);
    ASSERT_TRUE(EdidUtils::SetSerialString(config, "CONFIG"));
    // PatternEdid has no free descriptor slot, so this UPD EDID has no serial string; the expected
    // EDID takes only its serial number and date.
    Rig noSerial({{config::tag_UpdEdid, EdidRecord(PatternEdid(1, 13))}});
    noSerial.answerConfigEdid(config);
    noSerial.programming.updateEdid();
    Bytes expected = EdidWithFreeDescriptor(1, 11);
    ASSERT_TRUE(EdidUtils::SetSerialNumber(expected, EdidUtils::GetSerialNumber(PatternEdid(1, 13))));
    std::uint8_t week = 0;
    std::uint32_t year = 0;
    EdidUtils::GetManufacturingDate(PatternEdid(1, 13), week, year);
    ASSERT_TRUE(EdidUtils::SetManufacturingDate(expected, week, year));
    EXPECT_EQ(noSerial.dfu->image(), UpdRegionBytes({{config::tag_UpdEdid, EdidRecord(expected)}}));

    // No room for the serial string: nothing is written.
    Rig noRoom({{config::tag_UpdEdid, EdidRecord(upd)}});
    // Every descriptor slot of PatternEdid holds a timing, so "KEEP" cannot be placed, and the
    // error comes before anything is written.
    noRoom.answerConfigEdid(PatternEdid(1));
    EXPECT_EQ(ErrorText([&] {
                  noRoom.programming.updateEdid();
                  return 0;
              }),
              "ERROR: EDID serial string could not be updated.");
    EXPECT_TRUE(noRoom.dfu->images().empty());
}

TEST(EdidCommandsTest, WriteUpdKeepsTheSecondMacAddressOnType3Only) {
    const Bytes mac0{1, 2, 3, 4, 5, 6};
    const Bytes mac1{7, 8, 9, 10, 11, 12};
    Rig type0({{config::tag_UpdApplicationKey, {1, 2}}});
    EXPECT_TRUE(UpdProgramming::WriteUpd(type0.bus, type0.sim.handle, type0.sim.handle, type0.reader,
                             qx::sys::usb::lookupUsbDeviceHandle, "", PatternEdid(1), mac0, mac1));
    EXPECT_EQ(type0.dfu->image(), UpdRegionBytes({{config::tag_UpdMacAddress0, mac0},
                                                  {config::tag_UpdEdid, EdidRecord(PatternEdid(1))},
                                                  {config::tag_UpdApplicationKey, {1, 2}}}));

    Rig type3({{config::tag_UpdEdid, EdidRecord(PatternEdid(1))}}, 0x8120);
    // Chip 0x8120 with an empty EDID and MAC0: the old EDID record is gone and only MAC1 remains.
    EXPECT_TRUE(UpdProgramming::WriteUpd(type3.bus, type3.sim.handle, type3.sim.handle, type3.reader,
                             qx::sys::usb::lookupUsbDeviceHandle, "", {}, {}, mac1));
    EXPECT_EQ(type3.dfu->image(), UpdRegionBytes({{config::tag_UpdMacAddress1, mac1}}));

    Rig shortMac;
    EXPECT_EQ(ErrorText([&] {
                  (void)UpdProgramming::WriteUpd(shortMac.bus, shortMac.sim.handle, shortMac.sim.handle,
                                                 shortMac.reader, qx::sys::usb::lookupUsbDeviceHandle, "", {},
                                                 {1, 2, 3}, {});
                  return 0;
              }),
              "ERROR: MAC address has 3 bytes (should be 6)");
    EXPECT_TRUE(shortMac.dfu->images().empty());
}

} // namespace
} // namespace qx::vorn::qx3::mtt::edidcommands
