/*
 * Checks the conversions between video timings and display modes. It covers building modes from
 * timing lists, finding a listed timing for a wanted mode, and generating a timing from a mode and
 * a monitor EDID when no listed one fits. The EDID blocks come from the test image helpers, are
 * edited byte by byte and re-checksummed, then parsed by edidOf. The generator chooses between
 * normal and reduced blanking from the EDID's input type and range limits and from the caller's
 * permission.
 */
#include "core/sys/display/VideoTimingConversions.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/sys/display/EdidTestImage.h"

namespace qx::sys {
namespace {

using namespace edidtest;

// 1920x1080 at 59.94 Hz: horizontal total 2200, so no small-total bonus.
VideoTiming timing1080p5994() {
    VideoTiming timing = timing1080p60();
    timing.pixelClockKHz = 148352;
    return timing;
}

TEST(VideoTimingConversions, ModesOfTimingsAreSortedAndMergedIgnoringClock) {
    const std::vector<VideoTiming> timings = {timing1080p60(), timing1080p5994(),
                                              VideoTiming(1280, 720, 60, VideoFormat::RGB444)};
    // The 59.94 Hz timing rounds to a whole 60 Hz, so it and 1080p60 give the same mode; this
    // guard keeps the merge check below meaningful.
    ASSERT_EQ(60, timing1080p5994().getIntegerVerticalRefreshRateHz());

    // Modes come out sorted by size, and the two 1080 timings collapse into a single mode that
    // carries 148500 kHz.
    EXPECT_EQ((std::vector<DisplayMode>{{1280, 720, 32, 60, 74250}, {1920, 1080, 32, 60, 148500}}),
              getDisplayModesFromVideoTimings(timings, 32));

    const std::vector<DisplayMode> all = getDisplayModesFromVideoTimingsForAllDepths({timing1080p60()});
    ASSERT_EQ(2u, all.size());
    // The expected modes carry clock 0 yet compare equal, since mode equality leaves the clock
    // out; the clock is checked on its own below.
    EXPECT_EQ((DisplayMode{1920, 1080, 16, 60, 0}), all[0]);
    EXPECT_EQ((DisplayMode{1920, 1080, 24, 60, 0}), all[1]);
    EXPECT_EQ(148500u, all[0].pixelClockKHz);
    EXPECT_EQ(148500u, all[1].pixelClockKHz);
}

TEST(VideoTimingConversions, FindMatchesSizeDepthAndWholeRefresh) {
    VideoTiming first = timing1080p5994();
    first.name = "first";
    VideoTiming second = timing1080p60();
    second.name = "second";
    const std::vector<VideoTiming> timings = {VideoTiming(1280, 720, 60, VideoFormat::RGB444), first, second};
    struct Case {
        DisplayMode wanted;
        const char* name;
    };
    // The first timing in list order whose size and whole refresh match is returned, so the 59.94
    // Hz "first" beats the exact 60 Hz "second"; a depth of 16 and a clock of 1 kHz still match.
    // No match gives the default timing, named "Invalid video mode".
    const std::vector<Case> cases = {
        {{1920, 1080, 24, 60, 0}, "first"},
        {{1920, 1080, 16, 60, 1}, "first"},
        {{1920, 1080, 24, 59, 0}, "Invalid video mode"},
        {{1920, 1200, 24, 60, 0}, "Invalid video mode"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.wanted.toString());
        EXPECT_EQ(c.name, findVideoTimingMatchingDisplayMode(c.wanted, timings).name);
    }
    EXPECT_FALSE(findVideoTimingMatchingDisplayMode({1920, 1080, 24, 59, 0}, timings).isValid());
}

TEST(VideoTimingConversions, GeneratedBlankingFollowsTheMonitor) {
    Block analogue = monitorBlock();
    // Clearing the video-input byte makes the monitor analogue; the checksum is repaired after
    // each edit, since a block with a bad checksum is treated like the digital case.
    analogue[VIDEO_INPUT] = 0x00;
    repairChecksum(analogue.data());
    Block analogueNoLimits = analogue;
    // Overwriting descriptor 1 with an empty monitor name takes the range-limits descriptor away,
    // so no clock cap is left.
    putDisplayDescriptor(analogueNoLimits, 1, Tag::MonitorName, textPayload(""));
    repairChecksum(analogueNoLimits.data());
    Block analogueWideLimits = analogue;
    analogueWideLimits[RANGE_LIMITS_PAYLOAD + 4] = 40; // 400 MHz
    repairChecksum(analogueWideLimits.data());
    Block broken = analogueNoLimits;
    // Bumping the checksum byte after the repair leaves this block with a bad checksum.
    ++broken[127];

    // Expected clocks for 2560x1440 at 60 Hz with normal and with reduced blanking.
    constexpr std::uint32_t NORMAL = 312250;
    constexpr std::uint32_t REDUCED = 241500;
    struct Case {
        const char* what;
        Block block;
        bool allowReduced;
        std::uint32_t clockKHz;
    };
    // Reduced blanking is used when allowed for a digital or unreadable EDID. For an analogue one
    // it is used when the normal 312.25 MHz clock is above the range-limit cap, as at 170 MHz;
    // with a 400 MHz cap or no limits the normal clock stays.
    const std::vector<Case> cases = {
        {"digital", monitorBlock(), true, REDUCED},
        {"digital, reduced blanking not allowed", monitorBlock(), false, NORMAL},
        {"invalid EDID counts as digital", broken, true, REDUCED},
        {"analogue without range limits", analogueNoLimits, true, NORMAL},
        {"analogue capped at 170 MHz", analogue, true, REDUCED},
        {"analogue capped at 400 MHz", analogueWideLimits, true, NORMAL},
    };
    const DisplayMode wanted{2560, 1440, 24, 60, 0};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        const VideoTiming timing = generateVideoTimingForDisplayMode(wanted, edidOf(c.block), c.allowReduced);
        EXPECT_TRUE(timing.isValid());
        EXPECT_EQ(c.clockKHz, timing.pixelClockKHz);
        // The generated raster keeps the wanted size and whole refresh; mode equality ignores the
        // clock.
        EXPECT_EQ(wanted, timing.getDisplayMode(24));
    }
}

TEST(VideoTimingConversions, GeneratedTimingPrefersKnownMonitorTimings) {
    // An empty EDID still yields the 1080p60 raster with 2200 total pixels at 148.5 MHz, and its
    // VIC is left 0.
    const VideoTiming timing = generateVideoTimingForDisplayMode({1920, 1080, 24, 60, 0}, EDID(), true);
    EXPECT_EQ(148500u, timing.pixelClockKHz);
    EXPECT_EQ(2200, timing.horizontal.total);
    EXPECT_EQ(0, timing.vic);

    // A zero size gives an invalid timing.
    EXPECT_FALSE(generateVideoTimingForDisplayMode({0, 0, 24, 60, 0}, EDID(), true).isValid());
}

TEST(VideoTimingConversions, FindOrGenerateUsesAValidListedTimingFirst) {
    const EDID digital = edidOf(monitorBlock());
    VideoTiming listed = timing1080p5994();
    listed.name = "listed";
    // A valid listed timing that matches is returned as it is, although its refresh is 59.94 Hz.
    EXPECT_EQ("listed", findOrGenerateVideoTimingMatchingDisplayMode({1920, 1080, 24, 60, 0}, {listed}, digital).name);

    VideoTiming reserved = VideoTiming(2560, 1440, 60, VideoFormat::RGB444);
    // VIC 128 makes the otherwise sound timing invalid, so the lookup falls through to generation.
    reserved.vic = 128;
    ASSERT_FALSE(reserved.isValid());
    const VideoTiming generated =
        findOrGenerateVideoTimingMatchingDisplayMode({2560, 1440, 24, 60, 0}, {reserved}, digital);
    EXPECT_TRUE(generated.isValid());
    EXPECT_EQ(241500u, generated.pixelClockKHz) << "matched but invalid: generated with reduced blanking";
}

} // namespace
} // namespace qx::sys
