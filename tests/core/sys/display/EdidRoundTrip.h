#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/sys/display/DisplayIdEdidBaseExtension.h"
#include "core/sys/display/DisplayMode.h"
#include "core/sys/display/EdidSerialiser.h"
#include "core/sys/display/EdidTimingDescriptor.h"
#include "core/sys/display/EdidVtbExtension.h"
#include "core/sys/display/VideoTiming.h"
#include "core/sys/display/cvt.h"
#include "core/sys/display/edid.h"
#include "tests/support/EdidDecode.h"

// A generated EDID read back with the project's own decoders and held against the modes
// it was generated from: what an EDID can carry must come back, nothing else may appear,
// and every full timing written must be the mode's own timing.
namespace qx::sys::edidtest {

// Timings are made from each number as unsigned 16-bit; a number beyond that would make
// the timing of another mode, so such a mode is never carried nor matched.
inline bool fitsSixteenBits(DisplayMode const& mode) {
    const auto fits = [](std::int32_t value) { return value == static_cast<std::uint16_t>(value); };
    return fits(mode.width) && fits(mode.height) && fits(mode.refreshHz);
}

// A mode as it was asked for, at the depth the read-back modes carry.
inline DisplayMode asAsked(DisplayMode const& mode) {
    return {mode.width, mode.height, 24, mode.refreshHz, 0};
}

// The mode's known (else normal-blanking CVT) timing; invalid when there is none.
inline VideoTiming knownTimingOf(DisplayMode const& mode) {
    VideoTiming timing;
    if (!timing.vesaInit(static_cast<std::uint16_t>(mode.width), static_cast<std::uint16_t>(mode.height),
                         static_cast<std::uint16_t>(mode.refreshHz))) {
        return VideoTiming();
    }
    return timing;
}

inline VideoTiming cvtTimingOf(DisplayMode const& mode, CvtBlanking::Enum blanking) {
    return VideoTiming(CvtMode{mode.width, mode.height, mode.refreshHz, blanking}, VideoFormat::RGB444);
}

// Every field of a DisplayID Type I descriptor holds the value: a 24-bit clock in 10 kHz
// units (which must keep the whole refresh) and counts stored minus one (the porches in
// 15 bits).
inline bool fitsTypeIDescriptor(VideoTiming const& t) {
    const auto fits = [](Axis const& a) {
        return a.active >= 1 && a.total > a.active && a.syncWidth >= 1 && a.frontPorch >= 1;
    };
    return t.isValid() && t.pixelClockKHz / 10 <= 0xFFFFFFu && fits(t.horizontal) && fits(t.vertical) &&
           keepsRefreshInClockUnits(t, 10);
}

// Some block of an EDID can carry the mode: its timing is valid, and a detailed timing
// descriptor can hold its known or its CVT timing, or a DisplayID descriptor its CVT timing.
inline bool edidCanCarry(DisplayMode const& mode, CvtBlanking::Enum blanking) {
    if (!fitsSixteenBits(mode)) {
        return false;
    }
    const VideoTiming known = knownTimingOf(mode);
    const VideoTiming cvt = cvtTimingOf(mode, blanking);
    return known.isValid() && (EDIDTimingDescriptor::holdsVideoTiming(known) ||
                               EDIDTimingDescriptor::holdsVideoTiming(cvt) || fitsTypeIDescriptor(cvt));
}

// The same mode, the width perhaps rounded down to CVT's 8-pixel cell, or a width
// with the same known timing (generation keeps one of the modes that share it).
inline bool sameMode(DisplayMode const& wanted, DisplayMode const& found) {
    if (!fitsSixteenBits(wanted) || found.height != wanted.height || found.refreshHz != wanted.refreshHz) {
        return false;
    }
    if (found.width == wanted.width || found.width == (wanted.width & ~7)) {
        return true;
    }
    const VideoTiming known = knownTimingOf(wanted);
    return known.isValid() && known == knownTimingOf(found);
}

// Base block and VTB blocks through the EDID's own gathering, then every DisplayID block
// through its decoder (the gathering passes over the DisplayID 1.x the generator writes).
inline std::vector<VideoTiming> readBackTimings(EDID const& edid) {
    std::vector<VideoTiming> timings = edid.getVideoTimings();
    for (DisplayIdEdidBaseExtension const& block : edid.getEdidExtensions<DisplayIdEdidBaseExtension>()) {
        for (VideoTiming const& timing : block.getVideoTimingsFromDetailedTimingDescriptors()) {
            timings.push_back(timing);
        }
    }
    return timings;
}

// The timings written in full: detailed timing descriptors of the base block and of the
// VTB blocks, and the DisplayID descriptors.
inline std::vector<VideoTiming> fullTimings(EDID const& edid) {
    std::vector<VideoTiming> timings = edid.getDetailedTimings();
    for (VideoTimingBlockExtension const& block : edid.getEdidExtensions<VideoTimingBlockExtension>()) {
        for (std::size_t i = 0; i < block.dtdCount; ++i) {
            timings.push_back(videoTimingFrom(block.getDetailedTimingDescriptor(i)));
        }
    }
    for (DisplayIdEdidBaseExtension const& block : edid.getEdidExtensions<DisplayIdEdidBaseExtension>()) {
        for (VideoTiming const& timing : block.getVideoTimingsFromDetailedTimingDescriptors()) {
            timings.push_back(timing);
        }
    }
    return timings;
}

// The fields a descriptor stores; the back porch is what the total leaves over, and a
// known row whose porches do not add up to its total reads back with another one.
inline bool sameStoredAxis(Axis const& a, Axis const& b) {
    return a.total == b.total && a.active == b.active && a.syncWidth == b.syncWidth && a.frontPorch == b.frontPorch &&
           a.negativeSync == b.negativeSync;
}

// Equal up to the clock's last 10 kHz, which the descriptors do not keep.
inline bool sameTiming(VideoTiming const& written, VideoTiming const& expected) {
    return expected.isValid() && sameStoredAxis(written.horizontal, expected.horizontal) &&
           sameStoredAxis(written.vertical, expected.vertical) &&
           written.pixelClockKHz / 10 == expected.pixelClockKHz / 10;
}

struct RoundTrip {
    std::vector<DisplayMode> lost;      // carriable, asked for, not found
    std::vector<DisplayMode> unasked;   // found, asked for by nobody
    std::vector<std::string> corrupted; // written in full, but no asked-for mode's own timing
    std::size_t cameBack = 0;           // asked-for modes found, carriable or not
    bool imageFull = false;             // all seven extension blocks used: modes may be left out

