#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <type_traits>

#include "core/sys/display/VideoTiming.h"

namespace qx::sys {

// The 13-byte payload of an EDID range-limits display descriptor, laid exactly
// over the descriptor's bytes 5-17 so that a pointer into the EDID reads it in
// place. Packed because `m` sits at an odd offset.
struct __attribute__((packed)) RangeLimits {
    std::uint8_t minVerticalRateHz;
    std::uint8_t maxVerticalRateHz;
    std::uint8_t minHorizontalRateKHz;
    std::uint8_t maxHorizontalRateKHz;
    std::uint8_t maxPixelClock10MHz;
    // 0: no secondary curve; 2: a secondary timing curve follows; others: another formula.
    std::uint8_t timingSupport;
    std::uint8_t reserved;
    std::uint8_t startFrequencyHalfKHz; // in units of 2 kHz
    std::uint8_t cTimes2;
    std::uint16_t m; // little-endian in the EDID
    std::uint8_t k;
    std::uint8_t jTimes2;

    // The maximum clock against the timing's clock in whole MHz, truncated.
    [[nodiscard]] bool isPixelClockInRange(VideoTiming const& timing) const;
    // Horizontal frequency against bytes 2-3, inclusive.
    [[nodiscard]] bool isHorizontalRefreshRateInRange(VideoTiming const& timing) const;
    // Vertical refresh against bytes 0-1, inclusive.
    [[nodiscard]] bool isVerticalRefreshRateInRange(VideoTiming const& timing) const;
    // Horizontal, then vertical, then the clock.
    [[nodiscard]] bool isInRange(VideoTiming const& timing) const;

    // "Range Limits\n============\n..." with one line per limit and the secondary curve.
    [[nodiscard]] std::string toString() const;
};

static_assert(sizeof(RangeLimits) == 13 && alignof(RangeLimits) == 1,
              "RangeLimits must be the raw descriptor payload");
static_assert(std::is_trivially_copyable_v<RangeLimits>);
static_assert(std::endian::native == std::endian::little, "`m` is read in place as a little-endian word");

} // namespace qx::sys
