/*
 * Turns timings into display modes and a display mode back into a timing. The mode lists build
 * each timing's mode at one depth, or at depths 16 and 24 merged. Lookup takes the first listed
 * timing whose mode matches. Generation starts from vesaInit and may switch to CVT reduced
 * blanking v1 when the monitor limits read from the EDID could not take the vesaInit clock.
 */
#include "core/sys/display/VideoTimingConversions.h"

#include "core/sys/display/DisplayModes.h"
#include "core/sys/display/cvt.h"

namespace qx::sys {

namespace {

constexpr std::int32_t HIGH_COLOUR_DEPTH = 16;
constexpr std::int32_t TRUE_COLOUR_DEPTH = 24;

// What the timing generator needs to know of the monitor.
struct MonitorLimits {
    // A null pointer means no clock cap is checked.
    const RangeLimits* rangeLimits = nullptr;
    bool digital = true;
};

MonitorLimits monitorLimitsOf(EDID const& edid) {
    if (!edid.isValid()) {
        return {};
    }
    return {edid.getMonitorRangeLimits(), edid.isVideoInputDefinitionDigital()};
}

// On a digital input, a clock beyond single-link DVI alone forces reduced blanking; otherwise only
// a range-limits clock check can, so an analog monitor without range limits never needs it.
bool needsReducedBlanking(VideoTiming const& timing, MonitorLimits const& monitor) {
    if (monitor.digital && !timing.isSuitableForSingleChannelDVI()) {
        return true;
    }
    return monitor.rangeLimits != nullptr && !monitor.rangeLimits->isPixelClockInRange(timing);
}

} // namespace

std::vector<DisplayMode> getDisplayModesFromVideoTimings(std::vector<VideoTiming> const& timings,
                                                         std::int32_t depth) {
    std::vector<DisplayMode> modes;
    modes.reserve(timings.size());
    for (auto const& timing : timings) {
        modes.push_back(timing.getDisplayMode(depth));
    }
    SortModesUnique(modes);
    return modes;
}

std::vector<DisplayMode> getDisplayModesFromVideoTimingsForAllDepths(std::vector<VideoTiming> const& timings) {
    return MergeModeLists(getDisplayModesFromVideoTimings(timings, HIGH_COLOUR_DEPTH),
                          getDisplayModesFromVideoTimings(timings, TRUE_COLOUR_DEPTH));
}

VideoTiming findVideoTimingMatchingDisplayMode(DisplayMode const& mode, std::vector<VideoTiming> const& timings) {
    for (auto const& timing : timings) {
        // Modes are compared at the wanted mode's own depth, and list order decides which of
        // several matching timings is returned.
        if (timing.getDisplayMode(mode.depth) == mode) {
            return timing;
        }
    }
    return VideoTiming();
}

VideoTiming findOrGenerateVideoTimingMatchingDisplayMode(DisplayMode const& mode,
                                                         std::vector<VideoTiming> const& timings, EDID const& edid) {
    VideoTiming found = findVideoTimingMatchingDisplayMode(mode, timings);
    // A listed but invalid match, such as a zeroed timing, does not stop generation.
    if (found.isValid()) {
        return found;
    }
    return generateVideoTimingForDisplayMode(mode, edid, true);
}

VideoTiming generateVideoTimingForDisplayMode(DisplayMode const& mode, EDID const& edid, bool allowReducedBlanking) {
    // These casts wrap values above 65535, so callers check sizeAndRateFitSixteenBits first.
    const auto width = static_cast<std::uint16_t>(mode.width);
    const auto height = static_cast<std::uint16_t>(mode.height);
    const auto refreshHz = static_cast<std::uint16_t>(mode.refreshHz);
    VideoTiming timing;
    // On failure no reduced-blanking attempt is made; the caller tests the result with isValid.
    if (!timing.vesaInit(width, height, refreshHz)) {
        return timing;
    }
    if (allowReducedBlanking && needsReducedBlanking(timing, monitorLimitsOf(edid))) {
        // A reduced-blanking rate that misses the whole refresh is still the
        // better offer than a clock the link or monitor cannot carry.
        (void)timing.cvtInit(CvtMode{width, height, refreshHz, CvtBlanking::RBv1});
    }
    // When cvtInit computes nothing it leaves the timing untouched, so the vesaInit timing is
    // returned.
    return timing;
}

} // namespace qx::sys
