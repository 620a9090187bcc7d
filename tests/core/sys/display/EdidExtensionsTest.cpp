/*
 * Tests how EDID finds its extension blocks and reads them: which CEA-861, VTB and DisplayID
 * blocks it counts, how it merges data-block timings, how it filters standard timings, how it
 * picks the preferred timing, and how it answers audio and HDMI questions. Each test builds a base
 * block with monitorBlock, changes bytes of it, and joins it with extension blocks through imageOf
 * or edidOf before asking the EDID. Byte edits that must leave a valid image call repairChecksum
 * afterwards. The cases that need a damaged block flip a bit of byte 127 after that call, so the
 * checksum no longer matches.
 */
#include "core/sys/display/edid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sys/display/DisplayIdEdidBaseExtension.h"
#include "core/sys/display/EdidCea861.h"
#include "core/sys/display/EdidVtbExtension.h"
#include "tests/core/sys/display/Cea861BlockBuilder.h"
#include "tests/core/sys/display/EdidImageBuilder.h"
#include "tests/support/AutoLogSlice.h"

namespace qx::sys {
namespace {

using namespace edidtest;
using test::Cea861BlockBuilder;

// Tag values for the extension blocks that blockMap entries name and tagOnlyBlock writes.
constexpr std::uint8_t CEA = 0x02;
constexpr std::uint8_t VTB = 0x10;
constexpr std::uint8_t DISPLAYID = 0x70;
// The next three values are tags of extended data blocks: each is the first payload byte of a
// test::EXTENDED block, and the bytes after it are that block's data.
constexpr std::uint8_t HDMI_EXTENSION_OVERRIDE = 120;
constexpr std::uint8_t VIDEO_CAPABILITY = 0;
constexpr std::uint8_t YCBCR420_VIDEO = 14;

// The default builder gives a CEA-861 block with no data blocks and no flags, which the audio test
// uses as its "silent" block.
Block ceaBlock(Cea861BlockBuilder const& builder = {}) { return builder.bytes(); }

// The number of extensions of each kind that EDID returns. The tests compare it field by field, so
// a block counted under the wrong kind fails.
struct Found {
    std::size_t cea;
    std::size_t vtb;
    std::size_t displayId;
};

// Only the sizes of the typed lists are kept; what each block holds is not checked here.
Found countExtensions(EDID const& edid) {
    return {edid.getEdidExtensions<Cea861StandardTimingExtension>().size(),
            edid.getEdidExtensions<VideoTimingBlockExtension>().size(),
            edid.getEdidExtensions<DisplayIdEdidBaseExtension>().size()};
}

// A revision-2 image reaches its blocks through a block map, and a later revision scans them in
// order. The case's count is passed to imageOf: in "no extensions" a count of 0 hides the CEA
// block that is appended anyway.
TEST(EdidExtensions, FoundByDirectScanOrThroughTheBlockMap) {
    const Block cea = ceaBlock();
    const Block vtb = tagOnlyBlock(VTB);
    const Block did = displayIdBlock({}, VideoTiming(), NO_TILING_INFORMATION);
    const Block zero{};
    // Flipping the low bit of the map's checksum byte makes the map invalid. The revision-2 case
    // that relies on it then finds no CEA block at all.
    Block damagedMap = blockMap({CEA});
    damagedMap[127] ^= 1;
    // Writes a CEA entry at byte 9 of an empty map and then repairs the checksum, so only the
    // entry's position decides the result; the case name places it past the seventh block.
    Block farEntry = blockMap({});
    farEntry[9] = CEA;
    repairChecksum(farEntry.data());
    // An HDMI override data block with the value 3. With the image's count set to 1, all three CEA
    // blocks are still found.
    const Block overrideToThree = ceaBlock(Cea861BlockBuilder().block(test::EXTENDED, {HDMI_EXTENSION_OVERRIDE, 3}));

    struct Case {
        const char* name;
        std::uint8_t revision;
        std::vector<Block> blocks;
        int count;
        Found expected;
    };
    const std::vector<Case> cases{
        {"no extensions", 3, {cea}, 0, {0, 0, 0}},
        {"revision 2, one block, scanned", 2, {cea}, -1, {1, 0, 0}},
        {"revision 2, two blocks, through the map", 2, {blockMap({CEA}), cea}, -1, {1, 0, 0}},
        {"revision 2, two blocks, damaged map", 2, {damagedMap, cea}, -1, {0, 0, 0}},
        {"revision 2, map names every kind", 2, {blockMap({VTB, CEA, DISPLAYID}), vtb, cea, did}, -1, {1, 1, 1}},
        // The map names blocks 2 and 3, but the scan finds block 2 and ends the search.
        {"revision 3, scan wins over the map", 3, {blockMap({CEA, CEA}), cea, zero}, -1, {1, 0, 0}},
        {"revision 4, mixed kinds", 4, {cea, vtb, did}, -1, {1, 1, 1}},
        {"override extends the scan", 3, {overrideToThree, cea, cea}, 1, {3, 0, 0}},
        {"count above seven scans seven", 4, std::vector<Block>(7, cea), 12, {7, 0, 0}},
        {"map entry past the seventh block", 2, {farEntry, zero, zero, zero, zero, zero, zero}, 12, {0, 0, 0}},
        {"map entry of the seventh block", 2, {blockMap({0, 0, 0, 0, 0, CEA}), zero, zero, zero, zero, zero, cea},
         12, {1, 0, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // withRevision sets the base block's revision, which is what chooses between the map and
        // the scan in these cases.
        const Found found = countExtensions(imageOf(withRevision(monitorBlock(), c.revision), c.blocks, c.count));
        EXPECT_EQ(c.expected.cea, found.cea);
        EXPECT_EQ(c.expected.vtb, found.vtb);
        EXPECT_EQ(c.expected.displayId, found.displayId);
    }
}

// Keeps the VICs in the order of the timings, so the tests also check the order, not just which
// VICs appear.
std::vector<int> vicsOf(std::vector<VideoTiming> const& timings) {
    std::vector<int> vics;
    for (VideoTiming const& timing : timings) {
        vics.push_back(timing.vic);
    }
    return vics;
}

// VICs 16 and 76 describe the same mode, so only 76 is kept and VIC 4 follows it. Ties are counted
// per block: the same VIC in two blocks gives two entries.
TEST(EdidExtensions, DataBlockTimingsKeepTheHighestVicOfEachMode) {
    const Block vics16And76 = ceaBlock(Cea861BlockBuilder().block(test::VIDEO, {16, 76, 4}));
    EXPECT_EQ((std::vector<int>{76, 4}),
              vicsOf(imageOf(monitorBlock(), {vics16And76}).getCea861TimingsFromCeaExtensionDataBlocks()));

    // Two blocks with the same VIC tie: both stay.
    const Block vic16 = ceaBlock(Cea861BlockBuilder().block(test::VIDEO, {16}));
    EXPECT_EQ((std::vector<int>{16, 16}),
              vicsOf(imageOf(monitorBlock(), {vic16, vic16}).getCea861TimingsFromCeaExtensionDataBlocks()));
}

TEST(EdidExtensions, VideoTimingsHoldEachModeAndFormatOnce) {
    // The monitor block's descriptor is 1080p60; its first standard slot repeats it.
    Block base = monitorBlock();
    // Bytes 38 and 39 are the first standard-timing slot.
    base[38] = 0xD1, base[39] = 0xC0;
    // A YCbCr 4:2:0 video data block that lists VIC 16.
    const Block yuv420 = ceaBlock(Cea861BlockBuilder().block(test::EXTENDED, {YCBCR420_VIDEO, 16}));
    const EDID edid = imageOf(base, {yuv420});

    // Of the three 1080p60 sources, the standard slot duplicates the detailed RGB timing and is
    // dropped. The 4:2:0 timing stays because its format differs, which leaves exactly two
    // entries.
    const std::vector<VideoTiming> timings = edid.getVideoTimings();
    const DisplayMode mode1080p = timing1080p60().getDisplayMode(24);
    std::vector<VideoTiming> of1080p;
    for (VideoTiming const& timing : timings) {
        if (timing.getDisplayMode(24) == mode1080p) {
            of1080p.push_back(timing);
        }
    }
    ASSERT_EQ(2u, of1080p.size());
    EXPECT_EQ(VideoFormat::YUV420, of1080p[0].format);
    EXPECT_EQ(16, of1080p[0].vic);
    // The detailed timing precedes the standard one.
    EXPECT_EQ(VideoFormat::RGB444, of1080p[1].format);
    // The name is compared on its own line as well, besides the equality of the whole timing.
    EXPECT_EQ(videoTimingFrom(edid.getDetailedTimingDescriptor(0)), of1080p[1]);
    EXPECT_EQ(of1080p[1].name, videoTimingFrom(edid.getDetailedTimingDescriptor(0)).name);

    // Order B puts the data-block timing after the base block's; the format still tells them apart.
    std::vector<VideoTiming> again = edid.getDisplayPortVideoTimings();
    EXPECT_EQ(timings.size(), again.size());
}

TEST(EdidExtensions, StandardTimingsPassRangeAndInterfaceFilters) {
    // 1600x1200 at 75 Hz: 202.5 MHz and 93.75 kHz.
    Block base = monitorBlock();
    base[38] = 0xA9, base[39] = 0x4F;
    // Both descriptors go into display-descriptor slot 1. The case names show that the narrow one
    // rejects the mode by its line rate, while the base one accepts it.
    putDisplayDescriptor(base, 1, Tag::RangeLimits,
                         {50, 85, 30, 100, 25, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20});
    Block narrowLimits = base;
    putDisplayDescriptor(narrowLimits, 1, Tag::RangeLimits,
                         {56, 76, 30, 83, 25, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20});

    struct Case {
        const char* name;
        Block block;
        std::uint8_t revision;
        std::uint8_t input;
        bool damaged;
        bool kept;
    };
    // With a damaged checksum the range limits are ignored, but a digital interface still drops
    // the mode.
    const std::vector<Case> cases{
        {"analog 1.3 within limits", base, 3, 0x00, false, true},
        {"digital 1.3 above single-link DVI", base, 3, 0x80, false, false},
        {"digital 1.4 DVI above single-link DVI", base, 4, 0x81, false, false},
        {"digital 1.4 DisplayPort", base, 4, 0xA5, false, true},
        {"analog 1.3 outside the line rate", narrowLimits, 3, 0x00, false, false},
        {"damaged checksum ignores the limits", narrowLimits, 3, 0x00, true, true},
        {"damaged checksum, interface still applies", narrowLimits, 3, 0x80, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Byte 19 holds the revision and byte 20 the input kind. The checksum is repaired only
        // after both are written, so a case is damaged only when it asks to be.
        Block block = c.block;
        block[19] = c.revision;
        block[20] = c.input;
        repairChecksum(block.data());
        if (c.damaged) {
            block[127] ^= 1;
        }
        // The EDID is built straight from the bytes, so the damaged case keeps its bad checksum.
        const std::vector<VideoTiming> standard = EDID(block.data(), block.size()).getStandardTimings();
        ASSERT_EQ(c.kept ? 1u : 0u, standard.size());
        if (c.kept) {
            EXPECT_EQ((DisplayMode{1600, 1200, 24, 75, 0}), standard[0].getDisplayMode(24));
        }
    }
}

TEST(EdidExtensions, OnlyARangeDropIsLogged) {
    // 1600x1200 at 75 Hz: 93.75 kHz, above the 83 kHz of the monitor block's limits,
    // and 202.5 MHz, above single-link DVI.
    Block outOfRange = monitorBlock();
    outOfRange[38] = 0xA9, outOfRange[39] = 0x4F;
    outOfRange[19] = 3, outOfRange[20] = 0x00; // analogue: only the range limits apply
    repairChecksum(outOfRange.data());
    Block wideLimits = outOfRange;
    // A digital revision-3 input both with and without the wide limits; only the first filter that
    // drops a mode decides whether a message is logged.
    wideLimits[20] = 0x80; // digital revision 3: the interface test drops it first
    putDisplayDescriptor(wideLimits, 1, Tag::RangeLimits,
                         {50, 85, 30, 100, 25, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20});
    // The checksum is repaired again because bytes 20 and the descriptor have changed since the
    // first repair.
    repairChecksum(wideLimits.data());

    // Both blocks lose the mode. Only the block dropped by its range limits may write the range
    // message, and it writes it once.
    for (auto const& [block, logged] : std::vector<std::pair<Block, std::size_t>>{{outOfRange, 1}, {wideLimits, 0}}) {
        SCOPED_TRACE(logged);
        ::qx::test::AutoLogSlice log;
        EXPECT_TRUE(edidOf(block).getStandardTimings().empty());
        EXPECT_EQ(logged, ::qx::test::AutoLogSlice::countContaining(log.lines(), "is outside the monitor range limits"));
    }
}

TEST(EdidExtensions, OnlyCurrentDisplayIdVersionsGiveTimingsPreferenceAndTiles) {
    const VideoTiming preferred(3840, 2160, 60, VideoFormat::RGB444);
    const VideoTiming other(2560, 1440, 60, VideoFormat::RGB444);
    // A DisplayID block of the version EDID accepts, with one further timing, a preferred timing
    // and a two-by-one tile.
    const Block current = currentDisplayIdBlock({other}, preferred, twoByOneTile({1, 0}));

    const EDID withCurrent = imageOf(monitorBlock(), {current});
    std::vector<VideoTiming> timings;
    // Both DisplayID timings are appended: the other timing and the preferred one.
    withCurrent.addDisplayIdTimings(timings);
    EXPECT_EQ(2u, timings.size());
    EXPECT_EQ(preferred.getDisplayMode(24), withCurrent.getPreferredTiming().getDisplayMode(24));
    EXPECT_EQ(twoByOneTile({1, 0}).index, withCurrent.getMonitorTileSpecification().index);
    EXPECT_TRUE(withCurrent.hasPreferredTiming());

    // Version 1.2, and 1.0 as the generator writes it, are passed over.
    for (std::uint8_t version : {0x12, 0x10}) {
        SCOPED_TRACE(static_cast<int>(version));
        // Only the version is changed, so the block still parses and is valid, yet it adds no
        // timings, no preference and no tile.
        const EDID withOld = imageOf(monitorBlock(), {withDisplayIdVersion(current, version)});
        ASSERT_EQ(1u, withOld.getEdidExtensions<DisplayIdEdidBaseExtension>().size());
        ASSERT_TRUE(withOld.getEdidExtensions<DisplayIdEdidBaseExtension>()[0].isValid());
        timings.clear();
        withOld.addDisplayIdTimings(timings);
        EXPECT_TRUE(timings.empty());
        EXPECT_FALSE(withOld.getPreferredVideoTimingFromDisplayId().isValid());
        EXPECT_EQ(NO_TILING_INFORMATION, withOld.getMonitorTileSpecification());
        // The base block's descriptor is the preferred timing then.
        EXPECT_EQ(timing1080p60().getDisplayMode(24), withOld.getPreferredTiming().getDisplayMode(24));
    }
}

TEST(EdidExtensions, PreferredTimingDescriptorFollowsTheFeatureByte) {
    Block base = monitorBlock();
    base[19] = 3;
    // Byte 24 is the feature byte.
    base[24] = 0x00; // revision 3 without the preferred-timing bit
    const EDID edid = imageOf(base, {});
    EXPECT_FALSE(edid.hasPreferredTiming());
    EXPECT_FALSE(edid.getPreferredTiming().isValid());
    // Without the bit, the descriptor returned is a blank one, byte for byte.
    const EDIDTimingDescriptor blank = edid.getPreferredTimingDescriptor();
    EXPECT_EQ(EDIDTimingDescriptor::createBlankEDIDTimingDescriptor().bytes, blank.bytes);

    const EDID withBit = edidOf(monitorBlock());
    EXPECT_TRUE(withBit.hasPreferredTiming());
    // With the bit set, descriptor 0 of the base block is the preferred one.
    EXPECT_EQ(withBit.getDetailedTimingDescriptor(0).bytes, withBit.getPreferredTimingDescriptor().bytes);
}

TEST(EdidExtensions, AudioAndHdmiComplianceQuestions) {
    const std::uint8_t BASIC_AUDIO = 0x40;
    Cea861BlockBuilder audio;
    audio.flags = BASIC_AUDIO;
    // The video capability block with 0x40 makes quantisation selectable, and with 0x00 leaves it
    // fixed; the case names tie these values to HDMI compliance.
    Cea861BlockBuilder selectable = Cea861BlockBuilder().block(test::EXTENDED, {VIDEO_CAPABILITY, 0x40});
    Cea861BlockBuilder fixed = Cea861BlockBuilder().block(test::EXTENDED, {VIDEO_CAPABILITY, 0x00});
    // The checksum of an otherwise silent block is broken, so the audio case shows that a damaged
    // block is left out of the vote.
    Block damagedSilent = ceaBlock();
    damagedSilent[127] ^= 1;

    struct Case {
        const char* name;
        std::vector<Block> blocks;
        bool basicAudio;
        bool hdmiCompliance;
    };
    // Basic audio needs every valid CEA block to flag it: a silent block clears it, a damaged one
    // does not. With no CEA block, HDMI compliance is required. A later block that leaves
    // quantisation fixed turns it back on after a selectable one.
    const std::vector<Case> cases{
        {"no CEA-861 block", {}, false, true},
        {"audio", {ceaBlock(audio)}, true, true},
        {"audio and a damaged block", {ceaBlock(audio), damagedSilent}, true, true},
        {"audio and a silent block", {ceaBlock(audio), ceaBlock()}, false, true},
        {"quantisation selectable", {ceaBlock(selectable)}, false, false},
        {"quantisation fixed", {ceaBlock(selectable), ceaBlock(fixed)}, false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        const EDID edid = imageOf(monitorBlock(), c.blocks);
        EXPECT_EQ(c.basicAudio, edid.supportsBasicAudio());
        EXPECT_EQ(c.hdmiCompliance, edid.requireHDMIComplianceMode());
    }
}

} // namespace
} // namespace qx::sys