    [[nodiscard]] bool passed() const { return (lost.empty() || imageFull) && unasked.empty() && corrupted.empty(); }

    [[nodiscard]] std::string describe() const {
        std::ostringstream text;
        text << lost.size() << " lost, " << unasked.size() << " not asked for, " << corrupted.size()
             << " corrupted timings";
        for (DisplayMode const& mode : lost) {
            text << "\n  lost " << mode.width << "x" << mode.height << "@" << mode.refreshHz;
        }
        for (DisplayMode const& mode : unasked) {
            text << "\n  not asked for " << mode.width << "x" << mode.height << "@" << mode.refreshHz;
        }
        for (std::string const& timing : corrupted) {
            text << "\n  corrupted " << timing;
        }
        return text.str();
    }
};

inline bool anyWanted(std::vector<DisplayMode> const& wanted, DisplayMode const& found) {
    return std::any_of(wanted.begin(), wanted.end(), [&](DisplayMode const& mode) { return sameMode(mode, found); });
}

inline bool anyFound(std::vector<DisplayMode> const& found, DisplayMode const& wanted) {
    return std::any_of(found.begin(), found.end(), [&](DisplayMode const& mode) { return sameMode(wanted, mode); });
}

// `edid` as EDID::create made it from `modes`, `preferred` and `blanking`.
inline RoundTrip checkRoundTrip(EDID const& edid, std::vector<DisplayMode> const& modes, DisplayMode const& preferred,
                                CvtBlanking::Enum blanking) {
    RoundTrip result;
    result.imageFull = edid.getExtensionCount() >= 7;
    std::vector<DisplayMode> found;
    for (VideoTiming const& timing : readBackTimings(edid)) {
        found.push_back(timing.getDisplayMode(24));
    }
    std::vector<DisplayMode> asked{asAsked(preferred)};
    for (DisplayMode const& mode : modes) {
        asked.push_back(asAsked(mode));
        if (anyFound(found, asAsked(mode))) {
            ++result.cameBack;
        } else if (edidCanCarry(mode, blanking)) {
            result.lost.push_back(asAsked(mode));
        }
    }
    for (DisplayMode const& mode : found) {
        if (!anyWanted(asked, mode)) {
            result.unasked.push_back(mode);
        }
    }
    const auto timingOfAskedMode = [&](VideoTiming const& written) {
        const DisplayMode mode = written.getDisplayMode(24);
        return std::any_of(asked.begin(), asked.end(), [&](DisplayMode const& wanted) {
            return sameMode(wanted, mode) &&
                   (sameTiming(written, knownTimingOf(wanted)) || sameTiming(written, cvtTimingOf(wanted, blanking)));
        });
    };
    for (VideoTiming const& written : fullTimings(edid)) {
        if (!timingOfAskedMode(written)) {
            std::ostringstream text;
            text << written;
            result.corrupted.push_back(text.str());
        }
    }
    return result;
}

// The independent checker's reading of the image, written to `path` for it; a result
// with no output when the image cannot be written.
inline test::EdidDecodeResult decodeIndependently(EDID const& edid, std::string const& path) {
    if (!EdidSerialiser::writeToFile(edid, path)) {
        return {};
    }
    return test::RunEdidDecode(path);
}

} // namespace qx::sys::edidtest
