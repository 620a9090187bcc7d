/*
 * Tests OzmFirmware chip images. Through CreateFirmware with a ".fullrom" name, an image needs at
 * least 1048576 bytes and only its first 327680 are kept. The constructor reads the version,
 * customer id and board id at fixed offsets, and reads none of them unless the version fits. The
 * refresh getters each need only their own offset inside the image. Compatibility with other
 * images, and the report from parse, are also checked.
 */
#include "firmwareupdater/OzmFirmware.h"

#include "firmwareupdater/CreateFirmware.h"
#include "firmwareupdater/QxFirmware.h"
#include "tests/support/GeneratedPackage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using qx::sys::Version;

namespace qx::vorn::qx3::libfirmwareupdater {
namespace {

constexpr std::uint64_t CHIP_ID = 0x636F4461766C6F54ULL; // "TolvaDoc", first character lowest

// An image of `size` patterned bytes with version 10.2.7,
// customer id 5 and board id 3 where they fit.
std::vector<std::uint8_t> chipImage(std::size_t size, std::uint8_t customer = 5, std::uint8_t board = 3) {
    // Multiples of 7 make the bytes around the fields vary, so a field read from a wrong offset
    // shows; byte 3 holds 21.
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    const std::vector<std::pair<std::size_t, std::uint8_t>> fields{
        {OzmFirmware::CUSTOMER_ID_OFFSET, customer},
        {OzmFirmware::BOARD_ID_OFFSET, board},
        {OzmFirmware::VERSION_OFFSET, 0x0A},
        {OzmFirmware::VERSION_OFFSET + 1, 0x02},
        {OzmFirmware::VERSION_OFFSET + 2, 0x07},
    };
    for (const auto& [offset, value] : fields) {
        // Fields beyond the size are skipped, so short images can be built. The refresh table
        // implies the customer id at byte 526 and the board id at byte 527.
        if (offset < size) {
            bytes[offset] = value;
        }
    }
    return bytes;
}

TEST(OzmFirmwareTest, FactoryNeedsAMegabyteAndKeepsTheFirst320K) {
    struct Case {
        std::size_t size;
        bool valid;
    };
    // 1048575 bytes fail by one byte while 1048576 passes; 0x4004 bytes, enough for the
    // constructor, are still too small for the factory.
    const std::vector<Case> cases{{0, false}, {0x4004, false}, {1048575, false}, {1048576, true}, {0x200000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto file = chipImage(c.size);
        const auto firmware = CreateFirmware(file, "/lib/chip.fullrom");
        ASSERT_TRUE(firmware);
        ASSERT_NE(dynamic_cast<OzmFirmware*>(firmware.get()), nullptr);
        EXPECT_EQ(firmware->isValid(), c.valid);
        if (c.valid) {
            EXPECT_EQ(firmware->getError(), "");
            // The factory keeps exactly the first 327680 bytes, 320 KiB, of a larger file.
            EXPECT_EQ(firmware->getRawData(), std::vector<std::uint8_t>(file.begin(), file.begin() + 327680));
            EXPECT_EQ(firmware->getFilename(), "/lib/chip.fullrom");
            EXPECT_EQ(firmware->getVersion(), Version(10, 2, 7));
        } else {
            EXPECT_EQ(firmware->getError(), "Provided firmware file is too small");
            EXPECT_TRUE(firmware->getRawData().empty());
            // A refused image keeps neither its bytes nor its name.
            EXPECT_EQ(firmware->getFilename(), "");
            EXPECT_EQ(firmware->getVersion(), Version(0, 0, 0));
        }
    }
}

TEST(OzmFirmwareTest, ConstructorReadsTheIdentityFromFixedOffsets) {
    // Direct construction has no minimum size and no cut.
    const OzmFirmware valid(chipImage(0x4004), "a.fullrom");
    EXPECT_TRUE(valid.isValid());
    EXPECT_EQ(valid.getError(), "");
    EXPECT_EQ(valid.getVersion(), Version(10, 2, 7));
    EXPECT_EQ(valid.getCustomerId(), 5);
    EXPECT_EQ(valid.getBoardId(), 3);
    EXPECT_EQ(valid.getRawData().size(), 0x4004U); // no cut without the factory
    EXPECT_EQ(valid.getDeviceType(), 0);

    // One byte short of the version: nothing is read, not even the ids that would fit.
    const OzmFirmware invalid(chipImage(0x4003), "a.fullrom");
    EXPECT_FALSE(invalid.isValid());
    EXPECT_EQ(invalid.getError(), "");
    EXPECT_EQ(invalid.getVersion(), Version(0, 0, 0));
    EXPECT_EQ(invalid.getCustomerId(), 0);
    EXPECT_EQ(invalid.getBoardId(), 0);

    // Constants, valid or not.
    for (const OzmFirmware* firmware : {&valid, &invalid}) {
        EXPECT_EQ(firmware->getFirmwareType(), FirmwareType::OZM);
        EXPECT_EQ(firmware->getRevision(), "N.A.");
        EXPECT_EQ(firmware->getReleaseLevel(), 2);
        EXPECT_TRUE(firmware->isSigned());
        EXPECT_EQ(firmware->getFirmwareId(), CHIP_ID);
    }
}

TEST(OzmFirmwareTest, RefreshOperationsStopAtTheirOwnOffsets) {
    struct Case {
        std::size_t size;
        bool customer; // getOzmCustomerId
        bool board;    // getOzmBoardId
        bool version;  // getOzmFirmwareVersion and getOzmFirmwareVersionAndId
    };
    // 526 bytes leave out byte 526, 527 bytes reach the customer id, 528 reach the board id, and
    // only 0x4004 reach the version.
    const std::vector<Case> cases{
        {0, false, false, false},       {526, false, false, false},   {527, true, false, false},
        {528, true, true, false},       {0x4003, true, true, false},  {0x4004, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        OzmFirmware firmware(chipImage(c.size), "");
        // Each refresh call returns whether its bytes fit and stores what it read, which the
        // getters below then answer.
        EXPECT_EQ(firmware.getOzmFirmwareVersionAndId(), c.version);
        EXPECT_EQ(firmware.getOzmFirmwareVersion(), c.version);
        EXPECT_EQ(firmware.getOzmCustomerId(), c.customer);
        EXPECT_EQ(firmware.getOzmBoardId(), c.board);
        EXPECT_EQ(firmware.getCustomerId(), c.customer ? 5 : 0);
        EXPECT_EQ(firmware.getBoardId(), c.board ? 3 : 0);
        EXPECT_EQ(firmware.getVersion(), c.version ? Version(10, 2, 7) : Version(0, 0, 0));
    }
}

TEST(OzmFirmwareTest, CompatibleWithTheSameBoardAndCustomerOnly) {
    const OzmFirmware chip(chipImage(0x4004, 5, 3), "");
    EXPECT_TRUE(chip.isCompatible(OzmFirmware(chipImage(0x4004, 5, 3), "")));
    EXPECT_FALSE(chip.isCompatible(OzmFirmware(chipImage(0x4004, 6, 3), "")));
    EXPECT_FALSE(chip.isCompatible(OzmFirmware(chipImage(0x4004, 5, 4), "")));

    const auto package = QxFirmware::CreateQxFirmware(qx::test::generatePackage(), "lumora.spkg");
    ASSERT_TRUE(package->isValid());
    EXPECT_FALSE(chip.isCompatible(*package));
    EXPECT_FALSE(package->isCompatible(chip));
}

TEST(OzmFirmwareTest, ReportAddsBoardAndCustomerIds) {
    OzmFirmware valid(chipImage(0x4004), "");
    // A full report: a header block, the type, the version, then the board id before the customer
    // id.
    EXPECT_EQ(valid.parse(), "\nPackage info:\n-------------------\nFirmwareType = OZM\nVersion = 10.2.7\n"
                             "BoardId = 3\nCustomerId = 5\n");

    const auto tooSmall = OzmFirmware::CreateOzmFirmware(chipImage(100), "a.fullrom");
    // A refused image prints its error text with the ids appended directly, with no header block
    // and no line break between them.
    EXPECT_EQ(tooSmall->parse(), "Provided firmware file is too smallBoardId = 0\nCustomerId = 0\n");
    OzmFirmware short4003(chipImage(0x4003), "");
    // Too short for the version but with no error: only the id lines.
    EXPECT_EQ(short4003.parse(), "BoardId = 0\nCustomerId = 0\n");
}

} // namespace
} // namespace qx::vorn::qx3::libfirmwareupdater
