/*
 * Checks the CVT timing code in three ways. First, it compares the low-level calculateTimings and
 * vert_refresh results with a reference table read from the support directory and with hand-worked
 * RBv2 clocks. Second, it checks VideoTiming's constructor and cvtInit against published modes.
 * Third, it checks the blanking classifier, the enumerator names and the trace output. Each test
 * that needs the reference table reads it afresh, and the edid-decode comparison runs only when
 * that program is present. Tests use cvtInit when they need the fields filled even on a missed
 * refresh, and the constructor when a miss should leave an empty timing.
 */
#include "core/sys/display/cvt.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/sys/display/VideoTiming.h"
#include "tests/support/EdidDecode.h"

namespace qx::sys {
namespace {

// --- The formula against the independent reference (make_cvt_reference.py) -------------

struct ReferenceRow {
    // Request columns of a reference line, in file order; blanking and interlaced are passed to
    // calculateTimings as plain ints.
    int width, height, refresh, blanking, interlaced, margins;
    CvtResult expected;
    std::uint32_t clockKHz; // whole clock steps times the step, worked in integers
    // The raw text of the line, used as the scoped trace so that a failure names its row.
    std::string line;
};

// Parses every line that is neither blank nor starts with # into a row of eighteen
// whitespace-separated numbers. A missing environment variable or file yields no rows, and the
// callers' row-count assertions turn that into a failure. A malformed line is reported but still
// appended.
std::vector<ReferenceRow> readReference() {
    const char* support = std::getenv("QX_TEST_SUPPORT_DIR");
    if (support == nullptr) {
        ADD_FAILURE() << "QX_TEST_SUPPORT_DIR is not set";
        return {};
    }
    // The table lives beside the tests and is reached from the support directory by going one
    // level up.
    const std::string path = std::string(support) + "/../core/sys/display/cvt_reference.txt";
    std::ifstream file(path);
    // Non-fatal: an unopened stream reads no lines, so the function then returns an empty vector.
    EXPECT_TRUE(file.is_open()) << path;
    std::vector<ReferenceRow> rows;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream in(line);
        // Value-initialised, so fields after a parse failure read as zero rather than
        // indeterminate values.
        ReferenceRow row{};
        CvtResult& e = row.expected;
        in >> row.width >> row.height >> row.refresh >> row.blanking >> row.interlaced >> row.margins >>
            e.activePixels >> e.hSyncStart >> e.hSyncEnd >> e.hTotal >> e.activeLines >> e.vSyncStart >> e.vSyncEnd >>
            e.vTotal >> e.pixelClockMHz >> e.lineRateKHz >> e.actualRefreshHz >> row.clockKHz;
        EXPECT_FALSE(in.fail()) << "bad reference line: " << line;
        row.line = line;
        rows.push_back(row);
    }
    return rows;
}

TEST(Cvt, FormulaMatchesTheIndependentReference) {
    const auto rows = readReference();
    // More than 500 rows guards against a truncated or unreadable table passing with few or no
    // checks.
    ASSERT_GT(rows.size(), 500u);
    for (auto const& row : rows) {
        SCOPED_TRACE(row.line);
        CvtResult r;
        // The argument order differs from the table: interlaced comes before blanking, and the
        // refresh is last; a return of 1 means success.
        ASSERT_EQ(1, calculateTimings(row.width, row.height, row.interlaced, row.blanking, row.margins, &r,
                                      row.refresh));
        const CvtResult& e = row.expected;
        EXPECT_EQ(e.activePixels, r.activePixels);
        EXPECT_EQ(e.hSyncStart, r.hSyncStart);
        EXPECT_EQ(e.hSyncEnd, r.hSyncEnd);
        EXPECT_EQ(e.hTotal, r.hTotal);
        EXPECT_EQ(e.activeLines, r.activeLines);
        EXPECT_EQ(e.vSyncStart, r.vSyncStart);
        EXPECT_EQ(e.vSyncEnd, r.vSyncEnd);
        EXPECT_EQ(e.vTotal, r.vTotal);
        // Clock, line rate and refresh are doubles, compared within a few units in the last place
        // rather than exactly.
        EXPECT_DOUBLE_EQ(e.pixelClockMHz, r.pixelClockMHz);
        EXPECT_DOUBLE_EQ(e.lineRateKHz, r.lineRateKHz);
        EXPECT_DOUBLE_EQ(e.actualRefreshHz, r.actualRefreshHz);
        // The result also echoes the request back: the refresh as a double, and blanking and
        // interlace as given.
        EXPECT_EQ(double(row.refresh), r.requestedRefreshHz);
        EXPECT_EQ(row.blanking, r.blanking);
        EXPECT_EQ(row.interlaced, r.interlaced);
    }
}

// The reference counts the clock in whole steps, so a double product that lands just
// below a whole kHz (2068.66 MHz * 1000 is 2068659.99...) cannot decide it.
TEST(Cvt, ClockInKHzIsTheWholeNumberOfClockSteps) {
    const auto rows = readReference();
    ASSERT_GT(rows.size(), 500u);
    for (auto const& row : rows) {
        if (row.interlaced != 0 || row.margins != 0) {
            continue; // timings are only built from progressive, unmargined requests
        }
        SCOPED_TRACE(row.line);
        VideoTiming t;
        // A request whose whole refresh misses the rate still fills the clock.
        (void)t.cvtInit({row.width, row.height, row.refresh, static_cast<CvtBlanking::Enum>(row.blanking)});
        // Must equal the reference's integer step count exactly; truncating 2068.66 * 1000 as a
        // double would give one kHz too few.
        EXPECT_EQ(row.clockKHz, t.pixelClockKHz);
    }
}

// RBv2 counts its clock in steps of 1 kHz: lines x rate x pixels in Hz, rounded down to
// the kHz. Worked by hand: blanking lines = floor(460 us / line period) + 1, with line
// period = (1 s / rate - 460 us) / active lines; 80 pixels of blanking.
struct ExactClock {
    CvtMode mode;
    // Expected totals are active plus blanking: 7680 + 80 = 7760 pixels and 4320 + 123 = 4443
    // lines.
    std::uint16_t hTotal;
    std::uint16_t vTotal;
    std::uint32_t clockKHz;
};

// Shared by the exact-clock test and the edid-decode test, so both check the same two modes.
std::vector<ExactClock> exactRbv2Clocks() {
    return {
        // Line period 3.7515 us, 123 blanking lines: 4443 x 60 x 7760 = 2,068,660,800 Hz.
        {{7680, 4320, 60, CvtBlanking::RBv2}, 7760, 4443, 2068660},
        // Line period 8.4433 us, 55 blanking lines: 823 x 144 x 1104 = 130,837,248 Hz.
        {{1024, 768, 144, CvtBlanking::RBv2}, 1104, 823, 130837},
    };
}

TEST(Cvt, Rbv2ClocksComeOutWhole) {
    for (auto const& c : exactRbv2Clocks()) {
        SCOPED_TRACE(testing::Message() << c.mode.width << "x" << c.mode.height << "@" << c.mode.refreshHz);
        // Uses the constructor form, which zeroes the fields on a missed refresh, so matching
        // totals also show that the request was met.
        const VideoTiming t(c.mode, VideoFormat::RGB444);
        EXPECT_EQ(c.hTotal, t.horizontal.total);
        EXPECT_EQ(c.vTotal, t.vertical.total);
        EXPECT_EQ(c.clockKHz, t.pixelClockKHz);
    }
}

TEST(Cvt, Rbv2TimingsAreTheOnesEdidDecodeLists) {
    // The comparison needs the external edid-decode program; without it the test is skipped rather
    // than failed.
    if (!test::EdidDecodeAvailable()) {
        GTEST_SKIP() << "edid-decode is not installed (Debian package edid-decode; build.sh installs it)";
    }
    const auto expectAxis = [](test::EdidDecodeCvtAxis const& listed, Axis const& axis) {
        EXPECT_EQ(listed.frontPorch, axis.frontPorch);
        EXPECT_EQ(listed.syncWidth, axis.syncWidth);
        EXPECT_EQ(listed.backPorch, axis.backPorch);
        // edid-decode reports polarity as positive while Axis stores it as negative, hence the
        // negation.
        EXPECT_EQ(listed.positiveSync, !axis.negativeSync);
    };
    for (auto const& c : exactRbv2Clocks()) {
        SCOPED_TRACE(testing::Message() << c.mode.width << "x" << c.mode.height << "@" << c.mode.refreshHz);
        const auto listed = test::RunEdidDecodeCvt(c.mode.width, c.mode.height, c.mode.refreshHz, c.mode.blanking);
        ASSERT_TRUE(listed.has_value());
        const VideoTiming t(c.mode, VideoFormat::RGB444);
        // The listed clock is checked against both the hand-worked figure and VideoTiming, so a
        // disagreement shows which side moved.
        EXPECT_EQ(c.clockKHz, listed->clockKHz);
        EXPECT_EQ(listed->clockKHz, t.pixelClockKHz);
        EXPECT_EQ(listed->width, t.horizontal.active);
        EXPECT_EQ(listed->height, t.vertical.active);
        expectAxis(listed->horizontal, t.horizontal);
        expectAxis(listed->vertical, t.vertical);
    }
}

// --- Timings built from a CVT request --------------------------------------------------

struct TimingCase {
    CvtMode mode;
    // Each Axis is written as total, active, a zero, three blanking counts and a polarity flag;
    // active plus the three counts gives the total, as in 1920 + 200 + 328 + 128 = 2576.
    Axis horizontal;
    Axis vertical;
    std::uint32_t clockKHz;
    // Expected timing name; CVT names keep the requested width even when the active width is
    // rounded.
    const char* name;
};

// Builds each case with the constructor in YUV420, so the format check shows that the requested
// format is carried through. Besides the axes and clock, a CVT timing must have vic 0, report the
// requested refresh as its integer rate, and pass isValid.
void expectTimings(std::vector<TimingCase> const& cases) {
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoTiming t(c.mode, VideoFormat::YUV420);
        EXPECT_EQ(c.horizontal, t.horizontal) << t.horizontal;
        EXPECT_EQ(c.vertical, t.vertical) << t.vertical;
        EXPECT_EQ(c.clockKHz, t.pixelClockKHz);
        EXPECT_EQ(c.name, t.name);
        EXPECT_EQ(0, t.vic);
        EXPECT_EQ(VideoFormat::YUV420, t.format);
        EXPECT_EQ(c.mode.refreshHz, t.getIntegerVerticalRefreshRateHz());
        EXPECT_TRUE(t.isValid());
    }
}

