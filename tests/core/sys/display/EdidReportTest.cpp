/*
 * Checks the text report an EDID gives of itself, from the base block's sections to the closing
 * list of extension blocks and the checksum line. Every test starts from one base block with all
 * base-block sections filled in, changes a few bytes or adds extension blocks made by the test
 * builders, and then reads `toString()`. The full expected text is compared only once; the other
 * tests use `expectInOrder`, which checks fragments in sequence and ignores the text between them.
 * Any test that edits block bytes repairs the checksum afterwards, unless the checksum is what it
 * tests.
 */
#include "core/sys/display/edid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/sys/display/EdidVtbExtension.h"
#include "tests/core/sys/display/Cea861BlockBuilder.h"
#include "tests/core/sys/display/EdidImageBuilder.h"

namespace qx::sys {
namespace {

using namespace edidtest;
using test::Cea861BlockBuilder;

// Each fragment must follow the previous one in the report.
void expectInOrder(std::string const& report, std::vector<std::string> const& fragments) {
    // Each search starts just past the end of the previous match, so two fragments can never match
    // overlapping text and an earlier fragment can never satisfy a later one.
    std::size_t at = 0;
    for (std::string const& fragment : fragments) {
        const std::size_t found = report.find(fragment, at);
        // ASSERT in a void helper returns from the helper only, so the calling test goes on after
        // a missing fragment; the message prints the whole report to show where the order broke.
        ASSERT_NE(std::string::npos, found) << "missing, or out of order: \"" << fragment << "\"\nin:\n" << report;
        at = found + fragment.size();
    }
}

// The monitor block, 1080p60 also as standard timing 1 and established 640x480@60:
// every base-block section of the report.
Block reportBlock() {
    Block b = monitorBlock();
    b[23] = 120; // gamma 2.2
    b[35] = 0x20;
    b[38] = 0xD1, b[39] = 0xC0;
    // Without this step every report built from the block would end with "Checksum Invalid", and
    // the exact comparison in the first test would fail.
    repairChecksum(b.data());
    return b;
}

TEST(EdidReport, BaseBlockOnlyReportsEverySectionInOrder) {
    const std::string expected = R"(
EDID DATA (v1.4)
=========
Monitor Type : ABC0A1F (MYMONITOR)
Monitor ID   : SN001
Manufactured : 2019.12
Serial Number: 12345678

Display Parameters
==================
Input type      : Digital
Color bit depth : 8 bits per Primary Color
Video interface : DisplayPort is supported
Max image size  : 60x34cm (27.2" diagonal, 16:9 ratio)
Gamma           : 2.200

Feature Support
===============
Preferred Mode    : yes
Monitor Standby   : no
Monitor Suspend   : no
GTF Timing Support: no
sRGB Color Space  : no
Active Off        : no
Color Encodings   : RGB 4:4:4 & YCrCb 4:4:4

Range Limits
============
V Rate         : 56 - 76 Hz
H Rate         : 30 - 83 KHz
Max Clock Rate : 170 MHz
No secondary timing curve

Preferred Mode : 1920x1080x24@60

Detailed Timing 1920x1080x24@60
===============
Pixel Clock    : 148500000
hActive        : 1920
hBlanking      : 280
hFrontPorch    : 88
hSyncPulseWidth: 44
hBorder        : 0
hBackPorch     : 148
vActive        : 1080
vBlanking      : 45
vFrontPorch    : 4
vSyncPulseWidth: 5
vBackPorch     : 36
vBorder        : 0
flags          : 0x1e
            Progressive
      Normal display; no stereo
      syncSignal1 = 3 = DigitalSeparate
      syncSignal2 = 3 = HSyncPos:VSyncPos
ImageSize      : 0x0mm
VideoTiming(2200 1920 0 44 148 88 POS, 1125 1080 0 5 36 4 POS, 148.5MHz, 67.5KHz, 60Hz, RBv1, RGB444)



Display Modes
=============
640x480x24@60
1920x1080x24@60

No EDID extension blocks found
)";
    // The expected text starts and ends with a newline because the report does too; only the
    // checksum line is left out of it, because its value depends on the bytes `repairChecksum`
    // wrote.
    const EDID edid = edidOf(reportBlock());
    std::ostringstream checksum;
    // `std::hex` prints lowercase without padding, so a checksum byte such as 0x0A appears as "a".
    checksum << "Checksum Valid : 0x" << std::hex << unsigned{edid.raw[127]} << "\n";
    EXPECT_EQ(expected + checksum.str(), edid.toString());

    std::ostringstream streamed;
    // Streaming the EDID must give exactly the same text as `toString()`.
    streamed << edid;
    EXPECT_EQ(edid.toString(), streamed.str());
}

// Each case edits a fresh copy of the report block and gets its checksum repaired, so the only
// difference in each report is the one change named by the case.
TEST(EdidReport, BaseBlockVariations) {
    struct Case {
        const char* name;
        void (*change)(Block&);
        std::vector<std::string> fragments;
    };
    const std::vector<Case> cases{
        {"revision 4 ignores a damaged header", [](Block& b) { b[1] = 0x00; }, {"\nEDID DATA (v1.4)\n=========\n"}},
        {"revision 3 checks the header", [](Block& b) { b[1] = 0x00, b[19] = 3; },
         {"\nEDID DATA (v1.3)(Invalid)\n=========\n"}},
        {"serial 255", [](Block& b) { b[12] = 255, b[13] = b[14] = b[15] = 0; }, {"Serial Number: ff\n\n"}},
        {"serial 10", [](Block& b) { b[12] = 10, b[13] = b[14] = b[15] = 0; }, {"Serial Number: a\n\n"}},
        {"projector keeps the general format",
         [](Block& b) { b[21] = b[22] = 0; },
         {"Max image size  : 0x0cm - Display may be a projector\nGamma           : 2.2\n\n"}},
        {"no gamma", [](Block& b) { b[23] = 0xFF; }, {"ratio)\nGamma not defined here\n\nFeature Support\n"}},
        {"16:10", [](Block& b) { b[21] = 52, b[22] = 32; }, {" diagonal, 16:10 ratio)\n"}},
        {"5:4", [](Block& b) { b[21] = 34, b[22] = 27; }, {" diagonal, 5:4 ratio)\n"}},
        {"square ties to 4:3", [](Block& b) { b[21] = b[22] = 40; }, {" diagonal, 4:3 ratio)\n"}},
        {"no range limits, no preferred mode, no descriptors",
         [](Block& b) {
             // Revision 3 is set so the report uses its v1.3 rules, and byte 24 is cleared along
             // with the first 18-byte descriptor slot at offset 54.
             b[19] = 3, b[24] = 0;
             std::memset(b.data() + 54, 0, 18);
             // A text descriptor fills slot 1, so that no detailed timing is left anywhere and the
             // report says "No timing descriptors".
             putDisplayDescriptor(b, 1, Tag::AlphanumericText, textPayload("x"));
         },
         {"No Monitor Range Limits specified\nNo Preferred Mode specified\n\nNo timing descriptors\n\n\n"
          "Display Modes\n"}},
        {"rejected descriptor",
         [](Block& b) {
             b[54] = 1, b[55] = 0; // a 10 kHz clock: the descriptor's timing is not valid
         },
         {"Preferred Mode : Is invalid or unsupported\n\n", " - rejected: Timing descriptor #1\n"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Block block = reportBlock();
        c.change(block);
        repairChecksum(block.data());
        // The fragments are searched in order, so in the rejected-descriptor case the
        // preferred-mode line has to come before the rejection note.
        expectInOrder(edidOf(block).toString(), c.fragments);
    }
}

// A checksum that is one too low must be reported with both the stored value and the expected one.
TEST(EdidReport, WrongChecksumShowsBothValues) {
    Block block = reportBlock();
    const std::uint8_t right = block[127];
    // The cast keeps the value inside one byte, so a correct checksum of 0 becomes 0xFF and still
    // differs from it.
    block[127] = static_cast<std::uint8_t>(right - 1);
    std::ostringstream line;
    line << std::hex << "Checksum Invalid : 0x" << unsigned{block[127]} << " vs expected 0x" << unsigned{right}
         << "\n";
    const std::string report = edidOf(block).toString();
    // `rfind` picks the last "Checksum" in the report, and the test requires that line to be the
    // whole rest of the report.
    EXPECT_EQ(line.str(), report.substr(report.rfind("Checksum")));
}

TEST(EdidReport, CeaBlockWithHdmiDataBlocks) {
    Cea861BlockBuilder cea;
    cea.flags = 0x40;
    cea.block(test::VIDEO, {0x90, 4}) // VIC 16 native, VIC 4
        .block(test::VENDOR, {0x03, 0x0C, 0x00, 0x10, 0x00});
    // The CEA block becomes extension 0 of a one-extension image.
    const EDID edid = imageOf(reportBlock(), {cea.bytes()});
    const std::string report = edid.toString();
    std::ostringstream ownReport;
    ModeDescriptions ignored;
    // The expected text for the extension is the CEA block's own report, so this test checks where
    // that report is placed, not what it says.
    ownReport << cea.build().toString(ignored);
    // The extension's report must come after the detailed timing and just before "Display Modes",
    // where the 1280x720 mode from the CEA block sits between the base block's modes, and then the
    // extension summary follows.
    expectInOrder(report, {"\nEDID DATA (v1.4)\n", "Preferred Mode : 1920x1080x24@60\n\n", "Detailed Timing ",
                           ownReport.str() + "\n\nDisplay Modes\n=============\n640x480x24@60\n1280x720x24@60\n"
                                             "1920x1080x24@60\n\n-> 1 extension blocks present\n"
                                             "-> Extension 0 : 02 : EIA/CEA 861 standard Timing Extension block "
                                             "is valid\nChecksum Valid : 0x"});
    // The vendor data block must be decoded as HDMI's.
    EXPECT_NE(std::string::npos, ownReport.str().find("Vendor HDMI"));
}

TEST(EdidReport, DisplayIdBlocksOfAnyVersionAreDumpedAfterTheLineFeed) {
    const VideoTiming preferred(3840, 2160, 60, VideoFormat::RGB444);
    // The DisplayID block carries a 3840x2160@60 preferred timing and one tile of a two-by-one
    // topology.
    const Block tiled = displayIdBlock({}, preferred, twoByOneTile({1, 0}));
    const EDID edid = imageOf(reportBlock(), {withDisplayIdVersion(tiled, 0x12)});
    // Version byte 0x12 is reported as "v1.2"; the DisplayID section comes after the base block's
    // timings, and its 3840x2160 mode joins the mode list.
    expectInOrder(edid.toString(),
                  {"Preferred Mode : 1920x1080x24@60\n", "VideoTiming(", "\n\nFound 1 detailed timing descriptors "
                                                                         "in DisplayId (v1.2) extension\n",
                   "Tiled Display Topology", "\nDisplay Modes\n=============\n", "1920x1080x24@60\n3840x2160x24@60\n",
                   "-> Extension 0 : 70 : DisplayId Extension is valid\n"});
}

TEST(EdidReport, VtbBlockAndBlockMap) {
    const std::vector<VideoTimingBlockExtension> vtb =
        VideoTimingBlockExtension::GenerateVTBlocks({{2048, 1152, 60, CvtBlanking::RBv1}});
    // A single 2048x1152 mode must fit in a single VTB block.
    ASSERT_EQ(1u, vtb.size());
    Block vtbBlock{};
    // The VTB object's bytes are copied as they stand into a 128-byte block.
    std::memcpy(vtbBlock.data(), &vtb[0], vtbBlock.size());
    // Revision 1.2 with three blocks: found only through the map.
    const Block map = blockMap({0x10, 0x02});
    const EDID edid = imageOf(withRevision(reportBlock(), 2), {map, vtbBlock, tagOnlyBlock(0x02)});
    // The VTB mode must reach the mode list, and each block found through the map must be listed
    // with its tag and marked valid.
    expectInOrder(edid.toString(), {"\nDisplay Modes\n", "2048x1152x24@60\n",
                                    "-> 3 extension blocks present\n"
                                    "-> Extension 0 : F0 : Map of extension blocks is valid\n"
                                    "-> Extension 1 : 10 : VTB Extension is valid\n"
                                    "-> Extension 2 : 02 : EIA/CEA 861 standard Timing Extension block is valid\n"});

    Block badMap = map;
    // Flipping one bit of the map's checksum byte spoils only the map, yet the VTB mode disappears
    // and all three blocks are reported as not valid.
    badMap[127] ^= 1;
    const EDID damaged = imageOf(withRevision(reportBlock(), 2), {badMap, vtbBlock, tagOnlyBlock(0x02)});
    const std::string report = damaged.toString();
    EXPECT_EQ(std::string::npos, report.find("2048x1152"));
    expectInOrder(report, {"-> 3 extension blocks present\n"
                           "-> Extension 0 : F0 : Map of extension blocks is not valid\n"
                           "-> Extension 1 : 10 : VTB Extension is not valid\n"
                           "-> Extension 2 : 02 : EIA/CEA 861 standard Timing Extension block is not valid\n"
                           "Checksum Invalid : 0x"});
}

// Nine extensions are claimed but only seven blocks are supplied; the report lists those seven and
// ignores the other two.
TEST(EdidReport, CountAboveSevenListsSevenBlocks) {
    Block damagedDisplayId = tagOnlyBlock(0x70);
    // This spoils the DisplayID block's checksum so that it is reported as not valid.
    damagedDisplayId[127] ^= 1;
    std::vector<Block> blocks{tagOnlyBlock(0x02), tagOnlyBlock(0x10), damagedDisplayId, tagOnlyBlock(0x00),
                              tagOnlyBlock(0x42), tagOnlyBlock(0x02), tagOnlyBlock(0x02)};
    const std::string report = imageOf(reportBlock(), blocks, 9).toString();
    // Tag 00 is reported as "Block ignored", while the unknown tag 42 gets an empty description.
    expectInOrder(report, {"-> 9 extension blocks present\n"
                           "-> Extension 0 : 02 : EIA/CEA 861 standard Timing Extension block is valid\n"
                           "-> Extension 1 : 10 : VTB Extension is not valid\n"
                           "-> Extension 2 : 70 : DisplayId Extension is not valid\n"
                           "-> Extension 3 : 00 : Block ignored\n"
                           "-> Extension 4 : 42 : \n"
                           "-> Extension 5 : 02 : EIA/CEA 861 standard Timing Extension block is valid\n"
                           "-> Extension 6 : 02 : EIA/CEA 861 standard Timing Extension block is valid\n"
                           "-> EDID claims to have a further 2 blocks, ignored\n"
                           "Checksum Invalid : 0x"});
}

// The base block claims one extension, but an HDMI extension-override data block announcing 3
// makes the report count three blocks, and the checksum stays valid.
TEST(EdidReport, HdmiExtensionOverrideCountsTheBlocksItAnnounces) {
    constexpr std::uint8_t HDMI_EXTENSION_OVERRIDE = 120;
    const Block override3 = Cea861BlockBuilder().block(test::EXTENDED, {HDMI_EXTENSION_OVERRIDE, 3}).bytes();
    const Block cea = tagOnlyBlock(0x02);
    const std::string report = imageOf(reportBlock(), {override3, cea, cea}, 1).toString();
    expectInOrder(report, {"-> 3 extension blocks present\n"
                           "-> Extension 0 : 02 : EIA/CEA 861 standard Timing Extension block is valid\n"
                           "-> Extension 1 : 02 : EIA/CEA 861 standard Timing Extension block is valid\n"
                           "-> Extension 2 : 02 : EIA/CEA 861 standard Timing Extension block is valid\n"
                           "Checksum Valid : 0x"});
}

} // namespace
} // namespace qx::sys
