/*
 * Tests the text that hdmiVsdbToString and hdmiForumVsdbToString produce for HDMI and HDMI Forum
 * vendor-specific data block payloads, and the formatting of single latency bytes. Each test
 * compares the whole output string, so any change of wording, punctuation or field order in the
 * printers shows up here. The short-block cases give payloads whose flags announce more fields
 * than their length holds, and check that the printers stop at the declared length, printing
 * "missing" or nothing for the absent parts.
 */
#include "core/sys/display/HdmiVsdb.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/sys/display/KnownVideoTimings.h"

namespace qx::sys {
namespace {

// Payloads live in vectors of their exact length, so that a read past the
// declared length shows up under the address sanitizer.
using Payload = std::vector<std::uint8_t>;

// The printers take an int length, so the vector size is cast before the call.
std::string hdmi(Payload const& p) { return hdmiVsdbToString(p.data(), static_cast<int>(p.size())); }
std::string forum(Payload const& p) { return hdmiForumVsdbToString(p.data(), static_cast<int>(p.size())); }

TEST(HdmiVsdb, LatencyBytes) {
    // 0 means unknown; from 1 upward a byte v reads as (v - 1) * 2 ms, so 11 gives 20ms and 251
    // gives 500ms; 252 and 254 are rejected and 255 means not supported.
    const std::vector<std::pair<std::uint8_t, const char*>> cases = {
        {0, "Unknown, "}, {1, "0ms, "},  {11, "20ms, "},          {251, "500ms, "},
        {252, "value not allowed, "}, {254, "value not allowed, "}, {255, "not supported, "},
    };
    for (auto const& [value, text] : cases) {
        SCOPED_TRACE(static_cast<int>(value));
        EXPECT_EQ(latencyToString(value), text);
    }
}

TEST(HdmiVsdb, FullHdmiBlock) {
    // Physical address bytes 0x10 0x00 print as decimal "16 0"; the TMDS byte 0x3C is 60, printed
    // as 300MHz, so it counts in 5 MHz steps; latency bytes 0, 1, 11 and 255 appear in that order.
    const Payload p = {0x03, 0x0C, 0x00, 0x10, 0x00, 0xB8, 0x3C, 0xE3, 0, 1, 11, 255, 0x80, 0x41, 0x81, 0x7F};
    // HDMI VIC 1's name comes from the table rather than a copied string; code 127 has no entry
    // and must print UNKNOWN.
    const std::string hdmiVic1 = getCea861HdmiVicTimings().lower_bound(1)->second.name;
    EXPECT_EQ(hdmi(p), "Vendor HDMI :\n Source Physical Address = 16 0, Sink supports AI (from ACP or ISRC), "
                       "Deep colour 36bit, Deep colour 30bit, Deep colour Y444, Max TMDS = 300MHz, Latency fields: "
                       "Video latency = Unknown, Audio latency = 0ms, interlaced are present, Interlaced Video "
                       "latency = 20ms, Interlaced Audio latency = not supported, Content Type Photo, Content Type "
                       "Graphics, 3D present, \n HDMI Video Present: \n HDMI Code 1 = " +
                           hdmiVic1 + "\n HDMI Code 127 = UNKNOWN\n 3D VICs present");
}

TEST(HdmiVsdb, ShortHdmiBlocksStopAtTheirLength) {
    struct Case {
        const char* what;
        Payload payload;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"OUI only", {0x03, 0x0C, 0x00}, "Vendor HDMI :\n"},
        {"no features, unknown TMDS, no latency",
         {0x03, 0x0C, 0x00, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00},
         "Vendor HDMI :\n Source Physical Address = 18 52, Sink supports nothing, Max TMDS Unknown, Latency fields "
         "are not specified, "},
        {"announced interlaced latencies beyond the block",
         {0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x00, 0xE0, 0x05, 0x05},
         "Vendor HDMI :\n Source Physical Address = 16 0, Sink supports nothing, Max TMDS Unknown, Latency fields: "
         "Video latency = 8ms, Audio latency = 8ms, interlaced are present, Interlaced Video latency = missing, "
         "Interlaced Audio latency = missing, "},
        {"HDMI VIC count larger than the block",
         {0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0xE0},
         "Vendor HDMI :\n Source Physical Address = 16 0, Sink supports nothing, Max TMDS Unknown, Latency fields "
         "are not specified, \n HDMI Video Present: "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hdmi(c.payload), c.expected);
    }
}

TEST(HdmiVsdb, FullHdmiForumBlock) {
    // The OUI bytes D8 5D C4 print in reverse as C4-5D-D8; the byte 0x78 is 120, printed as
    // 600MHz, again in 5 MHz units.
    const Payload p = {0xD8, 0x5D, 0xC4, 0x01, 0x78, 0x83, 0x37, 0x00, 0xC0, 0x10, 0x8F, 0x25, 0x03};
    EXPECT_EQ(forum(p), "HDMI Forum Vendor Specific Data Block :\nOUI C4-5D-D8\nVersion: 1\n"
                        "Max TMDS Character Rate: = 600MHz, "
                        "\nSink supports: SCDC Present, Dual View, 3D OSD Disparity, "
                        "\nSink supports: DC 48bit 420, DC 36bit 420, DC 30bit 420,\n"
                        "Sink supports: M_Delta are set to 0,\n"
                        "Sink supports a FAPA beginning on the first video Blank Pixel.\n"
                        "FRL at 3 and 6 Gbps per Lane on 3 Lanes. FRL at 6 Gbps per Lane on 4 Lanes."
                        "\nDSC supports: VESA DSC 1.2a compression, decoding 4:4:4, Compressed Formats 4:2:2 and "
                        "Compressed Video Transport at any valid 1/16th bit bpp setting, DSC 16 bpc, DSC 12 bpc, "
                        "DSC 10 bpc,\nDSC Max Slices up to 8 slice and up to (400MHz/K_Slice_Adjust) pixel clock "
                        "per slice\nDSC Max FRL Rate 6 Gbps 3 Lanes\nDSC Total Chunk KBytes: 4096KB\n"
                        "VRR min: 0Hz\nVRR max: 784Hz\n");
}

TEST(HdmiVsdb, HdmiForumVariants) {
    struct Case {
        const char* what;
        Payload payload;
        const char* expected;
    };
    // Every variant starts with this heading, printed before the version is checked.
    const char* heading = "HDMI Forum Vendor Specific Data Block :\nOUI C4-5D-D8\n";
    const std::vector<Case> cases = {
        {"version 2 ends the text", {0xD8, 0x5D, 0xC4, 0x02, 0x78, 0x83, 0x37},
         "Sink is not compliant with HF-VSDB specification\n"},
        {"nine bytes: no byte for the VRR maximum",
         {0xD8, 0x5D, 0xC4, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05},
         "Version: 1\nMax TMDS Character Rate: Sink does not support TMDS Character Rates > 340 McscFRL  is not "
         "supported\nVRR min: 5Hz\n"},
        {"no DSC, no compressed transport",
         {0xD8, 0x5D, 0xC4, 0x01, 0x00, 0x00, 0x70, 0x01, 0x00, 0x00, 0x80, 0x00},
         "Version: 1\nMax TMDS Character Rate: Sink does not support TMDS Character Rates > 340 McscFRL "
         "\nDSC supports: VESA DSC 1.2a compression, Sink not support Compressed Video Transport.\n VRR min: "
         "0Hz\nVRR max: 0Hz\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(forum(c.payload), std::string(heading) + c.expected);
    }
}

} // namespace
} // namespace qx::sys