// One mode under all three kinds: the clock falls from 173 MHz to 138.5 and then 133.32 as
// horizontal blanking shrinks from 656 pixels to 160 and then 80.
TEST(Cvt, TimingsOf1080p60ByBlankingKind) {
    // Normal blanking has -H +V sync, reduced blanking +H -V.
    expectTimings({
        {{1920, 1080, 60, CvtBlanking::Normal}, {2576, 1920, 0, 200, 328, 128, true}, {1120, 1080, 0, 5, 32, 3, false},
         173000, "1920x1080 @ 60Hz Normal"},
        {{1920, 1080, 60, CvtBlanking::RBv1}, {2080, 1920, 0, 32, 80, 48, false}, {1111, 1080, 0, 5, 23, 3, true},
         138500, "1920x1080 @ 60Hz RBv1"},
        {{1920, 1080, 60, CvtBlanking::RBv2}, {2000, 1920, 0, 32, 40, 8, false}, {1111, 1080, 0, 8, 6, 17, true},
         133320, "1920x1080 @ 60Hz RBv2"},
    });
}

// Published CVT timings (VESA DMT entries derived from CVT and well-known monitor modes).
TEST(Cvt, PublishedTimings) {
    // Every RBv1 row here has the same horizontal counts, 32 + 80 + 48 = 160 pixels of blanking,
    // whatever the width.
    expectTimings({
        {{1280, 1024, 60, CvtBlanking::Normal}, {1712, 1280, 0, 136, 216, 80, true}, {1063, 1024, 0, 7, 29, 3, false},
         109000, "1280x1024 @ 60Hz Normal"},
        {{1024, 768, 60, CvtBlanking::Normal}, {1328, 1024, 0, 104, 152, 48, true}, {798, 768, 0, 4, 23, 3, false},
         63500, "1024x768 @ 60Hz Normal"},
        {{1280, 800, 60, CvtBlanking::Normal}, {1680, 1280, 0, 128, 200, 72, true}, {831, 800, 0, 6, 22, 3, false},
         83500, "1280x800 @ 60Hz Normal"},
        {{1680, 1050, 60, CvtBlanking::Normal}, {2240, 1680, 0, 176, 280, 104, true}, {1089, 1050, 0, 6, 30, 3, false},
         146250, "1680x1050 @ 60Hz Normal"},
        {{1920, 1200, 60, CvtBlanking::Normal}, {2592, 1920, 0, 200, 336, 136, true}, {1245, 1200, 0, 6, 36, 3, false},
         193250, "1920x1200 @ 60Hz Normal"},
        {{1920, 1200, 60, CvtBlanking::RBv1}, {2080, 1920, 0, 32, 80, 48, false}, {1235, 1200, 0, 6, 26, 3, true},
         154000, "1920x1200 @ 60Hz RBv1"},
        {{1440, 900, 60, CvtBlanking::RBv1}, {1600, 1440, 0, 32, 80, 48, false}, {926, 900, 0, 6, 17, 3, true}, 88750,
         "1440x900 @ 60Hz RBv1"},
        {{2560, 1600, 60, CvtBlanking::RBv1}, {2720, 2560, 0, 32, 80, 48, false}, {1646, 1600, 0, 6, 37, 3, true},
         268500, "2560x1600 @ 60Hz RBv1"},
        // Rounded to the cell of 8 pixels, still named as asked.
        {{1366, 768, 60, CvtBlanking::Normal}, {1776, 1360, 0, 136, 208, 72, true}, {798, 768, 0, 5, 22, 3, false},
         84750, "1366x768 @ 60Hz Normal"},
    });
}

