#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/sys/display/DisplayMode.h"
#include "core/sys/display/EdidConstants.h"
#include "core/sys/display/VideoTiming.h"
#include "core/sys/display/cvt.h"

// The pieces EDID::create builds an EDID 1.4 image from.
namespace qx::sys {

// One 18-byte display descriptor of a base block.
struct EDIDMonitorDescriptor {
    static constexpr std::size_t Size = 18;
    std::array<std::uint8_t, Size> bytes{};
};

// A monitor-name descriptor (tag 0xFC) of the text's first 13 characters; a
// shorter text ends with a line feed and is padded with spaces.
void fillEdidMonitorDescriptor(EDIDMonitorDescriptor& descriptor, std::string const& text);

// The extension block that names the tags of the blocks after it.
struct EdidBlockMapExtension {
    // Entry i (from 1) is the tag of extension block i + 1; at most 126 tags are kept.
    explicit EdidBlockMapExtension(std::vector<std::uint8_t> const& tags);

    // The two's complement of the 8-bit sum of bytes 0 to 126.
    [[nodiscard]] std::uint8_t getExpectedChecksum() const;

    std::array<std::uint8_t, EdidConstants::BLOCK_SIZE> bytes{};
};

// One CVT request per mode with the given blanking; sorted, duplicates removed.
[[nodiscard]] std::vector<CvtMode> toCvtModes(std::vector<DisplayMode> const& modes, CvtBlanking::Enum blanking);

// The CVT timing of the largest mode that a detailed timing descriptor can carry
// (EDIDTimingDescriptor::holdsVideoTiming); the default, invalid timing when none can.
[[nodiscard]] VideoTiming findPreferredModeForEdidTimingDescriptor(std::vector<DisplayMode> modes,
                                                                   CvtBlanking::Enum blanking);

// Both modes have a known or CVT timing, and it is the same one.
[[nodiscard]] bool modeTimingIsSame(DisplayMode const& first, DisplayMode const& second);

} // namespace qx::sys
