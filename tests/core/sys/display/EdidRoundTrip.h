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
#include "tests/support/EdidCarriage.h"
#include "tests/support/EdidDecode.h"
#include "tests/support/EdidPlacements.h"

// A generated EDID read back with the project's own decoders and held against the modes
// it was generated from: what an EDID can carry must come back, nothing else may appear,
// every full timing written must be the mode's own timing, and a mode may stand in
// DisplayID only when no VTB entry can take it. What a block can carry is judged from the
// block layouts (tests/support/EdidCarriage.h), never by the rules of the code under test.
namespace qx::sys::edidtest {

// A mode as it was asked for, at the depth the read-back modes carry.
inline DisplayMode asAsked(DisplayMode const& mode) {
    return {mode.width, mode.height, 24, mode.refreshHz, 0};
}

// The timing is the mode's own: its actives (the width perhaps rounded down to CVT's
// 8-pixel cell) and its whole refresh. Timings are made from 16-bit numbers, so one made
// for a larger number is another mode's.
inline bool isTimingOf(VideoTiming const& timing, DisplayMode const& mode) {
    return timing.isValid() && timing.vertical.active == mode.height &&
           (timing.horizontal.active == mode.width || timing.horizontal.active == (mode.width & ~7)) &&
           timing.getIntegerVerticalRefreshRateHz() == mode.refreshHz;
}

// The mode's known (else normal-blanking CVT) timing; invalid when it has none.
inline VideoTiming knownTimingOf(DisplayMode const& mode) {
    VideoTiming timing;
    if (!timing.vesaInit(static_cast<std::uint16_t>(mode.width), static_cast<std::uint16_t>(mode.height),
                         static_cast<std::uint16_t>(mode.refreshHz)) ||
        !isTimingOf(timing, mode)) {
        return VideoTiming();
    }
    return timing;
}

inline VideoTiming cvtTimingOf(DisplayMode const& mode, CvtBlanking::Enum blanking) {
    const VideoTiming timing(CvtMode{mode.width, mode.height, mode.refreshHz, blanking}, VideoFormat::RGB444);
    return isTimingOf(timing, mode) ? timing : VideoTiming();
}

inline test::RasterAxis rasterOf(Axis const& axis) {
    return {axis.active, axis.total, axis.frontPorch, axis.syncWidth, axis.border};
}

inline test::RasterTiming rasterOf(VideoTiming const& timing) {
    return {rasterOf(timing.horizontal), rasterOf(timing.vertical), timing.pixelClockKHz};
}

inline bool dtdHolds(VideoTiming const& timing, DisplayMode const& mode) {
    return timing.isValid() && test::DetailedDescriptorHolds(rasterOf(timing), mode.refreshHz);
}

// A VTB entry can carry the mode: a standard code or CVT descriptor, or a detailed timing
// descriptor holding its known or its CVT timing.
inline bool vtbCanCarry(DisplayMode const& mode, CvtBlanking::Enum blanking) {
    return test::StandardCodeCarries(mode.width, mode.height, mode.refreshHz) ||
           test::CvtDescriptorCarries(mode.width, mode.height, mode.refreshHz) ||
           dtdHolds(knownTimingOf(mode), mode) || dtdHolds(cvtTimingOf(mode, blanking), mode);
}

// Some block of an EDID can carry the mode: it has a timing (which is what every code
// reads back as), and a VTB entry or a DisplayID descriptor can carry it.
inline bool edidCanCarry(DisplayMode const& mode, CvtBlanking::Enum blanking) {
    if (!knownTimingOf(mode).isValid()) {
        return false;
    }
    const VideoTiming cvt = cvtTimingOf(mode, blanking);
    return vtbCanCarry(mode, blanking) ||
           (cvt.isValid() && test::DisplayIdTypeIHolds(rasterOf(cvt), mode.refreshHz));
}

// Generation sends a mode to DisplayID when its CVT timing is too large for a detailed
// timing descriptor: a clock of 655,350 kHz or more, or a side beyond 12 bits.
inline bool cvtTooLargeForDtd(DisplayMode const& mode, CvtBlanking::Enum blanking) {
    constexpr std::uint32_t LARGEST_CLOCK_KHZ = 655350;
    constexpr int LARGEST_SIDE = 4095;
    const VideoTiming cvt = cvtTimingOf(mode, blanking);
    return cvt.isValid() &&
           (cvt.pixelClockKHz >= LARGEST_CLOCK_KHZ || mode.width > LARGEST_SIDE || mode.height > LARGEST_SIDE);
}

// Where the mode may stand among the extensions: DisplayID only when no VTB entry can carry
// it or its CVT timing is too large for a detailed timing descriptor, a VTB block only when
// it is not.
inline bool mayStandIn(test::EdidPlacement placement, DisplayMode const& mode, CvtBlanking::Enum blanking) {
    switch (placement) {
    case test::EdidPlacement::DisplayId:
        return !vtbCanCarry(mode, blanking) || cvtTooLargeForDtd(mode, blanking);
    case test::EdidPlacement::VtbDtd:
    case test::EdidPlacement::VtbCvtDescriptor:
    case test::EdidPlacement::VtbStandardCode:
        return !cvtTooLargeForDtd(mode, blanking);
    default:
        return true;
    }
}

inline bool inExtension(test::EdidPlacement placement) {
    return placement != test::EdidPlacement::Established && placement != test::EdidPlacement::StandardCode &&
           placement != test::EdidPlacement::BaseBlockDtd;
}

// The same mode, the width perhaps rounded down to CVT's 8-pixel cell, or a width
// with the same known timing (generation keeps one of the modes that share it).
inline bool sameMode(DisplayMode const& wanted, DisplayMode const& found) {
    if (found.height != wanted.height || found.refreshHz != wanted.refreshHz) {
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
    std::vector<std::string> misplaced; // in an extension that no asked-for mode of its size belongs in
    std::size_t cameBack = 0;           // asked-for modes found, carriable or not
    bool imageFull = false;             // all seven extension blocks used: modes may be left out

    [[nodiscard]] bool passed() const {
        return (lost.empty() || imageFull) && unasked.empty() && corrupted.empty() && misplaced.empty();
    }

    [[nodiscard]] std::string describe() const {
        std::ostringstream text;
        text << lost.size() << " lost, " << unasked.size() << " not asked for, " << corrupted.size()
             << " corrupted timings, " << misplaced.size() << " misplaced";
        for (DisplayMode const& mode : lost) {
            text << "\n  lost " << mode.width << "x" << mode.height << "@" << mode.refreshHz;
        }
        for (DisplayMode const& mode : unasked) {
            text << "\n  not asked for " << mode.width << "x" << mode.height << "@" << mode.refreshHz;
        }
        for (std::string const& timing : corrupted) {
            text << "\n  corrupted " << timing;
        }
        for (std::string const& where : misplaced) {
            text << "\n  misplaced " << where;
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

inline DisplayMode modeOf(test::PlacedMode const& placed) {
    return {placed.width, placed.height, 24, placed.refreshHz, 0};
}

// Every mode the image lists, with the block it stands in, read from the bytes.
inline std::vector<test::PlacedMode> placedModes(EDID const& edid) {
    return test::ReadPlacedModes(edid.raw.data(), edid.getLength());
}

// The placements of the image's modes that are `wanted`.
inline std::vector<test::EdidPlacement> placementsOf(std::vector<test::PlacedMode> const& placed,
                                                     DisplayMode const& wanted) {
    std::vector<test::EdidPlacement> where;
    for (test::PlacedMode const& p : placed) {
        if (sameMode(wanted, modeOf(p))) {
            where.push_back(p.placement);
        }
    }
    return where;
}

inline std::vector<std::string> misplacedModes(EDID const& edid, std::vector<DisplayMode> const& modes,
                                               CvtBlanking::Enum blanking) {
    std::vector<std::string> misplaced;
    for (test::PlacedMode const& p : placedModes(edid)) {
        if (!inExtension(p.placement)) {
            continue;
        }
        const bool belongs = std::any_of(modes.begin(), modes.end(), [&](DisplayMode const& mode) {
            return sameMode(asAsked(mode), modeOf(p)) && mayStandIn(p.placement, mode, blanking);
        });
        if (!belongs) {
            std::ostringstream text;
            text << p.width << "x" << p.height << "@" << p.refreshHz << " in " << p.placement;
            misplaced.push_back(text.str());
        }
    }
    return misplaced;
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
    result.misplaced = misplacedModes(edid, modes, blanking);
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