TEST(Cvt, MissedRefreshGivesTheZeroedTimingButCvtInitKeepsTheFields) {
    // 23.75 MHz over 800 x 500 is 59.375 Hz, which a short line reports as 59.
    const CvtMode vga{640, 480, 60, CvtBlanking::Normal};
    // The constructor discards the computed timing on a miss, leaving a zero clock, empty axes and
    // an empty name, but it keeps the format.
    const VideoTiming t(vga, VideoFormat::YUV420);
    EXPECT_EQ(0u, t.pixelClockKHz);
    EXPECT_EQ(Axis(), t.horizontal);
    EXPECT_EQ(Axis(), t.vertical);
    EXPECT_EQ("", t.name);
    EXPECT_EQ(VideoFormat::YUV420, t.format);

    VideoTiming filled;
    // cvtInit returns false for the miss but still stores what it computed: 23750 kHz and the
    // 800-pixel line.
    EXPECT_FALSE(filled.cvtInit(vga));
    EXPECT_EQ(23750u, filled.pixelClockKHz);
    EXPECT_EQ(Axis(800, 640, 0, 64, 80, 16, true), filled.horizontal);
    EXPECT_EQ("640x480 @ 60Hz Normal", filled.name);
}

// Each refused request is tried on a fully filled timing; cvtInit must return false without
// changing any field, unlike the missed-refresh case, where it writes the result.
TEST(Cvt, RequestsTheFormulaCannotServeLeaveTheTimingUntouched) {
    const std::vector<CvtMode> modes = {
        {1920, 1080, 60, static_cast<CvtBlanking::Enum>(3)},
        {1920, 1080, 60, static_cast<CvtBlanking::Enum>(-1)},
        {70000, 1080, 60, CvtBlanking::Normal}, // beyond a 16-bit axis
        {1920, 70000, 60, CvtBlanking::RBv1},
        {INT_MAX, 1080, 60, CvtBlanking::Normal}, // beyond int
        // Every position fits an int, but the back porches span more than one.
        {1920, INT_MIN, INT_MAX, CvtBlanking::Normal},
        {1920, INT_MIN, INT_MAX, CvtBlanking::RBv1},
        {-1920, INT_MIN + 8, INT_MAX, CvtBlanking::RBv1},
        {0, INT_MIN, INT_MAX, CvtBlanking::RBv2}, // the front porch spans more than one
    };
    for (auto const& mode : modes) {
        SCOPED_TRACE(testing::Message() << mode.width << "x" << mode.height << " kind " << int{mode.blanking});
        // Starts from a hand-built timing with a nonzero vic and a name, so an overwrite of any
        // field, even a partial one, would show.
        VideoTiming t("kept", 2200, 1920, 0, 44, 148, 88, false, 1125, 1080, 0, 5, 36, 4, false, 148500, 16,
                      VideoFormat::RGB444);
        const VideoTiming before = t;
        EXPECT_FALSE(t.cvtInit(mode));
        EXPECT_EQ(before, t);
        EXPECT_EQ("kept", t.name);
        EXPECT_EQ(16, t.vic);
    }
}

