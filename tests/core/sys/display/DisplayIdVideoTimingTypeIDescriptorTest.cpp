#include "core/sys/display/DisplayIdVideoTimingTypeIDescriptor.h"

#include <gtest/gtest.h>

#include "tests/core/sys/display/DisplayIdTimingPrinting.h"

namespace qx::sys {
namespace {

using Bytes = std::vector<std::uint8_t>;

VideoTiming cea1080p60() {
    return VideoTiming("", 2200, 1920, 0, 44, 148, 88, false, 1125, 1080, 0, 5, 36, 4, false, 148500, 0,
                       VideoFormat::RGB444);
}

VideoTiming vga60() {
    return VideoTiming("", 800, 640, 0, 96, 48, 16, true, 525, 480, 0, 2, 33, 10, true, 25170, 0, VideoFormat::RGB444);
}

VideoTiming withActive(std::uint16_t width, std::uint16_t height) {
    VideoTiming timing = cea1080p60();
    timing.horizontal.active = width;
    timing.vertical.active = height;
    return timing;
}

const Bytes TYPE_I_1080P60 = {0x02, 0x3A, 0x00, 0x84, 0x7F, 0x07, 0x17, 0x01, 0x57, 0x80,
                              0x2B, 0x00, 0x37, 0x04, 0x2C, 0x00, 0x03, 0x80, 0x04, 0x00};

using test::printed;
using test::printedTiming;

TEST(DisplayIdVideoTimingTypeIDescriptor, EncodesAndDecodesTimings) {
    struct Case {
        const char* what;
        VideoTiming timing;
        bool preferred;
        Bytes bytes;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"1080p60 preferred, positive syncs", cea1080p60(), true, TYPE_I_1080P60, "1920x1080@60"},
        {"VGA, negative syncs, 4:3",
         vga60(),
         false,
         {0xD5, 0x09, 0x00, 0x02, 0x7F, 0x02, 0x9F, 0x00, 0x0F, 0x00,
          0x5F, 0x00, 0xDF, 0x01, 0x2C, 0x00, 0x09, 0x00, 0x01, 0x00},
         "640x480@60"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        const DisplayIdVideoTimingTypeIDescriptor built(c.timing, c.preferred);
        EXPECT_EQ(c.bytes, built.toBytes());
        const DisplayIdVideoTimingTypeIDescriptor parsed(c.bytes);
        EXPECT_TRUE(parsed.isValid());
        EXPECT_EQ(c.preferred, parsed.isPreferred());
        const VideoTiming timing = parsed.toVideoTiming();
        EXPECT_EQ(printedTiming(c.timing), printedTiming(timing));
        EXPECT_EQ(c.name, timing.name);
        EXPECT_TRUE(timing.isValid());
    }
}

TEST(DisplayIdVideoTimingTypeIDescriptor, ClockIsStoredInTenKilohertzUnitsRoundedDown) {
    VideoTiming timing = vga60();
    timing.pixelClockKHz = 25175;
    const DisplayIdVideoTimingTypeIDescriptor d(timing, false);
    EXPECT_EQ((Bytes{0xD5, 0x09, 0x00}), Bytes(d.toBytes().begin(), d.toBytes().begin() + 3));
    EXPECT_EQ(25170u, DisplayIdVideoTimingTypeIDescriptor(d.toBytes()).toVideoTiming().pixelClockKHz);
}

// 7680x4320 at 60 Hz, RBv2: 4443 lines x 60 Hz x 7760 pixels = 2,068,660,800 Hz, a whole
// 2,068,660 kHz, which the descriptor holds exactly as 206,866 units of 10 kHz.
TEST(DisplayIdVideoTimingTypeIDescriptor, CvtClockReachesTheDescriptorWhole) {
    const VideoTiming timing(CvtMode{7680, 4320, 60, CvtBlanking::RBv2}, VideoFormat::RGB444);
    ASSERT_TRUE(DisplayIdVideoTimingTypeIDescriptor::canCreateFromVideoTiming(timing));
    const DisplayIdVideoTimingTypeIDescriptor d(timing, false);
    EXPECT_EQ((Bytes{0x12, 0x28, 0x03}), Bytes(d.toBytes().begin(), d.toBytes().begin() + 3));
    EXPECT_EQ(2068660u, d.toVideoTiming().pixelClockKHz);
}

// The clock is judged as it reads back: 10,001 to 10,009 kHz come back as 10,000 kHz,
// which no valid timing has.
TEST(DisplayIdVideoTimingTypeIDescriptor, TakesOnlyAClockThatReadsBackValid) {
    struct Case {
        std::uint32_t clockKHz;
        bool accepted;
    };
    const std::vector<Case> cases = {{10001, false}, {10008, false}, {10009, false}, {10010, true}, {10011, true}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.clockKHz);
        // 257x480 at 60 Hz with RBv2 blanking: 337 x 495, about 10,008 kHz.
        const VideoTiming timing("", 337, 257, 0, 32, 40, 8, false, 495, 480, 0, 8, 6, 1, true, c.clockKHz, 0,
                                 VideoFormat::RGB444);
        ASSERT_TRUE(timing.isValid());
        EXPECT_EQ(c.accepted, DisplayIdVideoTimingTypeIDescriptor::canCreateFromVideoTiming(timing));
        EXPECT_EQ(c.accepted, DisplayIdVideoTimingTypeIDescriptor(timing, false).toVideoTiming().isValid());
    }
}

TEST(DisplayIdVideoTimingTypeIDescriptor, AspectCodeIsTheFirstMatchingRatio) {
    struct Case {
        std::uint16_t width;
        std::uint16_t height;
        std::uint8_t code;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {1024, 1024, 0, "1:1"},  {1280, 1024, 1, "5:4"},   {640, 480, 2, "4:3"},       {1920, 1080, 4, "16:9"},
        {1440, 900, 5, "16:10"}, {2560, 1080, 6, "64:27"}, {4096, 2160, 7, "256:135"}, {1366, 768, 8, "NOT_DEFINED"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const VideoTiming timing = withActive(c.width, c.height);
        EXPECT_EQ(c.code, DisplayIdVideoTimingTypeIDescriptor::computeAspectRatio(timing));
        const DisplayIdVideoTimingTypeIDescriptor d(timing, false);
        EXPECT_EQ(c.code, d.toBytes()[3]);
        EXPECT_NE(std::string::npos,
                  printed(d).find(std::string("\tAspect ratio                  : ") + c.printed + "\n"));
    }
}

TEST(DisplayIdVideoTimingTypeIDescriptor, UnusableDescriptorsConvertToTheDefaultTiming) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes zeroClock = TYPE_I_1080P60;
    zeroClock[0] = zeroClock[1] = zeroClock[2] = 0;
    Bytes interlaced = TYPE_I_1080P60;
    interlaced[3] |= 0x10;
    const std::vector<Case> cases = {
        {"zero clock", zeroClock},
        {"interlaced", interlaced},
        {"19 bytes", Bytes(TYPE_I_1080P60.begin(), TYPE_I_1080P60.end() - 1)},
        {"21 bytes",
         [] {
             Bytes longer = TYPE_I_1080P60;
             longer.push_back(0);
             return longer;
         }()},
        {"empty", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        const DisplayIdVideoTimingTypeIDescriptor d(c.bytes);
        const VideoTiming timing = d.toVideoTiming();
        EXPECT_EQ(VideoTiming{}, timing);
        EXPECT_EQ("Invalid video mode", timing.name);
        EXPECT_EQ(c.bytes, d.toBytes());
        EXPECT_NE(std::string::npos, printed(d).find("Detailed Timing 0x0x24@0 (DisplayId's Type I Timing)\n"));
    }
    EXPECT_FALSE(DisplayIdVideoTimingTypeIDescriptor(Bytes(19, 0)).isValid());
}

TEST(DisplayIdVideoTimingTypeIDescriptor, BlankTooShortForPorchAndSyncGivesAnInvalidTiming) {
    Bytes bytes = TYPE_I_1080P60;
    bytes[6] = 0x0F; // 16 blank pixels against 88 + 44
    bytes[7] = 0x00;
    const VideoTiming timing = DisplayIdVideoTimingTypeIDescriptor(bytes).toVideoTiming();
    EXPECT_EQ(static_cast<std::uint16_t>(16 - 88 - 44), timing.horizontal.backPorch);
    EXPECT_FALSE(timing.isValid());
}

TEST(DisplayIdVideoTimingTypeIDescriptor, PrintsEveryFieldFromTheBytes) {
    const DisplayIdVideoTimingTypeIDescriptor d(TYPE_I_1080P60);
    const std::string expected = "Detailed Timing 1920x1080x24@60 (DisplayId's Type I Timing)\n"
                                 "===============\n" +
                                 test::fieldLines1080p60("POS") +
                                 "Flags\n"
                                 "\tPreferred                     : yes\n"
                                 "\t3D Stereo Support             : No stereo\n"
                                 "\tInterface Frame Scanning Type : Progressive\n"
                                 "\tAspect ratio                  : 16:9\n"
                                 "VideoTiming(" +
                                 printedTiming(cea1080p60()) + ")\n";
    EXPECT_EQ(expected, printed(d));
}

TEST(DisplayIdVideoTimingTypeIDescriptor, PrintsClocksBeyond32BitsOfHertzWithoutWrapping) {
    Bytes bytes = TYPE_I_1080P60;
    bytes[0] = 0xFF; // 16,777,215 x 10 kHz
    bytes[1] = 0xFF;
    bytes[2] = 0xFF;
    EXPECT_NE(std::string::npos,
              printed(DisplayIdVideoTimingTypeIDescriptor(bytes)).find("Pixel Clock             : 167772150000\n"));
}

TEST(DisplayIdVideoTimingTypeIDescriptor, PrintsTheOptionBits) {
    struct Case {
        std::uint8_t options;
        const char* flags;
    };
    const std::vector<Case> cases = {
        {0x24, "\tPreferred                     : no\n\t3D Stereo Support             : No Always stereo\n"
               "\tInterface Frame Scanning Type : Progressive\n\tAspect ratio                  : 16:9\n"},
        {0xC8, "\tPreferred                     : yes\n\t3D Stereo Support             : Mono or stereo\n"
               "\tInterface Frame Scanning Type : Progressive\n\tAspect ratio                  : NOT_DEFINED\n"},
        {0x7F, "\tPreferred                     : no\n\t3D Stereo Support             : RESERVED\n"
               "\tInterface Frame Scanning Type : Interlaced\n\tAspect ratio                  : RESERVED\n"},
        {0x09, "\tPreferred                     : no\n\t3D Stereo Support             : No stereo\n"
               "\tInterface Frame Scanning Type : Progressive\n\tAspect ratio                  : RESERVED\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.options));
        Bytes bytes = TYPE_I_1080P60;
        bytes[3] = c.options;
        EXPECT_NE(std::string::npos, printed(DisplayIdVideoTimingTypeIDescriptor(bytes)).find(c.flags));
    }
}

} // namespace
} // namespace qx::sys
