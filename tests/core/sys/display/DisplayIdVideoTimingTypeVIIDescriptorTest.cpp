/*
 * Tests the DisplayID Type VII timing descriptor wrapper, which is built from a byte vector and
 * then read through field getters, re-encoded with toBytes, converted to a VideoTiming and printed
 * as a report. Every case starts from one reference 1080p60 vector and patches a few bytes: the
 * option byte at index 3, the stored active width at 4–5 and the stored active height at 12–13.
 * Expected report text is built with the shared test printing helpers, so a mismatch shows as a
 * text difference.
 */
#include "core/sys/display/DisplayIdVideoTimingTypeVIIDescriptor.h"

#include <gtest/gtest.h>

#include "tests/core/sys/display/DisplayIdTimingPrinting.h"

namespace qx::sys {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Ratio = DisplayIdVideoTimingTypeVIIDescriptor::Ratio;

// The reference descriptor. Tests copy it and patch single bytes rather than building descriptors
// from scratch.
const Bytes TYPE_VII_1080P60 = {0x14, 0x44, 0x02, 0x04, 0x7F, 0x07, 0x17, 0x01, 0x57, 0x80,
                                0x2B, 0x00, 0x37, 0x04, 0x2C, 0x00, 0x03, 0x00, 0x04, 0x00};

using test::printed;
using test::printedTiming;

// What TYPE_VII_1080P60 describes.
VideoTiming negativeVertical1080p60() {
    // This timing is compared only through printedTiming, both against the conversion and inside
    // the full report.
    return VideoTiming("", 2200, 1920, 0, 44, 148, 88, false, 1125, 1080, 0, 5, 36, 4, true, 148500, 0,
                       VideoFormat::RGB444);
}

// Returns a copy of the reference with a new option byte and new stored active sizes, each written
// low byte first. All other timing fields keep their 1080p60 values.
Bytes withActive(std::uint8_t options, std::uint16_t storedWidth, std::uint16_t storedHeight) {
    Bytes bytes = TYPE_VII_1080P60;
    bytes[3] = options;
    bytes[4] = static_cast<std::uint8_t>(storedWidth);
    bytes[5] = static_cast<std::uint8_t>(storedWidth >> 8);
    bytes[12] = static_cast<std::uint8_t>(storedHeight);
    bytes[13] = static_cast<std::uint8_t>(storedHeight >> 8);
    return bytes;
}

TEST(DisplayIdVideoTimingTypeVIIDescriptor, ReadsItsFieldsAndConvertsToATiming) {
    const DisplayIdVideoTimingTypeVIIDescriptor d(TYPE_VII_1080P60);
    EXPECT_TRUE(d.isValid());
    EXPECT_FALSE(d.isPreferred());
    EXPECT_FALSE(d.isInterlaced());
    EXPECT_EQ(148500u, d.getPixelClockKHz());
    EXPECT_EQ(1920, d.getHActiveImagePixels());
    // The 280 blank pixels plus 1920 active pixels give the 2200 total passed to createDescription
    // below; 1080 lines plus 45 blank lines give 1125.
    EXPECT_EQ(280, d.getHBlankPixels());
    EXPECT_EQ(88, d.getHOffsetPixels());
    EXPECT_TRUE(d.getHSyncPolarity());
    EXPECT_EQ(44, d.getHSyncWidth());
    EXPECT_EQ(1080, d.getVActiveImageLines());
    EXPECT_EQ(45, d.getVBlankLines());
    EXPECT_EQ(4, d.getVSyncOffset());
    EXPECT_FALSE(d.getVSyncPolarity());
    EXPECT_EQ(5, d.getVSyncWidth());
    // The bytes are not rewritten, so the descriptor re-encodes to exactly the vector it was built
    // from.
    EXPECT_EQ(TYPE_VII_1080P60, d.toBytes());

    const VideoTiming expected = negativeVertical1080p60();
    const VideoTiming timing = d.toVideoTiming();
    EXPECT_EQ(printedTiming(expected), printedTiming(timing));
    EXPECT_EQ("1920x1080@60", timing.name);
    // The name depends only on the active size and refresh. 148500 kHz divided by the 2200 × 1125
    // total is 60 Hz.
    EXPECT_EQ("1920x1080@60", d.createDescription(2200, 1125, 1920, 1080, 148500));
}

// Stored counts are one less than the returned values, so an all-0xFF descriptor wraps to 0 for
// the active width and the sync width. The sync offsets do not wrap: they come back as 0x8000.
TEST(DisplayIdVideoTimingTypeVIIDescriptor, StoredMaximumCountsWrapToZero) {
    Bytes bytes(20, 0xFF);
    const DisplayIdVideoTimingTypeVIIDescriptor d(bytes);
    EXPECT_EQ(0, d.getHActiveImagePixels());
    EXPECT_EQ(0, d.getVSyncWidth());
    EXPECT_EQ(0x8000, d.getHOffsetPixels());
    EXPECT_EQ(0x8000, d.getVSyncOffset());
}

TEST(DisplayIdVideoTimingTypeVIIDescriptor, AspectRatioFromCodeOrActiveSize) {
    struct Case {
        const char* what;
        std::uint8_t options;
        std::uint16_t storedWidth;
        std::uint16_t storedHeight;
        Ratio ratio;
        const char* printed;
    };
    // A stored 1919x1079 means an active 1920x1080. Code 4 gives 16:9 even at 1280x1024, so below
    // 8 the code alone decides. Code 8 reduces the active size instead: 3440x1440 gives 43:18 and
    // 1280x1024 gives 5:4. A stored width of 0xFFFF wraps to zero and yields {0, 0}, and codes 10
    // and 15 are reserved.
    const std::vector<Case> cases = {
        {"code 0", 0x00, 1919, 1079, {1, 1}, "1:1"},
        {"code 4", 0x04, 1279, 1023, {16, 9}, "16:9"},
        {"code 7", 0x07, 1919, 1079, {256, 135}, "256:135"},
        {"code 8, ultra-wide", 0x08, 3439, 1439, {43, 18}, "43:18"},
        {"code 8, 1280x1024", 0x08, 1279, 1023, {5, 4}, "5:4"},
        {"code 8, zero width", 0x08, 0xFFFF, 1079, {0, 0}, "RESERVED"},
        {"code 10", 0x0A, 1919, 1079, {0, 0}, "RESERVED"},
        {"code 15", 0x0F, 1919, 1079, {0, 0}, "RESERVED"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        const DisplayIdVideoTimingTypeVIIDescriptor d(withActive(c.options, c.storedWidth, c.storedHeight));
        EXPECT_EQ(c.ratio, d.getAspectRatio());
        // The search includes the label's padding and the newline, so the printer's column layout
        // must match exactly.
        EXPECT_NE(std::string::npos,
                  printed(d).find(std::string("\tAspect ratio                  : ") + c.printed + "\n"));
    }
}

TEST(DisplayIdVideoTimingTypeVIIDescriptor, OnlyTwentyBytesMakeAValidDescriptor) {
    // The sizes 0, 19 and 21 bracket the single accepted length of twenty bytes.
    for (std::size_t size : {0u, 19u, 21u}) {
        SCOPED_TRACE(size);
        Bytes bytes = TYPE_VII_1080P60;
        // Growing the vector pads it with 0x01, so the 21-byte case keeps every reference byte
        // plus one extra.
        bytes.resize(size, 0x01);
        const DisplayIdVideoTimingTypeVIIDescriptor d(bytes);
        EXPECT_FALSE(d.isValid());
        EXPECT_EQ(VideoTiming{}, d.toVideoTiming());
        EXPECT_EQ("Invalid video mode", d.toVideoTiming().name);
        // An invalid descriptor converts to the default timing, named "Invalid video mode", and
        // re-encodes as twenty zero bytes. Its report header reads 0x0x24@0.
        EXPECT_EQ(Bytes(20, 0), d.toBytes());
        EXPECT_NE(std::string::npos, printed(d).find("Detailed Timing 0x0x24@0 (DisplayId's Type VII Timing)\n"));
    }
}

TEST(DisplayIdVideoTimingTypeVIIDescriptor, ZeroClockOrInterlacedConvertsToTheDefaultTiming) {
    Bytes zeroClock = TYPE_VII_1080P60;
    // Clearing the first three bytes gives a zero pixel clock. The interlaced copy sets 0x10 in
    // the option byte.
    zeroClock[0] = zeroClock[1] = zeroClock[2] = 0;
    Bytes interlaced = TYPE_VII_1080P60;
    interlaced[3] |= 0x10;
    for (Bytes const& bytes : {zeroClock, interlaced}) {
        const DisplayIdVideoTimingTypeVIIDescriptor d(bytes);
        // Both descriptors stay valid by length, but neither converts: each yields the default
        // VideoTiming.
        EXPECT_TRUE(d.isValid());
        EXPECT_EQ(VideoTiming{}, d.toVideoTiming());
        // The fields still print from the bytes.
        EXPECT_NE(std::string::npos, printed(d).find("hActiveImagePixels      : 1920\n"));
    }
}

TEST(DisplayIdVideoTimingTypeVIIDescriptor, PrintsEveryFieldFromTheBytes) {
    Bytes bytes = TYPE_VII_1080P60;
    bytes[3] = 0xA4; // preferred, stereo, 16:9
    const DisplayIdVideoTimingTypeVIIDescriptor d(bytes);
    // The report is the header, an underline, the shared 1080p60 field lines with negative
    // vertical sync, the decoded flag lines, and then the converted timing inside
    // VideoTiming(...).
    const std::string expected = "Detailed Timing 1920x1080x24@60 (DisplayId's Type VII Timing)\n"
                                 "===============\n" +
                                 test::fieldLines1080p60("NEG") +
                                 "Flags\n"
                                 "\tPreferred                     : yes\n"
                                 "\t3D Stereo Support             : Stereo\n"
                                 "\tInterface Frame Scanning Type : Progressive\n"
                                 "\tAspect ratio                  : 16:9\n"
                                 "VideoTiming(" +
                                 printedTiming(negativeVertical1080p60()) + ")\n";
    EXPECT_EQ(expected, printed(d));
}

TEST(DisplayIdVideoTimingTypeVIIDescriptor, PrintsStereoSupportShiftedDown) {
    const std::vector<std::pair<std::uint8_t, const char*>> cases = {
        {0x04, "Mono"}, {0x24, "Stereo"}, {0x44, "Mono or stereo"}, {0x64, "RESERVED"}};
    for (auto const& [options, text] : cases) {
        SCOPED_TRACE(text);
        Bytes bytes = TYPE_VII_1080P60;
        bytes[3] = options;
        EXPECT_NE(std::string::npos, printed(DisplayIdVideoTimingTypeVIIDescriptor(bytes))
                                         .find(std::string("\t3D Stereo Support             : ") + text + "\n"));
    }
}

} // namespace
} // namespace qx::sys