// calculateTimings returns 0 for a null result pointer or an unknown kind and leaves the record as
// it was; vert_refresh signals refusal with a null pointer.
TEST(Cvt, CoreRefusesNullRecordsAndUnknownKinds) {
    EXPECT_EQ(0, calculateTimings(1920, 1080, 0, 0, 0, nullptr, 60));
    CvtResult r;
    r.hTotal = 1234;
    EXPECT_EQ(0, calculateTimings(1920, 1080, 0, 3, 0, &r, 60));
    EXPECT_EQ(1234, r.hTotal);
    EXPECT_EQ(nullptr, vert_refresh(1920, 1080, 0, -1, 0, 0, 60));
    EXPECT_EQ(nullptr, vert_refresh(INT_MAX, 1080, 0, 0, 0, 0, 60));
    // Degenerate requests compute without undefined arithmetic (the sanitizer build checks).
    for (int kind = 0; kind < 3; ++kind) {
        (void)vert_refresh(0, 0, 0, kind, 0, 0, 0.0);
        (void)vert_refresh(1920, -3, 0, kind, 1, 0, 60.0);
        (void)vert_refresh(-1920, 1080, 1, kind, 1, 0, -60.0);
    }
}

// --- Blanking classification and names ------------------------------------------------

TEST(Cvt, BlankingIsTheKindWithTheNearestClock) {
    // Each case pairs a timing with the kind whose CVT clock lies nearest its own.
    struct Case {
        const char* name;
        VideoTiming timing;
        CvtBlanking::Enum expected;
    };
    // A default timing has no clock and falls back to Normal. The tie row's 155750 kHz is exactly
    // (173000 + 138500) / 2.
    const std::vector<Case> cases = {
        {"CVT normal", VideoTiming({1920, 1080, 60, CvtBlanking::Normal}, VideoFormat::RGB444), CvtBlanking::Normal},
        {"CVT RBv1", VideoTiming({1920, 1080, 60, CvtBlanking::RBv1}, VideoFormat::RGB444), CvtBlanking::RBv1},
        {"CVT RBv2", VideoTiming({1920, 1080, 60, CvtBlanking::RBv2}, VideoFormat::RGB444), CvtBlanking::RBv2},
        {"RBv2 request at 120 Hz", VideoTiming({2560, 1440, 120, CvtBlanking::RBv2}, VideoFormat::RGB444),
         CvtBlanking::RBv2},
        {"no clock", VideoTiming(), CvtBlanking::Normal},
        // 148.5 MHz lies 10 MHz from RBv1's 138.5 and 24.5 MHz from Normal's 173.
        {"CEA 1080p60",
         VideoTiming("", 2200, 1920, 0, 44, 148, 88, false, 1125, 1080, 0, 5, 36, 4, false, 148500, 16,
                     VideoFormat::RGB444),
         CvtBlanking::RBv1},
        // Halfway between Normal (173) and RBv1 (138.5): the tie goes to Normal.
        {"tie", VideoTiming("", 2318, 1920, 0, 200, 70, 128, true, 1120, 1080, 0, 5, 32, 3, false, 155750, 0,
                            VideoFormat::RGB444),
         CvtBlanking::Normal},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.timing.blanking());
    }
}

