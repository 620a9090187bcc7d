/*
 * Round-trip tests of EDID::create: images are generated from lists of modes under each CVT
 * blanking, read back, and every mode is checked to come back in the block the generator should
 * use. A table of boundary cases pins down each placement and each limit. A table of real-world
 * monitors checks that their modes all fit. Another test checks the oracle's judgement of what
 * each descriptor field can carry. When edid-decode is installed, a last test compares its list of
 * modes with two readers of this project.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/sys/display/EdidGeneration.h"
#include "core/sys/display/edid.h"
#include "tests/core/sys/display/EdidRoundTrip.h"
#include "tests/support/EdidCarriage.h"
#include "tests/support/EdidPlacements.h"
#include "tests/support/ScratchDirectory.h"

namespace qx::sys {
namespace {

using edidtest::checkRoundTrip;
using edidtest::RoundTrip;

constexpr DisplayMode NO_MODE{0, 0, 0, 0, 0};
// The three-entry `where` lists of BoundaryCase are indexed by this enum's value through at(), so
// they must follow the order Normal, RBv1, RBv2.
constexpr CvtBlanking::Enum BLANKINGS[] = {CvtBlanking::Normal, CvtBlanking::RBv1, CvtBlanking::RBv2};

// Every mode is 24-bit, and its last field is 0.
DisplayMode mode(int width, int height, int refreshHz) { return {width, height, 24, refreshHz, 0}; }

// The monitor id, the size {60, 34} and the absence of tiling are fixed, so images differ only in
// modes, preferred mode and blanking.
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

// The checker test picks entries 3, 11, 14 and 21 by index, so inserting or reordering entries
// changes which monitors it decodes.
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
    // Native rates come first. The third condition keeps a smaller size equal to the native one
    // from being listed twice: a 1280x1024 monitor gets its own 60 and 75 Hz modes, not a second
    // 1280x1024@60. A 1366x768 monitor gains 640x480, 800x600, 1024x768 and 1280x720, and
    // 1280x1024 is left out because its 1024 lines exceed 768.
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
    // The total is counted once, before the loop, so each blanking kind is held to the same
    // number. The assertion keeps the table from shrinking below 200 modes.
    std::size_t total = 0;
    for (Monitor const& monitor : realWorldMonitors()) {
        total += modesOf(monitor).size();
    }
    ASSERT_GE(total, 200u);
    for (CvtBlanking::Enum blanking : BLANKINGS) {
        SCOPED_TRACE(blanking);
        std::size_t back = 0;
        // std::map keeps placements in enum order, so the printed figures come out in a stable
        // order.
        std::map<test::EdidPlacement, std::size_t> placed;
        for (Monitor const& monitor : realWorldMonitors()) {
            const std::vector<DisplayMode> modes = modesOf(monitor);
            const DisplayMode preferred = mode(monitor.width, monitor.height, 60);
            const EDID edid = generate(modes, preferred, blanking);
            const RoundTrip trip = checkRoundTrip(edid, modes, preferred, blanking);
            // The number of modes that came back is summed across monitors and must equal the
            // total by the end.
            back += trip.cameBack;
            EXPECT_TRUE(trip.passed()) << monitor.width << "x" << monitor.height << ": " << trip.describe();
            for (test::PlacedMode const& p : edidtest::placedModes(edid)) {
                ++placed[p.placement];
            }
        }
        std::cout << "[ figures  ] " << blanking << ": " << back << " of " << total << " modes came back; listed as";
        // The first entry is preceded by a space and every later one by a comma.
        const char* separator = " ";
        for (auto const& [placement, count] : placed) {
            std::cout << separator << placement << " " << count;
            separator = ", ";
        }
        std::cout << "\n";
        EXPECT_EQ(total, back) << "every mode of these monitors fits some block";
    }
}

using Placement = test::EdidPlacement;
constexpr Placement ESTABLISHED = Placement::Established;
constexpr Placement STANDARD = Placement::StandardCode;
constexpr Placement VTB_STANDARD = Placement::VtbStandardCode;
constexpr Placement CVT = Placement::VtbCvtDescriptor;
constexpr Placement VTB_DTD = Placement::VtbDtd;
constexpr Placement DISPLAYID = Placement::DisplayId;

// One of each placement and each limit of the generator, with the blocks its mode must
// stand in: `where` holds one placement for every blanking kind, or one for each of Normal,
// RBv1 and RBv2; none for a mode no block may list.
struct BoundaryCase {
    const char* name;
    DisplayMode mode;
    std::vector<Placement> where;

    // An empty `where` means the mode must not appear in any block.
    [[nodiscard]] bool comesBack() const { return !where.empty(); }

    [[nodiscard]] std::vector<Placement> placementsUnder(CvtBlanking::Enum blanking) const {
        if (where.empty()) {
            return {};
        }
        // One entry holds for every blanking kind; otherwise the entry matching the blanking kind
        // is chosen.
        return {where.size() == 1 ? where.front() : where.at(static_cast<std::size_t>(blanking))};
    }
};

// The table's preferred mode, which its base-block DTD lists as well.
constexpr DisplayMode TABLE_PREFERRED{1920, 1080, 24, 60, 0};

// Under RBv2 a 1440-line mode from about 110 Hz on has a vertical front porch beyond a
// detailed timing's 6 bits, and its normal-blanking timing is too fast for one: DisplayID.
// Generation takes the modes by size, so the eight base-block codes go to the eight
// smallest codable modes of an image and the rest to a VTB block.
std::vector<BoundaryCase> boundaryCases() {
    // The order matters: inTwoImages splits the list at its midpoint, and the comment above about
    // the eight base-block codes holds for each half. Moving an entry across the midpoint can
    // change whether it falls beyond the eight slots. The last six entries are invalid modes that
    // no block may list.
    return {
        {"established", mode(640, 480, 60), {ESTABLISHED}},
        {"established", mode(800, 600, 60), {ESTABLISHED}},
        {"established", mode(1024, 768, 75), {ESTABLISHED}},
        {"established", mode(1280, 1024, 75), {ESTABLISHED}},
        {"standard code", mode(1920, 1080, 60), {STANDARD}},
        {"standard code", mode(1280, 1024, 60), {STANDARD}},
        {"standard code", mode(1600, 900, 60), {STANDARD}},
        {"standard code", mode(1680, 1050, 60), {STANDARD}},
        {"standard code beyond the eight slots", mode(1920, 1200, 60), {VTB_STANDARD}},
        {"standard code", mode(1440, 900, 75), {STANDARD}},
        {"standard code", mode(1280, 720, 60), {STANDARD}},
        {"standard code beyond the eight slots", mode(2048, 1152, 60), {VTB_STANDARD}},
        {"standard code", mode(1920, 1080, 120), {STANDARD}},
        {"standard code", mode(1600, 1200, 85), {STANDARD}},
        {"CVT descriptor 50 Hz", mode(2560, 1440, 50), {CVT}},
        {"CVT descriptor 60 Hz", mode(2560, 1440, 60), {CVT}},
        {"CVT descriptor 75 Hz", mode(2560, 1440, 75), {CVT}},
        {"CVT descriptor 85 Hz", mode(2560, 1600, 85), {CVT}},
        {"CVT descriptor 50 Hz", mode(3840, 2160, 50), {CVT}},
        {"CVT descriptor 60 Hz, 4:3", mode(2304, 1728, 60), {CVT}},
        {"16:9 at 24 Hz", mode(3840, 2160, 24), {VTB_DTD}},
        {"16:9 at 30 Hz", mode(3840, 2160, 30), {VTB_DTD}},
        {"16:9 at 24 Hz", mode(1920, 1080, 24), {VTB_DTD}},
        {"16:9 at 30 Hz", mode(1920, 1080, 30), {VTB_DTD}},
        {"16:9 at 144 Hz", mode(2560, 1440, 144), {DISPLAYID, VTB_DTD, DISPLAYID}},
        {"16:10 at 24 Hz", mode(2560, 1600, 24), {VTB_DTD}},
        {"16:10 at 30 Hz", mode(2560, 1600, 30), {VTB_DTD}},
        {"16:10 at 144 Hz", mode(1920, 1200, 144), {VTB_DTD}},
        {"4:3 at 24 Hz", mode(1600, 1200, 24), {VTB_DTD}},
        {"4:3 at 30 Hz", mode(1600, 1200, 30), {VTB_DTD}},
        {"4:3 at 144 Hz", mode(1600, 1200, 144), {VTB_DTD}},
        {"no CVT ratio", mode(1366, 768, 60), {VTB_DTD}},
        {"no CVT ratio", mode(3440, 1440, 100), {DISPLAYID, VTB_DTD, VTB_DTD}},
        {"no CVT ratio", mode(2560, 1080, 144), {VTB_DTD}},
        {"5:4 below 60 Hz", mode(1280, 1024, 50), {VTB_DTD}},
        {"normal clock just below the descriptor's limit", mode(3440, 1440, 90), {VTB_DTD}},
        {"normal clock just above the descriptor's limit", mode(3440, 1440, 91), {DISPLAYID, VTB_DTD, VTB_DTD}},
        {"normal clock just below the descriptor's limit", mode(2560, 1440, 118), {VTB_DTD}},
        {"normal clock just above the descriptor's limit", mode(2560, 1440, 119), {DISPLAYID, VTB_DTD, DISPLAYID}},
        {"RBv1 clock just below the descriptor's limit", mode(3440, 1440, 119), {DISPLAYID, VTB_DTD, DISPLAYID}},
        {"RBv1 clock just above the descriptor's limit", mode(3440, 1440, 120), {DISPLAYID}},
        {"RBv2 clock just below the descriptor's limit", mode(3840, 1080, 144), {DISPLAYID, DISPLAYID, VTB_DTD}},
        {"RBv2 clock just above the descriptor's limit", mode(3840, 1080, 145), {DISPLAYID}},
        // Here the vertical front porch, beyond a descriptor's 6 bits, decides before the clock does.
        {"RBv2 clock just below the descriptor's limit, front porch too long", mode(3440, 1440, 122), {DISPLAYID}},
        {"RBv2 clock just above the descriptor's limit, front porch too long", mode(3440, 1440, 123), {DISPLAYID}},
        {"only DisplayID", mode(5120, 1440, 120), {DISPLAYID}},
        {"only DisplayID", mode(5120, 2880, 60), {DISPLAYID}},
        {"only DisplayID", mode(7680, 4320, 60), {DISPLAYID}},
        {"refresh not stated", mode(1920, 1080, 0), {}},
        {"negative width", mode(-1920, 1080, 60), {}},
        {"width beyond 16 bits, whose low 16 bits make another mode", mode(70000, 1080, 60), {}},
        {"width whose low 16 bits are 0", mode(65536, 1080, 60), {}},
        {"refresh beyond 16 bits, whose low 16 bits make another rate", mode(1920, 1200, 65596), {}},
        {"clock beyond every descriptor", mode(41634, 41634, 227), {}},
    };
}

std::vector<DisplayMode> modesOf(std::vector<BoundaryCase> const& cases) {
    std::vector<DisplayMode> modes;
    for (BoundaryCase const& c : cases) {
        modes.push_back(c.mode);
    }
    return modes;
}

// Every timing read back is turned into a 24-bit DisplayMode, for comparing with the modes asked
// for.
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
    // Integer division puts the extra case of an odd-sized list in the second image.
    const auto middle = cases.begin() + static_cast<std::ptrdiff_t>(cases.size() / 2);
    return {{cases.begin(), middle}, {middle, cases.end()}};
}

// Sorting makes the comparison ignore order, while a vector still counts duplicates, so a mode
// listed twice in one placement fails.
std::vector<Placement> sorted(std::vector<Placement> placements) {
    std::sort(placements.begin(), placements.end());
    return placements;
}

TEST(EdidGenerationRoundTrip, EveryPlacementAndLimit) {
    const DisplayMode preferred = TABLE_PREFERRED;
    for (std::vector<BoundaryCase> const& cases : inTwoImages(boundaryCases())) {
        SCOPED_TRACE("from " + std::string(cases.front().name) + " " + cases.front().mode.toString());
        const std::vector<DisplayMode> modes = modesOf(cases);
        for (CvtBlanking::Enum blanking : BLANKINGS) {
            SCOPED_TRACE(blanking);
            const EDID edid = generate(modes, preferred, blanking);
            // A bad checksum stops this blanking kind at once, since nothing read from the image
            // could be trusted.
            ASSERT_TRUE(edid.isChecksumValid());
            const RoundTrip trip = checkRoundTrip(edid, modes, preferred, blanking);
            // The image must not be full, so a missing mode points to a placement rule and not to
            // a lack of room.
            EXPECT_FALSE(trip.imageFull);
            EXPECT_TRUE(trip.passed()) << trip.describe();
            const std::vector<DisplayMode> found = foundModes(edid);
            const std::vector<test::PlacedMode> placed = edidtest::placedModes(edid);
            for (BoundaryCase const& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " " + c.mode.toString());
                EXPECT_EQ(c.comesBack(), edidtest::anyFound(found, edidtest::asAsked(c.mode)));
                std::vector<Placement> expected = c.placementsUnder(blanking);
                // The preferred mode appears in the table's first half, and it is expected in the
                // base-block DTD as well as in its own placement.
                if (c.mode == TABLE_PREFERRED) {
                    expected.push_back(Placement::BaseBlockDtd);
                }
                EXPECT_EQ(sorted(expected), sorted(edidtest::placementsOf(placed, edidtest::asAsked(c.mode))));
            }
            // The generator must not emit a VTB block with no DTDs, no CVT descriptors and no
            // standard codes.
            for (VideoTimingBlockExtension const& block : edid.getEdidExtensions<VideoTimingBlockExtension>()) {
                EXPECT_NE(0, block.dtdCount + block.cvtCount + block.stCount) << "an empty VTB block";
            }
        }
    }
}

// The oracle's own judgement of what each block can carry, at the limits of the fields.
TEST(EdidGenerationRoundTrip, TheOracleJudgesBlocksByTheirFields) {
    using test::RasterTiming;
    // Horizontal and vertical fields in the order active, total, front porch, sync, and the clock
    // in kHz; the last field of each axis is 0.
    const auto raster = [](int hActive, int hTotal, int hFront, int hSync, int vActive, int vTotal, int vFront,
                           int vSync, std::uint64_t clockKHz) {
        return RasterTiming{{hActive, hTotal, hFront, hSync, 0}, {vActive, vTotal, vFront, vSync, 0}, clockKHz};
    };
    // 148,500 kHz over 2200 x 1125 gives 60 Hz, the refresh each case passes as the second
    // argument.
    const RasterTiming cea1080p = raster(1920, 2200, 88, 44, 1080, 1125, 4, 5, 148500);
    // A vertical front porch of 64 is one more than 6 bits hold. 148.5 MHz over 2200 x 1200 gives
    // 56.25 Hz, passed as 56.
    const RasterTiming longVerticalPorch = raster(1920, 2200, 88, 44, 1080, 1200, 64, 5, 148500);
    // 655,350 kHz is 65,535 units of 10 kHz, the most 16 bits hold; 655,360 kHz needs 65,536. Both
    // run at about 66.2 Hz over 4400 x 2250.
    const RasterTiming fastest = raster(3840, 4400, 176, 88, 2160, 2250, 8, 10, 655350);
    const RasterTiming tooFast = raster(3840, 4400, 176, 88, 2160, 2250, 8, 10, 655360);
    // 10,010 kHz over 400 x 250 gives 100.1 Hz. Stored in 10 kHz units, 10,009 kHz truncates to
    // 10,000.
    const RasterTiming slowest = raster(320, 400, 16, 32, 240, 250, 3, 4, 10010);
    const RasterTiming readsBackAt10MHz = raster(320, 400, 16, 32, 240, 250, 3, 4, 10009);
    // 60.503 Hz rounds to 61; its 10 kHz field reads back as 60.495 Hz.
    const RasterTiming losesItsRefresh = raster(1000, 1100, 40, 40, 1000, 1010, 3, 5, 67219);
    const RasterTiming keepsItsRefresh = raster(1000, 1100, 40, 40, 1000, 1010, 3, 5, 67220);
    // 2,039,760 kHz over 7760 x 4381 gives 60 Hz. 7680 active pixels exceed the 4095 that a DTD's
    // 12-bit field holds.
    const RasterTiming wide = raster(7680, 7760, 8, 32, 4320, 4381, 47, 8, 2039760);
    const RasterTiming noFrontPorch = raster(7680, 7760, 0, 32, 4320, 4381, 47, 8, 2039760);
    // 167,772,160 kHz is 2^24 units of 10 kHz, one past what 24 bits hold. Over 41712 x 41679 it
    // gives about 96.5 Hz, passed as 97.
    const RasterTiming beyond24Bits = raster(41632, 41712, 8, 32, 41634, 41679, 30, 8, 167772160);
    struct Case {
        const char* name;
        bool judged;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"DTD: 1080p", test::DetailedDescriptorHolds(cea1080p, 60), true},
        {"DTD: vertical front porch of 64", test::DetailedDescriptorHolds(longVerticalPorch, 56), false},
        {"DTD: 655,350 kHz", test::DetailedDescriptorHolds(fastest, 66), true},
        {"DTD: 655,360 kHz", test::DetailedDescriptorHolds(tooFast, 66), false},
        {"DTD: 10,010 kHz", test::DetailedDescriptorHolds(slowest, 100), true},
        {"DTD: 10,009 kHz reads back as 10,000", test::DetailedDescriptorHolds(readsBackAt10MHz, 100), false},
        {"DTD: a refresh the 10 kHz field loses", test::DetailedDescriptorHolds(losesItsRefresh, 61), false},
        {"DTD: a refresh the 10 kHz field keeps", test::DetailedDescriptorHolds(keepsItsRefresh, 61), true},
        {"DTD: 7680 wide", test::DetailedDescriptorHolds(wide, 60), false},
        {"Type I: 7680 wide", test::DisplayIdTypeIHolds(wide, 60), true},
        {"Type I: front porch 0", test::DisplayIdTypeIHolds(noFrontPorch, 60), false},
        {"Type I: 10,009 kHz reads back as 10,000", test::DisplayIdTypeIHolds(readsBackAt10MHz, 100), false},
        {"Type I: a refresh the 10 kHz field loses", test::DisplayIdTypeIHolds(losesItsRefresh, 61), false},
        {"Type I: clock beyond 24 bits", test::DisplayIdTypeIHolds(beyond24Bits, 97), false},
        {"standard code: 1920x1080@60", test::StandardCodeCarries(1920, 1080, 60), true},
        {"standard code: 1280x1024@75", test::StandardCodeCarries(1280, 1024, 75), true},
        {"standard code: no ratio", test::StandardCodeCarries(1366, 768, 60), false},
        {"standard code: wider than 2288", test::StandardCodeCarries(2560, 1440, 60), false},
        {"standard code: below 60 Hz", test::StandardCodeCarries(1024, 768, 59), false},
        {"standard code: the empty-slot marker", test::StandardCodeCarries(256, 160, 61), false},
        {"CVT descriptor: 2560x1440@60", test::CvtDescriptorCarries(2560, 1440, 60), true},
        {"CVT descriptor: 4:3 at 85 Hz", test::CvtDescriptorCarries(2304, 1728, 85), true},
        {"CVT descriptor: 72 Hz", test::CvtDescriptorCarries(2560, 1440, 72), false},
        {"CVT descriptor: 5:4", test::CvtDescriptorCarries(1280, 1024, 60), false},
        {"CVT descriptor: odd height", test::CvtDescriptorCarries(1500, 1125, 60), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.judged);
    }
}

// The modes the checker lists, each once.
std::set<test::EdidDecodeMode> checkerModes(test::EdidDecodeResult const& result) {
    return {result.modes.begin(), result.modes.end()};
}

// The colour depth is dropped, since only width, height and refresh are compared with the checker.
std::set<test::EdidDecodeMode> projectModes(EDID const& edid) {
    std::set<test::EdidDecodeMode> modes;
    for (DisplayMode const& m : foundModes(edid)) {
        modes.insert({m.width, m.height, m.refreshHz});
    }
    return modes;
}

std::set<test::EdidDecodeMode> placementReaderModes(EDID const& edid) {
    std::set<test::EdidDecodeMode> modes;
    for (test::PlacedMode const& m : edidtest::placedModes(edid)) {
        modes.insert({m.width, m.height, m.refreshHz});
    }
    return modes;
}

TEST(EdidGenerationRoundTrip, IndependentCheckerListsTheSameModes) {
    // The test is skipped, not failed, when the tool is absent, so the other round-trip tests
    // still run.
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
    // The boundary table is generated once under each blanking, always with 1080p60 as the
    // preferred mode.
    for (CvtBlanking::Enum blanking : BLANKINGS) {
        std::ostringstream name;
        name << "boundary table, " << blanking;
        cases.push_back({name.str(), generate(table, mode(1920, 1080, 60), blanking)});
    }
    // Index 3 is a 1920x1080 panel from 24 to 144 Hz, 11 a 3440x1440 panel from 50 to 165 Hz, 14 a
    // 3840x2160 panel from 24 to 60 Hz, and 21 the 7680x4320 panel; each is generated under RBv1.
    for (std::size_t i : {3, 11, 14, 21}) {
        Monitor const& m = monitors[i];
        cases.push_back({std::to_string(m.width) + "x" + std::to_string(m.height),
                         generate(modesOf(m), mode(m.width, m.height, 60), CvtBlanking::RBv1)});
    }
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case passes the same scratch file path to the checker.
        const test::EdidDecodeResult result = edidtest::decodeIndependently(c.edid, dir.file("generated.edid"));
        ASSERT_FALSE(result.output.empty());
        // An exit status of 255 is rejected, while other non-zero statuses may pass; the full
        // output is shown on failure.
        EXPECT_NE(255, result.exitStatus) << result.output;
        EXPECT_TRUE(result.structuralFailures.empty()) << result.output;
        EXPECT_EQ(projectModes(c.edid), checkerModes(result)) << result.output;
        // The placement tests read the image with a reader of their own: it must list what the checker lists.
        EXPECT_EQ(placementReaderModes(c.edid), checkerModes(result)) << result.output;
    }
}

} // namespace
} // namespace qx::sys
