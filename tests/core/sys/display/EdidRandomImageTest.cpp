// Random images through every reader of a whole EDID: the sanitizer builds turn
// any read outside an image, or any undefined arithmetic, into a failure.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/sys/display/EdidSerialiser.h"
#include "core/sys/display/edid.h"
#include "tests/core/sys/display/EdidTestImage.h"

namespace qx::sys {
namespace {

// One tag is chosen per block by byte % 6 and written to its first byte; 0x10, 0x70 and 0xF0 are
// the VTB, DisplayID and block-map tags the generation tests check.
constexpr std::uint8_t EXTENSION_TAGS[] = {0x02, 0x10, 0x70, 0xF0, 0x00, 0x42};

// Random bytes, shaped often enough to reach the deeper readers: a header, a
// revision, extension tags and counts, repaired checksums.
std::vector<std::uint8_t> randomImage(std::mt19937& random) {
    // Lengths need not be whole blocks: 300 bytes gives blocks = 2, plus 44 trailing random bytes
    // that no checksum repair touches.
    std::uniform_int_distribution<std::size_t> lengths(128, 1024);
    std::uniform_int_distribution<int> byte(0, 255);
    std::bernoulli_distribution often(0.7);
    std::vector<std::uint8_t> image(lengths(random));
    for (auto& b : image) {
        b = static_cast<std::uint8_t>(byte(random));
    }
    const std::size_t blocks = image.size() / 128;
    if (often(random)) {
        const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        std::copy(std::begin(header), std::end(header), image.begin());
        image[18] = 1;
        image[19] = static_cast<std::uint8_t>(1 + byte(random) % 4);
        // With probability 0.7 the extension count matches the whole blocks present (blocks - 1);
        // otherwise it is any byte, so readers meet counts beyond the image.
        image[126] = static_cast<std::uint8_t>(often(random) ? blocks - 1 : byte(random));
    }
    for (std::size_t block = 1; block < blocks; ++block) {
        if (often(random)) {
            image[block * 128] = EXTENSION_TAGS[static_cast<std::size_t>(byte(random)) % std::size(EXTENSION_TAGS)];
        }
    }
    // Repair runs last, after the header, revision and tags are written, so the repaired checksums
    // cover them.
    if (often(random)) {
        for (std::size_t block = 0; block < blocks; ++block) {
            edidtest::repairChecksum(image.data() + block * 128);
        }
    }
    return image;
}

TEST(EdidRandomImages, EveryReaderCopesWithAnyImage) {
    // A fixed seed makes every run produce the same images, so a round number reported by
    // SCOPED_TRACE can be reproduced.
    std::mt19937 random(20240611u);
    for (int round = 0; round < 400; ++round) {
        const std::vector<std::uint8_t> image = randomImage(random);
        SCOPED_TRACE(round);
        const EDID edid(image.data(), image.size());
        (void)edid.getVideoTimings();
        (void)edid.getDisplayPortVideoTimings();
        (void)edid.getPreferredTiming();
        (void)edid.hasPreferredTiming();
        (void)edid.supportsBasicAudio();
        (void)edid.requireHDMIComplianceMode();
        (void)edid.getMonitorTileSpecification();
        EXPECT_FALSE(edid.toString().empty());
        const std::string name = EdidSerialiser::getFileName(edid);
        EXPECT_EQ(".edid", name.substr(name.size() - 5));
        std::string text;
        // Even a malformed image must survive the hex round trip and compare equal to the
        // original.
        EdidSerialiser::writeToHexString(edid, text);
        EDID back;
        ASSERT_TRUE(EdidSerialiser::readFromHexString(back, text));
        EXPECT_EQ(edid, back);
    }
}

} // namespace
} // namespace qx::sys