// Out-of-range enumerators, both the value above RBv2 and a negative one, print a fixed prefix
// with their number.
TEST(Cvt, BlankingNames) {
    std::ostringstream os;
    os << CvtBlanking::Normal << ' ' << CvtBlanking::RBv1 << ' ' << CvtBlanking::RBv2 << ' '
       << static_cast<CvtBlanking::Enum>(3) << ' ' << static_cast<CvtBlanking::Enum>(-1);
    EXPECT_EQ("Normal RBv1 RBv2 Unknown Enumerator Value (3) Unknown Enumerator Value (-1)", os.str());
}

// Runs vert_refresh with its sixth argument set and checks the shape of every line it writes to
// stdout, then shows that calculateTimings writes nothing.
TEST(Cvt, TraceWritesOneLinePerIntermediateValue) {
    testing::internal::CaptureStdout();
    const auto traced = vert_refresh(1920, 1080, 0, CvtBlanking::Normal, 0, 1, 60.0);
    // Flushes the stdio buffer so every traced line is in the captured text before capture ends.
    std::fflush(stdout);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_NE(nullptr, traced);
    std::istringstream lines(output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        SCOPED_TRACE(line);
        // "%2d: %-27s: %15f": step, bracketed label padded to 27, value with six decimals.
        ASSERT_EQ(48u, line.size());
        // The widths are 2 for the step, 2 for the separator, 27 for the label, 2 more for the
        // second separator and 15 for the value, 48 in all; steps number from 1 without gaps.
        EXPECT_EQ(count, std::stoi(line.substr(0, 2)));
        EXPECT_EQ(": [", line.substr(2, 3));
        // The label starts at index 4, so its 27 columns end at 31, where the second separator
        // sits.
        EXPECT_EQ(": ", line.substr(31, 2));
        // Six decimals put the decimal point seven characters from the end.
        EXPECT_EQ('.', line[line.size() - 7]);
    }
    EXPECT_GT(count, 10);
    // The actual pixel frequency line must show the 173 MHz Normal clock of 1080p60.
    EXPECT_NE(std::string::npos, output.find("[ACT PIXEL FREQ]           :      173.000000\n")) << output;

    testing::internal::CaptureStdout();
    CvtResult quiet;
    // Without the trace argument, the same computation must print nothing.
    EXPECT_EQ(1, calculateTimings(1920, 1080, 0, 0, 0, &quiet, 60.0));
    std::fflush(stdout);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

} // namespace
} // namespace qx::sys
