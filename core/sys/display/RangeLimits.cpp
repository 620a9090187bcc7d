/*
 * Checks a video timing against limits read in place from an EDID range-limits descriptor, and
 * renders those limits as a text report. Each of the three range checks compares one timing value
 * with its byte fields, and isInRange requires all three. toString prints the rate and clock
 * lines, then chooses the secondary-curve section by the timing-support byte.
 */
#include "core/sys/display/RangeLimits.h"

#include <sstream>

namespace qx::sys {

namespace {

constexpr std::uint8_t NO_SECONDARY_CURVE = 0;
constexpr std::uint8_t SECONDARY_CURVE = 2;

template <typename Value>
bool within(Value value, unsigned low, unsigned high) {
    // Both bounds are inclusive and are converted to the value's own type before comparing.
    return value >= static_cast<Value>(low) && value <= static_cast<Value>(high);
}

void writeSecondaryCurve(std::ostream& os, RangeLimits const& limits) {
    // Copies: the stream must not bind a reference to a packed member.
    const unsigned m = limits.m;
    os << "Secondary timing curve :\n"
       << "  Reserved Byte : " << unsigned{limits.reserved} << "\n"
       << "  startFreq2KHz : " << unsigned{limits.startFrequencyHalfKHz} << "\n"
       << "  Cx2           : " << unsigned{limits.cTimes2} << "\n"
       << "  M             : " << m << "\n"
       << "  K             : " << unsigned{limits.k} << "\n"
       << "  Jx2           : " << unsigned{limits.jTimes2} << "\n";
}

} // namespace

bool RangeLimits::isPixelClockInRange(VideoTiming const& timing) const {
    // Example: a byte of 17 allows 170 MHz; a 170,900 kHz clock truncates to 170 and passes, while
    // 171,000 kHz fails.
    return std::uint32_t{maxPixelClock10MHz} * 10 >= timing.pixelClockKHz / 1000;
}

bool RangeLimits::isHorizontalRefreshRateInRange(VideoTiming const& timing) const {
    return within(timing.getIntegerHorizontalFrequencyKHz(), minHorizontalRateKHz, maxHorizontalRateKHz);
}

bool RangeLimits::isVerticalRefreshRateInRange(VideoTiming const& timing) const {
    return within(timing.getIntegerVerticalRefreshRateHz(), minVerticalRateHz, maxVerticalRateHz);
}

bool RangeLimits::isInRange(VideoTiming const& timing) const {
    // Short-circuits, so the clock is checked only when both rates pass.
    return isHorizontalRefreshRateInRange(timing) && isVerticalRefreshRateInRange(timing) &&
           isPixelClockInRange(timing);
}

std::string RangeLimits::toString() const {
    std::ostringstream os;
    os << "Range Limits\n============\n"
       << "V Rate         : " << unsigned{minVerticalRateHz} << " - " << unsigned{maxVerticalRateHz} << " Hz\n"
       << "H Rate         : " << unsigned{minHorizontalRateKHz} << " - " << unsigned{maxHorizontalRateKHz}
       << " KHz\n"
       << "Max Clock Rate : " << unsigned{maxPixelClock10MHz} * 10 << " MHz\n";
    // Only values 0 and 2 have a layout here; for any other value the reserved and curve bytes are
    // not printed.
    if (timingSupport == NO_SECONDARY_CURVE) {
        os << "No secondary timing curve\n";
    } else if (timingSupport == SECONDARY_CURVE) {
        writeSecondaryCurve(os, *this);
    } else {
        os << "Unknown future timing formula " << unsigned{timingSupport} << "\n";
    }
    return os.str();
}

} // namespace qx::sys
