#include "core/sys/display/DisplayIdEdidBaseExtension.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/sys/display/DisplayIdVideoTimingTypeIDescriptor.h"
#include "core/sys/display/DisplayIdVideoTimingTypeVIIDescriptor.h"
#include "tests/core/sys/display/DisplayIdTimingPrinting.h"
#include "tests/support/AutoLogSlice.h"

namespace qx::sys {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Block = std::array<std::uint8_t, 128>;

const Bytes TYPE_VII_1080P60 = {0x14, 0x44, 0x02, 0x04, 0x7F, 0x07, 0x17, 0x01, 0x57, 0x80,
                                0x2B, 0x00, 0x37, 0x04, 0x2C, 0x00, 0x03, 0x00, 0x04, 0x00};
constexpr std::size_t OPTIONS = 3;
constexpr std::uint8_t PREFERRED = 0x80;
constexpr std::uint8_t INTERLACED = 0x10;

// Right half of a display of two 1920x2160 tiles.
const Bytes RIGHT_HALF = {0x80, 0x10, 0x10, 0x00, 0x7F, 0x07, 0x6F, 0x08, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x41, 0x42, 0x43, 0xD2, 0x04, 0x15, 0x03, 0x00, 0x00};

MonitorTileSpecification rightHalf() { return {{1, 0}, {2, 1}, {1920, 2160}, "ABC_1234_789", false}; }

Bytes withOptions(Bytes descriptor, std::uint8_t options) {
    descriptor[OPTIONS] = options;
    return descriptor;
}

Bytes dataBlock(std::uint8_t tag, Bytes const& payload) {
    Bytes block{tag, 0x00, static_cast<std::uint8_t>(payload.size())};
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (auto const& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::uint8_t negatedSum(const std::uint8_t* first, const std::uint8_t* last) {
    return static_cast<std::uint8_t>(0x100 - (std::accumulate(first, last, 0u) & 0xFF));
}

// A DisplayID extension whose section of length n holds `data` followed by zeros,
// with both checksums right.
Block extensionBlock(Bytes const& data, std::uint8_t n = 121, std::uint8_t version = 0x20) {
    Block b{};
    b[0] = 0x70;
    b[1] = version;
    b[2] = n;
    std::copy(data.begin(), data.end(), b.begin() + 5);
    b[5 + n] = negatedSum(b.data() + 1, b.data() + 5 + n);
    b[127] = negatedSum(b.data(), b.data() + 127);
    return b;
}

DisplayIdEdidBaseExtension decode(Block const& b) {
    return DisplayIdEdidBaseExtension(b.data(), createDisplayIdVideoTimingParsersFactory());
}

VideoTiming timingOf(Bytes const& typeVII) { return DisplayIdVideoTimingTypeVIIDescriptor(typeVII).toVideoTiming(); }

const Bytes TWO_TIMINGS_AND_TILE =
    concat({dataBlock(0x22, concat({TYPE_VII_1080P60, withOptions(TYPE_VII_1080P60, PREFERRED)})),
            dataBlock(0x28, RIGHT_HALF)});

TEST(DisplayIdEdidBaseExtension, DecodesTimingsAndTiles) {
    Block b = extensionBlock(TWO_TIMINGS_AND_TILE);
    auto const extension = decode(b);
    EXPECT_TRUE(extension.isValid());
    EXPECT_EQ(0x20, extension.getExtensionVersion());
    EXPECT_EQ("2.0", extension.extensionVersionToString());
    VideoTiming const expected = timingOf(TYPE_VII_1080P60);
    EXPECT_EQ((std::vector<VideoTiming>{expected, expected}), extension.getVideoTimingsFromDetailedTimingDescriptors());
    EXPECT_EQ(expected, extension.getPreferredVideoTiming());
    EXPECT_EQ(rightHalf(), extension.getTileSpecification());

    // A copy shares what was decoded.
    DisplayIdEdidBaseExtension const copy = extension;
    EXPECT_EQ(rightHalf(), copy.getTileSpecification());

    b[127] ^= 1;
    auto const damaged = decode(b);
    EXPECT_FALSE(damaged.isValid());
    EXPECT_EQ(2u, damaged.getVideoTimingsFromDetailedTimingDescriptors().size());
    EXPECT_EQ(rightHalf(), damaged.getTileSpecification());
}

TEST(DisplayIdEdidBaseExtension, NoTilesNoPreferredTiming) {
    Bytes const interlacedPreferred = withOptions(TYPE_VII_1080P60, INTERLACED | PREFERRED);
    auto const extension = decode(extensionBlock(dataBlock(0x22, interlacedPreferred)));
    EXPECT_TRUE(extension.isValid());
    EXPECT_TRUE(extension.getVideoTimingsFromDetailedTimingDescriptors().empty());
    EXPECT_EQ(VideoTiming(), extension.getPreferredVideoTiming());
    EXPECT_EQ(NO_TILING_INFORMATION, extension.getTileSpecification());
}

TEST(DisplayIdEdidBaseExtension, HeaderAndChecks) {
    struct Case {
        const char* name;
        std::uint8_t n;
        std::size_t offset; // byte changed after the checksums were made
        std::uint8_t value;
        bool repairBlockChecksum;
        bool valid;
    };
    std::vector<Case> const cases{
        {"untouched", 30, 0, 0x70, false, true},
        {"non-zero fill", 30, 100, 0x55, true, false},
        {"section checksum wrong", 30, 35, 0x01, true, false},
        {"block checksum wrong", 30, 127, 0x01, false, false},
        {"wrong tag", 30, 0, 0x02, true, false},
        {"extension count", 30, 4, 0x01, true, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Block b = extensionBlock(dataBlock(0x22, TYPE_VII_1080P60), c.n);
        b[c.offset] = c.value;
        if (c.repairBlockChecksum) {
            b[127] = negatedSum(b.data(), b.data() + 127);
        }
        auto const extension = decode(b);
        EXPECT_EQ(c.valid, extension.isValid());
        EXPECT_EQ(1u, extension.getVideoTimingsFromDetailedTimingDescriptors().size());
    }

    // With N = 121 the section checksum is byte 126 and no fill byte exists.
    Block full = extensionBlock(dataBlock(0x22, TYPE_VII_1080P60), 121);
    full[100] = 0x55;
    full[126] = negatedSum(full.data() + 1, full.data() + 126);
    full[127] = negatedSum(full.data(), full.data() + 127);
    EXPECT_TRUE(decode(full).isValid());
}

TEST(DisplayIdEdidBaseExtension, SectionLongerThanTheBlockStaysInside) {
    for (std::uint8_t n : {122, 200, 255}) {
        SCOPED_TRACE(static_cast<int>(n));
        Block b = extensionBlock(dataBlock(0x22, TYPE_VII_1080P60));
        b[2] = n;
        // A block that would run up to byte 127 and beyond.
        b[30] = 0x22;
        b[32] = 100;
        b[127] = negatedSum(b.data(), b.data() + 127);
        auto const extension = decode(b);
        EXPECT_FALSE(extension.isValid());
        EXPECT_EQ(1u, extension.getVideoTimingsFromDetailedTimingDescriptors().size());
    }
}

TEST(DisplayIdEdidBaseExtension, WalkOverDataBlocks) {
    Bytes const thirty(30, 0x11);
    struct Case {
        const char* name;
        Bytes data;
        std::uint8_t n;
        std::size_t timings;
        bool tiles;
    };
    std::vector<Case> const cases{
        {"Type I of 30 bytes is skipped", concat({dataBlock(0x03, thirty), dataBlock(0x22, TYPE_VII_1080P60)}), 121,
         1, false},
        {"unknown tag is skipped", concat({dataBlock(0x7E, {1, 2, 3}), dataBlock(0x22, TYPE_VII_1080P60)}), 121, 1,
         false},
        {"padding ends the walk", concat({dataBlock(0x00, {}), dataBlock(0x22, TYPE_VII_1080P60)}), 121, 0, false},
        {"block ending exactly at the section end", dataBlock(0x22, TYPE_VII_1080P60), 23, 1, false},
        {"block one byte past the section end", dataBlock(0x22, TYPE_VII_1080P60), 22, 0, false},
        {"payload-less block in the last three bytes", concat({dataBlock(0x22, TYPE_VII_1080P60), {0x12, 0, 0}}),
         26, 1, false},
        {"payload-less tile block with a byte to spare", concat({dataBlock(0x22, TYPE_VII_1080P60), {0x12, 0, 0}}),
         27, 1, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const extension = decode(extensionBlock(c.data, c.n));
        EXPECT_EQ(c.timings, extension.getVideoTimingsFromDetailedTimingDescriptors().size());
        EXPECT_EQ(c.tiles, !(extension.getTileSpecification() == NO_TILING_INFORMATION));
    }
}

TEST(DisplayIdEdidBaseExtension, OverrunningBlockStopsTheWalkWithAWarning) {
    Bytes data = concat({dataBlock(0x22, TYPE_VII_1080P60), dataBlock(0x28, RIGHT_HALF)});
    data[23 + 2] = 60; // the tile block's length now reaches past N = 48
    ::qx::test::AutoLogSlice log;
    auto const extension = decode(extensionBlock(data, 48));
    auto const lines = log.lines();
    EXPECT_EQ(1u, ::qx::test::AutoLogSlice::countContaining(
                      lines, "DisplayID data block with tag 40 and length 60 overruns its section"));
    EXPECT_EQ(1u, extension.getVideoTimingsFromDetailedTimingDescriptors().size());
    EXPECT_EQ(NO_TILING_INFORMATION, extension.getTileSpecification());
}

TEST(DisplayIdEdidBaseExtension, ShortTileBlockReadsMissingBytesAsZero) {
    auto const extension = decode(extensionBlock(dataBlock(0x12, Bytes(RIGHT_HALF.begin(), RIGHT_HALF.begin() + 8))));
    MonitorTileSpecification const tiles = extension.getTileSpecification();
    EXPECT_EQ((geometry::Dimension_<int>{2, 1}), tiles.totalTiles);
    EXPECT_EQ(std::string("\0\0\0_0_0", 7), tiles.topologyId);
}

TEST(DisplayIdEdidBaseExtension, TextDump) {
    Bytes const interlaced = withOptions(TYPE_VII_1080P60, INTERLACED);
    auto const extension = decode(extensionBlock(
        concat({dataBlock(0x22, concat({TYPE_VII_1080P60, interlaced})), dataBlock(0x28, RIGHT_HALF)})));
    ModeDescriptions descriptions{{DisplayMode{1920, 1080, 24, 60, 0}, "earlier text"}};
    std::string const text = extension.toString(descriptions);

    std::ostringstream tile;
    tile << TiledDisplayTopologyDataBlock(RIGHT_HALF);
    std::string const expected = "Found 2 detailed timing descriptors in DisplayId (v2.0) extension\n" +
                                 test::printed(DisplayIdVideoTimingTypeVIIDescriptor(TYPE_VII_1080P60)) + "\n\n" +
                                 test::printed(DisplayIdVideoTimingTypeVIIDescriptor(interlaced)) + "\n\n" +
                                 tile.str();
    EXPECT_EQ(expected, text);
    ModeDescriptions const expectedModes{
        {DisplayMode{0, 0, 24, 0, 0}, "0x0x24@0 - rejected: Detailed Timing descriptor #1"},
        {DisplayMode{1920, 1080, 24, 60, 0}, "1920x1080x24@60"},
    };
    EXPECT_EQ(expectedModes, descriptions);
}

// --- generator ------------------------------------------------------------------------------

// Timings without borders, which a Type I descriptor cannot carry.
std::vector<VideoTiming> validTimings(int count) {
    std::vector<VideoTiming> timings;
    for (int i = 1; i <= count; ++i) {
        timings.emplace_back(static_cast<std::uint16_t>(640 + 160 * i), static_cast<std::uint16_t>(480 + 90 * i), 60,
                             VideoFormat::RGB444);
    }
    return timings;
}

const VideoTiming PREFERRED_TIMING(1920, 1080, 60, VideoFormat::RGB444);

Block asBlock(Bytes const& bytes) {
    Block b{};
    EXPECT_EQ(128u, bytes.size());
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 128), b.begin());
    return b;
}

TEST(DisplayIdEdidBaseExtensionGenerator, EmptyBlock) {
    std::vector<VideoTiming> timings;
    Bytes const bytes = DisplayIdEdidBaseExtensionGenerator::generate(timings, VideoTiming(), NO_TILING_INFORMATION);
    Bytes expected{0x70, 0x10, 0x79, 0x00, 0x00};
    expected.resize(126, 0);
    expected.push_back(0x77); // bytes 1 to 126 sum to 0x100
    expected.push_back(0x90); // all bytes sum to 0x70 + 0x10 + 0x79 + 0x77 + 0x90 = 0x200
    EXPECT_EQ(expected, bytes);
    EXPECT_TRUE(decode(asBlock(bytes)).isValid());
}

TEST(DisplayIdEdidBaseExtensionGenerator, RoundTripThroughTheDecoder) {
    std::vector<VideoTiming> timings = validTimings(3);
    std::vector<VideoTiming> const placed = timings;
    Bytes const bytes = DisplayIdEdidBaseExtensionGenerator::generate(timings, PREFERRED_TIMING, rightHalf());
    EXPECT_TRUE(timings.empty());
    EXPECT_EQ((Bytes{0x03, 0x01, 80}), Bytes(bytes.begin() + 5, bytes.begin() + 8));
    EXPECT_EQ((Bytes{0x12, 0x00, 22}), Bytes(bytes.begin() + 88, bytes.begin() + 91));

    auto const extension = decode(asBlock(bytes));
    EXPECT_TRUE(extension.isValid());
    EXPECT_EQ("1.0", extension.extensionVersionToString());
    std::vector<VideoTiming> expected{PREFERRED_TIMING};
    expected.insert(expected.end(), placed.begin(), placed.end());
    EXPECT_EQ(expected, extension.getVideoTimingsFromDetailedTimingDescriptors());
    EXPECT_EQ(PREFERRED_TIMING, extension.getPreferredVideoTiming());
    EXPECT_EQ(rightHalf(), extension.getTileSpecification());
}

TEST(DisplayIdEdidBaseExtensionGenerator, PlacesWhatFitsAndKeepsTheRest) {
    std::vector<VideoTiming> timings = validTimings(6);
    std::vector<VideoTiming> const all = timings;
    (void)DisplayIdEdidBaseExtensionGenerator::generate(timings, PREFERRED_TIMING, NO_TILING_INFORMATION);
    EXPECT_EQ((std::vector<VideoTiming>{all[4], all[5]}), timings);
    Bytes const second =
        DisplayIdEdidBaseExtensionGenerator::generate(timings, PREFERRED_TIMING, NO_TILING_INFORMATION);
    EXPECT_TRUE(timings.empty());
    EXPECT_EQ((std::vector<VideoTiming>{PREFERRED_TIMING, all[4], all[5]}),
              decode(asBlock(second)).getVideoTimingsFromDetailedTimingDescriptors());

    // Without a preferred timing five fit; duplicates each remove one element.
    std::vector<VideoTiming> twice{all[0], all[0], VideoTiming(), all[1], all[2], all[3], all[4]};
    (void)DisplayIdEdidBaseExtensionGenerator::generate(twice, VideoTiming(), NO_TILING_INFORMATION);
    EXPECT_EQ((std::vector<VideoTiming>{VideoTiming(), all[4]}), twice);
}

TEST(DisplayIdEdidBaseExtensionGenerator, InvalidTimingsGiveAnEmptyTimingBlock) {
    std::vector<VideoTiming> timings{VideoTiming(), VideoTiming()};
    Bytes const bytes = DisplayIdEdidBaseExtensionGenerator::generate(timings, VideoTiming(), NO_TILING_INFORMATION);
    EXPECT_EQ((Bytes{0x03, 0x01, 0x00, 0x00}), Bytes(bytes.begin() + 5, bytes.begin() + 9));
    EXPECT_EQ(2u, timings.size());
    EXPECT_TRUE(decode(asBlock(bytes)).isValid());
}

TEST(DisplayIdEdidBaseExtensionGenerator, TimingsTheFieldsCannotHoldAreNotPlaced) {
    // Clock above 24 bits of 10 kHz units: it would read back as another timing.
    VideoTiming const tooFast(CvtMode{41634, 41634, 227, CvtBlanking::RBv1}, VideoFormat::RGB444);
    ASSERT_TRUE(tooFast.isValid());
    EXPECT_FALSE(DisplayIdVideoTimingTypeIDescriptor::canCreateFromVideoTiming(tooFast));
    VideoTiming noFrontPorch = validTimings(1)[0];
    noFrontPorch.horizontal.frontPorch = 0;
    noFrontPorch.horizontal.backPorch = static_cast<std::uint16_t>(noFrontPorch.horizontal.backPorch + 1);
    ASSERT_TRUE(noFrontPorch.isValid());
    EXPECT_FALSE(DisplayIdVideoTimingTypeIDescriptor::canCreateFromVideoTiming(noFrontPorch));
    EXPECT_TRUE(DisplayIdVideoTimingTypeIDescriptor::canCreateFromVideoTiming(validTimings(1)[0]));

    std::vector<VideoTiming> timings{tooFast, validTimings(1)[0], noFrontPorch};
    Bytes const bytes = DisplayIdEdidBaseExtensionGenerator::generate(timings, tooFast, NO_TILING_INFORMATION);
    EXPECT_EQ((std::vector<VideoTiming>{tooFast, noFrontPorch}), timings);
    EXPECT_EQ((std::vector<VideoTiming>{validTimings(1)[0]}),
              decode(asBlock(bytes)).getVideoTimingsFromDetailedTimingDescriptors());
}

TEST(DisplayIdEdidBaseExtensionGenerator, FailureLeavesTheListUntouched) {
    std::vector<VideoTiming> timings = validTimings(4);
    std::vector<VideoTiming> const before = timings;
    EXPECT_THROW((void)DisplayIdEdidBaseExtensionGenerator::generate(timings, PREFERRED_TIMING, rightHalf()),
                 std::length_error);
    EXPECT_EQ(before, timings);

    MonitorTileSpecification badId = rightHalf();
    badId.topologyId = "ABC_x_1";
    EXPECT_THROW((void)DisplayIdEdidBaseExtensionGenerator::generate(timings, PREFERRED_TIMING, badId),
                 std::invalid_argument);
    EXPECT_EQ(before, timings);
}

} // namespace
} // namespace qx::sys
