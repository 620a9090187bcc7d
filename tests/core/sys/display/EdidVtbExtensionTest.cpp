/*
 * Tests the video timing block extension: a 128-byte block of tag, version and three counts, a
 * 122-byte data area holding detailed timing descriptors (18 bytes), CVT descriptors (3 bytes) and
 * standard timing codes (2 bytes) in that order, then a checksum. The constructor sorts a list of
 * modes into these kinds and throws when they don't fit, while GenerateVTBlocks spreads any number
 * of modes over as many blocks as needed, taking them from the end of the list. Readers cut stored
 * counts at the end of the data area and return blank defaults past them. Helpers build modes
 * aimed at one kind each.
 */
#include "core/sys/display/EdidVtbExtension.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "core/sys/libutils/ErrorCodeException.h"
#include "core/sys/libutils/Exception.h"

namespace qx::sys {
namespace {

// Refresh below 60 Hz has no standard timing code and 5:4 no CVT code: a detailed timing.
CvtMode detailedMode(std::int32_t refreshHz) { return {1280, 1024, refreshHz, CvtBlanking::Normal}; }
// 16:9 at 60 Hz and above becomes a standard timing code, as the constructor test shows for 60 and
// 75 Hz.
CvtMode standardMode(std::int32_t refreshHz) { return {1920, 1080, refreshHz, CvtBlanking::Normal}; }
// 16:9 at 50 Hz: no standard timing code, but a CVT code.
CvtMode cvtMode(std::int32_t width, std::int32_t height) { return {width, height, 50, CvtBlanking::Normal}; }

// Each mode gets its own refresh, counting up from firstRefreshHz, so modes are distinct and slot
// order can be traced by refresh.
std::vector<CvtMode> detailedModes(int count, std::int32_t firstRefreshHz = 30) {
    std::vector<CvtMode> modes;
    for (int i = 0; i < count; ++i) {
        modes.push_back(detailedMode(firstRefreshHz + i));
    }
    return modes;
}

// Refreshes 60, 61 and upward make every code distinct, so none are merged and each costs two
// bytes.
std::vector<CvtMode> standardModes(int count) {
    std::vector<CvtMode> modes;
    for (int i = 0; i < count; ++i) {
        modes.push_back(standardMode(60 + i));
    }
    return modes;
}

std::vector<CvtMode> concat(std::vector<CvtMode> a, std::vector<CvtMode> const& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::uint16_t hActive(EDIDTimingDescriptor const& d) {
    // The 12-bit width is split as the setter test shows: the low eight bits in byte 2 and the top
    // four in byte 4's high nibble, so 1280 = 0x500 reads as 0x00 | (0x50 & 0xF0) << 4.
    return static_cast<std::uint16_t>(d.bytes[2] | ((d.bytes[4] & 0xF0) << 4));
}

std::int32_t refreshOfSlot(VideoTimingBlockExtension const& block, std::size_t index) {
    // Reading a slot back through a full decode means every refresh check also proves the slot
    // decodes.
    return videoTimingFrom(block.getDetailedTimingDescriptor(index)).getIntegerVerticalRefreshRateHz();
}

VideoTimingBlockExtension withChecksum(VideoTimingBlockExtension block) {
    // Recomputes the checksum after fields are edited directly, so a test can isolate the other
    // validity rules.
    block.checksum = block.getExpectedChecksum();
    return block;
}

TEST(VideoTimingBlockExtensionTest, ConstructorLaysOutAllThreeKindsAndChecksums) {
    // The modes are given with the three kinds mixed and the CVT sizes out of order.
    std::vector<CvtMode> const modes{standardMode(60), cvtMode(2560, 1440), detailedMode(50), standardMode(75),
                                     cvtMode(3840, 2160)};
    VideoTimingBlockExtension const block(modes);
    EXPECT_TRUE(block.isValid());
    EXPECT_EQ(0x10, block.tag);
    EXPECT_EQ(0x01, block.version);
    EXPECT_EQ(1, block.dtdCount);
    EXPECT_EQ(2, block.cvtCount);
    EXPECT_EQ(2, block.stCount);
    EXPECT_EQ(1280, hActive(block.getDetailedTimingDescriptor(0)));
    EXPECT_EQ(50, refreshOfSlot(block, 0));

    // CVT descriptors come in size order, right after the one DTD.
    EXPECT_EQ(1440, block.getCVTDescriptor(0).getVerticalActive());
    EXPECT_EQ(2160, block.getCVTDescriptor(1).getVerticalActive());
    std::uint16_t code = 0;
    ASSERT_TRUE(standardMode(60).toStandardTiming(code));
    EXPECT_EQ(code, block.getStandardTimingDescriptor(0));
    // Little-endian at byte 5 + 18 + 6.
    auto const* raw = reinterpret_cast<const std::uint8_t*>(&block);
    // After the 5 header bytes, one DTD (18) and two CVT descriptors (6), the first code starts at
    // byte 29, low byte first.
    EXPECT_EQ(code & 0xFF, raw[29]);
    EXPECT_EQ(code >> 8, raw[30]);
    // The second code fills bytes 31-32, so everything from 33 up to the checksum is zero padding.
    for (std::size_t i = 33; i < 127; ++i) {
        EXPECT_EQ(0, raw[i]) << "byte " << i;
    }
    // All 128 bytes including the checksum must sum to 0 modulo 256.
    EXPECT_EQ(0u, std::accumulate(raw, raw + 128, 0u) & 0xFF);

    // Round trip through the raw bytes.
    VideoTimingBlockExtension const copy(raw);
    EXPECT_EQ(block.getVideoTimings(), copy.getVideoTimings());
}

TEST(VideoTimingBlockExtensionTest, ConstructorSizeLimit) {
    struct Case {
        const char* name;
        std::vector<CvtMode> modes;
        bool throws;
    };
    // The data area holds 122 bytes: 6 × 18 + 7 × 2 and 61 × 2 fit exactly, while 7 × 18, 108 + 8
    // × 2 and 62 × 2 do not. The constructor throws InternalError instead of splitting.
    std::vector<Case> const cases{
        {"six DTDs and seven codes: 122 bytes", concat(detailedModes(6), standardModes(7)), false},
        {"seven DTDs: 126 bytes", detailedModes(7), true},
        {"six DTDs and eight codes: 124 bytes", concat(detailedModes(6), standardModes(8)), true},
        {"61 codes", standardModes(61), false},
        {"62 codes", standardModes(62), true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.throws) {
            EXPECT_NO_THROW((void)VideoTimingBlockExtension(c.modes));
            continue;
        }
        try {
            (void)VideoTimingBlockExtension(c.modes);
            ADD_FAILURE() << "no exception";
        } catch (InternalError const&) {
            // describeException reads the exception now being handled, so the message check runs
            // inside the catch.
            EXPECT_NE(std::string::npos,
                      describeException().find("Unable to generate VideoTimingBlock - Too many modes"));
        }
    }
}

TEST(VideoTimingBlockExtensionTest, DescriptorWithoutActivePixelsIsOverwrittenButCounted) {
    CvtMode const nothing{0, 0, 0, CvtBlanking::Normal};
    // A mode with no active pixels is not written: the next DTD takes its slot, leaving dtdCount
    // at 1 with the 50 Hz mode in slot 0.
    VideoTimingBlockExtension const block(std::vector<CvtMode>{nothing, detailedMode(50)});
    EXPECT_EQ(1, block.dtdCount);
    EXPECT_EQ(50, refreshOfSlot(block, 0));
    // Still 18 bytes each in the size check.
    std::vector<CvtMode> seven = detailedModes(6);
    // Six DTDs plus the empty one count 7 × 18 = 126 bytes, over the 122 limit.
    seven.push_back(nothing);
    EXPECT_THROW((void)VideoTimingBlockExtension(seven), InternalError);
}

TEST(VideoTimingBlockExtensionTest, GeneratePacksIntoBlocks) {
    // An empty list gives no blocks at all rather than an empty block.
    EXPECT_TRUE(VideoTimingBlockExtension::GenerateVTBlocks({}).empty());
    EXPECT_EQ(1u, VideoTimingBlockExtension::GenerateVTBlocks({detailedMode(50)}).size());

    struct Case {
        const char* name;
        std::vector<CvtMode> modes;
        std::vector<std::size_t> entriesPerBlock; // DTDs + codes + CVT descriptors
    };
    // Modes that don't fit go to a new block instead of throwing. In the last case 2560x1440 at 50
    // and 60 Hz share one CVT descriptor, so three modes make two entries.
    std::vector<Case> const cases{
        {"six DTDs", detailedModes(6), {6}},
        {"seven DTDs", detailedModes(7), {6, 1}},
        {"61 codes", standardModes(61), {61}},
        {"62 codes", standardModes(62), {61, 1}},
        {"six DTDs and seven codes", concat(detailedModes(6), standardModes(7)), {13}},
        {"six DTDs and eight codes", concat(detailedModes(6), standardModes(8)), {13, 1}},
        // Rates of one size share a descriptor and cost nothing more.
        {"CVT sizes", {cvtMode(2560, 1440), cvtMode(1920, 1080), {2560, 1440, 60, CvtBlanking::Normal}}, {2}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const blocks = VideoTimingBlockExtension::GenerateVTBlocks(c.modes);
        ASSERT_EQ(c.entriesPerBlock.size(), blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_TRUE(blocks[i].isValid());
            EXPECT_EQ(c.entriesPerBlock[i], std::size_t{blocks[i].dtdCount} + blocks[i].stCount + blocks[i].cvtCount);
        }
    }
}

TEST(VideoTimingBlockExtensionTest, GenerateTakesModesFromTheEnd) {
    // The refreshes run 40 to 46; the first block fills slots 0-5 from the end of the list, 46
    // down to 41, and the second gets 40.
    auto const blocks = VideoTimingBlockExtension::GenerateVTBlocks(detailedModes(7, 40));
    ASSERT_EQ(2u, blocks.size());
    for (std::size_t slot = 0; slot < 6; ++slot) {
        EXPECT_EQ(46 - static_cast<std::int32_t>(slot), refreshOfSlot(blocks[0], slot));
    }
    EXPECT_EQ(40, refreshOfSlot(blocks[1], 0));
}

TEST(VideoTimingBlockExtensionTest, GenerateSplitsCvtDescriptorsAcrossBlocks) {
    // 6 DTDs use 108 bytes: four CVT descriptors (12 bytes) fit, the fifth does not.
    std::vector<CvtMode> modes = detailedModes(6);
    for (std::int32_t height : {720, 900, 1080, 1440, 2160}) {
        // Width height × 16 / 9 gives 1280, 1600, 1920, 2560 and 3840 for these heights.
        modes.push_back(cvtMode(height * 16 / 9, height));
    }
    auto const blocks = VideoTimingBlockExtension::GenerateVTBlocks(modes);
    ASSERT_EQ(2u, blocks.size());
    EXPECT_EQ(6, blocks[0].dtdCount);
    EXPECT_EQ(4, blocks[0].cvtCount);
    EXPECT_EQ(1, blocks[1].cvtCount);
    // Taken from the end of the sorted list: the smallest size is left over.
    EXPECT_EQ(720, blocks[1].getCVTDescriptor(0).getVerticalActive());
}

TEST(VideoTimingBlockExtensionTest, DetailedTimingIsOneADescriptorHolds) {
    struct Case {
        const char* name;
        CvtMode mode;
        CvtBlanking::Enum writtenAs; // the kind whose CVT clock the descriptor holds
        bool written;
    };
    // In these cases an RBv1 request is written with the normal clock when that fits (90 Hz) and
    // with the RBv1 clock only when it alone fits; RBv2 and normal requests are written only in
    // their own blanking. A mode with no timing yields no DTD and no block.
    std::vector<Case> const cases{
        {"normal timing fits", {3440, 1440, 90, CvtBlanking::RBv1}, CvtBlanking::Normal, true},
        {"only the reduced timing fits", {3440, 1440, 100, CvtBlanking::RBv1}, CvtBlanking::RBv1, true},
        {"only the reduced timing fits", {2560, 1440, 144, CvtBlanking::RBv1}, CvtBlanking::RBv1, true},
        {"only the reduced timing fits", {3440, 1440, 100, CvtBlanking::RBv2}, CvtBlanking::RBv2, true},
        // RBv2 keeps the blanking time: at 144 Hz its front porch needs more than 6 bits.
        {"no timing fits", {2560, 1440, 144, CvtBlanking::RBv2}, CvtBlanking::RBv2, false},
        {"no timing fits", {3440, 1440, 100, CvtBlanking::Normal}, CvtBlanking::Normal, false},
        {"no timing fits", {3440, 1440, 130, CvtBlanking::RBv1}, CvtBlanking::RBv1, false},
        {"rate not stated", {1920, 1080, 0, CvtBlanking::RBv1}, CvtBlanking::RBv1, false},
        {"wider than the 12-bit field", {4480, 1080, 24, CvtBlanking::RBv1}, CvtBlanking::RBv1, false},
        {"height beyond 16 bits", {1600, -2126298559, 285, CvtBlanking::Normal}, CvtBlanking::Normal, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        VideoTiming const timing = VideoTimingBlockExtension::DetailedTiming(c.mode);
        // Asserted, since the later reads expect a filled slot exactly when the timing is valid.
        ASSERT_EQ(c.written, timing.isValid());
        VideoTimingBlockExtension const block(std::vector<CvtMode>{c.mode});
        EXPECT_EQ(c.written ? 1 : 0, block.dtdCount);
        EXPECT_EQ(c.written ? 1u : 0u, VideoTimingBlockExtension::GenerateVTBlocks({c.mode}).size());
        if (c.written) {
            CvtMode expected = c.mode;
            expected.blanking = c.writtenAs;
            VideoTiming const read = videoTimingFrom(block.getDetailedTimingDescriptor(0));
            // The clock shows which blanking's CVT timing was written, while the refresh must
            // still equal the requested one.
            EXPECT_EQ(VideoTiming(expected, VideoFormat::RGB444).pixelClockKHz, read.pixelClockKHz);
            EXPECT_EQ(c.mode.refreshHz, read.getIntegerVerticalRefreshRateHz());
        }
    }
}

// Each number is 1920, 1080 or 60 plus or minus a multiple of 65536: taken as 16 bits it
// would be written as a descriptor of 1920x1080 at 60 Hz.
TEST(VideoTimingBlockExtensionTest, SizesAndRatesBeyondSixteenBitsAreLeftOut) {
    std::vector<CvtMode> const beyond{{67456, 1080, 60, CvtBlanking::Normal},
                                      {1920, 66616, 60, CvtBlanking::Normal},
                                      {1920, 1080, 65596, CvtBlanking::Normal},
                                      {-63616, 1080, 60, CvtBlanking::Normal}};
    for (CvtMode mode : beyond) {
        for (auto const blanking : {CvtBlanking::Normal, CvtBlanking::RBv1, CvtBlanking::RBv2}) {
            mode.blanking = blanking;
            SCOPED_TRACE(testing::Message() << mode.width << "x" << mode.height << "@" << mode.refreshHz << " "
                                            << blanking);
            // Each number must be rejected before any 16-bit field could wrap it into the
            // 1920x1080 at 60 Hz mode.
            EXPECT_FALSE(VideoTimingBlockExtension::CanCarry(mode));
            EXPECT_TRUE(VideoTimingBlockExtension::GenerateVTBlocks({mode}).empty());
            VideoTimingBlockExtension const alone(std::vector<CvtMode>{mode});
            // The constructor drops such a mode entirely: no DTD, CVT descriptor or code.
            EXPECT_EQ(0, alone.dtdCount + alone.cvtCount + alone.stCount);
            // Beside a mode that is carried, only that mode is written.
            auto const blocks = VideoTimingBlockExtension::GenerateVTBlocks({mode, detailedMode(50)});
            ASSERT_EQ(1u, blocks.size());
            std::vector<VideoTiming> const timings = blocks[0].getVideoTimings();
            ASSERT_EQ(1u, timings.size());
            EXPECT_EQ(1280, timings[0].horizontal.active);
            EXPECT_EQ(1024, timings[0].vertical.active);
            EXPECT_EQ(50, timings[0].getIntegerVerticalRefreshRateHz());
        }
    }
}

TEST(VideoTimingBlockExtensionTest, OnlyTheFourCvtRatesGoToCvtDescriptors) {
    // 16:9 at 24, 30 and 144 Hz: no rate bit of a CVT descriptor, so detailed timings.
    std::vector<CvtMode> const modes{cvtMode(3840, 2160), {3840, 2160, 24, CvtBlanking::Normal},
                                     {3840, 2160, 30, CvtBlanking::Normal}, {2560, 1440, 144, CvtBlanking::RBv1}};
    auto const blocks = VideoTimingBlockExtension::GenerateVTBlocks(modes);
    ASSERT_EQ(1u, blocks.size());
    // The 24, 30 and 144 Hz modes become detailed timings, and 3840x2160 at 50 Hz the one CVT
    // descriptor.
    EXPECT_EQ(3, blocks[0].dtdCount);
    EXPECT_EQ(1, blocks[0].cvtCount);
    std::vector<std::int32_t> refreshes;
    for (VideoTiming const& timing : blocks[0].getVideoTimings()) {
        refreshes.push_back(timing.getIntegerVerticalRefreshRateHz());
    }
    std::sort(refreshes.begin(), refreshes.end());
    EXPECT_EQ((std::vector<std::int32_t>{24, 30, 50, 144}), refreshes);
}

TEST(VideoTimingBlockExtensionTest, ValidityAndAccessorDefaults) {
    VideoTimingBlockExtension const empty;
    // A default-constructed block is not valid.
    EXPECT_FALSE(empty.isValid());

    VideoTimingBlockExtension block(std::vector<CvtMode>{detailedMode(50), cvtMode(1920, 1080), standardMode(60)});
    // Index 1 lies past each count of one, so each reader returns its default: the blank DTD,
    // three zero CVT bytes and code 0x0101.
    EXPECT_EQ(EDIDTimingDescriptor::createBlankEDIDTimingDescriptor().bytes,
              block.getDetailedTimingDescriptor(1).bytes);
    EXPECT_EQ((std::array<std::uint8_t, 3>{}), block.getCVTDescriptor(1).bytes);
    EXPECT_EQ(0x0101, block.getStandardTimingDescriptor(1));

    // With a correct checksum, version 2 still fails isValid, so the version is checked on its
    // own.
    block.version = 2;
    block = withChecksum(block);
    EXPECT_TRUE(block.isChecksumValid());
    EXPECT_FALSE(block.isValid());
    // Restoring the version without recomputing leaves the checksum stale.
    block.version = 1;
    EXPECT_FALSE(block.isChecksumValid());
    EXPECT_FALSE(block.isValid());
}

TEST(VideoTimingBlockExtensionTest, TimingsOfAllEntries) {
    VideoTimingBlockExtension const block(
        std::vector<CvtMode>{detailedMode(50), cvtMode(1920, 1080), standardMode(60), standardMode(60)});
    // Timings come in DTD, CVT, code order.
    auto const timings = block.getVideoTimings();
    std::vector<std::string> names;
    for (auto const& t : timings) {
        names.push_back(t.getDisplayMode(24).toString());
    }
    // The two equal codes give one timing.
    EXPECT_EQ((std::vector<std::string>{"1280x1024x24@50", "1920x1080x24@50", "1920x1080x24@60"}), names);
}

TEST(VideoTimingBlockExtensionTest, ReportListsDtdsAndDescribesEveryEntry) {
    VideoTimingBlockExtension block(std::vector<CvtMode>{detailedMode(50), cvtMode(1920, 1080), standardMode(60)});
    // Turn the DTD slot into one with a zero clock: the blank descriptor is reported instead.
    block.data[0] = 0;
    block.data[1] = 0;
    // toString fills the map from display mode to description, while the returned text shows only
    // the DTD reports.
    ModeDescriptions descriptions;
    std::string const text = block.toString(descriptions);
    EXPECT_EQ(EDIDTimingDescriptor::createBlankEDIDTimingDescriptor().toString() + "\n", text);

    DisplayMode const blankMode = videoTimingFrom(EDIDTimingDescriptor::createBlankEDIDTimingDescriptor())
                                      .getDisplayMode(24);
    // The rejected DTD is named with its slot number; the CVT and code entries keep their plain
    // mode names.
    ModeDescriptions const expected{
        {blankMode, blankMode.toString() + " - rejected: Extended Detailed Timing descriptor #0"},
        {DisplayMode{1920, 1080, 24, 50, 0}, "1920x1080x24@50"},
        {DisplayMode{1920, 1080, 24, 60, 0}, "1920x1080x24@60"},
    };
    EXPECT_EQ(expected, descriptions);
    // The invalid timing still counts among the timings.
    EXPECT_EQ(3u, block.getVideoTimings().size());
}

TEST(VideoTimingBlockExtensionTest, ReportOfValidDtd) {
    // A decodable DTD adds its mode with a plain description.
    VideoTimingBlockExtension const block(std::vector<CvtMode>{detailedMode(50)});
    ModeDescriptions descriptions;
    std::string const text = block.toString(descriptions);
    EXPECT_EQ(block.getDetailedTimingDescriptor(0).toString() + "\n", text);
    ASSERT_EQ(1u, descriptions.size());
    EXPECT_EQ("1280x1024x24@50", descriptions.begin()->second);
}

TEST(VideoTimingBlockExtensionTest, CountsThatOverrunTheBlockAreCutAtItsEnd) {
    struct Case {
        const char* name;
        std::uint8_t dtd, cvt, st;
        std::size_t dtdRead, cvtRead, stRead;
    };
    // Counts are cut where the data area runs out: 6 DTDs use 108 of the 122 bytes, so 255 CVT
    // counts keep four (12 bytes); 3 CVT descriptors reach 117, leaving room for two codes; codes
    // alone stop at 61. A DTD count over six takes all the space, so no CVT descriptors or codes
    // are read even when their counts are non-zero.
    std::vector<Case> const cases{
        {"all counts 255", 255, 255, 255, 6, 0, 0},
        {"codes past the CVT descriptors", 6, 3, 255, 6, 3, 2},
        {"DTDs only", 255, 0, 0, 6, 0, 0},
        {"codes only", 0, 0, 255, 0, 0, 61},
        {"CVT past the DTDs", 6, 255, 0, 6, 4, 0},
        {"DTDs fill all", 7, 10, 10, 6, 0, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        VideoTimingBlockExtension block;
        block.tag = 0x10;
        block.version = 1;
        // Filling with 0x11 makes entries within the cut read 0x11, while those past it read the
        // defaults.
        block.data.fill(0x11);
        block.dtdCount = c.dtd;
        block.cvtCount = c.cvt;
        block.stCount = c.st;
        block = withChecksum(block);
        if (c.dtdRead > 0) {
            EXPECT_EQ(0x11, block.getDetailedTimingDescriptor(c.dtdRead - 1).bytes[0]);
        }
        if (c.cvtRead > 0) {
            EXPECT_EQ(0x11, block.getCVTDescriptor(c.cvtRead - 1).bytes[0]);
        }
        EXPECT_EQ(0, block.getDetailedTimingDescriptor(c.dtdRead).bytes[0]);
        EXPECT_EQ((std::array<std::uint8_t, 3>{}), block.getCVTDescriptor(c.cvtRead).bytes);
        EXPECT_EQ(0x0101, block.getStandardTimingDescriptor(c.stRead));
        if (c.stRead > 0) {
            EXPECT_EQ(0x1111, block.getStandardTimingDescriptor(c.stRead - 1));
        }
        // The report and timing list also run over the cut counts; the test only requires that
        // they return.
        ModeDescriptions descriptions;
        (void)block.toString(descriptions);
        (void)block.getVideoTimings();
    }
}

} // namespace
} // namespace qx::sys
