/*
 * Checks RangeLimits read from a 13-byte range limits payload: the text report, including the
 * optional secondary timing curve, and whether a VideoTiming's refresh rate, line rate and pixel
 * clock fall within the limits. limitsOf builds each value from raw bytes, so a test can change
 * one byte of MONITOR and see a single bound move.
 */
#include "core/sys/display/RangeLimits.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace qx::sys {
namespace {

// Copies the bytes straight over the object, which requires RangeLimits to hold exactly these 13
// bytes in payload order.
RangeLimits limitsOf(std::array<std::uint8_t, 13> const& payload) {
    RangeLimits limits;
    std::memcpy(&limits, payload.data(), payload.size());
    return limits;
}

// 56-76 Hz, 30-83 kHz, 170 MHz.
constexpr std::array<std::uint8_t, 13> MONITOR = {0x38, 0x4C, 0x1E, 0x53, 0x11, 0x00, 0x0A,
                                                  0x20, 0x20, 0x20, 0x20, 0x20, 0x20};

TEST(RangeLimits, ReportsTheSecondaryCurve) {
    // Byte 4 counts 10 MHz steps (17 gives 170), and byte 5 = 2 selects the secondary curve. Bytes
    // 9-10 form M in little-endian order (0x0258 = 600), while the other curve bytes print as
    // single values: 0x14 = 20, 0x50 = 80, 0x80 = 128, 0x44 = 68.
    const RangeLimits limits =
        limitsOf({0x32, 0x4B, 0x1E, 0x51, 0x11, 0x02, 0x00, 0x14, 0x50, 0x58, 0x02, 0x80, 0x44});
    EXPECT_EQ(600, limits.m);
    EXPECT_EQ("Range Limits\n============\n"
              "V Rate         : 50 - 75 Hz\n"
              "H Rate         : 30 - 81 KHz\n"
              "Max Clock Rate : 170 MHz\n"
              "Secondary timing curve :\n"
              "  Reserved Byte : 0\n"
              "  startFreq2KHz : 20\n"
              "  Cx2           : 80\n"
              "  M             : 600\n"
              "  K             : 128\n"
              "  Jx2           : 68\n",
              limits.toString());
}

TEST(RangeLimits, ReportsAbsentAndUnknownCurves) {
    struct Case {
        std::uint8_t timingSupport;
        const char* lastLine;
    };
    // Value 0 reports that there is no curve, while 1 and 4 are reported by number as unknown
    // formulas; the curve fields appear only for the 2 used in the previous test.
    for (auto const& c : std::vector<Case>{{0, "No secondary timing curve\n"},
                                           {1, "Unknown future timing formula 1\n"},
                                           {4, "Unknown future timing formula 4\n"}}) {
        SCOPED_TRACE(int{c.timingSupport});
        auto payload = MONITOR;
        payload[5] = c.timingSupport;
        EXPECT_EQ(std::string("Range Limits\n============\n"
                              "V Rate         : 56 - 76 Hz\n"
                              "H Rate         : 30 - 83 KHz\n"
                              "Max Clock Rate : 170 MHz\n") +
                      c.lastLine,
                  limitsOf(payload).toString());
    }
}

TEST(RangeLimits, EveryBoundIsInclusive) {
    // 1920x1080 at 60 Hz: 67.5 kHz (integer 68), 148.5 MHz (whole 148).
    const VideoTiming timing(1920, 1080, 60, VideoFormat::RGB444);
    // The ASSERTs stop the test if the derived rates differ, since every case below sits around 68
    // kHz, 60 Hz and 148 MHz.
    ASSERT_EQ(68u, timing.getIntegerHorizontalFrequencyKHz());
    ASSERT_EQ(60, timing.getIntegerVerticalRefreshRateHz());
    ASSERT_EQ(148500u, timing.pixelClockKHz);
    struct Case {
        const char* what;
        std::size_t byte;
        std::uint8_t value;
        bool horizontal;
        bool vertical;
        bool clock;
    };
    // Each case overwrites one byte of MONITOR: bytes 0 and 1 are the refresh bounds, 2 and 3 the
    // line-rate bounds, and 4 the clock in 10 MHz steps. A bound equal to the rate passes, and one
    // step beyond it fails.
    const std::vector<Case> cases = {
        {"as given", 0, 0x38, true, true, true},
        {"minimum refresh on the rate", 0, 60, true, true, true},
        {"minimum refresh above", 0, 61, true, false, true},
        {"maximum refresh on the rate", 1, 60, true, true, true},
        {"maximum refresh below", 1, 59, true, false, true},
        {"minimum line rate on the rate", 2, 68, true, true, true},
        {"minimum line rate above", 2, 69, false, true, true},
        {"maximum line rate on the rate", 3, 68, true, true, true},
        {"maximum line rate below", 3, 67, false, true, true},
        {"clock of 140 MHz", 4, 14, true, true, false},
        {"clock of 150 MHz", 4, 15, true, true, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto payload = MONITOR;
        payload[c.byte] = c.value;
        const RangeLimits limits = limitsOf(payload);
        EXPECT_EQ(c.horizontal, limits.isHorizontalRefreshRateInRange(timing));
        EXPECT_EQ(c.vertical, limits.isVerticalRefreshRateInRange(timing));
        EXPECT_EQ(c.clock, limits.isPixelClockInRange(timing));
        // isInRange holds exactly when all three separate checks hold.
        EXPECT_EQ(c.horizontal && c.vertical && c.clock, limits.isInRange(timing));
    }
}

TEST(RangeLimits, ClockIsComparedInWholeMegahertz) {
    const RangeLimits limits = limitsOf(MONITOR); // 170 MHz
    VideoTiming timing(1920, 1080, 60, VideoFormat::RGB444);
    // The clock is cut to whole megahertz before comparing, so 170999 kHz counts as 170 and passes
    // a 170 MHz maximum while 171000 does not.
    timing.pixelClockKHz = 170999;
    EXPECT_TRUE(limits.isPixelClockInRange(timing));
    timing.pixelClockKHz = 171000;
    EXPECT_FALSE(limits.isPixelClockInRange(timing));
}

} // namespace
} // namespace qx::sys
