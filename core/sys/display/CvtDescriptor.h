#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/sys/display/ModeDescriptions.h"
#include "core/sys/display/VideoTiming.h"
#include "core/sys/display/cvt.h"

namespace qx::sys {

// --- EDID standard timings ---------------------------------------------------------
// A 16-bit code, low byte first in the EDID: bits 7..0 width / 8 - 31, bits 13..8
// refresh - 60, bits 15..14 aspect (16:10, 4:3, 5:4, 16:9). 0x0101 is an unused slot.

inline constexpr std::uint16_t UNUSED_STANDARD_TIMING = 0x0101;

// Writes the code of each codable mode in list order, skipping the others; the
// caller provides room for one code per mode. Returns the number written.
[[nodiscard]] std::uint8_t CreateStandardTimings(std::vector<CvtMode> const& modes, std::uint16_t* codes);

// False only for the unused-slot marker.
[[nodiscard]] bool isStdTimingValid(std::uint16_t code);

// The mode's code, when the code reads back as the mode itself: the width may lose
// its last three bits, but the height, which the reader computes from the width and
// the aspect, must come out as it was (a 4:3 or 5:4 width off the 8-pixel step
// gives another height).
[[nodiscard]] bool StandardTimingCarries(CvtMode const& mode, std::uint16_t& code);

// Aspect code 0 is always 16:10, also in EDIDs older than 1.3 that meant 1:1.
void stdTimingToWHF(std::uint16_t code, std::uint16_t& width, std::uint16_t& height, std::uint16_t& refreshHz);

// The code's size and rate at `depth`, pixel clock 0.
[[nodiscard]] DisplayMode stdTimingToDisplayMode(std::uint16_t code, std::int32_t depth);

// A report's entry for the code's mode at `depth`: the mode's text, or the mode
// with the refresh that the known or CVT timing of that size would have when no
// timing of the code's refresh exists.
void describeStandardTiming(std::uint16_t code, std::int32_t depth, ModeDescriptions& descriptions);

// The known timing of the code's size and rate, else CVT with normal blanking.
[[nodiscard]] VideoTiming stdTimingToVideoTiming(std::uint16_t code);

// --- EDID 1.4 CVT 3-byte timing codes --------------------------------------------------

// Laid exactly over the three EDID bytes, so an array of descriptors is the raw byte run.
class CvtDescriptor {
public:
    enum AspectRatio : std::uint8_t {
        Aspect4x3 = 0,
        Aspect16x9 = 1,
        Aspect16x10 = 2,
        Aspect15x9 = 3,
    };

    CvtDescriptor() = default;
    // The mode's lines and aspect, its rate bit and that rate as the preferred one.
    explicit CvtDescriptor(CvtMode const& mode);

    [[nodiscard]] std::int32_t getVerticalActive() const;
    void setVerticalActive(std::int32_t lines);
    [[nodiscard]] AspectRatio getAspectRatio() const;
    void setAspectRatio(AspectRatio aspect);
    // 50, 60, 75 or 85.
    [[nodiscard]] std::int32_t getPreferredRefreshRate() const;
    // Only 50, 60, 75 and 85 change anything.
    void setPreferredRefreshRate(std::int32_t refreshHz);
    // Sets the rate's normal-blanking bit and raises the preferred rate to it.
    void setRefreshRate(std::int32_t refreshHz);

    // Each advertised rate in bit order (50, 60, 75, 85 normal, then 60 reduced);
    // none for 15:9, whose width the code cannot give.
    [[nodiscard]] std::vector<CvtMode> getCvtModes() const;

    // Height 2 to 8192 and a ratio of 4:3, 16:10 or 16:9.
    [[nodiscard]] static bool IsValid(CvtMode const& mode);
    // IsValid at 50, 60, 75 or 85 Hz with an even height: the descriptor holds the
    // lines halved, so an odd height would come back one line short.
    [[nodiscard]] static bool CanCarry(CvtMode const& mode);
    // One descriptor per size, in size order, with the bits of its rates of 50,
    // 60, 75 and 85 Hz (other rates are skipped; reduced blanking is not coded).
    // With a null array only counts. Filter with IsValid first: any other ratio
    // is written as 15:9.
    [[nodiscard]] static std::uint8_t CreateDescriptors(std::vector<CvtMode> const& modes,
                                                        CvtDescriptor* descriptors);

    std::array<std::uint8_t, 3> bytes{};
};

static_assert(sizeof(CvtDescriptor) == 3 && std::is_trivially_copyable_v<CvtDescriptor>,
              "a descriptor array must be the raw EDID bytes");

} // namespace qx::sys
