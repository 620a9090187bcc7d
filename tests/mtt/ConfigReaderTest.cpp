/*
 * Checks ConfigReader against a simulated MTT device whose maintenance engine keeps a
 * configuration section in flash and logs every flash read as an address and a size. The reader
 * looks for a 4-byte identifier at FIRST_START and then at SECOND_START. It then reads records,
 * each a 4-byte header followed by a value padded to an even length, until it reaches a
 * terminator, and it checks each record against CONFIG_SECTION_MAX_SIZE. The tests compare the
 * returned bytes with ConfigSectionBytes and the read log with the exact list of reads expected,
 * so an extra, missing or reordered read fails a test.
 */
#include "mtt/ConfigReader.h"

#include "mtt/Labels.h"
#include "tests/mtt/SimulatedMttDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt {
namespace {

using qx::test::Bytes;
using qx::test::ConfigSectionBytes;
using qx::test::ErrorText;
using qx::test::SimConfigRecord;
using qx::test::SimMaintenanceEngine;
using qx::test::SimulatedMttDevice;
using FlashRead = SimMaintenanceEngine::FlashRead;

// The two candidate start addresses, probed in this order.
constexpr std::uint32_t FIRST_START = 0x600000;
constexpr std::uint32_t SECOND_START = 0xE00000;
constexpr int TRANSFER_STALL = -9; // LIBUSB_ERROR_PIPE

// Options placing the records at `address`; the tests use 0 when they write the bytes at the
// candidate addresses themselves.
SimMaintenanceEngine::Options Section(std::uint32_t address, std::vector<SimConfigRecord> records) {
    SimMaintenanceEngine::Options options;
    options.configSectionAddress = address;
    options.configRecords = std::move(records);
    return options;
}

// The reader fetches flash through the simulated device's handle, so each of its reads shows up in
// the engine's flashReads log.
ConfigReader MakeReader(const SimulatedMttDevice& sim) { return ConfigReader(RawFlashReader::Create(sim.handle)); }

// Records whose last one ends `beyond` bytes after the section limit (0: exactly at it).
std::vector<SimConfigRecord> RecordsFillingTheSection(std::size_t beyond) {
    // Worked sizes: identifier 4 plus three records of 4 + 65534 = 65538 bytes each gives used =
    // 196618. The fourth value takes the rest less its own 4-byte header, so with beyond 0 it ends
    // exactly at the limit. An even 65534 also means the first three need no padding.
    std::vector<SimConfigRecord> records(3, SimConfigRecord{0x1000, Bytes(65534, 0x5A)});
    const std::size_t used = 4 + 3 * (4 + 65534);
    records.push_back({0x1001, Bytes(CONFIG_SECTION_MAX_SIZE - used - 4 + beyond, 0xA5)});
    return records;
}

TEST(ConfigReaderTest, SectionStartIsTheFirstAddressWithTheIdentifier) {
    struct Case {
        std::string name;
        std::uint32_t sectionAt;
        std::uint32_t start;
    };
    const std::vector<Case> cases{
        {"first address", FIRST_START, FIRST_START},
        {"second address only", SECOND_START, SECOND_START},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulatedMttDevice sim(Section(c.sectionAt, {}));
        EXPECT_EQ(MakeReader(sim).getConfigStartAddress(), c.start);
    }

    // With the identifier at both addresses the first wins, and the log proves SECOND_START is
    // never read.
    const SimulatedMttDevice both(Section(SECOND_START, {}));
    both.engine->writeFlash(FIRST_START, ConfigSectionBytes({}));
    EXPECT_EQ(MakeReader(both).getConfigStartAddress(), FIRST_START);
    EXPECT_EQ(both.engine->flashReads(), (std::vector<FlashRead>{{FIRST_START, 4}}));

    const SimulatedMttDevice none(Section(0, {}));
    // These bytes differ from the identifier in their last byte (compare the 0xA0 read back
    // below), so neither address qualifies and each is probed exactly once.
    none.engine->writeFlash(SECOND_START, {0x63, 0x46, 0x47, 0xA1});
    EXPECT_EQ(ErrorText([&] { return MakeReader(none); }), "ERROR: Could not locate start of config in flash");
    EXPECT_EQ(none.engine->flashReads(), (std::vector<FlashRead>{{FIRST_START, 4}, {SECOND_START, 4}}));
}

TEST(ConfigReaderTest, SectionOfOnlyTheTerminator) {
    const SimulatedMttDevice sim(Section(FIRST_START, {}));
    // A section with no records reads back as the identifier followed by four zero bytes.
    EXPECT_EQ(MakeReader(sim).readConfigBytes(), (Bytes{0x63, 0x46, 0x47, 0xA0, 0, 0, 0, 0}));
}

TEST(ConfigReaderTest, RecordsAreReadHeaderThenPaddedValueUpToTheTerminator) {
    const std::vector<SimConfigRecord> records{
        {CONFIG_NAME_TAG, {'A', 'B', 'C', 'D', 'E'}},
        {0, {1, 2}},        // tag 0 with a length is an ordinary record
        {0x0123, {}},       // so is a tag with length 0
        {CONFIG_MIN_FIRMWARE_VERSION_TAG, {10, 4, 0}},
    };
    const SimulatedMttDevice sim(Section(SECOND_START, records));
    // Flash after the terminator must not be read.
    sim.engine->writeFlash(SECOND_START + static_cast<std::uint32_t>(ConfigSectionBytes(records).size()), {1, 2, 3});
    ConfigReader reader = MakeReader(sim);

    EXPECT_EQ(reader.readConfigBytes(), ConfigSectionBytes(records));

    const std::uint32_t s = SECOND_START;
    // Trace: header at s+4 with length 5 is read as 6 bytes at s+8, which puts the next header at
    // s+14. The 2-byte value sits at s+18, the empty record's header at s+20, and the 3-byte value
    // is read as 4 bytes at s+28. The terminator is at s+32.
    const std::vector<FlashRead> expected{
        {FIRST_START, 4}, {s, 4},                    // looking for the identifier
        {s + 4, 4},  {s + 8, 6},                     // value length 5 plus one padding byte
        {s + 14, 4}, {s + 18, 2},
        {s + 20, 4},                                 // length 0: no value read
        {s + 24, 4}, {s + 28, 4},
        {s + 32, 4},                                 // terminator
    };
    EXPECT_EQ(sim.engine->flashReads(), expected);
}

TEST(ConfigReaderTest, EachReadGoesToFlashAfresh) {
    const SimulatedMttDevice sim(Section(FIRST_START, {{CONFIG_NAME_TAG, {'O', 'L', 'D', '1'}}}));
    ConfigReader reader = MakeReader(sim);
    const Bytes before = reader.readConfigBytes();
    const std::vector<SimConfigRecord> renamed{{CONFIG_NAME_TAG, {'N', 'E', 'W', '2'}}};
    // The flash is rewritten after one read and before the next, so a cached copy would return the
    // old name.
    sim.engine->writeFlash(FIRST_START, ConfigSectionBytes(renamed));

    EXPECT_EQ(before, ConfigSectionBytes({{CONFIG_NAME_TAG, {'O', 'L', 'D', '1'}}}));
    EXPECT_EQ(reader.readConfigBytes(), ConfigSectionBytes(renamed));
}

TEST(ConfigReaderTest, RecordsMustEndWithinTheSectionLimit) {
    {
        SCOPED_TRACE("last record ends exactly at the limit");
        const auto records = RecordsFillingTheSection(0);
        const SimulatedMttDevice sim(Section(FIRST_START, records));
        EXPECT_EQ(MakeReader(sim).readConfigBytes(), ConfigSectionBytes(records));
    }
    {
        SCOPED_TRACE("last record ends one byte beyond (padded to two)");
        const SimulatedMttDevice sim(Section(FIRST_START, RecordsFillingTheSection(1)));
        EXPECT_EQ(ErrorText([&] { return MakeReader(sim).readConfigBytes(); }),
                  "ERROR: Config terminator out of range");
        // The record that does not fit is not read.
        EXPECT_EQ(sim.engine->flashReads().back(), (FlashRead{FIRST_START + 4 + 3 * 65538, 4}));
    }
    {
        SCOPED_TRACE("erased flash after the identifier: no terminator");
        const SimulatedMttDevice sim(Section(0, {}));
        // Only the identifier is written, so the walk reaches the limit without finding a
        // terminator.
        sim.engine->writeFlash(FIRST_START, {0x63, 0x46, 0x47, 0xA0});
        EXPECT_EQ(ErrorText([&] { return MakeReader(sim).readConfigBytes(); }),
                  "ERROR: Config terminator out of range");
    }
}

TEST(ConfigReaderTest, FlashReadFailuresReachTheCaller) {
    const SimulatedMttDevice sim(Section(FIRST_START, {{CONFIG_NAME_TAG, {'X', 'Y'}}}));
    ConfigReader reader = MakeReader(sim);
    // Read 1 is the identifier lookup at construction. The first readConfigBytes reads the header
    // (read 2) and then stalls on the value (read 3). The second readConfigBytes reads the header
    // again (read 4), and read 5, the 2-byte value at 0x600008, answers 3 bytes.
    sim.engine->failFlashRead(3, TRANSFER_STALL).failFlashRead(5, 3);
    EXPECT_EQ(ErrorText([&] { return reader.readConfigBytes(); }), labels::ErrorMsgUsbGetResultFailed);
    EXPECT_THAT(ErrorText([&] { return reader.readConfigBytes(); }),
                testing::StartsWith("ERROR: Flash read of 2 bytes at 0x00600008 answered 3 bytes"));
}

// A flash reader that answers fewer bytes than asked for.
class ShortReader : public RawFlashReader {
public:
    // Answers the identifier in full at FIRST_START and only half the asked size, as zeros,
    // anywhere else.
    std::vector<std::uint8_t> readRawFlashData(std::uint32_t address, std::uint32_t size) override {
        if (address == FIRST_START) {
            return {0x63, 0x46, 0x47, 0xA0};
        }
        return std::vector<std::uint8_t>(size / 2);
    }
};

TEST(ConfigReaderTest, AReaderThatFallsShortIsAnErrorNotARecord) {
    ConfigReader reader(std::make_unique<ShortReader>());
    // The first header read asks for 4 bytes at 0x600004 and gets 2, which must raise an error
    // instead of being decoded as a header.
    EXPECT_EQ(ErrorText([&] { return reader.readConfigBytes(); }), "ERROR: Flash read at 0x00600004 gave 2 of 4 bytes");
    // A null reader is rejected when the ConfigReader is built, before any read.
    EXPECT_EQ(ErrorText([] { return ConfigReader(nullptr); }), "ERROR: No flash reader for the configuration section");
}

} // namespace
} // namespace qx::vorn::qx3::mtt
