#pragma once

#include <cstdint>
#include <vector>

#include "core/sys/display/DisplayMode.h"
#include "core/sys/display/VideoTiming.h"
#include "core/sys/display/edid.h"

namespace qx::sys {

// Each timing's mode at that depth, sorted, modes differing only in clock merged.
[[nodiscard]] std::vector<DisplayMode> getDisplayModesFromVideoTimings(std::vector<VideoTiming> const& timings,
                                                                       std::int32_t depth);
// The modes at depths 16 and 24 together.
[[nodiscard]] std::vector<DisplayMode> getDisplayModesFromVideoTimingsForAllDepths(
    std::vector<VideoTiming> const& timings);

// The first timing whose mode at the wanted depth is the wanted mode (clock not
// compared), else the default, invalid timing.
[[nodiscard]] VideoTiming findVideoTimingMatchingDisplayMode(DisplayMode const& mode,
                                                             std::vector<VideoTiming> const& timings);

// A valid listed timing, else one generated with reduced blanking allowed.
[[nodiscard]] VideoTiming findOrGenerateVideoTimingMatchingDisplayMode(DisplayMode const& mode,
                                                                       std::vector<VideoTiming> const& timings,
                                                                       EDID const& edid);

// The known monitor timing or the CVT normal-blanking timing of the mode; with
// reduced blanking allowed, CVT reduced blanking instead when the monitor could
// not take the normal-blanking clock (a digital input above single-link DVI, or
// a range-limits clock cap). An EDID that is not valid counts as digital
// without range limits. Test the result with isValid.
[[nodiscard]] VideoTiming generateVideoTimingForDisplayMode(DisplayMode const& mode, EDID const& edid,
                                                            bool allowReducedBlanking);

} // namespace qx::sys
