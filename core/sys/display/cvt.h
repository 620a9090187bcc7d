#pragma once

#include <cstdint>
#include <memory>
#include <ostream>

namespace qx::sys {

namespace CvtBlanking {

enum Enum : std::int32_t {
    Normal = 0,
    RBv1 = 1, // reduced blanking, version 1
    RBv2 = 2, // reduced blanking, version 2
};

// "Normal", "RBv1", "RBv2".
std::ostream& operator<<(std::ostream& os, Enum blanking);

} // namespace CvtBlanking

// A request to the CVT formula; also the unit of the EDID CVT codes.
struct CvtMode {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t refreshHz = 0;
    CvtBlanking::Enum blanking = CvtBlanking::Normal;

    // The 2-byte EDID standard timing of this mode (low byte first); false, and
    // the code untouched, when the mode has no such code. Defined with the EDID
    // timing codes (CvtDescriptor).
    [[nodiscard]] bool toStandardTiming(std::uint16_t& code) const;
};

// One mode as the formula computes it: sync positions and totals in pixels and
// lines, rates as doubles.
struct CvtResult {
    int activePixels = 0; // the width rounded down to the cell granularity
    int hSyncStart = 0;
    int hSyncEnd = 0;
    int hTotal = 0;
    int activeLines = 0;
    int vSyncStart = 0;
    int vSyncEnd = 0;
    int vTotal = 0;
    double pixelClockMHz = 0.0;
    double lineRateKHz = 0.0;
    double requestedRefreshHz = 0.0;
    double actualRefreshHz = 0.0; // from the clock after rounding to its step
    int blanking = 0;
    int interlaced = 0;
};

// Computes one mode; flags are 0 or non-zero, blanking a CvtBlanking value.
// Null when the record cannot be allocated, for an unknown blanking kind, and
// when a position or total does not fit an int (a zero or negative request can
// drive the line period to infinity). With `trace` set, every intermediate value
// goes to standard output as one line.
[[nodiscard]] std::unique_ptr<CvtResult> vert_refresh(int width, int height, int interlaced, int blanking,
                                                      int margins, int trace, double refreshHz);

// vert_refresh without trace, copied into the caller's record: 1 on success,
// 0 (record untouched) for a null record or when nothing was computed.
[[nodiscard]] int calculateTimings(int width, int height, int interlaced, int blanking, int margins,
                                   CvtResult* result, double refreshHz);

// One trace line: "%2d: %-27s: %15f\n".
void print_value(int step, const char* label, double value);

} // namespace qx::sys
