/*
 * Checks that CreateFirmware chooses the firmware class from the file name alone, given the same
 * generated package bytes. Only names ending exactly in lowercase ".spkg" give a valid QxFirmware
 * that keeps the name, ".fullrom" gives an OzmFirmware, and any other name gives null. An empty
 * package with a package name still gives an invalid object that carries its error.
 */
#include "firmwareupdater/CreateFirmware.h"

#include "firmwareupdater/OzmFirmware.h"
#include "firmwareupdater/QxFirmware.h"
#include "tests/support/GeneratedPackage.h"

#include <gtest/gtest.h>

namespace qx::vorn::qx3::libfirmwareupdater {
namespace {

TEST(CreateFirmwareTest, PicksTheClassByExactExtension) {
    const auto bytes = qx::test::generatePackage();
    struct Case {
        std::string name;
        bool package;
    };
    const std::vector<Case> cases{
        {"lumora.spkg", true},
        {"/opt/fw.v2/lumora.spkg", true},
        {".spkg", true},
        {"lumora.SPKG", false},
        {"lumora.spkg.bak", false},
        {"lumora", false},
        {"", false},
        {"fw.spkg/lumora", false},
        {"lumora.bin", false},
        {"chip.fullrom", false},  // a companion-chip image: its own class, checked below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto firmware = CreateFirmware(bytes, c.name);
        // For the companion-chip name only the class is checked, not validity.
        if (c.name.ends_with(".fullrom")) {
            ASSERT_NE(firmware, nullptr);
            EXPECT_NE(dynamic_cast<OzmFirmware*>(firmware.get()), nullptr);
            continue;
        }
        // "fw.spkg/lumora" and "lumora.spkg.bak" show that the name's end counts, not an extension
        // found anywhere in the path.
        ASSERT_EQ(firmware != nullptr, c.package);
        if (c.package) {
            EXPECT_NE(dynamic_cast<QxFirmware*>(firmware.get()), nullptr);
            EXPECT_TRUE(firmware->isValid());
            EXPECT_EQ(firmware->getFilename(), c.name);
        }
    }
}

TEST(CreateFirmwareTest, UnreadablePackageIsAnInvalidObjectNotAnEmptyOwner) {
    // Zero bytes give an object rather than null, so the caller can still read why it failed.
    const auto firmware = CreateFirmware({}, "missing.spkg");
    ASSERT_TRUE(firmware);
    EXPECT_FALSE(firmware->isValid());
    EXPECT_EQ(firmware->getError(), "File too small: 0 bytes");
}

} // namespace
} // namespace qx::vorn::qx3::libfirmwareupdater
