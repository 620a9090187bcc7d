#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/sys/display/EdidGeneration.h"
#include "core/sys/display/edid.h"
#include "tests/core/sys/display/EdidRoundTrip.h"
#include "tests/support/ScratchDirectory.h"

namespace qx::sys {
namespace {

using edidtest::checkRoundTrip;
using edidtest::RoundTrip;

constexpr DisplayMode NO_MODE{0, 0, 0, 0, 0};
constexpr CvtBlanking::Enum BLANKINGS[] = {CvtBlanking::Normal, CvtBlanking::RBv1, CvtBlanking::RBv2};

DisplayMode mode(int width, int height, int refreshHz) { return {width, height, 24, refreshHz, 0}; }

EDID generate(std::vector<DisplayMode> const& modes, DisplayMode const& preferred, CvtBlanking::Enum blanking) {
    const display::MonitorId id(display::MonitorType(0x0443, 0x0A1F, "ROUNDTRIP", {}), 2024, 10, 7, "RT1");
    return EDID::create(id, modes, preferred, {60, 34}, NO_TILING_INFORMATION, blanking);
}

// Monitors as they are sold: a native size at the rates the panel runs, plus the usual
// smaller sizes at 60 Hz that fit on it.
struct Monitor {
    int width;
    int height;
    std::vector<int> rates;
};

std::vector<Monitor> realWorldMonitors() {
    return {
        {1366, 768, {60}},
        {1600, 900, {60}},
        {1920, 1080, {50, 60, 75}},
        {1920, 1080, {24, 25, 30, 50, 60, 100, 120, 144}},
        {1920, 1080, {60, 144, 165, 240}},
        {1920, 1200, {50, 60}},
        {2560, 1080, {50, 60, 75, 100, 144}},
        {2560, 1440, {60, 75, 120, 144, 165}},
        {2560, 1440, {30, 50, 60}},
        {2560, 1440, {60, 240}},
        {2560, 1600, {60, 120}},
        {3440, 1440, {50, 60, 100, 144, 165}},
        {3440, 1440, {30, 60, 75}},
        {3840, 1600, {60, 75, 144}},
        {3840, 2160, {24, 25, 30, 50, 60}},
        {3840, 2160, {30, 60, 120, 144, 160}},
        {4096, 2160, {24, 25, 30, 50, 60}},
        {5120, 1440, {60, 120, 240}},
        {5120, 2160, {60, 75}},
        {5120, 2880, {60}},
        {6016, 3384, {60}},
        {7680, 4320, {30, 60}},
        {1280, 1024, {60, 75}},
        {1680, 1050, {60}},
        {1440, 900, {60, 75}},
        {1280, 800, {60}},
        {2048, 1152, {60}},
        {3200, 1800, {48, 60}},
        {3000, 2000, {60}},
        {2736, 1824, {60}},
        {1920, 1440, {60, 75}},
        {2048, 1536, {60, 75}},
        {1600, 1200, {60, 75}},
        {3840, 1080, {60, 120, 144}},
        {2560, 2880, {60}},
    };
}

// The modes one monitor offers; its native size at its first 60 Hz rate is preferred.
std::vector<DisplayMode> modesOf(Monitor const& monitor) {
    std::vector<DisplayMode> modes;
    for (int rate : monitor.rates) {
        modes.push_back(mode(monitor.width, monitor.height, rate));
    }
    const DisplayMode smaller[] = {mode(640, 480, 60),   mode(800, 600, 60),   mode(1024, 768, 60),
                                   mode(1280, 720, 60),  mode(1280, 1024, 60), mode(1440, 900, 60),
                                   mode(1600, 900, 60),  mode(1680, 1050, 60), mode(1920, 1080, 60),
                                   mode(1920, 1200, 60), mode(2560, 1440, 60)};
    for (DisplayMode const& m : smaller) {
        if (m.width <= monitor.width && m.height <= monitor.height &&
            !(m.width == monitor.width && m.height == monitor.height)) {
            modes.push_back(m);
        }
    }
    return modes;
}

TEST(EdidGenerationRoundTrip, RealWorldModesComeBack) {
    std::size_t total = 0;
    for (Monitor const& monitor : realWorldMonitors()) {
        total += modesOf(monitor).size();
    }
    ASSERT_GE(total, 200u);
    for (CvtBlanking::Enum blanking : BLANKINGS) {
        SCOPED_TRACE(blanking);
        std::size_t back = 0;
        for (Monitor const& monitor : realWorldMonitors()) {
            const std::vector<DisplayMode> modes = modesOf(monitor);
            const DisplayMode preferred = mode(monitor.width, monitor.height, 60);
            const RoundTrip trip = checkRoundTrip(generate(modes, preferred, blanking), modes, preferred, blanking);
            back += trip.cameBack;
            EXPECT_TRUE(trip.passed()) << monitor.width << "x" << monitor.height << ": " << trip.describe();
        }
        std::cout << "[ figures  ] " << blanking << ": " << back << " of " << total << " modes came back\n";
    }
}

// One of each placement and each limit of the generator.
struct BoundaryCase {
    const char* name;
    DisplayMode mode;
    bool comesBack;
};

std::vector<BoundaryCase> boundaryCases() {
    return {
        {"established", mode(640, 480, 60), true},
        {"established", mode(800, 600, 60), true},
        {"established", mode(1024, 768, 75), true},
        {"established", mode(1280, 1024, 75), true},
        {"standard code", mode(1920, 1080, 60), true},
        {"standard code", mode(1280, 1024, 60), true},
        {"standard code", mode(1600, 900, 60), true},
        {"standard code", mode(1680, 1050, 60), true},
        {"standard code", mode(1920, 1200, 60), true},
        {"standard code", mode(1440, 900, 75), true},
        {"standard code", mode(1280, 720, 60), true},
        {"standard code", mode(2048, 1152, 60), true},
        {"standard code beyond the eight slots", mode(1920, 1080, 120), true},
        {"standard code beyond the eight slots", mode(1600, 1200, 85), true},
        {"CVT descriptor 50 Hz", mode(2560, 1440, 50), true},
        {"CVT descriptor 60 Hz", mode(2560, 1440, 60), true},
        {"CVT descriptor 75 Hz", mode(2560, 1440, 75), true},
        {"CVT descriptor 85 Hz", mode(2560, 1600, 85), true},
        {"CVT descriptor 50 Hz", mode(3840, 2160, 50), true},
        {"CVT descriptor 60 Hz, 4:3", mode(2304, 1728, 60), true},
        {"16:9 at 24 Hz", mode(3840, 2160, 24), true},
        {"16:9 at 30 Hz", mode(3840, 2160, 30), true},
        {"16:9 at 24 Hz", mode(1920, 1080, 24), true},
        {"16:9 at 30 Hz", mode(1920, 1080, 30), true},
        {"16:9 at 144 Hz", mode(2560, 1440, 144), true},
        {"16:10 at 24 Hz", mode(2560, 1600, 24), true},
        {"16:10 at 30 Hz", mode(2560, 1600, 30), true},
        {"16:10 at 144 Hz", mode(1920, 1200, 144), true},
        {"4:3 at 24 Hz", mode(1600, 1200, 24), true},
        {"4:3 at 30 Hz", mode(1600, 1200, 30), true},
        {"4:3 at 144 Hz", mode(1600, 1200, 144), true},
        {"no CVT ratio", mode(1366, 768, 60), true},
        {"no CVT ratio", mode(3440, 1440, 100), true},
        {"no CVT ratio", mode(2560, 1080, 144), true},
        {"5:4 below 60 Hz", mode(1280, 1024, 50), true},
        {"normal clock just below the descriptor's limit", mode(3440, 1440, 90), true},
        {"normal clock just above the descriptor's limit", mode(3440, 1440, 91), true},
        {"normal clock just below the descriptor's limit", mode(2560, 1440, 118), true},
        {"normal clock just above the descriptor's limit", mode(2560, 1440, 119), true},
        {"RBv1 clock just below the descriptor's limit", mode(3440, 1440, 119), true},
        {"RBv1 clock just above the descriptor's limit", mode(3440, 1440, 120), true},
        {"RBv2 clock just below the descriptor's limit", mode(3840, 1080, 144), true},
        {"RBv2 clock just above the descriptor's limit", mode(3840, 1080, 145), true},
        // Here the vertical front porch, beyond a descriptor's 6 bits, decides before the clock does.
        {"RBv2 clock just below the descriptor's limit, front porch too long", mode(3440, 1440, 122), true},
        {"RBv2 clock just above the descriptor's limit, front porch too long", mode(3440, 1440, 123), true},
        {"only DisplayID", mode(5120, 1440, 120), true},
        {"only DisplayID", mode(5120, 2880, 60), true},
        {"only DisplayID", mode(7680, 4320, 60), true},
        {"refresh not stated", mode(1920, 1080, 0), false},
        {"negative width", mode(-1920, 1080, 60), false},
        {"width beyond 16 bits, whose low 16 bits make another mode", mode(70000, 1080, 60), false},
        {"width whose low 16 bits are 0", mode(65536, 1080, 60), false},
        {"refresh beyond 16 bits, whose low 16 bits make another rate", mode(1920, 1200, 65596), false},
        {"clock beyond every descriptor", mode(41634, 41634, 227), false},
    };
}

std::vector<DisplayMode> modesOf(std::vector<BoundaryCase> const& cases) {
    std::vector<DisplayMode> modes;
    for (BoundaryCase const& c : cases) {
        modes.push_back(c.mode);
    }
    return modes;
}

std::vector<DisplayMode> foundModes(EDID const& edid) {
    std::vector<DisplayMode> found;
    for (VideoTiming const& timing : edidtest::readBackTimings(edid)) {
        found.push_back(timing.getDisplayMode(24));
    }
    return found;
}

// The table in two images: one would need more extension blocks than an EDID holds, and
// a full image may leave modes out.
std::vector<std::vector<BoundaryCase>> inTwoImages(std::vector<BoundaryCase> const& cases) {
    const auto middle = cases.begin() + static_cast<std::ptrdiff_t>(cases.size() / 2);
    return {{cases.begin(), middle}, {middle, cases.end()}};
}

TEST(EdidGenerationRoundTrip, EveryPlacementAndLimit) {
    const DisplayMode preferred = mode(1920, 1080, 60);
    for (std::vector<BoundaryCase> const& cases : inTwoImages(boundaryCases())) {
        SCOPED_TRACE("from " + std::string(cases.front().name) + " " + cases.front().mode.toString());
        const std::vector<DisplayMode> modes = modesOf(cases);
        for (CvtBlanking::Enum blanking : BLANKINGS) {
            SCOPED_TRACE(blanking);
            const EDID edid = generate(modes, preferred, blanking);
            ASSERT_TRUE(edid.isChecksumValid());
            const RoundTrip trip = checkRoundTrip(edid, modes, preferred, blanking);
            EXPECT_FALSE(trip.imageFull);
            EXPECT_TRUE(trip.passed()) << trip.describe();
            const std::vector<DisplayMode> found = foundModes(edid);
            for (BoundaryCase const& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " " + c.mode.toString());
                EXPECT_EQ(c.comesBack, edidtest::anyFound(found, edidtest::asAsked(c.mode)));
            }
            for (VideoTimingBlockExtension const& block : edid.getEdidExtensions<VideoTimingBlockExtension>()) {
                EXPECT_NE(0, block.dtdCount + block.cvtCount + block.stCount) << "an empty VTB block";
            }
        }
    }
}

// The modes the checker lists, each once.
std::set<test::EdidDecodeMode> checkerModes(test::EdidDecodeResult const& result) {
    return {result.modes.begin(), result.modes.end()};
}

std::set<test::EdidDecodeMode> projectModes(EDID const& edid) {
    std::set<test::EdidDecodeMode> modes;
    for (DisplayMode const& m : foundModes(edid)) {
        modes.insert({m.width, m.height, m.refreshHz});
    }
    return modes;
}

TEST(EdidGenerationRoundTrip, IndependentCheckerListsTheSameModes) {
    if (!test::EdidDecodeAvailable()) {
        GTEST_SKIP() << "edid-decode is not installed (Debian package edid-decode; build.sh installs it)";
    }
    const test::ScratchDirectory dir("edid-roundtrip");
    const std::vector<DisplayMode> table = modesOf(boundaryCases());
    const std::vector<Monitor> monitors = realWorldMonitors();
    struct Case {
        std::string name;
        EDID edid;
    };
    std::vector<Case> cases;
    for (CvtBlanking::Enum blanking : BLANKINGS) {
        std::ostringstream name;
        name << "boundary table, " << blanking;
        cases.push_back({name.str(), generate(table, mode(1920, 1080, 60), blanking)});
    }
    for (std::size_t i : {3, 11, 14, 21}) {
        Monitor const& m = monitors[i];
        cases.push_back({std::to_string(m.width) + "x" + std::to_string(m.height),
                         generate(modesOf(m), mode(m.width, m.height, 60), CvtBlanking::RBv1)});
    }
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        const test::EdidDecodeResult result = edidtest::decodeIndependently(c.edid, dir.file("generated.edid"));
        ASSERT_FALSE(result.output.empty());
        EXPECT_NE(255, result.exitStatus) << result.output;
        EXPECT_TRUE(result.structuralFailures.empty()) << result.output;
        EXPECT_EQ(projectModes(c.edid), checkerModes(result)) << result.output;
    }
}

} // namespace
} // namespace qx::sys
