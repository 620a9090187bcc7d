/*
 * Checks the EDID images that EDID::create builds from a monitor identity, a list of display
 * modes, an optional preferred mode, a physical size and tiling. The base block's fields are
 * checked byte by byte. Extension blocks, which modes spill into once the base block's established
 * and standard slots are full, are checked by count and tag. The helpers fix every input but the
 * one a case varies, so generate() gives a 60 x 34 cm, RBv1, untiled image of monitor() unless
 * told otherwise. Each image is also checked whole by expectSoundImage, read back through the
 * EDID's getters and a hex round trip, and, where the edid-decode tool is installed, by that
 * outside checker.
 */
#include "core/sys/display/EdidGeneration.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/sys/display/DisplayIdEdidBaseExtension.h"
#include "core/sys/display/EdidSerialiser.h"
#include "core/sys/display/EdidVtbExtension.h"
#include "core/sys/display/edid.h"
#include "tests/support/EdidDecode.h"
#include "tests/support/EdidPlacements.h"
#include "tests/support/HexBytes.h"
#include "tests/support/ScratchDirectory.h"

namespace qx::sys {
namespace {

// Passed as the preferred mode when a case wants none; the tests read it so, e.g. byte 24 stays
// 0x00 in the base-block test.
constexpr DisplayMode NO_MODE{0, 0, 0, 0, 0};

// With these defaults, vendor 0x0443 lands at bytes 8-9 as "0443", high byte first, while the
// product 0x0A1F and the serial 0x12345678 land low byte first as "1f0a" and "78563412".
display::MonitorId monitor(std::uint16_t vendor = 0x0443, std::string const& name = "TESTMONITOR",
                           std::uint16_t year = 2023, std::string const& serialText = "SN42") {
    return display::MonitorId(display::MonitorType(vendor, 0x0A1F, name, {}), year, 12, 0x12345678, serialText);
}

// Refresh comes before depth in the arguments, but DisplayMode keeps depth third; 24 matches the
// depth every getDisplayMode(24) call asks for, so modes read back compare equal.
DisplayMode mode(int width, int height, int refreshHz, int depth = 24) { return {width, height, depth, refreshHz, 0}; }

// Every argument but the modes has a default, so each test varies one input; the size {60, 34}
// shows up as bytes 0x3c 0x22 at offsets 21-22.
EDID generate(std::vector<DisplayMode> const& modes, DisplayMode const& preferred = NO_MODE,
              MonitorTileSpecification const& tiles = NO_TILING_INFORMATION,
              CvtBlanking::Enum blanking = CvtBlanking::RBv1, display::MonitorId const& id = monitor()) {
    return EDID::create(id, modes, preferred, {60, 34}, tiles, blanking);
}

// Lowercase hex of `length` bytes from `offset`, two characters per byte, which is why expected
// strings are twice the byte count.
std::string hexAt(EDID const& edid, std::size_t offset, std::size_t length) {
    return test::HexText(edid.raw.data() + offset, length);
}

// The code holds the slot's two bytes, the first as the low byte: 0x8081 is byte 0x81, width (0x81
// + 31) * 8 = 1280, then byte 0x80, the 5:4 aspect at 60 Hz; 0x0101 marks an unused slot.
std::uint16_t standardCode(EDID const& edid, std::size_t slot) { return edid.getStandardTimingCode(slot); }

// Each block's bytes sum to 0, up to the length; nothing is written beyond it.
void expectSoundImage(EDID const& edid) {
    // 1024 bytes is eight blocks, the most an image may take; ASSERT stops here so the loop below
    // never reads past the limit it checks.
    ASSERT_LE(edid.getLength(), 1024u);
    EXPECT_EQ(128u * (edid.getExtensionCount() + 1), edid.getLength());
    EXPECT_TRUE(edid.isChecksumValid());
    EXPECT_TRUE(edid.isStructureValid());
    for (std::size_t i = edid.getLength(); i < edid.raw.size(); ++i) {
        ASSERT_EQ(0, edid.raw[i]) << "byte " << i << " beyond the length";
    }
    // With two or more extensions, block 1 is a block map whose byte 128 + k - 1 holds block k's
    // tag; e.g. byte 129 must equal block 2's tag at byte 256.
    if (edid.getExtensionCount() >= 2) {
        EXPECT_TRUE(edid.isEdidBlockMapExtensionValid());
        for (std::size_t block = 2; block <= edid.getExtensionCount(); ++block) {
            EXPECT_EQ(edid.raw[128 + block - 1], edid.raw[128 * block]) << "map entry of block " << block;
        }
    }
}

TEST(EdidGeneration, BaseBlockWithoutModes) {
    const EDID edid = generate({});
    EXPECT_EQ(128u, edid.getLength());
    EXPECT_EQ("00ffffffffffff00"  // header
              "04431f0a78563412"  // vendor ABC, product 0x0A1F, serial
              "0c21010400"        // week 12, 2023, version 1.4, analogue input
              "3c22ff00",         // 60 x 34 cm, no gamma, no feature bits without a preferred timing
              hexAt(edid, 0, 25));
    // Bytes 25-37 are all zero because no mode was given.
    EXPECT_EQ(std::string(26, '0'), hexAt(edid, 25, 13)); // colour characteristics, established timings
    // With no modes, every standard slot holds 0x0101, the unused code.
    EXPECT_EQ("01010101010101010101010101010101", hexAt(edid, 38, 16));
    EXPECT_EQ("000000fc00" "544553544d4f4e49544f52" "0a20", hexAt(edid, 54, 18));
    // Unlike the name, the serial text is padded with zero bytes, not a line feed and spaces.
    EXPECT_EQ("000000ff00" "534e3432" "000000000000000000", hexAt(edid, 72, 18));
    // Without a preferred timing the third descriptor is left all zero.
    EXPECT_EQ(std::string(36, '0'), hexAt(edid, 90, 18));
    EXPECT_EQ(0, edid.getExtensionCount());
    expectSoundImage(edid);
    EXPECT_EQ("TESTMONITOR", edid.getMonitorName());
    EXPECT_EQ("SN42", edid.getMonitorSerial());
}

TEST(EdidGeneration, IdentityFields) {
    struct Case {
        const char* name;
        display::MonitorId id;
        std::size_t offset;
        std::string bytes;
    };
    // A zero vendor comes out as 0x4716, and 0x3400 keeps its high byte but takes 0x16 low. The
    // year is stored as year - 1990, so 2023 gives 33 = 0x21 and 1990 gives 0. A 13-character name
    // fills the field with no line feed, and a shorter one gets 0x0a then spaces. A longer one is
    // cut after 13 characters, so byte 71 ends with 'M' (0x4d) and byte 72 starts the serial
    // descriptor.
    const std::vector<Case> cases{
        {"no vendor code", monitor(0x0000), 8, "4716"},
        {"vendor code without low byte", monitor(0x3400), 8, "3416"},
        {"year 2023", monitor(0x0443, "X", 2023), 17, "21"},
        {"year 1990", monitor(0x0443, "X", 1990), 17, "00"},
        {"thirteen-character name", monitor(0x0443, "ABCDEFGHIJKLM"), 54, "000000fc0041424344454647"
                                                                          "48494a4b4c4d"},
        {"short name", monitor(0x0443, "AB"), 54, "000000fc0041420a20202020202020202020"},
        {"empty name", monitor(0x0443, ""), 59, "0a202020202020202020202020"},
        {"longer name is cut", monitor(0x0443, "ABCDEFGHIJKLMNOP"), 71, "4d000000ff"},
        {"serial text", monitor(0x0443, "X", 2023, "123"), 72, "000000ff00313233" + std::string(20, '0')},
        {"empty serial text", monitor(0x0443, "X", 2023, ""), 72, "000000ff00" + std::string(26, '0')},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        const EDID edid = generate({}, NO_MODE, NO_TILING_INFORMATION, CvtBlanking::RBv1, c.id);
        // Half the hex length is the number of bytes to read from the offset.
        EXPECT_EQ(c.bytes, hexAt(edid, c.offset, c.bytes.size() / 2));
        // Each identity change must leave the checksum byte recomputed to match.
        EXPECT_EQ(edid.getExpectedChecksum(), edid.getChecksum());
    }
}

TEST(EdidGeneration, ModesTakeEstablishedThenStandardSlots) {
    // The two 640 x 480 at 60 entries differ only in depth and share one established bit (byte 35
    // = 0x20). 1280 x 1024 and 1920 x 1080 take standard slots 0 and 1 as 0x8081 and 0xC0D1, where
    // (0xD1 + 31) * 8 = 1920 and 0xC0 is 16:9 at 60 Hz. The remaining slots stay 0x0101.
    const EDID edid = generate({mode(640, 480, 60, 16), mode(640, 480, 60, 32), mode(1920, 1080, 60),
                                mode(1280, 1024, 60)});
    EXPECT_EQ("200000", hexAt(edid, 35, 3));
    EXPECT_EQ(0x8081, standardCode(edid, 0));
    EXPECT_EQ(0xC0D1, standardCode(edid, 1));
    for (std::size_t slot = 2; slot < 8; ++slot) {
        EXPECT_EQ(0x0101, standardCode(edid, slot));
    }
    EXPECT_EQ(0, edid.getExtensionCount());

    // At 75 Hz, 1280 x 1024 has its own established bit (byte 36 = 0x01), so it takes no standard
    // slot.
    const EDID at75 = generate({mode(1280, 1024, 75)});
    EXPECT_EQ("000100", hexAt(at75, 35, 3));
    EXPECT_EQ(0x0101, standardCode(at75, 0));
}

// Ten modes without an established bit, each with a standard code.
std::vector<DisplayMode> tenCodableModes() {
    std::vector<DisplayMode> modes;
    // Heights are width * 9 / 16, e.g. 1024 gives 576, and 65 and 70 Hz have no established bit.
    // So all ten need standard slots: eight fit and two spill over.
    for (int width : {1024, 1280, 1600, 1920, 2048}) {
        for (int refresh : {65, 70}) {
            modes.push_back(mode(width, width * 9 / 16, refresh));
        }
    }
    return modes;
}

TEST(EdidGeneration, OneExtensionBlockTakesBlockOneWithoutAMap) {
    // The two modes beyond the eight slots go to one extension block tagged 0x10 at byte 128; a
    // lone extension takes block 1 directly, with no block map.
    const EDID edid = generate(tenCodableModes());
    for (std::size_t slot = 0; slot < 8; ++slot) {
        EXPECT_NE(0x0101, standardCode(edid, slot));
    }
    EXPECT_EQ(1, edid.getExtensionCount());
    EXPECT_EQ(256u, edid.getLength());
    EXPECT_EQ(0x10, edid.raw[128]);
    expectSoundImage(edid);
    ASSERT_EQ(1u, edid.getEdidExtensions<VideoTimingBlockExtension>().size());
    EXPECT_TRUE(edid.getEdidExtensions<VideoTimingBlockExtension>()[0].isValid());
}

TEST(EdidGeneration, VtbAndDisplayIdBlocksGetABlockMap) {
    std::vector<DisplayMode> modes = tenCodableModes();
    // The 7680 x 4320 mode adds a DisplayID block, making three extensions. The block map at 128
    // (f0) names block 2 as VTB (0x10) and block 3 as DisplayID (0x70), with zero in the unused
    // entry.
    modes.push_back(mode(7680, 4320, 60));
    const EDID edid = generate(modes);
    EXPECT_EQ(3, edid.getExtensionCount());
    EXPECT_EQ(512u, edid.getLength());
    EXPECT_EQ("f0107000", hexAt(edid, 128, 4));
    EXPECT_EQ(0x10, edid.raw[256]);
    EXPECT_EQ(0x70, edid.raw[384]);
    expectSoundImage(edid);
}

TEST(EdidGeneration, PreferredModeTooFastForADescriptor) {
    const std::vector<DisplayMode> modes{mode(1920, 1080, 60), mode(2560, 1440, 60), mode(5120, 2880, 60)};
    // 0x02 in byte 24 sets the feature bit saying the first descriptor holds a preferred timing,
    // here a smaller mode than the one asked for.
    const EDID edid = generate(modes, mode(5120, 2880, 60));
    EXPECT_EQ(0x02, edid.raw[24]);
    // The largest listed mode whose CVT timing fits a descriptor.
    EXPECT_EQ(mode(2560, 1440, 60), edid.getPreferredTiming().getDisplayMode(24));
    // The preferred mode itself goes to DisplayID as its preferred timing.
    const auto displayId = edid.getEdidExtensions<DisplayIdEdidBaseExtension>();
    ASSERT_EQ(1u, displayId.size());
    EXPECT_EQ(mode(5120, 2880, 60), displayId[0].getPreferredVideoTiming().getDisplayMode(24));
    EXPECT_TRUE(displayId[0].getVideoTimingsFromDetailedTimingDescriptors().size() == 1);

    // When no listed mode fits a descriptor, the feature bit stays clear and the first descriptor,
    // at 54, holds the monitor name instead.
    const EDID none = generate({mode(5120, 2880, 60)}, mode(5120, 2880, 60));
    EXPECT_EQ(0x00, none.raw[24]);
    EXPECT_EQ("000000fc00", hexAt(none, 54, 5));
}

std::set<DisplayMode> modesOf(std::vector<VideoTiming> const& timings) {
    std::set<DisplayMode> modes;
    for (VideoTiming const& timing : timings) {
        // Depth 24 matches mode()'s default so the sets compare; a set drops order and duplicates.
        modes.insert(timing.getDisplayMode(24));
    }
    return modes;
}

TEST(EdidGeneration, ParsedBackTheModesReturn) {
    std::vector<DisplayMode> modes = tenCodableModes();
    for (auto const& extra : {mode(640, 480, 60), mode(800, 600, 60), mode(1024, 768, 75), mode(2560, 1080, 60),
                              mode(3440, 1440, 50), mode(2048, 1536, 60)}) {
        modes.push_back(extra);
    }
    // Both blanking kinds must keep every mode decodable; the preferred 1920 x 1080 at 65 is one
    // of the ten codable modes.
    for (CvtBlanking::Enum blanking : {CvtBlanking::Normal, CvtBlanking::RBv1}) {
        SCOPED_TRACE(blanking);
        const EDID edid = generate(modes, mode(1920, 1080, 65), NO_TILING_INFORMATION, blanking);
        expectSoundImage(edid);
        EXPECT_EQ(std::set<DisplayMode>(modes.begin(), modes.end()), modesOf(edid.getVideoTimings()));
        EDID back;
        std::string text;
        // Written to hex text and read back, the image must give an EDID that compares equal.
        EdidSerialiser::writeToHexString(edid, text);
        ASSERT_TRUE(EdidSerialiser::readFromHexString(back, text));
        EXPECT_EQ(edid, back);
    }
}

// 7680 wide modes only DisplayID can carry; five to a block.
std::vector<DisplayMode> displayIdModes(int count) {
    std::vector<DisplayMode> modes;
    for (int i = 0; i < count; ++i) {
        // Width stays 7680, heights step down by 8 every three modes, and refresh cycles through
        // 48, 49 and 50. So index 4 is 7680 x 4312 at 49, and no two modes repeat.
        modes.push_back(mode(7680, 4320 - 8 * (i / 3), 48 + (i % 3)));
    }
    return modes;
}

// Many VTB modes: more blocks than the image holds.
std::vector<DisplayMode> vtbModes(int count) {
    std::vector<DisplayMode> modes;
    for (int i = 0; i < count; ++i) {
        // Width, height and refresh all shift with i, e.g. i = 0 gives 1000 x 700 at 60 and i = 5
        // gives 1040 x 710 at 61, so each mode is distinct.
        modes.push_back(mode(1000 + 8 * i, 700 + 2 * i, 60 + (i % 4)));
    }
    return modes;
}

TEST(EdidGeneration, ImageLimitEndsWithSevenExtensionBlocks) {
    struct Case {
        const char* name;
        std::vector<DisplayMode> modes;
        std::size_t vtbBlocks;
        std::size_t displayIdBlocks;
    };
    std::vector<DisplayMode> both = vtbModes(60);
    const std::vector<DisplayMode> big = displayIdModes(40);
    both.insert(both.end(), big.begin(), big.end());
    // Seven extensions fill the 1024-byte limit: block 1 is the block map, leaving six for VTB and
    // DisplayID. Sixty DisplayID modes at five a block would need twelve blocks but stop at six.
    // The mixed case's zero counts mean only the total of six is checked.
    const std::vector<Case> cases{
        {"DisplayID only", displayIdModes(60), 0, 6},
        {"VTB only", vtbModes(300), 6, 0},
        {"both", both, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        const EDID edid = generate(c.modes, mode(7680, 4320, 48));
        EXPECT_EQ(7, edid.getExtensionCount());
        EXPECT_EQ(1024u, edid.getLength());
        expectSoundImage(edid);
        const std::size_t vtb = edid.getEdidExtensions<VideoTimingBlockExtension>().size();
        const std::size_t displayId = edid.getEdidExtensions<DisplayIdEdidBaseExtension>().size();
        EXPECT_EQ(6u, vtb + displayId);
        if (c.vtbBlocks + c.displayIdBlocks != 0) {
            EXPECT_EQ(c.vtbBlocks, vtb);
            EXPECT_EQ(c.displayIdBlocks, displayId);
        }
    }
}

// DisplayID takes its modes largest first (width, then height, then refresh, each descending)
// within a block and from one block to the next; a preferred DisplayID timing leads every
// block. The order is read from the Type I descriptors' bytes.
TEST(EdidGeneration, DisplayIdTimingsComeLargestFirst) {
    const std::vector<DisplayMode> modes{mode(5120, 2880, 48), mode(7680, 4312, 60), mode(5120, 2160, 75),
                                         mode(7680, 4320, 48), mode(6016, 3384, 60), mode(5120, 2880, 60),
                                         mode(7680, 4320, 60)};
    struct Case {
        const char* name;
        DisplayMode preferred;
        std::vector<DisplayMode> placed; // in block order
    };
    // At five timings a block, the first case puts five in block 1 and two in block 2. In the
    // second case the preferred 6016 x 3384 opens both blocks, with four others after it in block
    // 1 and two in block 2. It is not placed again at its sorted position.
    const std::vector<Case> cases{
        {"no preferred DisplayID timing", NO_MODE,
         {mode(7680, 4320, 60), mode(7680, 4320, 48), mode(7680, 4312, 60), mode(6016, 3384, 60),
          mode(5120, 2880, 60), mode(5120, 2880, 48), mode(5120, 2160, 75)}},
        {"preferred 6016 x 3384", mode(6016, 3384, 60),
         {mode(6016, 3384, 60), mode(7680, 4320, 60), mode(7680, 4320, 48), mode(7680, 4312, 60),
          mode(5120, 2880, 60), mode(6016, 3384, 60), mode(5120, 2880, 48), mode(5120, 2160, 75)}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        const EDID edid = generate(modes, c.preferred);
        std::vector<DisplayMode> placed;
        // The bytes are decoded by the test support reader, not by the EDID class; only DisplayID
        // placements are kept, in image order.
        for (test::PlacedMode const& m : test::ReadPlacedModes(edid.raw.data(), edid.getLength())) {
            if (m.placement == test::EdidPlacement::DisplayId) {
                placed.push_back(mode(m.width, m.height, m.refreshHz));
            }
        }
        EXPECT_EQ(c.placed, placed);
    }
}

TEST(EdidGeneration, TileSpecificationAloneMakesOneDisplayIdBlock) {
    // A topology id as read back from a block whose vendor bytes hold '_'.
    const MonitorTileSpecification tile({1, 0}, {2, 1}, {3840, 4320}, "A_B_1234_5678", false);
    // 1920 x 1080 at 60 fits a standard slot, so the single extension block exists only for the
    // tile.
    const EDID edid = generate({mode(1920, 1080, 60)}, NO_MODE, tile);
    EXPECT_EQ(1, edid.getExtensionCount());
    expectSoundImage(edid);
    const auto displayId = edid.getEdidExtensions<DisplayIdEdidBaseExtension>();
    ASSERT_EQ(1u, displayId.size());
    EXPECT_EQ(tile, displayId[0].getTileSpecification());
    // The generator writes DisplayID 1.0, which the EDID's own tile query passes over.
    EXPECT_EQ(NO_TILING_INFORMATION, edid.getMonitorTileSpecification());

    // Five timings with a tile block overflow the section: the generator's error passes through.
    EXPECT_THROW((void)generate(displayIdModes(5), NO_MODE, tile), std::length_error);
}

TEST(EdidGeneration, IndependentCheckerFindsNoStructuralFault) {
    // The test is skipped rather than failed where the tool is absent.
    if (!test::EdidDecodeAvailable()) {
        GTEST_SKIP() << "edid-decode is not installed (Debian package edid-decode; build.sh installs it)";
    }
    const test::ScratchDirectory dir("edid-decode");
    std::vector<DisplayMode> mixed = tenCodableModes();
    mixed.push_back(mode(7680, 4320, 60));
    mixed.push_back(mode(640, 480, 60));
    const MonitorTileSpecification tile({0, 0}, {2, 1}, {3840, 4320}, "QXV_7_99", false);
    struct Case {
        const char* name;
        EDID edid;
    };
    // The cases cover each layout above: base block only, one VTB block, a block map, a tile-only
    // DisplayID block, and the seven-block limit filled by VTB or by DisplayID.
    const std::vector<Case> cases{
        {"base block only", generate({})},
        {"standard and established", generate({mode(640, 480, 60), mode(1920, 1080, 60)}, mode(1920, 1080, 60))},
        {"one VTB block", generate(tenCodableModes(), mode(1920, 1080, 65))},
        {"block map", generate(mixed, mode(7680, 4320, 60))},
        {"tile only", generate({}, NO_MODE, tile, CvtBlanking::Normal)},
        {"seven blocks", generate(vtbModes(300), mode(1920, 1080, 60))},
        {"seven DisplayID-heavy blocks", generate(displayIdModes(60), mode(7680, 4320, 48))},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes the same file, so each run reads only its own image.
        const std::string path = dir.file("generated.edid");
        ASSERT_TRUE(EdidSerialiser::writeToFile(c.edid, path));
        const test::EdidDecodeResult result = test::RunEdidDecode(path);
        // Exit status 255 is taken as the tool failing outright, apart from any structural
        // failures it lists.
        EXPECT_NE(255, result.exitStatus) << result.output;
        EXPECT_TRUE(result.structuralFailures.empty()) << result.output;
    }

    // The checker does see a structural fault: a damaged copy must not pass.
    EDID damaged = generate(mixed, mode(7680, 4320, 60));
    // Byte 130 is block 1's entry for block 3; 0x02 no longer matches that block's tag, so a
    // checker that sees structure must report it.
    damaged.raw[128 + 2] = 0x02; // the block map's entry for block 3
    const std::string path = dir.file("damaged.edid");
    ASSERT_TRUE(EdidSerialiser::writeToFile(damaged, path));
    EXPECT_FALSE(test::RunEdidDecode(path).structuralFailures.empty());
}

} // namespace
} // namespace qx::sys
