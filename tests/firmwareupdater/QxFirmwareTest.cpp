/*
 * Tests QxFirmware packages built from bytes made by the package generator. Every generator
 * variant is checked for validity, error text, and whether bytes and name are kept. The order of
 * ValidateFile's size rules is checked, and the fields and record items of the valid package are
 * read back. Further tests cover generator determinism, the parse report, defaults for an empty
 * record area, record override order, the length rules of the record parsers, compatibility
 * through a stub Firmware, and copies that must point their records into their own bytes.
 */
#include "firmwareupdater/QxFirmware.h"

#include "firmwareupdater/CreateFirmware.h"
#include "tests/support/GeneratedPackage.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <stdexcept>

using namespace std::string_literals;
using qx::sys::Version;
using qx::test::generatePackage;

namespace qx::vorn::qx3::libfirmwareupdater {
namespace {

// What the generator's valid package carries.
constexpr std::uint64_t PACKAGE_ID = 0x000041524F4D554CULL; // "LUMORA" and two zero bytes, first char lowest
// The s suffix keeps the trailing NUL, which the stored revision includes.
const std::string PACKAGE_REVISION = "R4172-lumora\0"s;
const std::string PACKAGE_NAME = "lumora.spkg";

// Little-endian 16-bit read; at() throws past the end instead of reading outside.
std::uint16_t readU16(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

TEST(QxFirmwareTest, EveryGeneratedVariantIsJudgedWithItsText) {
    struct Case {
        std::string variant;
        std::string error; // empty: valid
        bool keepsBytes;   // record faults keep bytes and name, size and header faults do not
    };
    const std::string wrongLength = "Invalid firmware: wrong length of TLV ";
    // Size and header faults clear bytes and name, record faults keep them; valid variants include
    // edge placements of the record area.
    const std::vector<Case> cases{
        {"valid", "", true},
        {"max-size", "", true},
        {"tlv-at-end", "", true},
        {"odd-end", "", true},
        {"empty-tlv", "", true},
        {"too-small", "File too small: 11 bytes", false},
        {"not-multiple-of-4", "Firmware size 352258 is not a multiple of 4", false},
        {"too-large", "Firmware size 2097156 is more than 2097152", false},
        {"bad-magic", "Bad magic value", false},
        {"length-mismatch", "Internal length (352257) different to file size (352256)", false},
        {"tlv-overflow", "File too small for TLV offset=32, length=65505, because filesize=65536", false},
        {"tlv-header-cut", "Invalid firmware: beginning of TLV", true},
        {"tlv-body-cut", "Invalid firmware: body of TLV", true},
        {"wrong-length-rd", wrongLength, true},
        {"wrong-length-ve", wrongLength, true},
        {"wrong-length-rl", wrongLength, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const auto bytes = generatePackage(c.variant);
        const auto firmware = CreateFirmware(bytes, PACKAGE_NAME);
        ASSERT_TRUE(firmware);
        EXPECT_EQ(firmware->isValid(), c.error.empty());
        EXPECT_EQ(firmware->getError(), c.error);
        EXPECT_EQ(firmware->getRawData().size(), c.keepsBytes ? bytes.size() : 0U);
        EXPECT_EQ(firmware->getFilename(), c.keepsBytes ? PACKAGE_NAME : "");
        if (!c.error.empty()) {
            // An invalid package's report is exactly its error text.
            EXPECT_EQ(firmware->parse(), c.error);
        }
    }
}

TEST(QxFirmwareTest, FileLimitsAreCheckedInOrder) {
    struct Case {
        std::size_t size;
        std::string error; // empty: passes
    };
    // Sizes that break two rules show the order. 10 is both too small and not a multiple of 4, and
    // the size error wins. 2097154 is both unaligned and over the limit, and the multiple-of-4
    // error wins. 12 and 2097152 are the smallest and largest sizes that pass.
    const std::vector<Case> cases{
        {0, "File too small: 0 bytes"},
        {10, "File too small: 10 bytes"}, // the size rule before the multiple-of-4 rule
        {12, ""},
        {13, "Firmware size 13 is not a multiple of 4"},
        {2097152, ""},
        {2097154, "Firmware size 2097154 is not a multiple of 4"}, // before the upper limit
        {2097156, "Firmware size 2097156 is more than 2097152"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::vector<std::uint8_t> bytes(c.size);
        try {
            // Failure is reported by throwing std::runtime_error with the error text.
            ValidateFile(bytes);
            EXPECT_EQ(c.error, "");
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(QxFirmwareTest, ValidPackageReadsBack) {
    const auto bytes = generatePackage();
    // The default variant's size, 352256 bytes.
    ASSERT_EQ(bytes.size(), 352256U);
    const auto firmware = QxFirmware::CreateQxFirmware(bytes, PACKAGE_NAME);
    ASSERT_TRUE(firmware->isValid()) << firmware->getError();
    EXPECT_EQ(firmware->getRawData(), bytes);
    EXPECT_EQ(firmware->getFirmwareId(), PACKAGE_ID);
    EXPECT_EQ(firmware->getRevision(), PACKAGE_REVISION);
    EXPECT_EQ(firmware->getVersion(), Version(10, 4, 12));
    EXPECT_EQ(firmware->getReleaseLevel(), 2);
    EXPECT_EQ(firmware->getFirmwareType(), FirmwareType::QX);
    EXPECT_TRUE(firmware->isSigned());
    // Unknown tags ("OW", "DA", "TI", "PT", "BD") stay in the list in file order.
    ASSERT_EQ(firmware->getTlvItems().size(), 9U);
    // Tags compare as little-endian 16-bit values, with the first character in the low byte.
    EXPECT_EQ(firmware->getTlvItems().back().tag, 0x4442); // "BD"
    // The result is the record-area offset at byte 8 plus the length at byte 10: offset 12 with
    // length 40 gives 52.
    EXPECT_EQ(QxFirmware::VerifyFirmwareData(bytes), std::uint32_t{readU16(bytes, 8)} + readU16(bytes, 10));

    // The generator's version option changes only the version record.
    const auto older = QxFirmware::CreateQxFirmware(generatePackage("valid", "--version 9.1.42"), PACKAGE_NAME);
    EXPECT_EQ(older->getVersion(), Version(9, 1, 42));
}

TEST(QxFirmwareTest, GeneratorIsDeterministicPerSeed) {
    // Two runs of the script, one for this variant alone and one for all of them at once.
    const auto first = qx::test::runPackageGenerator("valid", "--seed 7");
    EXPECT_EQ(generatePackage("valid", "--seed 7"), first);
    EXPECT_EQ(qx::test::runPackageGenerator("two-bd", "--seed 7"), generatePackage("two-bd", "--seed 7"));
    const auto other = qx::test::runPackageGenerator("valid", "--seed 8");
    // Another seed changes the bytes but not the firmware id.
    EXPECT_NE(other, first);
    const auto firmware = QxFirmware::CreateQxFirmware(other, PACKAGE_NAME);
    EXPECT_TRUE(firmware->isValid());
    EXPECT_EQ(firmware->getFirmwareId(), PACKAGE_ID);
}

TEST(QxFirmwareTest, ReportListsIdentityAndLeavesOutIdPadding) {
    const auto firmware = CreateFirmware(generatePackage(), PACKAGE_NAME);
    // The revision's NUL appears inside the report, while the id's two zero padding bytes are left
    // out.
    const std::string expected = "\nPackage info:\n-------------------\nFirmwareType = QX\n"
                                 "Revision = R4172-lumora\0\nRelease type = 2\nVersion = 10.4.12\n"
                                 "firmwareId = LUMORA\n"s;
    EXPECT_EQ(firmware->parse(), expected);
    std::ostringstream stream;
    // Streaming a firmware prints the same text as parse.
    stream << *firmware;
    EXPECT_EQ(stream.str(), expected);
}

TEST(QxFirmwareTest, EmptyRecordAreaGivesDefaults) {
    const auto firmware = QxFirmware::CreateQxFirmware(generatePackage("empty-tlv"), PACKAGE_NAME);
    ASSERT_TRUE(firmware->isValid());
    EXPECT_EQ(firmware->getVersion(), Version(0, 0, 0));
    EXPECT_EQ(firmware->getReleaseLevel(), -1);
    EXPECT_EQ(firmware->getRevision(), "");
    EXPECT_EQ(firmware->getFirmwareId(), 0U);
    // With no records there is nothing to mark the package as signed.
    EXPECT_FALSE(firmware->isSigned());
    EXPECT_TRUE(firmware->getTlvItems().empty());
}

TEST(QxFirmwareTest, LaterRecordWinsAndFailingRecordKeepsEarlierFields) {
    // With two "VE" records the later one wins.
    EXPECT_EQ(QxFirmware::CreateQxFirmware(generatePackage("two-ve"), PACKAGE_NAME)->getVersion(), Version(11, 0, 3));

    // "RL" comes after "RD", "RE" and "VE": those stay stored although the package is invalid.
    const auto broken = QxFirmware::CreateQxFirmware(generatePackage("wrong-length-rl"), PACKAGE_NAME);
    EXPECT_FALSE(broken->isValid());
    EXPECT_EQ(broken->getVersion(), Version(10, 4, 12));
    EXPECT_EQ(broken->getFirmwareId(), PACKAGE_ID);
    // The failing "RL" record stores nothing, so the release level keeps its default.
    EXPECT_EQ(broken->getReleaseLevel(), -1);
}

TEST(QxFirmwareTest, RecordParsersCheckTheirLengths) {
    const auto firmware = QxFirmware::CreateQxFirmware(generatePackage("empty-tlv"), PACKAGE_NAME);
    // RD reads 8 bytes little-endian, giving 0x0908070064636261. VE reads 3 bytes as 'a'.'b'.'c'.
    // RL reads 1 byte, 'a'. RE takes all of its length as text, so 5 gives "abcd\0".
    const std::vector<std::uint8_t> value{'a', 'b', 'c', 'd', 0, 7, 8, 9, 10};
    using Parser = bool (QxFirmware::*)(const QxFirmware::TlvItem&);
    struct Case {
        const char* name;
        Parser parser;
        std::uint16_t length;
        bool accepted;
    };
    // RD, VE and RL need exactly 8, 3 and 1 bytes; RE accepts any length, 0 included. Rejected
    // cases come first so the defaults can still be checked after them.
    const std::vector<Case> cases{
        {"RD 7", &QxFirmware::parseRD, 7, false}, {"RD 9", &QxFirmware::parseRD, 9, false},
        {"VE 2", &QxFirmware::parseVE, 2, false}, {"VE 4", &QxFirmware::parseVE, 4, false},
        {"RL 0", &QxFirmware::parseRL, 0, false}, {"RL 2", &QxFirmware::parseRL, 2, false},
        {"RE 0", &QxFirmware::parseRE, 0, true},  {"RD 8", &QxFirmware::parseRD, 8, true},
        {"VE 3", &QxFirmware::parseVE, 3, true},  {"RL 1", &QxFirmware::parseRL, 1, true},
        {"RE 5", &QxFirmware::parseRE, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The item is built as tag, length, value pointer; the parsers are called directly, so the
        // tag is 0.
        EXPECT_EQ(((*firmware).*c.parser)({0, c.length, value.data()}), c.accepted);
        if (!c.accepted) {
            // A rejected record must leave every field as it was.
            EXPECT_EQ(firmware->getFirmwareId(), 0U);
            EXPECT_EQ(firmware->getVersion(), Version(0, 0, 0));
            EXPECT_EQ(firmware->getReleaseLevel(), -1);
        }
    }
    // Stored by the accepted cases, in table order.
    EXPECT_EQ(firmware->getFirmwareId(), 0x0908070064636261ULL);
    EXPECT_EQ(firmware->getVersion(), Version('a', 'b', 'c'));
    EXPECT_EQ(firmware->getReleaseLevel(), 'a');
    // RE with length 5 comes after RE with length 0, so its text is what remains.
    EXPECT_EQ(firmware->getRevision(), "abcd\0"s);
}

class StubFirmware : public Firmware {
public:
    // No bytes and no name; only the type and id vary between stubs.
    StubFirmware(std::int32_t type, std::uint64_t id) : Firmware({}, {}), m_type(type), m_id(id) {}
    Version getVersion() const override { return {}; }
    std::int32_t getFirmwareType() const override { return m_type; }
    std::int32_t getReleaseLevel() const override { return -1; }
    std::uint64_t getFirmwareId() const override { return m_id; }
    std::string getRevision() const override { return {}; }
    bool isCompatible(const Firmware&) const override { return false; }
    bool isSigned() const override { return false; }

private:
    std::int32_t m_type;
    std::uint64_t m_id;
};

TEST(QxFirmwareTest, CompatibleOnlyWithPackagesOfTheSameId) {
    const auto package = QxFirmware::CreateQxFirmware(generatePackage(), PACKAGE_NAME);
    EXPECT_TRUE(package->isCompatible(*QxFirmware::CreateQxFirmware(generatePackage("valid", "--seed 3"), "x.spkg")));
    // The same id under the OZM type is not compatible: both type and id must match.
    EXPECT_FALSE(package->isCompatible(StubFirmware(FirmwareType::OZM, PACKAGE_ID)));
    EXPECT_FALSE(package->isCompatible(StubFirmware(FirmwareType::QX, PACKAGE_ID + 1)));
    EXPECT_TRUE(package->isCompatible(StubFirmware(FirmwareType::QX, PACKAGE_ID)));
}

TEST(QxFirmwareTest, ReportNamesTheFirmwareTypeOrNothing) {
    const std::vector<std::pair<std::int32_t, std::string>> names{
        {0, "QX"}, {1, "OZM"}, {2, "UNKNOWN"}, {3, ""}, {-1, ""}};
    for (const auto& [type, name] : names) {
        SCOPED_TRACE(type);
        EXPECT_EQ(firmwareTypeName(type), name);
    }
}

// True when every record's value lies wholly inside this firmware's own raw bytes.
bool recordsPointInto(const QxFirmware& firmware) {
    const auto& bytes = firmware.getRawData();
    for (const auto& item : firmware.getTlvItems()) {
        if (item.value < bytes.data() || item.value + item.length > bytes.data() + bytes.size()) {
            return false;
        }
    }
    return true;
}

TEST(QxFirmwareTest, CopiesDescribeTheirOwnBytes) {
    const auto bytes = generatePackage();
    auto source = std::make_unique<QxFirmware>(bytes, PACKAGE_NAME);
    const QxFirmware copy(*source);
    // The target starts as an invalid package with other bytes and then receives the source by
    // assignment.
    auto target = QxFirmware::CreateQxFirmware(generatePackage("wrong-length-ve"), "old.spkg");
    *target = *source;
    source.reset(); // records that still pointed into the source would now dangle

    for (const QxFirmware* firmware : std::initializer_list<const QxFirmware*>{&copy, target.get()}) {
        EXPECT_EQ(firmware->getRawData(), bytes);
        EXPECT_EQ(firmware->getTlvItems().size(), 9U);
        EXPECT_TRUE(recordsPointInto(*firmware));
        EXPECT_EQ(firmware->getRevision(), PACKAGE_REVISION);
        EXPECT_EQ(firmware->getVersion(), Version(10, 4, 12));
        // After assignment the target is valid although it still carries its old error text below,
        // so validity is not judged from that text.
        EXPECT_TRUE(firmware->isValid());
    }
    // Assignment keeps the target's own name and error text.
    EXPECT_EQ(copy.getFilename(), PACKAGE_NAME);
    EXPECT_EQ(target->getFilename(), "old.spkg");
    EXPECT_EQ(target->getError(), "Invalid firmware: wrong length of TLV ");
}

TEST(QxFirmwareTest, DirectConstructionOfUncheckedBytesReadsNothingOutside) {
    const std::vector<std::uint8_t> shortBytes{'O', 'B', 'R', 'U', 5};
    // Direct construction checks the size itself and stores the error instead of throwing.
    EXPECT_EQ(QxFirmware(shortBytes, "a.spkg").getError(), "File too small: 5 bytes");
    // ValidateHeader throws for the same 5 bytes.
    EXPECT_THROW((void)ValidateHeader(shortBytes), std::runtime_error);

    // Header claims a record area past the 16 bytes given.
    const std::vector<std::uint8_t> header{'O', 'B', 'R', 'U', 16, 0, 0, 0, 12, 0, 40, 0, 'R', 'E', 30, 0};
    // Magic, a total length of 16 matching the size, then a record offset of 12 and a length of
    // 40, whose area would end at 52.
    const QxFirmware firmware(header, "a.spkg");
    EXPECT_FALSE(firmware.isValid());
    EXPECT_EQ(firmware.getError(), "File too small for TLV offset=12, length=40, because filesize=16");
}

} // namespace
} // namespace qx::vorn::qx3::libfirmwareupdater
