/*
 * Tests the text report that Cea861StandardTimingExtension::toString produces and the
 * ModeDescriptions it fills along the way. Extensions come from Cea861BlockBuilder, which
 * assembles data blocks, DTDs, flags and a DTD offset. Expected text is built from the report's
 * own pieces, such as a DTD's toString and a hex dump mirrored by collectionDump. toString adds an
 * entry to ModeDescriptions for each mode it reports, whether that mode comes from a DTD or from a
 * data block.
 */
#include "core/sys/display/EdidCea861.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/core/sys/display/Cea861BlockBuilder.h"

namespace qx::sys {
namespace {

using test::AUDIO;
using test::Bytes;
using test::Cea861BlockBuilder;
using test::EXTENDED;
using test::SPEAKER;
using test::VENDOR;
using test::VIDEO;

// The header for an extension whose native DTD count is zero, followed by a blank line.
constexpr const char* NO_NATIVE = "NATIVE detailed timing descriptors in EDID: 0 (according to CEA861 extension)\n\n";

EDIDTimingDescriptor dtdOf(int vic) {
    return EDIDTimingDescriptor::createFromVideoTiming(VideoTiming(vic, VideoFormat::RGB444));
}

// Depth 24 matches the "x24" that modes carry in the report text.
DisplayMode modeOf(int vic) { return VideoTiming(vic, VideoFormat::RGB444).getDisplayMode(24); }

// Mirrors the report's dump line: the byte count, then each byte as 0x%02x separated by ", ". The
// buffer holds "0xNN" plus its terminator.
std::string collectionDump(Bytes const& bytes) {
    std::string text = std::to_string(bytes.size()) + " bytes of CEA Data Block Collection: ";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char item[8];
        std::snprintf(item, sizeof item, "0x%02x", bytes[i]);
        text += (i == 0 ? "" : ", ") + std::string(item);
    }
    return text + "\n";
}

TEST(Cea861Report, WithoutCollectionOnlyHeaderDtdsAndFlags) {
    Cea861BlockBuilder builder;
    // The low nibble 2 appears as the native count in the header, and the set high bits produce
    // the four support lines at the end.
    builder.flags = 0xF2;
    builder.dtds = {dtdOf(16)};
    ModeDescriptions descriptions;
    EXPECT_EQ(builder.build().toString(descriptions),
              "NATIVE detailed timing descriptors in EDID: 2 (according to CEA861 extension)\n\n" +
                  dtdOf(16).toString() +
                  "\nMonitor supports YCbCr format 422\nMonitor supports YCbCr format 444\nMonitor supports basic "
                  "audio\nMonitor underscans IT video formats by default\n");
    // A DTD's mode is described by its plain mode string.
    EXPECT_EQ(descriptions, (ModeDescriptions{{modeOf(16), modeOf(16).toString()}}));
}

TEST(Cea861Report, EveryBlockKindOfACollection) {
    Cea861BlockBuilder builder;
    // The video payload lists 0x90 as native VIC 16, 0x10 as VIC 16 without the native flag, and
    // 0x00 as reserved. Map byte 0x01 selects the first video VIC, 16, for 4:2:0. The YUV420 video
    // block lists VIC 4, which prints as 1280x720. Tag 0 with no payload is a reserved empty
    // block, and the final extended block has no extended tag.
    builder.block(VIDEO, {0x90, 0x10, 0x00})
        .block(AUDIO, {0x09, 0x07, 0x05, 0x15, 0x04, 0x50, 0x78, 0x00, 0x0A, 0xFF})
        .block(EXTENDED, {0, 0x40})
        .block(SPEAKER, {0x01, 0x00, 0x00})
        .block(EXTENDED, {15, 0x01})
        .block(EXTENDED, {14, 0x04})
        .block(VENDOR, {0x00, 0x00, 0x01, 0xAB})
        .block(0, {})
        .block(EXTENDED, {});
    ModeDescriptions descriptions;
    // Mode names are padded to a fixed width in the video listing.
    const std::string name16 = "1920x1080 @ 60Hz                ";
    EXPECT_EQ(builder.build().toString(descriptions),
              NO_NATIVE + collectionDump(builder.collection) +
                  "\nBlock start tag VideoDataBlock (2) (3 bytes) : Video :\n"
                  " Code 16 = " + name16 + " ( NATIVE )\n"
                  " Code 16 = " + name16 + " (not native)\n"
                  " Code  0 = Reserved : Unsupported\n"
                  "\nBlock start tag AudioDataBlock (1) (10 bytes) : Audio :\n"
                  " 2 channels of format Linear PCM IEC 60958 32kHz 44.1kHz 48kHz 16bit 24bit"
                  " 6 channels of format AC-3 48kHz Max bit rate=640kbit/s"
                  " 1 channels of format Reserved 15, Vendor Byte 3 = 0x0a"
                  "\nBlock start tag UseExtendedTag (7) (2 bytes) : Extended :VideoCapabilityDataBlock (0) : \n"
                  "0x00, 0x40"
                  "\nBlock start tag SpeakerAllocationDataBlock (4) (3 bytes) : Speaker allocation :0x01, 0x00, 0x00"
                  "\nBlock start tag UseExtendedTag (7) (2 bytes) : Extended :YUV420CapabilityMapDataBlock (15) : \n"
                  "Modes available with video format YUV420 and RGB444:\n1920x1080x24@60\n"
                  "\nBlock start tag UseExtendedTag (7) (2 bytes) : Extended :YUV420VideoDataBlock (14) : \n"
                  "Modes available only with video format YUV420:\n1280x720x24@60\n"
                  "\nBlock start tag VendorSpecificDataBlock (3) (4 bytes) : Vendor specific :0x00, 0x00, 0x01, 0xab"
                  "\nBlock start tag Reserved (0) (0 bytes) : Reserved 0 :"
                  "\nBlock start tag UseExtendedTag (7) (0 bytes) : Extended :"
                  "\n");
    // VIC 16 appears three times in the collection and VIC 4 once, but each mode gets a single
    // description.
    EXPECT_EQ(descriptions, (ModeDescriptions{{modeOf(16), modeOf(16).toString()},
                                              {modeOf(4), modeOf(4).toString()}}));
}

TEST(Cea861Report, VendorBlocksChooseTheirPrinterByOuiAndLength) {
    struct Case {
        const char* what;
        Bytes payload;
        const char* body;
    };
    // The OUI and the payload length choose the printer. The HDMI Forum OUI needs seven bytes, and
    // at six bytes it falls back to a raw dump. Two bytes are too short for any OUI. The Forum OUI
    // prints in reverse of its stored byte order.
    const std::vector<Case> cases = {
        {"HDMI", {0x03, 0x0C, 0x00}, "Vendor HDMI :\n"},
        {"HDMI Forum", {0xD8, 0x5D, 0xC4, 0x02, 0, 0, 0},
         "HDMI Forum Vendor Specific Data Block :\nOUI C4-5D-D8\nSink is not compliant with HF-VSDB specification\n"},
        {"HDMI Forum OUI, too short", {0xD8, 0x5D, 0xC4, 0x01, 0, 0},
         "Vendor specific :0xd8, 0x5d, 0xc4, 0x01, 0x00, 0x00"},
        {"two bytes", {0x03, 0x0C}, "Vendor specific :0x03, 0x0c"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        ModeDescriptions descriptions;
        const std::string report = Cea861BlockBuilder{}.block(VENDOR, c.payload).build().toString(descriptions);
        // The match is framed by " bytes) : " and a newline, so the whole body must match.
        EXPECT_NE(report.find(" bytes) : " + std::string(c.body) + "\n"), std::string::npos) << report;
    }
}

TEST(Cea861Report, LaterDtdOfAModeReplacesItsDescription) {
    EDIDTimingDescriptor broken = dtdOf(16);
    // This front porch gets the second DTD rejected. Its rejection text replaces the first DTD's
    // description of the same mode, and #1 is the second descriptor's zero-based index.
    broken.setHFrontPorch(1023);
    Cea861BlockBuilder builder;
    builder.dtds = {dtdOf(16), broken};
    ModeDescriptions descriptions;
    (void)builder.build().toString(descriptions);
    ASSERT_EQ(descriptions.size(), 1U);
    EXPECT_EQ(descriptions.begin()->second,
              modeOf(16).toString() + " - rejected: Extended Detailed Timing descriptor #1");
}

TEST(Cea861Report, DumpAndWalkStopAtTheBlockEnd) {
    Cea861BlockBuilder builder;
    builder.block(VIDEO, {0x10}).block(SPEAKER, {0x01, 0x00, 0x00});
    // With dtdOffset past the block, the collection runs up to the checksum: 128 bytes minus the
    // 4-byte header and the checksum byte leaves 123.
    builder.dtdOffset = 255;
    ModeDescriptions descriptions;
    const std::string report = builder.build().toString(descriptions);
    EXPECT_NE(report.find("123 bytes of CEA Data Block Collection: "), std::string::npos);

    // Offset 8 leaves four collection bytes: the video header 0x41 with its single payload byte,
    // then the speaker header 0x83 with only one of its three payload bytes.
    builder.dtdOffset = 8;
    const std::string cut = builder.build().toString(descriptions);
    EXPECT_NE(cut.find("4 bytes of CEA Data Block Collection: 0x41, 0x10, 0x83, 0x01\n"), std::string::npos);
    EXPECT_EQ(cut.find("SpeakerAllocationDataBlock"), std::string::npos) << "its payload runs past the collection";
}

} // namespace
} // namespace qx::sys
