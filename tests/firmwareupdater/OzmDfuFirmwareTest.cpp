/*
 * Tests OzmDfuFirmware, which is built from three descriptor byte strings: device type, version,
 * and customer and board ids. The factory GetOzmDfuFirmwareFromDescriptors is checked on
 * well-formed and malformed descriptors. The direct constructor is checked on descriptors of the
 * wrong length: each one fails exactly one assertion whose expansion shows both lengths, while
 * fields are read only as far as the bytes reach. Fixed fields and compatibility with OzmFirmware
 * images and QX packages are also checked.
 */
#include "firmwareupdater/OzmDfuFirmware.h"

#include "core/sys/libutils/Assert.h"
#include "firmwareupdater/QxFirmware.h"
#include "tests/support/AutoLogSlice.h"
#include "tests/support/GeneratedPackage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qx::vorn::qx3::libfirmwareupdater {
namespace {

using Bytes = std::vector<std::uint8_t>;
using qx::sys::Version;

// Each descriptor starts with its total length and then 0x40. A type byte of 0 means no companion
// chip.
const Bytes TYPE_ABSENT{3, 0x40, 0};
const Bytes TYPE_PRESENT{3, 0x40, 2};
// Payload 1, 2, 3 is read as version 1.2.3; the last byte does not show in the version.
const Bytes VERSION{6, 0x40, 1, 2, 3, 0};
// Payload 7 then 9 gives customer id 7 and board id 9.
const Bytes IDS{4, 0x40, 7, 9};

// The identity expected from one set of descriptors, compared field by field in expectIdentity.
struct Expected {
    bool valid;
    bool present;
    std::int32_t deviceType;
    Version version;
    std::uint8_t customerId;
    std::uint8_t boardId;
};

void expectIdentity(const OzmDfuFirmware& chip, const Expected& e) {
    EXPECT_EQ(chip.isValid(), e.valid);
    EXPECT_EQ(chip.isPresent(), e.present);
    EXPECT_EQ(chip.getDeviceType(), e.deviceType);
    EXPECT_EQ(chip.getVersion(), e.version);
    EXPECT_EQ(chip.getCustomerId(), e.customerId);
    EXPECT_EQ(chip.getBoardId(), e.boardId);
}

TEST(OzmDfuFirmwareTest, WellFormedDescriptorsGiveTheChipIdentity) {
    struct Case {
        std::string name;
        Bytes type, version, ids;
        Expected expected;
    };
    // Through the factory, a fault in any one descriptor leaves every field at its default and the
    // chip invalid, even the fields of the descriptors that are well formed.
    const std::vector<Case> cases{
        {"no companion chip", TYPE_ABSENT, VERSION, IDS, {true, false, 0, Version(1, 2, 3), 7, 9}},
        {"companion chip of type 2", TYPE_PRESENT, VERSION, IDS, {true, true, 2, Version(1, 2, 3), 7, 9}},
        {"type length byte 4 in 3 bytes", {4, 0x40, 1}, VERSION, IDS, {false, false, 0, Version(0, 0, 0), 0, 0}},
        {"version of type 0x41", TYPE_PRESENT, {6, 0x41, 1, 2, 3, 0}, IDS, {false, false, 0, Version(), 0, 0}},
        {"ids of 2 bytes", TYPE_PRESENT, VERSION, {2, 0x40}, {false, false, 0, Version(), 0, 0}},
        {"all empty, as after refused queries", {}, {}, {}, {false, false, 0, Version(), 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The factory gives an object even for all-empty input, so callers test validity instead
        // of null.
        const auto chip = OzmDfuFirmware::GetOzmDfuFirmwareFromDescriptors(c.type, c.version, c.ids);
        ASSERT_NE(chip, nullptr);
        expectIdentity(*chip, c.expected);
    }
}

TEST(OzmDfuFirmwareTest, FixedFieldsHoldAsForEveryChipImage) {
    const OzmDfuFirmware chip(TYPE_PRESENT, VERSION, IDS);
    EXPECT_EQ(chip.getFirmwareType(), FirmwareType::OZM);
    EXPECT_EQ(chip.getFirmwareId(), 0x636F4461766C6F54ULL); // "TolvaDoc"
    EXPECT_EQ(chip.getReleaseLevel(), 2);
    EXPECT_EQ(chip.getRevision(), "N.A.");
    EXPECT_TRUE(chip.isSigned());
    EXPECT_TRUE(chip.getRawData().empty());
    EXPECT_EQ(chip.getFilename(), "");

    // A zero-filled image with only the two ids set. It is still compatible even though its
    // version differs, so compatibility compares the customer and board ids.
    std::vector<std::uint8_t> image(OzmFirmware::MIN_IMAGE_SIZE);
    image[OzmFirmware::CUSTOMER_ID_OFFSET] = 7;
    image[OzmFirmware::BOARD_ID_OFFSET] = 9;
    const OzmFirmware sameBoard(image, "chip.fullrom");
    image[OzmFirmware::CUSTOMER_ID_OFFSET] = 8;
    const OzmFirmware otherCustomer(image, "chip.fullrom");
    EXPECT_TRUE(chip.isCompatible(sameBoard));
    EXPECT_TRUE(sameBoard.isCompatible(chip));
    EXPECT_FALSE(chip.isCompatible(otherCustomer));
    // A QX package is never compatible with the chip.
    EXPECT_FALSE(chip.isCompatible(*QxFirmware::CreateQxFirmware(qx::test::generatePackage(), "lumora.spkg")));
}

// A descriptor of the wrong length is a failed assertion; by default the handlers log and return,
// and the fields are taken as far as the bytes reach, never beyond them.
TEST(OzmDfuFirmwareTest, WrongLengthAssertsAndReadsNoFurtherThanTheDescriptor) {
    struct Case {
        std::string name;
        Bytes type, version, ids;
        std::string expansion;
        Expected expected;
    };
    // Unlike the factory, the constructor keeps whatever fits. A 7-byte version still gives 1.2.3
    // and a valid chip. A 3-byte version leaves the version at its default and the chip invalid,
    // yet keeps the type and ids. A 4-byte type descriptor reads its type byte as 1.
    const std::vector<Case> cases{
        {"version of 7 bytes", TYPE_PRESENT, {7, 0x40, 1, 2, 3, 0, 0}, IDS, "7 == 6",
         {true, true, 2, Version(1, 2, 3), 7, 9}},
        {"version of 3 bytes", TYPE_PRESENT, {3, 0x40, 1}, IDS, "3 == 6", {false, true, 2, Version(), 7, 9}},
        {"ids of 3 bytes", TYPE_PRESENT, VERSION, {3, 0x40, 7}, "3 == 4", {false, true, 2, Version(1, 2, 3), 7, 0}},
        {"type of 4 bytes", {4, 0x40, 1, 0}, VERSION, IDS, "4 == 3", {true, true, 1, Version(1, 2, 3), 7, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Collects the log lines written while it lives, so each case sees only its own assertion.
        qx::test::AutoLogSlice log;
        const OzmDfuFirmware chip(c.type, c.version, c.ids);
        expectIdentity(chip, c.expected);
        const std::vector<std::string> lines = log.lines();
        // The trailing blank keeps the match to the whole expansion of the lengths.
        EXPECT_EQ(qx::test::AutoLogSlice::countContaining(lines, "with expansion: " + c.expansion + " "), 1U);
        // Exactly one assertion per case, not one per field read.
        EXPECT_EQ(qx::test::AutoLogSlice::countContaining(lines, "with expansion: "), 1U);
    }
}

TEST(OzmDfuFirmwareTest, AssertionCarriesTheLengthsWhenThrown) {
    // While this object lives, failed assertions throw std::logic_error instead of logging.
    const qx::sys::test::QxAssertsAsExceptions asserts;
    try {
        const OzmDfuFirmware chip(TYPE_PRESENT, {7, 0x40, 1, 2, 3, 0, 0}, IDS);
        // Reached only if the constructor did not throw.
        FAIL() << "no assertion";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("with expansion: 7 == 6"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace qx::vorn::qx3::libfirmwareupdater
