/*
 * Tests operations on lists of DisplayModes: the built-in default list, sorting with duplicates
 * removed, merging, order-insensitive comparison, the membership predicates, and GetBestMode's
 * selection rules together with its NO_CANDIDATE exception on an empty list. Two helpers let
 * expectations read as space-separated mode strings: named() turns a mode name into a mode through
 * ParseMode, and text() prints a list through its stream operator.
 */
#include "core/sys/display/DisplayModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/sys/libutils/ErrorCodeException.h"

namespace qx::sys {
namespace {

DisplayMode named(const char* text) {
    DisplayMode mode;
    // A failed parse is recorded as a non-fatal failure, and the mode is returned as it stands.
    EXPECT_TRUE(ParseMode(text, mode)) << text;
    return mode;
}

std::string text(std::vector<DisplayMode> const& modes) {
    std::ostringstream os;
    os << modes;
    return os.str();
}

TEST(DisplayModes, DefaultListHoldsTheNineteenModesInTableOrder) {
    const auto modes = defaultModeList();
    ASSERT_EQ(19u, modes.size());
    EXPECT_EQ("640x480x16@60 800x600x16@60 800x600x16@72 800x600x16@75 1024x768x16@60 1280x1024x16@60 "
              "1440x900x16@60 1680x1050x16@60 1600x1200x16@60 1920x1200x16@60 2048x1152x16@60 768x576x16@50 "
              "768x576x16@60 720x480x16@60 1280x720x16@50 1280x720x16@60 1366x768x16@60 1920x1080x16@50 "
              "1920x1080x16@60",
              text(modes));
    EXPECT_TRUE(std::all_of(modes.begin(), modes.end(), [](auto const& m) { return m.pixelClockKHz == 0; }));
    // An empty list prints as the empty string, with no separator.
    EXPECT_EQ("", text({}));
}

TEST(DisplayModes, SortUniqueCollapsesModesEqualButForClockKeepingTheFirst) {
    std::vector<DisplayMode> modes = {
        {1920, 1080, 32, 60, 148500}, {640, 480, 16, 60, 0}, {1920, 1080, 32, 60, 138500}, {640, 480, 16, 60, 0},
        {1920, 1080, 32, 50, 0},
    };
    // Sorting follows DisplayMode's order, and modes that differ only by clock collapse to one
    // entry. The first one listed survives, so 1920x1080x32@60 keeps 148500 rather than 138500.
    SortModesUnique(modes);
    EXPECT_EQ("640x480x16@60 1920x1080x32@50 1920x1080x32@60", text(modes));
    EXPECT_EQ(148500u, modes.back().pixelClockKHz);

    const std::vector<DisplayMode> list = {{800, 600, 16, 60, 1}, {640, 480, 16, 60, 0}, {800, 600, 16, 60, 2}};
    // Merging a list with itself gives the same result as sorting it with duplicates removed.
    EXPECT_EQ(MergeModeLists(list, list), SortedUniqueModes(list));
    EXPECT_EQ("640x480x16@60 800x600x16@60", text(MergeModeLists(list, list)));
    EXPECT_EQ("640x480x16@60 800x600x16@60 1024x768x16@60", text(MergeModeLists({{1024, 768, 16, 60, 0}}, list)));
}

TEST(DisplayModes, ListComparisonsIgnoreOrderDuplicatesAndClocks) {
    const std::vector<DisplayMode> a = {{800, 600, 16, 60, 1}, {640, 480, 16, 60, 0}};
    const std::vector<DisplayMode> b = {{640, 480, 16, 60, 9}, {800, 600, 16, 60, 0}, {640, 480, 16, 60, 0}};
    // Both lists hold the same set of modes once duplicates and clocks are ignored.
    EXPECT_TRUE(AreDisplayModesEqual(a, b));
    EXPECT_FALSE(AreDisplayModesEqual(a, {{640, 480, 16, 60, 0}}));
    // The sizes match, but one mode differs in depth, so the lists are unequal.
    EXPECT_FALSE(AreDisplayModesEqual(a, {{640, 480, 16, 60, 0}, {800, 600, 32, 60, 0}}));

    EXPECT_TRUE(ModeInList({800, 600, 16, 60, 77}, a));
    EXPECT_FALSE(ModeInList({800, 600, 16, 75, 0}, a));

    std::vector<DisplayMode> modes = defaultModeList();
    // {9, 9, 9, 9} matches nothing, so only two reference modes occur in the default list.
    const std::vector<DisplayMode> reference = {{1920, 1080, 16, 60, 0}, {640, 480, 16, 60, 0}, {9, 9, 9, 9, 0}};
    auto kept = modes;
    // With remove_if, IsNotInListPredicate keeps only modes found in the reference.
    // IsInListPredicate removes those same modes, leaving 19 - 2 = 17.
    kept.erase(std::remove_if(kept.begin(), kept.end(), IsNotInListPredicate(reference)), kept.end());
    EXPECT_EQ("640x480x16@60 1920x1080x16@60", text(kept));
    modes.erase(std::remove_if(modes.begin(), modes.end(), IsInListPredicate(reference)), modes.end());
    EXPECT_EQ(17u, modes.size());
    EXPECT_FALSE(ModeInList({640, 480, 16, 60, 0}, modes));
}

TEST(DisplayModes, BestModeOfTheDefaultList) {
    struct Case {
        const char* name;
        DisplayMode wanted;
        DisplayMode expected;
    };
    // The size is chosen first: it is the first mode in list order whose width and height both
    // cover the wanted size, and 2048x1152 when nothing covers. Among modes of that size, an exact
    // depth-and-rate match wins. Failing that, the fastest mode of the wanted depth wins, so
    // 800x600 at 85 Hz gives 75. Failing that, the fastest mode of depth 16 or more wins.
    const std::vector<Case> cases = {
        {"exact size and rate listed", {1000, 700, 16, 60, 0}, {1024, 768, 16, 60, 0}},
        {"depth and rate not listed: fastest of depth 16 or more", {1000, 700, 32, 85, 0}, {1024, 768, 16, 60, 0}},
        {"wanted depth listed at another rate: fastest of that depth", {780, 590, 16, 85, 0}, {800, 600, 16, 75, 0}},
        {"larger than any listed size: the largest", {4000, 3000, 16, 60, 0}, {2048, 1152, 16, 60, 0}},
        {"hires", named("hires"), {2048, 1152, 16, 60, 0}},
        {"lores", named("lores"), {640, 480, 16, 60, 0}},
        // 1280 x 1024 is too narrow and 1366 x 768 too short.
        {"first size in mode order that covers both", {1300, 800, 16, 60, 0}, {1440, 900, 16, 60, 0}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayMode best = GetBestMode(defaultModeList(), c.wanted);
        EXPECT_EQ(c.expected, best) << best;
    }
}

TEST(DisplayModes, BestModeDepthRules) {
    const std::vector<DisplayMode> modes = {
        {1024, 768, 24, 60, 65000}, {1024, 768, 16, 75, 78750}, {1024, 768, 8, 85, 94500}, {1280, 1024, 32, 60, 0},
    };
    // A listed 24-bit mode serves a wanted 32-bit one before any other choice, without its clock.
    const DisplayMode packed = GetBestMode(modes, {1024, 768, 32, 60, 0});
    // The wanted 32-bit mode is served by the listed 24-bit mode, and the result carries no clock.
    EXPECT_EQ((DisplayMode{1024, 768, 24, 60, 0}), packed);
    EXPECT_EQ(0u, packed.pixelClockKHz);
    // No exact match and no mode of the wanted depth: the fastest of depth 16 or more, with its clock.
    const DisplayMode fastest = GetBestMode(modes, {1024, 768, 30, 60, 0});
    // The fallback result keeps the 78750 clock of the chosen mode.
    EXPECT_EQ((DisplayMode{1024, 768, 16, 75, 0}), fastest);
    EXPECT_EQ(78750u, fastest.pixelClockKHz);
    // Only shallow modes of the chosen size: the last mode of the whole list.
    const std::vector<DisplayMode> shallow = {{800, 600, 8, 60, 1}, {1024, 768, 8, 60, 2}};
    EXPECT_EQ((DisplayMode{1024, 768, 8, 60, 0}), GetBestMode(shallow, {640, 480, 32, 60, 0}));
    // Equality ignores clocks, so this line checks that the last-mode fallback carries that mode's
    // clock.
    EXPECT_EQ(2u, GetBestMode(shallow, {1024, 768, 32, 60, 0}).pixelClockKHz);
}

TEST(DisplayModes, BestModeOfAnEmptyListThrowsNoCandidate) {
    try {
        (void)GetBestMode({}, {640, 480, 16, 60, 0});
        // This point is reached only if nothing is thrown. An exception of another type escapes
        // the catch and fails the test.
        FAIL() << "no exception";
    } catch (ErrorCodeException const& e) {
        EXPECT_EQ(ErrorCode::NO_CANDIDATE, e.getCode());
        // The enum's numeric value is checked too, so renumbering ErrorCode breaks this test.
        EXPECT_EQ(3, static_cast<int>(e.getCode()));
    }
}

} // namespace
} // namespace qx::sys
