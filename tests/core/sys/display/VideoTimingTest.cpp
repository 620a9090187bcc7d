/*
 * Checks VideoTiming, a raster of two axes plus pixel clock, VIC, format and name. Each axis has a
 * total, active, border, sync width, back porch, signed front porch and sync polarity. The tests
 * cover the derived rates and their integer rounding, validity, equality and ordering with
 * duplicate removal, and the text and stream forms. They also cover CEA-861 aspect codes and the
 * lookups that fill a timing from a VIC, an HDMI VIC, a size and rate, or a status report, which
 * fall back to a zeroed timing when nothing matches. Equality ignores name and VIC, so several
 * checks test those fields on their own.
 */
#include "core/sys/display/VideoTiming.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <stdexcept>

#include "core/sys/display/KnownVideoTimings.h"

namespace qx::sys {
namespace {

// CEA-861 1080p60 (VIC 16).
VideoTiming cea1080p60(std::uint8_t vic = 16) {
    // Arguments run: name; then horizontal total, active, border, sync, back porch, front porch
    // and negative polarity; the same seven for vertical; then clock in kHz, VIC and format.
    // 1920+44+148+88 fill the 2200 total and 1080+5+36+4 fill 1125.
    return VideoTiming("1080p60", 2200, 1920, 0, 44, 148, 88, false, 1125, 1080, 0, 5, 36, 4, false, 148500, vic,
                       VideoFormat::RGB444);
}

// Only the totals and the clock are set, which is enough for the rate getters tested here.
VideoTiming withClock(std::uint16_t hTotal, std::uint16_t vTotal, std::uint32_t clockKHz) {
    VideoTiming t;
    t.horizontal.total = hTotal;
    t.vertical.total = vTotal;
    t.pixelClockKHz = clockKHz;
    return t;
}

template <typename T>
std::string printed(T const& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

TEST(VideoTiming, DefaultAndZeroedTimings) {
    const VideoTiming t;
    EXPECT_FALSE(t.isValid());
    EXPECT_EQ(0, t.getIntegerVerticalRefreshRateHz());
    EXPECT_EQ("Invalid video mode", t.name);
    EXPECT_EQ(VideoFormat::RGB444, t.format);
    EXPECT_EQ("Invalid video mode", VideoTimingData().name);

    VideoTiming z = cea1080p60();
    z.format = VideoFormat::YUV420;
    // zeroInit resets the YUV420 format to RGB444, since equality with the default compares the
    // format. It also empties the name, unlike the default's "Invalid video mode".
    z.zeroInit();
    EXPECT_EQ(VideoTiming(), z);
    EXPECT_EQ("", z.name);
    EXPECT_EQ(0, z.vic);
}

TEST(VideoTiming, MadeFromATableRowKeepsItsFieldsWithRgb) {
    // The table row has no format field; the built timing takes RGB444.
    const VideoTimingData row("1080p60", 2200, 1920, 0, 44, 148, 88, false, 1125, 1080, 0, 5, 36, 4, false, 148500, 16);
    const VideoTiming t(row);
    EXPECT_EQ(cea1080p60(), t);
    EXPECT_EQ(16, t.vic);
    EXPECT_EQ("1080p60", t.name);
    EXPECT_EQ(VideoFormat::RGB444, t.format);
}

TEST(VideoTiming, IntegerRefreshRoundsShortLinesOnlyAboveFourFifths) {
    struct Case {
        std::uint16_t hTotal;
        std::uint16_t vTotal;
        std::uint32_t clockKHz;
        std::int32_t expected;
    };
    // Lines shorter than 896 pixels round up only above a threshold that these cases fix between
    // .798 (895 pixels at 26760 kHz, 59.798, down) and .843 (26780 kHz, 59.843, up). From 896
    // pixels rounding is to nearest, so 59.6 becomes 60 on a 900-pixel line but 59 on an 800-pixel
    // one. A 1x1 raster at the top uint32 clock is 4294967295000 Hz, too big for int, and gives 0.
    const std::vector<Case> cases = {
        {858, 525, 27000, 60},  // 59.94 on a short line
        {800, 500, 23840, 59},  // 59.6 on a short line
        {900, 500, 26820, 60},  // 59.6 on a full line
        {896, 500, 26640, 59},  // 59.464..., the first full line
        {895, 500, 26760, 59},  // 59.798...
        {895, 500, 26780, 60},  // 59.843...
        {2200, 1125, 148500, 60},
        {2200, 1125, 0, 0},
        {0, 1125, 148500, 0}, // no raster: no rate instead of a division by zero
        {1, 1, 4294967295u, 0}, // beyond int
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hTotal << " x " << c.vTotal << " at " << c.clockKHz << " kHz");
        EXPECT_EQ(c.expected, withClock(c.hTotal, c.vTotal, c.clockKHz).getIntegerVerticalRefreshRateHz());
        // The kHz and Hz helpers must agree with the member function on every case.
        EXPECT_EQ(c.expected, getFrequencyFromKHz(c.hTotal, c.vTotal, c.clockKHz));
        EXPECT_EQ(c.expected, getFrequencyFromHz(c.hTotal, c.vTotal, std::uint64_t{c.clockKHz} * 1000));
    }
    // The Hz form takes the clock as it is.
    EXPECT_EQ(60, getFrequencyFromHz(858, 525, 27000000 / 1001 * 1000)); // 59.94
    EXPECT_EQ(24, getFrequencyFromHz(2750, 1125, 74175824)); // 23.976 on a full line
}

TEST(VideoTiming, DerivedRatesOf1080p60) {
    const VideoTiming t = cea1080p60();
    EXPECT_DOUBLE_EQ(60.0, t.getExactVerticalRefreshRateHz());
    EXPECT_DOUBLE_EQ(1000000.0 / 60, t.getExactVerticalRefreshRateUs());
    // 148500 kHz / 2200 = 67.5 kHz, and the integer form rounds the half up to 68.
    EXPECT_DOUBLE_EQ(67.5, t.getExactHorizontalFrequencyKHz());
    EXPECT_EQ(68u, t.getIntegerHorizontalFrequencyKHz());
    EXPECT_DOUBLE_EQ(148.5, t.getExactPixelClockMHz());
    // The blanking takes 45 lines (1125 - 1080) of 2200 pixels at 148.5 MHz, about 666.7 µs.
    EXPECT_DOUBLE_EQ(2200 * 45 * 1000.0 / 148500, t.getExactBlankDurationUs());
    EXPECT_EQ((DisplayMode{1920, 1080, 24, 60, 148500}), t.getDisplayMode(24));
    EXPECT_EQ(148500u, t.getDisplayMode(24).pixelClockKHz);

    // A default timing gives 0 for every rate instead of dividing by zero; so does a zero vertical
    // total.
    const VideoTiming none;
    EXPECT_EQ(0.0, none.getExactVerticalRefreshRateHz());
    EXPECT_EQ(0.0, none.getExactVerticalRefreshRateUs());
    EXPECT_EQ(0.0, none.getExactHorizontalFrequencyKHz());
    EXPECT_EQ(0u, none.getIntegerHorizontalFrequencyKHz());
    EXPECT_EQ(0.0, none.getExactBlankDurationUs());
    EXPECT_EQ(0.0, withClock(2200, 0, 148500).getExactVerticalRefreshRateHz());
}

TEST(VideoTiming, ClockRoundingAndLinkRules) {
    struct Case {
        std::uint32_t clockKHz;
        std::uint32_t rounded;
    };
    // Rounding is to the nearest 10 kHz with halves going up (105 to 110, 175 to 180); the largest
    // uint32 value goes to 4294967290, since 4294967300 does not fit.
    for (auto const& c : std::vector<Case>{{104, 100}, {105, 110}, {175, 180}, {100, 100}, {0, 0},
                                           {4294967295u, 4294967290u}}) {
        SCOPED_TRACE(c.clockKHz);
        EXPECT_EQ(c.rounded, withClock(1, 1, c.clockKHz).getPixelClockWith10KHzAccuracy());
    }
    VideoTiming t = withClock(1, 1, 501);
    EXPECT_EQ(501u, t.getPixelClockAdequateToVideoFormatInKHz());
    t.format = VideoFormat::YUV420;
    // YUV420 halves the clock with integer division, so 501 kHz becomes 250.
    EXPECT_EQ(250u, t.getPixelClockAdequateToVideoFormatInKHz());
    // Single-channel DVI accepts clocks up to and including 165000 kHz.
    EXPECT_TRUE(withClock(1, 1, 165000).isSuitableForSingleChannelDVI());
    EXPECT_FALSE(withClock(1, 1, 165001).isSuitableForSingleChannelDVI());
}

TEST(VideoTiming, Validity) {
    struct Case {
        const char* name;
        VideoTiming timing;
        bool valid;
    };
    auto modified = [](auto change) {
        VideoTiming t = cea1080p60();
        change(t);
        return t;
    };
    // VIC 0 means no code and is valid, while 128, 254 and 255 are not. The clock must be above
    // 10000 kHz. Active, sync and both porches may not sum past the total: a front porch of 89
    // gives 1920+44+148+89 = 2201 > 2200. The border stays out of that sum but must stay below the
    // total.
    const std::vector<Case> cases = {
        {"1080p60", cea1080p60(), true},
        {"no VIC", cea1080p60(0), true},
        {"VIC 128", cea1080p60(128), false},
        {"VIC 254", cea1080p60(254), false},
        {"VIC 255", cea1080p60(255), false},
        {"clock 10000 kHz", modified([](VideoTiming& t) { t.pixelClockKHz = 10000; }), false},
        {"clock 10001 kHz", modified([](VideoTiming& t) { t.pixelClockKHz = 10001; }), true},
        {"active, sync and porches exceed the total",
         modified([](VideoTiming& t) { t.horizontal.frontPorch = 89; }), false},
        {"negative front porch counts negative in the sum",
         modified([](VideoTiming& t) {
             // 1920 + 140 + 148 - 8 = 2200, exactly the total: the signed front porch takes back
             // what the wider sync adds.
             t.horizontal.frontPorch = -8;
             t.horizontal.syncWidth = 140;
         }),
         true},
        {"border is not part of the sum", modified([](VideoTiming& t) { t.vertical.border = 100; }), true},
        {"border as large as the total", modified([](VideoTiming& t) { t.vertical.border = 1125; }), false},
        {"sync as large as the total",
         modified([](VideoTiming& t) {
             // Here the four parts sum to exactly 1125, so the sum rule alone would pass; the
             // rejection comes from another check.
             t.vertical.active = 0;
             t.vertical.syncWidth = 1125;
             t.vertical.backPorch = 0;
             t.vertical.frontPorch = 0;
         }),
         false},
        {"back porch as large as the total", modified([](VideoTiming& t) { t.vertical.backPorch = 1125; }), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.valid, c.timing.isValid());
    }
    // vicIsValid alone accepts 0 and refuses 254.
    EXPECT_TRUE(cea1080p60(0).vicIsValid());
    EXPECT_FALSE(cea1080p60(254).vicIsValid());
}

TEST(VideoTiming, EqualityIgnoresNameAndVicButNotFormat) {
    // VIC 0 against 16 and a different name still compare equal.
    VideoTiming other = cea1080p60(0);
    other.name = "other";
    EXPECT_EQ(cea1080p60(), other);
    other.format = VideoFormat::YUV420;
    EXPECT_NE(cea1080p60(), other);
    other = cea1080p60();
    other.vertical.negativeSync = true;
    EXPECT_NE(cea1080p60(), other);
    // Axis equality includes the polarity flag.
    EXPECT_TRUE(Axis(1, 2, 3, 4, 5, -6, true) == Axis(1, 2, 3, 4, 5, -6, true));
    EXPECT_TRUE(Axis(1, 2, 3, 4, 5, -6, true) != Axis(1, 2, 3, 4, 5, -6, false));
}

TEST(VideoTiming, Order) {
    struct Case {
        const char* name;
        VideoTiming first;
        VideoTiming second;
    };
    // Builds timings on a 2200 x 1125 raster with a chosen active size, clock and VIC.
    auto timing = [](std::uint16_t hActive, std::uint16_t vActive, std::uint32_t clockKHz, std::uint8_t vic) {
        return VideoTiming("", 2200, hActive, 0, 44, 148, 88, false, 1125, vActive, 0, 5, 36, 4, false, clockKHz, vic,
                           VideoFormat::RGB444);
    };
    auto withAxes = [&](Axis h, Axis v) {
        VideoTiming t = timing(1920, 1080, 148500, 0);
        t.horizontal = h;
        t.vertical = v;
        return t;
    };
    const Axis h(2200, 1920, 0, 44, 148, 88, false);
    const Axis v(1125, 1080, 0, 5, 36, 4, false);
    // Width decides first, then height, whatever the clock or VIC. On this raster 148400 kHz
    // rounds to 60 Hz like 148500 does, and 146000 kHz is 58.99, so 59 Hz. 148000 kHz is 59.8 and
    // rounds to 60, so against 148500 with VIC 16 on both sides only the clock is left to decide.
    // After that the axes compare field by field, horizontal before vertical, with the front porch
    // signed (-1 before 88).
    const std::vector<Case> cases = {
        {"narrower first, whatever the rest", timing(1280, 2000, 999999, 0), timing(1920, 1080, 1, 16)},
        {"shorter first", timing(1920, 720, 999999, 0), timing(1920, 1080, 1, 16)},
        // Both 60 Hz: the VIC decides before the clock.
        {"with VIC first at equal refresh", timing(1920, 1080, 148500, 16), timing(1920, 1080, 148400, 0)},
        // 60 and 59 Hz: the clock decides, not the VIC.
        {"lower clock first at different refresh", timing(1920, 1080, 146000, 0), timing(1920, 1080, 148500, 16)},
        {"lower clock first", timing(1920, 1080, 148000, 16), timing(1920, 1080, 148500, 16)},
        {"horizontal axis", withAxes(Axis(2200, 1920, 0, 43, 148, 88, false), v), withAxes(h, v)},
        {"front porch compared signed", withAxes(Axis(2200, 1920, 0, 44, 148, -1, false), v), withAxes(h, v)},
        {"vertical axis", withAxes(h, Axis(1125, 1080, 0, 5, 35, 4, false)), withAxes(h, v)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.first < c.second);
        EXPECT_FALSE(c.second < c.first);
    }
    // Polarity, name and format are not part of the order.
    VideoTiming other = withAxes(Axis(2200, 1920, 0, 44, 148, 88, true), v);
    other.name = "x";
    other.format = VideoFormat::YUV420;
    // Neither is less, so sorting treats them as equivalent, although equality still tells them
    // apart by polarity and format.
    EXPECT_FALSE(other < withAxes(h, v));
    EXPECT_FALSE(withAxes(h, v) < other);
}

TEST(VideoTiming, SortUniqueKeepsTheVicTimingAndEveryFormat) {
    VideoTiming yuv = cea1080p60(0);
    yuv.format = VideoFormat::YUV420;
    // The order ignores the format, so the YUV timing can sort between two equal RGB ones;
    // they are still one.
    std::vector<VideoTiming> timings = {cea1080p60(0), yuv, cea1080p60(16), cea1080p60(0)};
    // Entries equal by == collapse to one, keeping the one with a VIC. The three RGB entries
    // become the VIC 16 one, and the YUV420 copy survives because equality compares the format.
    ensureTimingsSortedUnique(timings);
    ASSERT_EQ(2u, timings.size());
    EXPECT_EQ(16, timings[0].vic);
    EXPECT_EQ(VideoFormat::RGB444, timings[0].format);
    EXPECT_EQ(VideoFormat::YUV420, timings[1].format);
}

// The timing order is not transitive: a (60 Hz, VIC) < b (60 Hz, no VIC) by the VIC, while
// b < c (66 Hz) < a by the clock. Sorting many such timings must neither lose nor duplicate one.
TEST(VideoTiming, SortUniqueKeepsEveryTimingOfACyclicOrder) {
    std::vector<VideoTiming> timings;
    for (std::uint32_t j = 0; j < 100; ++j) {
        const VideoTiming a("a", 2200, 1920, 0, 44, 148, 88, false, 1125, 1080, 0, 5, 36, 4, false, 149300 + 4 * j, 16,
                            VideoFormat::RGB444);
        const VideoTiming b("b", 2200, 1920, 0, 44, 148, 88, false, 1125, 1080, 0, 5, 36, 4, false, 147300 + 4 * j, 0,
                            VideoFormat::RGB444);
        const VideoTiming c("c", 2000, 1920, 0, 32, 40, 8, false, 1125, 1080, 0, 5, 36, 4, false, 148000 + 4 * j, 0,
                            VideoFormat::RGB444);
        // On 2200 x 1125, a at 149300 kHz and b at 147300 kHz both round to 60 Hz, so a < b by the
        // VIC. c on 2000 x 1125 at 148000 kHz is about 65.8 Hz, so b < c and c < a go by clock.
        // Steps of 4 kHz keep every timing distinct and inside those rates up to j = 99.
        ASSERT_TRUE(a < b && b < c && c < a);
        timings.insert(timings.end(), {a, b, c});
    }
    ensureTimingsSortedUnique(timings);
    // All 300 timings differ by clock, so none may be dropped.
    EXPECT_EQ(300u, timings.size());
}

TEST(VideoTiming, ParsesTheTextForm) {
    // The text form is 15 numbers: the six horizontal fields, horizontal polarity, the six
    // vertical fields, vertical polarity and the clock. An optional format, matched without regard
    // to case, and an optional name may follow.
    const VideoTiming full("2200 1920 0 44 148 88 0 1125 1080 0 5 36 4 0 148500 YUV420 Panel1");
    EXPECT_EQ(Axis(2200, 1920, 0, 44, 148, 88, false), full.horizontal);
    EXPECT_EQ(Axis(1125, 1080, 0, 5, 36, 4, false), full.vertical);
    EXPECT_EQ(148500u, full.pixelClockKHz);
    EXPECT_EQ(VideoFormat::YUV420, full.format);
    EXPECT_EQ("Panel1", full.name);
    EXPECT_EQ(0, full.vic);

    const VideoTiming bare("  2200  1920 0 44 148 88 1 1125 1080 0 5 36 4 01 148500");
    EXPECT_TRUE(bare.horizontal.negativeSync);
    EXPECT_TRUE(bare.vertical.negativeSync);
    EXPECT_EQ("", bare.name);
    EXPECT_EQ(VideoFormat::RGB444, bare.format);

    // With two words after the format, the first is skipped and the last becomes the name.
    const VideoTiming trailing("2200 1920 0 44 148 88 0 1125 1080 0 5 36 4 0 148500 yuv420 A B");
    EXPECT_EQ(VideoFormat::YUV420, trailing.format);
    EXPECT_EQ("B", trailing.name);

    const VideoTiming wrapped("2200 1920 0 44 148 65535 +1 1125 1080 0 5 36 -4 0 148500");
    // 65535 in the signed 16-bit front porch reads back as -1, while -4 is taken directly; "+1"
    // counts as negative polarity like 1 and 01.
    EXPECT_EQ(-1, wrapped.horizontal.frontPorch);
    EXPECT_EQ(-4, wrapped.vertical.frontPorch);
    EXPECT_TRUE(wrapped.horizontal.negativeSync);

    // Leading zeros are accepted in every field. "-0" counts as positive polarity and
    // "0000000000001" as negative, and the clock can reach the uint32 maximum.
    const VideoTiming padded("02200 1920 0 44 148 88 -0 1125 1080 0 5 36 4 0000000000001 0004294967295");
    EXPECT_EQ(2200, padded.horizontal.total);
    EXPECT_FALSE(padded.horizontal.negativeSync);
    EXPECT_TRUE(padded.vertical.negativeSync);
    EXPECT_EQ(4294967295u, padded.pixelClockKHz);
}

TEST(VideoTiming, UnparsableTextGivesTheZeroedTiming) {
    // Any bad token rejects the whole line: too few tokens, a polarity other than 0 or 1, a value
    // beyond its field's width, a fraction, trailing letters, empty text or a stray sign.
    for (const char* text : {
             "2200 1920 0 44 148 88 0 1125 1080 0 5 36 4 0",         // 14 tokens
             "2200 1920 0 44 148 88 2 1125 1080 0 5 36 4 0 148500",  // polarity 2
             "2200 1920 0 44 148 88 -1 1125 1080 0 5 36 4 0 148500", // polarity -1
             "65536 1920 0 44 148 88 0 1125 1080 0 5 36 4 0 148500", // beyond 16 bits
             "2200 1920 0 44 148 88 0 1125 1080 0 5 36 4 0 4294967296",
             "2200 1920 0 44 148 88 0 1125 1080 0 5 36 4 0 148.5",
             "2200 1920 0 44 148 88 0 1125 1080 0 5 36 4x 0 148500",
             "",
             // No character but a sign and digits reaches the conversion, whose own
             // handling of them overflows.
             "(0000000 1920 0 44 148 88 0 1125 1080 0 5 36 4 0 148500",
             "2200 1920 0 44 148 x+19202 0 1125 1080 0 5 36 4 0 148500",
             "2200 1920 0 44 148 88 (0 1125 1080 0 5 36 4 0 148500",
             "2200 1920 0 44 148 88 0 1125 1080 0 5 36 4 0 (0000000000",
             "2200 1920 0 44 148 88 0 1125 1080 0 5 36 4 0 +-148500",
             "+ 1920 0 44 148 88 0 1125 1080 0 5 36 4 0 148500",
         }) {
        SCOPED_TRACE(text);
        const VideoTiming t{std::string(text)};
        // A rejected line leaves the zeroed state, with an empty name and VIC 0, not the default
        // "Invalid video mode" name.
        EXPECT_EQ(VideoTiming(), t);
        EXPECT_EQ("", t.name);
        EXPECT_EQ(0, t.vic);
    }
}

TEST(VideoTiming, FormatNames) {
    // Format names match without regard to case; an unknown name throws std::invalid_argument
    // carrying that name as its message.
    EXPECT_EQ(VideoFormat::YUV420, VideoFormatFromString("yUv420"));
    EXPECT_EQ(VideoFormat::RGB444, VideoFormatFromString("RGB444"));
    try {
        (void)VideoFormatFromString("rgb888");
        FAIL() << "no exception";
    } catch (std::invalid_argument const& e) {
        EXPECT_STREQ("rgb888", e.what());
    }
    // A value outside the enumerators prints with its number instead of failing.
    EXPECT_EQ("RGB444 YUV420 Unknown Enumerator Value (2)",
              printed(VideoFormat::RGB444) + " " + printed(VideoFormat::YUV420) + " " +
                  printed(static_cast<VideoFormat>(2)));
}

TEST(VideoTiming, Printers) {
    EXPECT_EQ("2200 1920 0 44 148 88 POS", printed(Axis(2200, 1920, 0, 44, 148, 88, false)));
    EXPECT_EQ("800 640 0 96 48 -16 NEG", printed(Axis(800, 640, 0, 96, 48, -16, true)));

    // Horizontal frequency is 173000 / 2576 = 67.1584 kHz and refresh is 67158.4 / 1120 = 59.9628
    // Hz, printed after the two axes and the MHz clock.
    VideoTiming cvt("", 2576, 1920, 0, 200, 328, 128, true, 1120, 1080, 0, 5, 32, 3, false, 173000, 0,
                    VideoFormat::YUV420);
    EXPECT_EQ("2576 1920 0 200 328 128 NEG, 1120 1080 0 5 32 3 POS, 173MHz, 67.1584KHz, 59.9628Hz, Normal, YUV420",
              printed(cvt));
    std::ostringstream shortForm;
    streamVideoTiming(shortForm, cea1080p60());
    // The short form prints size, refresh, a label (RBv1 for this 1080p60 raster, Normal for the
    // timing above) and the format.
    EXPECT_EQ("1920x1080@60 RBv1 RGB444", shortForm.str());
    EXPECT_EQ("0 0 0 0 0 0 POS, 0 0 0 0 0 0 POS, 0MHz, 0KHz, 0Hz, Normal, RGB444", printed(VideoTiming()));

    EXPECT_EQ("", printed(std::vector<VideoTiming>{}));
    // A list prints each timing in short form, separated by commas; an empty list prints nothing.
    EXPECT_EQ("1920x1080@59.9628 Normal YUV420, 0x0@0 Normal RGB444",
              printed(std::vector<VideoTiming>{cvt, VideoTiming()}));
}

TEST(VideoTiming, Cea861AspectOfEachVic) {
    struct Case {
        std::uint8_t vic;
        std::uint8_t ratio;
        std::uint8_t pictureBits;
        std::uint8_t withActiveFormat;
    };
    // Ratio code 0 (VICs 1, 2, 17, 35 and 58 here) maps to picture bits 0x10, code 3 to 0x20, and
    // code 5, given for VICs 0, 60 and 255, to 0x00. The active-format form adds 0x08 to each.
    const std::vector<Case> cases = {
        {0, 5, 0x00, 0x08},  {1, 0, 0x10, 0x18},  {2, 0, 0x10, 0x18},  {3, 3, 0x20, 0x28},  {4, 3, 0x20, 0x28},
        {16, 3, 0x20, 0x28}, {17, 0, 0x10, 0x18}, {35, 0, 0x10, 0x18}, {36, 3, 0x20, 0x28}, {58, 0, 0x10, 0x18},
        {59, 3, 0x20, 0x28}, {60, 5, 0x00, 0x08}, {255, 5, 0x00, 0x08},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(int{c.vic});
        EXPECT_EQ(c.ratio, getCea861VicRatio(c.vic));
        EXPECT_EQ(c.pictureBits, getAviInfoframePictureAspectRatio(c.vic));
        EXPECT_EQ(c.withActiveFormat, getAviInfoframeAspectRatio(c.vic));
    }
    int fourByThree = 0;
    for (int vic = 1; vic <= 59; ++vic) {
        fourByThree += getCea861VicRatio(static_cast<std::uint8_t>(vic)) == 0 ? 1 : 0;
    }
    // 23 of VICs 1 to 59 carry ratio code 0.
    EXPECT_EQ(23, fourByThree);
}

// --- Lookups in the known-timing tables --------------------------------------------

VideoTiming zeroed() {
    // Zeroed rather than default: the name is empty instead of "Invalid video mode".
    VideoTiming t;
    t.zeroInit();
    return t;
}

TEST(VideoTimingLookup, FromVicTakesTheFirstRowOfTheCodeWithTheRequestedCode) {
    struct Case {
        int vic;
        VideoFormat format;
        const char* name;
        std::uint32_t clockKHz;
    };
    // VIC 1 takes the 25200 kHz row, not the 25175 one. VIC 3 takes the shared "VIC 2,3" row yet
    // keeps 3 as its own code, and the requested format is kept.
    const Case cases[] = {
        {1, VideoFormat::RGB444, "640x480 @ 60Hz VIC 1", 25200}, // not the 59.94 Hz row
        {3, VideoFormat::YUV420, "720x480 @ 60Hz VIC 2,3", 27027},
        {56, VideoFormat::RGB444, "720x480 @ 239Hz VIC 56,57", 108000},
        {69, VideoFormat::RGB444, "1280x720 @ 60Hz VIC 69", 74250},
        {193, VideoFormat::YUV420, "5120x2160 @ 120Hz VIC 193", 1485000},
        {219, VideoFormat::RGB444, "4096x2160 @ 120Hz VIC 219", 1188000},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.vic);
        const VideoTiming t(c.vic, c.format);
        EXPECT_EQ(c.name, t.name);
        EXPECT_EQ(c.clockKHz, t.pixelClockKHz);
        EXPECT_EQ(c.vic, t.vic);
        EXPECT_EQ(c.format, t.format);
        EXPECT_TRUE(t.isValid());
    }
    // VIC 3 gets the horizontal axis of the 720x480 60 Hz VIC row.
    EXPECT_EQ(VideoTiming(knownTiming720x480at60HzVIC()).horizontal, VideoTiming(3, VideoFormat::RGB444).horizontal);
}

TEST(VideoTimingLookup, UnknownVicGivesTheZeroedTimingWithoutTheFormat) {
    // 5 is interlaced, 257 would be 1 in 8 bits.
    for (int vic : {0, 5, 9, 59, 109, 128, 192, 220, 255, 257, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(vic);
        const VideoTiming t(vic, VideoFormat::YUV420);
        // A code with no usable row zeroes the timing and swaps the requested YUV420 for RGB444.
        EXPECT_EQ(zeroed(), t);
        EXPECT_EQ("", t.name);
        EXPECT_EQ(0, t.vic);
        EXPECT_EQ(VideoFormat::RGB444, t.format);
    }
}

TEST(VideoTimingLookup, HdmiVicInit) {
    // HDMI VICs 1 to 4 carry the CEA-861 codes 95, 94, 93 and 98.
    const std::pair<int, int> known[] = {{1, 95}, {2, 94}, {3, 93}, {4, 98}};
    for (auto const& [hdmiVic, vic] : known) {
        SCOPED_TRACE(hdmiVic);
        VideoTiming t(16, VideoFormat::YUV420);
        ASSERT_TRUE(t.hdmiVicInit(hdmiVic));
        EXPECT_EQ(vic, t.vic);
        // The format is reset to RGB444, whatever the timing held before.
        EXPECT_EQ(VideoFormat::RGB444, t.format);
        // The same raster as the CEA-861 code it carries.
        EXPECT_EQ(VideoTiming(vic, VideoFormat::RGB444), t);
    }
    VideoTiming four;
    ASSERT_TRUE(four.hdmiVicInit(4));
    EXPECT_EQ("4096x2160 @ 24Hz SMPTE HDMI VIC 4", four.name);

    // Codes outside 1 to 4 fail and leave the zeroed timing, discarding what was there.
    for (int hdmiVic : {0, 5, -1, 256 + 1}) {
        SCOPED_TRACE(hdmiVic);
        VideoTiming t(16, VideoFormat::YUV420);
        EXPECT_FALSE(t.hdmiVicInit(hdmiVic));
        EXPECT_EQ(zeroed(), t);
        EXPECT_EQ("", t.name);
    }
}

TEST(VideoTimingLookup, SizeAndRatePrefersTheNonCvtListOverTheFormula) {
    struct Case {
        std::uint16_t width, height, refresh;
        const char* name;
        std::uint32_t clockKHz;
    };
    // The lookup tries listed timings before the CVT formula. 640x480 at 60 finds the 25175 kHz
    // DMT row ahead of VIC 1, and 1280x720 finds a VIC row but with its code cleared. An unlisted
    // size falls to CVT, whose result gets a "Normal" suffix in its name.
    const Case cases[] = {
        {640, 480, 60, "640x480 @ 60Hz", 25175},         // DMT, before VIC 1
        {640, 480, 72, "640x480 @ 72Hz", 31500},         // 72.81 Hz counts as 72
        {1280, 720, 60, "1280x720 @ 60Hz VIC 4", 74250}, // VIC cleared
        {1366, 768, 60, "1366x768 @ 60Hz", 85250},
        // Not listed: CVT 1.2 gives 1920x1200 at 193.25 MHz, 2592 x 1245.
        {1920, 1200, 60, "1920x1200 @ 60Hz Normal", 193250},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoTiming t(c.width, c.height, c.refresh, VideoFormat::YUV420);
        EXPECT_EQ(c.name, t.name);
        EXPECT_EQ(c.clockKHz, t.pixelClockKHz);
        EXPECT_EQ(0, t.vic);
        EXPECT_EQ(VideoFormat::YUV420, t.format);
        EXPECT_EQ(c.width, t.horizontal.active);
        // The requested rate comes back as the whole refresh: 640x480 at 72 matches a 72.81 Hz
        // row.
        EXPECT_EQ(c.refresh, t.getIntegerVerticalRefreshRateHz());

        VideoTiming init = cea1080p60();
        init.format = VideoFormat::YUV420;
        // vesaInit fills the same raster in place, clears the VIC from 16 and keeps the format.
        EXPECT_TRUE(init.vesaInit(c.width, c.height, c.refresh));
        EXPECT_EQ(t, init); // the format is left alone
        EXPECT_EQ(0, init.vic);
    }
    const VideoTiming cvt(1920, 1200, 60, VideoFormat::RGB444);
    // 193250 kHz over 2592 x 1245 is about 59.89 Hz, which rounds to 60 on this long line.
    EXPECT_EQ(2592, cvt.horizontal.total);
    EXPECT_EQ(1245, cvt.vertical.total);
}

TEST(VideoTimingLookup, SizeAndRateThatNothingGivesIsTheZeroedTiming) {
    // Not listed, and CVT makes 640 x 480 at 73 Hz 72.34 Hz on 816-pixel lines, which counts as 72.
    const VideoTiming t(640, 480, 73, VideoFormat::YUV420);
    // Unlike a failed VIC lookup, the requested YUV420 format stays.
    VideoTiming expected = zeroed();
    expected.format = VideoFormat::YUV420;
    EXPECT_EQ(expected, t);
    EXPECT_EQ("", t.name);
    // vesaInit returns false here but does not zero the timing, unlike the constructor.
    VideoTiming init;
    EXPECT_FALSE(init.vesaInit(640, 480, 73));
    EXPECT_EQ(72, init.getIntegerVerticalRefreshRateHz()); // the formula's result is left in place
}

TEST(VideoTimingLookup, VideoIdentificationCode) {
    // Clears the code and the name, so any VIC found must come from matching the raster and clock;
    // the signed offset shifts the clock in kHz.
    auto withoutVic = [](VideoTimingData const& row, std::int64_t clockOffset = 0) {
        VideoTiming t(row);
        t.vic = 0;
        t.name = "from elsewhere";
        t.pixelClockKHz = static_cast<std::uint32_t>(t.pixelClockKHz + clockOffset);
        return t;
    };
    VideoTiming withOwnVic = withoutVic(knownTiming640x480at60Hz());
    withOwnVic.vic = 200;
    VideoTiming yuv = withoutVic(knownTiming3840x2160at60HzVIC());
    yuv.format = VideoFormat::YUV420;
    struct Case {
        const char* what;
        VideoTiming timing;
        int expected;
    };
    // Clocks are compared in 10 kHz steps. 720x480p60 runs at 27027 kHz, so +4 gives 27031, which
    // rounds to 27030 like 27027 does, while +8 gives 27035, which rounds to 27040. Where several
    // codes share a raster the lowest wins. A VIC already set is returned as it is, even 200, the
    // format plays no part, and interlaced rows give 0.
    const Case cases[] = {
        {"720x480p60 4 kHz fast, same 10 kHz step", withoutVic(knownTiming720x480at60HzVIC(), 4), 2},
        {"720x480p60 8 kHz fast, next 10 kHz step", withoutVic(knownTiming720x480at60HzVIC(), 8), 0},
        {"720x480p59.94", withoutVic(knownTiming720x480at59HzVIC()), 2},
        {"own VIC kept", withOwnVic, 200},
        {"DMT 640x480: border and porches differ", withoutVic(knownTiming640x480at60Hz()), 0},
        {"640x480p59.94", withoutVic(knownTiming640x480at59HzVIC()), 1},
        {"720p60: the lower of 4 and 69", withoutVic(knownTiming1280x720at60HzVIC69()), 4},
        {"720p59.94", withoutVic(knownTiming1280x720at59HzVIC()), 4},
        {"1080p60: the lower of 16 and 76", withoutVic(knownTiming1920x1080at60HzVIC()), 16},
        {"2160p30: the lower of 95 and 105", withoutVic(knownTiming3840x2160at30HzHdmiVIC()), 95},
        {"format does not count", yuv, 97},
        {"interlaced formats have no code here", withoutVic(knownTiming1920x1080iat60HzVIC()), 0},
        {"no timing", VideoTiming(), 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, getVideoIdentificationCode(c.timing));
    }
}

TEST(VideoTimingLookup, AdjustedTimingFromAStatusReport) {
    // Totals and clock of DMT 640x480: border and front porch come from the list.
    const VideoTiming vga = findAdjustedVideoTiming(800, 640, 96, 48, true, 525, 480, 2, 33, true, 25175);
    // Arguments are the horizontal total, active, sync, back porch and polarity, then the same
    // five for vertical, then the clock in kHz. The DMT row supplies border 8 on each axis, and
    // the back and front porches come back as 40 and 8, and 25 and 2, not the 48 and 33 given.
    EXPECT_EQ("800 640 8 96 40 8 NEG", printed(vga.horizontal));
    EXPECT_EQ("525 480 8 2 25 2 NEG", printed(vga.vertical));
    EXPECT_EQ(25175u, vga.pixelClockKHz);
    EXPECT_EQ(0, vga.vic);
    EXPECT_EQ("640x480 @60 from Vorn status", vga.name);
    EXPECT_EQ(VideoFormat::RGB444, vga.format);

    const VideoTiming hd = findAdjustedVideoTiming(2200, 1920, 44, 148, false, 1125, 1080, 5, 36, false, 148500);
    // A 1080p60 report matches the VIC 16 row in full, code included, and its name is replaced.
    EXPECT_EQ(VideoTiming(knownTiming1920x1080at60HzVIC()), hd);
    EXPECT_EQ(16, hd.vic);
    EXPECT_EQ("1920x1080 @60 from Vorn status", hd.name);

    // Unlisted totals: no border, the front porch is what is left, negative when overdrawn.
    const VideoTiming other = findAdjustedVideoTiming(1000, 900, 40, 50, false, 500, 480, 5, 20, true, 30000);
    // Front porch = total - active - sync - back porch: 1000 - 900 - 40 - 50 = 10 and 500 - 480 -
    // 5 - 20 = -5. The rate in the name is 30000 kHz / (1000 x 500) = 60 Hz.
    EXPECT_EQ("1000 900 0 40 50 10 POS", printed(other.horizontal));
    EXPECT_EQ("500 480 0 5 20 -5 NEG", printed(other.vertical));
    EXPECT_EQ("900x480 @60 from Vorn status", other.name);

    // With a zero clock the name shows rate 0 and no listed row is applied, so the border stays 0.
    const VideoTiming noClock = findAdjustedVideoTiming(800, 640, 96, 48, true, 525, 480, 2, 33, true, 0);
    EXPECT_EQ("640x480 @0 from Vorn status", noClock.name);
    EXPECT_EQ(0, noClock.horizontal.border);
}

} // namespace
} // namespace qx::sys
