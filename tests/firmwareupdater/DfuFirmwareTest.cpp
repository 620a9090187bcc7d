/*
 * Tests the DfuFirmware built from a 16-byte USB firmware descriptor and from a device
 * configuration record. The cases show the descriptor rules: exactly 16 bytes, a length byte of
 * 16, a fixed type byte, and an 8-byte id of printable characters. A rejected descriptor gives
 * null and a one-line report. An accepted one gives a valid, imageless firmware identity
 * compatible with the generated package. The configuration record is read without checks, with the
 * version in bytes 4 to 6 and the id in bytes 16 to 23.
 */
#include "firmwareupdater/DfuFirmware.h"

#include "firmwareupdater/QxFirmware.h"
#include "tests/support/GeneratedPackage.h"
#include "tests/support/SimDfuEngine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qx::vorn::qx3::libfirmwareupdater {
namespace {

using Bytes = std::vector<std::uint8_t>;
using qx::sys::Version;

// Version 10.2.7, minimum 9.1.0, id "LUMORA" and two zero bytes: the id of the generated package.
const Bytes DESCRIPTOR = qx::test::SimDfu::FirmwareDescriptor({10, 2, 7}, {9, 1, 0}, "LUMORA");
// The descriptor's id bytes read as a little-endian integer, first byte lowest, the same way the
// configuration-record test reads its bytes 0x80 to 0x87.
constexpr std::uint64_t LUMORA_ID = 0x00004152'4F4D554CULL;

// Returns a copy with one byte replaced.
Bytes withByte(Bytes bytes, std::size_t index, std::uint8_t value) {
    bytes[index] = value;
    return bytes;
}

// Cuts the bytes to size, or pads them with 'X', so 17 bytes leave a valid first 16 followed by
// one extra byte.
Bytes resized(Bytes bytes, std::size_t size) {
    bytes.resize(size, 'X');
    return bytes;
}

TEST(DfuFirmwareTest, DescriptorIsJudgedWithItsReportLine) {
    struct Case {
        std::string name;
        Bytes descriptor;
        std::string report;
    };
    // 0x7F and 0x1F lie just outside the printable range and 0x80 is above it. Blank (0x20) and
    // tilde (0x7E) are its two ends and are accepted.
    const std::vector<Case> cases{
        {"usable", DESCRIPTOR, "Descriptor OK\n"},
        {"empty", {}, "Missing descriptor\n"},
        {"15 bytes", resized(DESCRIPTOR, 15), "Descriptor too short\n"},
        {"17 bytes", resized(DESCRIPTOR, 17), "Descriptor too long\n"},
        {"length byte 15", withByte(DESCRIPTOR, 0, 15), "Descriptor corrupt\n"},
        {"type 0x41", withByte(DESCRIPTOR, 1, 0x41), "Descriptor corrupt\n"},
        {"id with 0x7F", withByte(DESCRIPTOR, 15, 0x7F), "Descriptor corrupt\n"},
        {"id with 0x80", withByte(DESCRIPTOR, 8, 0x80), "Descriptor corrupt\n"},
        {"id with 0x1F", withByte(DESCRIPTOR, 9, 0x1F), "Descriptor corrupt\n"},
        {"id of blanks and tildes", qx::test::SimDfu::FirmwareDescriptor({1, 2, 3}, {0, 0, 0}, " ~ ~ ~ ~"),
         "Descriptor OK\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream report;
        const auto reported = DfuFirmware::FromUsbDescriptor(c.descriptor, &report);
        // Parsing with a null stream must give the same verdict as parsing with a report.
        const auto silent = DfuFirmware::FromUsbDescriptor(c.descriptor, nullptr);
        EXPECT_EQ(report.str(), c.report);
        const bool usable = c.report == "Descriptor OK\n";
        EXPECT_EQ(reported != nullptr, usable);
        EXPECT_EQ(silent != nullptr, usable);
    }
}

TEST(DfuFirmwareTest, UsableDescriptorGivesAValidImagelessPackageIdentity) {
    const auto firmware = DfuFirmware::FromUsbDescriptor(DESCRIPTOR, nullptr);
    ASSERT_NE(firmware, nullptr);
    EXPECT_TRUE(firmware->isValid());
    EXPECT_EQ(firmware->getError(), "");
    EXPECT_EQ(firmware->getVersion(), Version(10, 2, 7));
    EXPECT_EQ(firmware->getFirmwareId(), LUMORA_ID);
    EXPECT_EQ(firmware->getFirmwareType(), FirmwareType::QX);
    EXPECT_EQ(firmware->getReleaseLevel(), -1);
    EXPECT_FALSE(firmware->isSigned());
    EXPECT_EQ(firmware->getRevision(), "");
    EXPECT_TRUE(firmware->getRawData().empty());
    EXPECT_EQ(firmware->getFilename(), "");
    // The id is printed as text in the parsed dump.
    EXPECT_NE(firmware->parse().find("firmwareId = LUMORA\n"), std::string::npos);

    const auto package = QxFirmware::CreateQxFirmware(qx::test::generatePackage(), "lumora.spkg");
    // Compatibility holds in both directions because the package and the descriptor share the same
    // id.
    EXPECT_TRUE(firmware->isCompatible(*package));
    EXPECT_TRUE(package->isCompatible(*firmware));
}

TEST(DfuFirmwareTest, DescriptorRoundTripsWithItsMinimumVersion) {
    const auto firmware = DfuFirmware::FromUsbDescriptor(DESCRIPTOR, nullptr);
    ASSERT_NE(firmware, nullptr);
    EXPECT_EQ(firmware->toUsbDescriptor(Version(9, 1, 0)), DESCRIPTOR);
    // Only bytes 5 to 7 change: they hold the minimum version given to toUsbDescriptor, not the
    // one that was parsed.
    EXPECT_EQ(firmware->toUsbDescriptor(Version(1, 2, 3)), withByte(withByte(withByte(DESCRIPTOR, 5, 1), 6, 2), 7, 3));
}

TEST(DfuFirmwareTest, ConfigurationRecordGivesVersionAndIdUnchecked) {
    qx::vorn::qx3::device::DeviceConfigurationDescriptor record;
    // Filling every other byte with 0xFF shows that only the named bytes are read.
    record.bytes.fill(0xFF);
    record.bytes[4] = 3;
    record.bytes[5] = 4;
    record.bytes[6] = 5;
    for (std::size_t i = 0; i < 8; ++i) {
        record.bytes[16 + i] = static_cast<std::uint8_t>(0x80 + i); // not printable: no check here
    }
    const auto firmware = DfuFirmware::FromDeviceConfigurationDescriptor(record);
    ASSERT_NE(firmware, nullptr);
    EXPECT_TRUE(firmware->isValid());
    EXPECT_EQ(firmware->getVersion(), Version(3, 4, 5));
    // Byte 16 (0x80) ends up lowest, so the id is read little-endian.
    EXPECT_EQ(firmware->getFirmwareId(), 0x8786858483828180ULL);
}

} // namespace
} // namespace qx::vorn::qx3::libfirmwareupdater
