/*
 * Tests DisplayMode parsing of numeric "WxHxD@R" text and of named modes, as well as stream
 * printing, ordering, the FixMode depth fix-up and the height-from-ratio helper. A successful
 * parse sets width, height, depth and refresh and zeroes the pixel clock. A refused parse leaves
 * the mode untouched.
 */
#include "core/sys/display/DisplayMode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace qx::sys {
namespace {

TEST(DisplayMode, ParsesNamesAndNumericText) {
    struct Case {
        const char* text;
        DisplayMode expected;
    };
    const std::vector<Case> cases = {
        {"1920x1080x32@60", {1920, 1080, 32, 60, 0}},
        {"1920x1080", {1920, 1080, 0, 0, 0}},
        // The depth's 'x' is missing, so reading stops after the height.
        {"1920x1080@60", {1920, 1080, 0, 0, 0}},
        {"800x600x16", {800, 600, 16, 0, 0}},
        {"lores", {0, 0, 0, 0, 0}},
        {"hires", {9999, 9999, 0, 0, 0}},
        {"vga", {640, 480, 0, 0, 0}},
        {"XGA+", {1152, 864, 0, 0, 0}},
        {"wsxga+", {1680, 1050, 0, 0, 0}},
        {"1080i", {1920, 1080, 0, 0, 0}},
        {"QXGA", {2048, 1536, 0, 0, 0}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // The non-zero start values show that a successful parse overwrites every field, including
        // the clock.
        DisplayMode mode{1, 2, 3, 4, 5};
        ASSERT_TRUE(ParseMode(c.text, mode));
        EXPECT_EQ(c.expected, mode);
        EXPECT_EQ(0u, mode.pixelClockKHz);
    }
}

TEST(DisplayMode, RefusedTextLeavesTheModeAlone) {
    // Names must match their exact spelling: "Vga" and a trailing space are refused. A lone width,
    // a leading 'x', the empty string and other text are refused too.
    for (const char* text : {"1920", "Vga", "XGA+ ", "", "x1080", "abc"}) {
        SCOPED_TRACE(text);
        DisplayMode mode{1, 2, 3, 4, 5};
        EXPECT_FALSE(ParseMode(text, mode));
        EXPECT_EQ((DisplayMode{1, 2, 3, 4, 5}), mode);
        EXPECT_EQ(5u, mode.pixelClockKHz);
    }
}

TEST(DisplayMode, PrintsFieldsAsUnsigned) {
    std::ostringstream os;
    // The width -1 prints as 4294967295, so every field is printed as a 32-bit unsigned value.
    os << DisplayMode{1920, 1080, 32, 60, 148500} << ' ' << DisplayMode{-1, 0, 0, 0, 0};
    EXPECT_EQ("1920x1080x32@60 4294967295x0x0@0", os.str());
    EXPECT_EQ("1024x768x16@75", (DisplayMode{1024, 768, 16, 75, 0}).toString());
}

TEST(DisplayMode, OrdersByWidthHeightRefreshThenDepthIgnoringClock) {
    const DisplayMode base{1280, 720, 32, 60, 74250};
    // Equality and ordering both ignore the pixel clock.
    EXPECT_EQ(base, (DisplayMode{1280, 720, 32, 60, 0}));
    EXPECT_FALSE(base < (DisplayMode{1280, 720, 32, 60, 0}));
    EXPECT_TRUE(base < (DisplayMode{1281, 100, 0, 0, 0}));
    EXPECT_TRUE(base < (DisplayMode{1280, 721, 0, 0, 0}));
    // Refresh decides before depth.
    EXPECT_TRUE((DisplayMode{1280, 720, 32, 50, 0}) < (DisplayMode{1280, 720, 16, 60, 0}));
    EXPECT_TRUE((DisplayMode{1280, 720, 16, 60, 0}) < base);
    // -1 sorts below 0, so ordering compares signed values even though printing is unsigned.
    EXPECT_TRUE((DisplayMode{-1, 720, 16, 60, 0}) < (DisplayMode{0, 0, 0, 0, 0}));
    EXPECT_NE(base, (DisplayMode{1280, 720, 24, 60, 74250}));
}

TEST(DisplayMode, FixModeWidensOnly24BitDepth) {
    // Only depth 24 changes, becoming 32. The clock passes through unchanged.
    EXPECT_EQ(32, FixMode({1024, 768, 24, 60, 0}).depth);
    EXPECT_EQ(16, FixMode({1024, 768, 16, 60, 0}).depth);
    EXPECT_EQ(32, FixMode({1024, 768, 32, 60, 0}).depth);
    EXPECT_EQ(65000u, FixMode({1024, 768, 24, 60, 65000}).pixelClockKHz);
}

TEST(DisplayMode, HeightFromWidthAndRatioRoundsToNearestLine) {
    // The height is the width times the second ratio term divided by the first, rounded to the
    // nearest line. A zero first term gives 0 instead of a division.
    EXPECT_EQ(1080, getHeightFromWidthAndRatio(1920, 16, 9));
    EXPECT_EQ(768, getHeightFromWidthAndRatio(1024, 4, 3));
    EXPECT_EQ(768, getHeightFromWidthAndRatio(1366, 16, 9));  // 768.375
    EXPECT_EQ(1025, getHeightFromWidthAndRatio(1366, 4, 3));  // 1024.5 rounds up
    EXPECT_EQ(0, getHeightFromWidthAndRatio(1920, 0, 9));     // no ratio, no height
}

} // namespace
} // namespace qx::sys
