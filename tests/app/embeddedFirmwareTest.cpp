/*
 * Checks that the firmware package built into the program matches the test generator's 352256-byte
 * package, and that CustomFirmwareReader serves it by name. Names ending in .spkg yield the
 * embedded bytes, a valid firmware and version 10.4.12. Other names make readFile fail and leave
 * no firmware.
 */
#include "app/embeddedFirmware.h"

#include "tests/support/GeneratedPackage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qx::app {
namespace {

TEST(EmbeddedFirmwareTest, PackageIsTheGeneratorsValidPackage)
{
    const std::span<const std::uint8_t> package = embeddedFirmwarePackage();
    ASSERT_EQ(package.size(), 352256u);
    EXPECT_EQ(std::vector<std::uint8_t>(package.begin(), package.end()), qx::test::generatePackage());
}

TEST(EmbeddedFirmwareTest, ReaderServesThePackageUnderAnyPackageName)
{
    const std::vector<std::uint8_t> expected(embeddedFirmwarePackage().begin(), embeddedFirmwarePackage().end());
    // The second name lies in a directory that does not exist, yet reading succeeds, so the
    // package is served by name and not from a file on disk.
    for (const std::string name : {"lumora.spkg", "/no/such/dir/other.spkg", "a.b.spkg"}) {
        SCOPED_TRACE(name);
        CustomFirmwareReader reader;
        ASSERT_TRUE(reader.readFile(name));
        EXPECT_EQ(reader.getRawData(), expected);
        ASSERT_NE(reader.getFirmware(), nullptr);
        EXPECT_TRUE(reader.getFirmware()->isValid()) << reader.getFirmware()->getError();
        EXPECT_EQ(reader.getVersion(), qx::sys::Version(10, 4, 12));
    }
}

TEST(EmbeddedFirmwareTest, NamesThatMakeNoFirmwareAreRefused)
{
    for (const std::string name : {"lumora.bin", "lumora", "spkg", "lumora.spkg.txt"}) {
        SCOPED_TRACE(name);
        CustomFirmwareReader reader;
        // Loading the embedded package first shows that a refused name also drops firmware read
        // earlier, and does not just leave it unset.
        ASSERT_TRUE(reader.readFile(EMBEDDED_FIRMWARE_NAME));
        EXPECT_FALSE(reader.readFile(name));
        EXPECT_EQ(reader.getFirmware(), nullptr);
    }
}

} // namespace
} // namespace qx::app
