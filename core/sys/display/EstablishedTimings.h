#pragma once

#include <cstdint>
#include <vector>

#include "core/sys/display/KnownVideoTimings.h"
#include "core/sys/display/VideoTiming.h"

// The three established-timing bytes of an EDID base block (bytes 35 to 37):
// each bit names one known timing. Every function takes a pointer to those
// three bytes; a null pointer reads as no timing and is never written.
namespace qx::sys {

// Sets the bit of a known timing; a timing without a bit changes nothing.
void setEdidTimings(std::uint8_t* establishedTimings, knownTiming::Enum timing);

// The known timing of every set bit: byte 0 bits 0 to 7, byte 1 bits 0 to 7, byte 2 bit 7.
[[nodiscard]] std::vector<VideoTiming> estTimingsToVideoTimings(const std::uint8_t* establishedTimings);

// Sets the bit of the first known timing equal to `timing` (axes, clock and
// format); false, and nothing set, when none is.
[[nodiscard]] bool addEstablishedTiming(VideoTiming const& timing, std::uint8_t* establishedTimings);

} // namespace qx::sys
