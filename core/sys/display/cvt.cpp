#include "core/sys/display/cvt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <limits>
#include <optional>
#include <sstream>

#include "core/sys/display/Truncation.h"
#include "core/sys/display/VideoTiming.h"
#include "core/sys/libutils/Enumeration.h"

namespace qx::sys {

namespace CvtBlanking {

std::ostream& operator<<(std::ostream& os, Enum blanking) {
    static const char* const NAMES[] = {"Normal", "RBv1", "RBv2"};
    return enumeration::StreamOut(os, NAMES, blanking);
}

} // namespace CvtBlanking

namespace {

// Constants that differ by blanking kind, indexed by CvtBlanking::Enum.
struct KindConstants {
    double cellGranularity; // pixels; widths and horizontal timings are multiples of it
    double clockStepMHz;    // the pixel clock is rounded down to a multiple of it
    double minVFrontPorch;  // lines
};

constexpr KindConstants KIND_CONSTANTS[] = {
    {8.0, 0.25, 3.0},  // Normal
    {8.0, 0.25, 3.0},  // RBv1
    {1.0, 0.001, 1.0}, // RBv2
};

constexpr double MIN_V_BACK_PORCH = 6.0; // lines, every kind

// Vertical sync width by aspect ratio (Normal, RBv1), which is how a monitor
// tells the ratio from the sync; RBv2 has a fixed width.
constexpr double V_SYNC_4_3 = 4.0;
constexpr double V_SYNC_16_9 = 5.0;
constexpr double V_SYNC_16_10 = 6.0;
constexpr double V_SYNC_5_4 = 7.0;
constexpr double V_SYNC_15_9 = 7.0;
constexpr double V_SYNC_OTHER = 10.0;
constexpr double V_SYNC_RBV2 = 8.0;

constexpr double MARGIN_PERCENT = 1.8;
constexpr double V_MARGIN_FRACTION = 0.018;
constexpr double INTERLACE_ADDEND = 0.5; // half a line per field

// Normal blanking.
constexpr double MIN_VSYNC_BP_US = 550.0;  // minimum vertical sync plus back porch time
constexpr double MIN_V_PORCH = 3.0;        // lines, also the front porch of the result
constexpr double C_PRIME = 30.0;           // duty-cycle offset, %
constexpr double M_PRIME = 300.0;          // duty-cycle gradient, % per kHz of line rate
constexpr double MIN_DUTY_CYCLE = 20.0;    // %
constexpr double H_SYNC_FRACTION = 0.08;   // of the total pixels

// Reduced blanking.
constexpr double RB_MIN_V_BLANK_US = 460.0;
constexpr double RBV1_H_BLANK = 160.0;     // pixels
constexpr double RBV2_H_BLANK = 80.0;      // pixels
constexpr double RB_H_SYNC = 32.0;         // pixels
constexpr double RBV1_V_FRONT_PORCH = 3.0; // lines

constexpr double US_PER_S = 1000000.0;

// Writes each intermediate value when tracing, numbering the lines.
class Trace {
public:
    explicit Trace(bool enabled) : on(enabled) {}

    double operator()(const char* label, double value) {
        ++step;
        if (on) {
            print_value(step, label, value);
        }
        return value;
    }

private:
    bool on;
    int step = 0;
};

struct Request {
    double width;
    double height;
    double refreshHz;
    bool interlaced;
    bool margins;
    int kind;
    KindConstants constants;
};

// What the blanking computations start from.
struct Frame {
    double hActive; // the width rounded to the cell
    double vSyncWidth;
    double totalActivePixels; // with both horizontal margins
    double vLines;            // per field
    double vMargin;
    double interlaceAddend;
};

// The blanking of one kind.
struct Blanking {
    double hPeriodUs;
    double totalLines;
    double hBlank;
    double totalPixels;
    double clockMHz;
    double hSync;
    double vFrontPorch;
};

double roundDownTo(double value, double granularity) { return std::floor(value / granularity) * granularity; }

double roundedWidth(Request const& r, Trace& trace) {
    return trace("[H PIXELS RND]", roundDownTo(r.width, r.constants.cellGranularity));
}

// The sync width of the first ratio whose width, rounded to the cell, equals the rounded width.
double verticalSyncWidth(Request const& r, double hActive, Trace& trace) {
    if (r.kind == CvtBlanking::RBv2) {
        return trace("[V SYNC RND]", V_SYNC_RBV2);
    }
    const double g = r.constants.cellGranularity;
    const double v = r.height;
    const struct {
        double width;
        double syncWidth;
    } ratios[] = {
        {std::floor(v * 4 / 3 / g) * g, V_SYNC_4_3},      {std::floor(16 * v / 9 / g) * g, V_SYNC_16_9},
        {std::floor(16 * v / 10 / g) * g, V_SYNC_16_10},  {std::floor(5 * v * 0.25 / g) * g, V_SYNC_5_4},
        {std::floor(15 * v / 9 / g) * g, V_SYNC_15_9},
    };
    for (auto const& ratio : ratios) {
        if (hActive == ratio.width) {
            return trace("[V SYNC RND]", ratio.syncWidth);
        }
    }
    return trace("[V SYNC RND]", V_SYNC_OTHER);
}

Frame frame(Request const& r, Trace& trace) {
    Frame f{};
    f.hActive = roundedWidth(r, trace);
    f.vSyncWidth = verticalSyncWidth(r, f.hActive, trace);
    const double g = r.constants.cellGranularity;
    const double hMargin = trace("[LEFT MARGIN]", r.margins ? std::floor(MARGIN_PERCENT * f.hActive / 100 / g) * g : 0.0);
    f.totalActivePixels = trace("[TOTAL ACTIVE PIXELS]", f.hActive + 2 * hMargin);
    f.vLines = trace("[V LINES RND]", r.interlaced ? std::floor(0.5 * r.height) : r.height);
    f.vMargin = trace("[TOP MARGIN]", r.margins ? std::floor(V_MARGIN_FRACTION * f.vLines) : 0.0);
    f.interlaceAddend = trace("[INTERLACE]", r.interlaced ? INTERLACE_ADDEND : 0.0);
    return f;
}

// Normal blanking: the horizontal blanking follows the duty-cycle curve.
Blanking normalBlanking(Request const& r, Frame const& f, Trace& trace) {
    const double g = r.constants.cellGranularity;
    Blanking b{};
    b.hPeriodUs = trace("[H PERIOD EST]", ((1 / r.refreshHz - MIN_VSYNC_BP_US / US_PER_S) /
                                           (2 * f.vMargin + f.vLines + MIN_V_PORCH + f.interlaceAddend)) *
                                              US_PER_S);
    double syncAndBackPorch = std::floor(MIN_VSYNC_BP_US / b.hPeriodUs) + 1;
    if (syncAndBackPorch < f.vSyncWidth + MIN_V_BACK_PORCH) {
        syncAndBackPorch = f.vSyncWidth + MIN_V_BACK_PORCH;
    }
    trace("[V SYNC BP]", syncAndBackPorch);
    b.totalLines = trace("[TOTAL V LINES]", f.interlaceAddend + (f.vLines + 2 * f.vMargin + syncAndBackPorch) + MIN_V_PORCH);
    double dutyCycle = C_PRIME - M_PRIME * b.hPeriodUs / 1000;
    if (dutyCycle < MIN_DUTY_CYCLE) {
        dutyCycle = MIN_DUTY_CYCLE;
    }
    trace("[IDEAL DUTY CYCLE]", dutyCycle);
    b.hBlank = trace("[H BLANK]", std::floor(f.totalActivePixels * dutyCycle / (100 - dutyCycle) / (2 * g)) * 2 * g);
    b.totalPixels = trace("[TOTAL PIXELS]", f.totalActivePixels + b.hBlank);
    b.clockMHz = trace("[ACT PIXEL FREQ]", roundDownTo(b.totalPixels / b.hPeriodUs, r.constants.clockStepMHz));
    b.hSync = trace("[H SYNC]", std::floor(H_SYNC_FRACTION * b.totalPixels / g) * g);
    b.vFrontPorch = trace("[V FRONT PORCH]", MIN_V_PORCH);
    return b;
}

// Reduced blanking: fixed horizontal blanking and the shortest vertical blanking time.
Blanking reducedBlanking(Request const& r, Frame const& f, Trace& trace) {
    Blanking b{};
    b.hPeriodUs = trace("[H PERIOD EST]", (US_PER_S / r.refreshHz - RB_MIN_V_BLANK_US) / (f.vLines + 2 * f.vMargin));
    double blankingLines = std::floor(RB_MIN_V_BLANK_US / b.hPeriodUs) + 1;
    const double minimumLines = r.constants.minVFrontPorch + f.vSyncWidth + MIN_V_BACK_PORCH;
    if (blankingLines < minimumLines) {
        blankingLines = minimumLines;
    }
    trace("[VBI LINES]", blankingLines);
    b.totalLines = trace("[TOTAL V LINES]", f.interlaceAddend + (f.vLines + blankingLines + 2 * f.vMargin));
    b.hBlank = trace("[H BLANK]", r.kind == CvtBlanking::RBv1 ? RBV1_H_BLANK : RBV2_H_BLANK);
    b.totalPixels = trace("[TOTAL PIXELS]", f.totalActivePixels + b.hBlank);
    b.clockMHz = trace("[ACT PIXEL FREQ]", roundDownTo(b.totalLines * r.refreshHz * b.totalPixels / US_PER_S,
                                                       r.constants.clockStepMHz));
    b.hSync = trace("[H SYNC]", RB_H_SYNC);
    // RBv2 keeps the back porch at its minimum and gives the rest to the front porch.
    b.vFrontPorch = trace("[V FRONT PORCH]", r.kind == CvtBlanking::RBv1
                                                 ? RBV1_V_FRONT_PORCH
                                                 : blankingLines - MIN_V_BACK_PORCH - V_SYNC_RBV2);
    return b;
}

struct Rates {
    double lineRateKHz;
    double refreshHz;
};

// The rates that the rounded clock gives.
Rates rates(Blanking const& b, Trace& trace) {
    Rates rates{};
    rates.lineRateKHz = trace("[ACT H FREQ]", b.clockMHz * 1000 / b.totalPixels);
    rates.refreshHz = trace("[ACT FIELD RATE]", 1000 * rates.lineRateKHz / b.totalLines);
    return rates;
}

// Porches and positions, every integer field truncated from its double; false
// when one does not fit.
bool fillPositions(Request const& r, Frame const& f, Blanking const& b, CvtResult& out, Trace& trace) {
    const double hBackPorch = trace("[H BACK PORCH]", b.hBlank / 2);
    const double hFrontPorch = trace("[H FRONT PORCH]", b.hBlank - hBackPorch - b.hSync);
    const double fields[] = {
        f.hActive,
        f.hActive + hFrontPorch,
        b.hSync + (hFrontPorch + f.hActive),
        b.totalPixels,
        r.height,
        b.vFrontPorch + r.height,
        f.vSyncWidth + (b.vFrontPorch + r.height),
        b.totalLines - f.vLines + r.height,
    };
    int* const targets[] = {&out.activePixels, &out.hSyncStart, &out.hSyncEnd, &out.hTotal,
                            &out.activeLines,  &out.vSyncStart, &out.vSyncEnd, &out.vTotal};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const auto value = impl::TruncateTo<int>(fields[i]);
        if (!value) {
            return false;
        }
        *targets[i] = *value;
    }
    return true;
}

} // namespace

std::unique_ptr<CvtResult> vert_refresh(int width, int height, int interlaced, int blanking, int margins, int trace,
                                        double refreshHz) {
    if (blanking < CvtBlanking::Normal || blanking > CvtBlanking::RBv2) {
        return nullptr;
    }
    std::unique_ptr<CvtResult> result(new (std::nothrow) CvtResult());
    if (!result) {
        return nullptr;
    }
    const Request request{static_cast<double>(width), static_cast<double>(height), refreshHz, interlaced != 0,
                          margins != 0,               blanking,                    KIND_CONSTANTS[blanking]};
    Trace tracer(trace != 0);
    const Frame f = frame(request, tracer);
    const Blanking b = blanking == CvtBlanking::Normal ? normalBlanking(request, f, tracer)
                                                      : reducedBlanking(request, f, tracer);
    const Rates r = rates(b, tracer);
    if (!fillPositions(request, f, b, *result, tracer)) {
        return nullptr;
    }
    result->pixelClockMHz = b.clockMHz;
    result->lineRateKHz = r.lineRateKHz;
    result->requestedRefreshHz = refreshHz;
    result->actualRefreshHz = r.refreshHz;
    result->blanking = blanking;
    result->interlaced = interlaced;
    return result;
}

int calculateTimings(int width, int height, int interlaced, int blanking, int margins, CvtResult* result,
                     double refreshHz) {
    if (result == nullptr) {
        return 0;
    }
    const auto computed = vert_refresh(width, height, interlaced, blanking, margins, 0, refreshHz);
    if (!computed) {
        return 0;
    }
    *result = *computed;
    return 1;
}

void print_value(int step, const char* label, double value) { std::printf("%2d: %-27s: %15f\n", step, label, value); }

// --- VideoTiming from the formula ------------------------------------------------

namespace {

// An axis from sync positions; nothing when a field does not fit the axis (a
// request beyond 65535 pixels or lines must not wrap into a plausible timing). The
// differences are taken in 64 bits: positions of a negative or huge request span more
// than an int.
std::optional<Axis> axisFromPositions(std::int64_t total, std::int64_t active, std::int64_t syncStart,
                                      std::int64_t syncEnd, bool negativeSync) {
    const std::int64_t syncWidth = syncEnd - syncStart;
    const std::int64_t backPorch = total - syncEnd;
    const std::int64_t frontPorch = syncStart - active;
    constexpr std::int64_t U16_MAX = std::numeric_limits<std::uint16_t>::max();
    const auto fitsU16 = [](std::int64_t value) { return value >= 0 && value <= U16_MAX; };
    if (!fitsU16(total) || !fitsU16(active) || !fitsU16(syncWidth) || !fitsU16(backPorch) ||
        frontPorch < std::numeric_limits<std::int16_t>::min() ||
        frontPorch > std::numeric_limits<std::int16_t>::max()) {
        return std::nullopt;
    }
    return Axis(static_cast<std::uint16_t>(total), static_cast<std::uint16_t>(active), 0,
                static_cast<std::uint16_t>(syncWidth), static_cast<std::uint16_t>(backPorch),
                static_cast<std::int16_t>(frontPorch), negativeSync);
}

// Named from the request, so a width rounded to the cell still reads as asked.
std::string cvtName(CvtMode const& mode) {
    std::ostringstream name;
    name << mode.width << "x" << mode.height << " @ " << mode.refreshHz << "Hz " << mode.blanking;
    return name.str();
}

} // namespace

bool VideoTiming::cvtInit(CvtMode const& mode) {
    CvtResult r;
    if (calculateTimings(mode.width, mode.height, 0, mode.blanking, 0, &r, mode.refreshHz) == 0) {
        return false;
    }
    // CVT marks its kind by polarity: normal blanking -H +V, reduced blanking +H -V.
    const bool normal = mode.blanking == CvtBlanking::Normal;
    const auto h = axisFromPositions(r.hTotal, r.activePixels, r.hSyncStart, r.hSyncEnd, normal);
    const auto v = axisFromPositions(r.vTotal, r.activeLines, r.vSyncStart, r.vSyncEnd, !normal);
    // The clock is a whole number of steps of at least 1 kHz, so the product can only
    // miss it by the error of the double (2068.66 MHz gives 2068659.9999...): truncating
    // would make it 1 kHz low.
    const auto clockKHz = impl::TruncateTo<std::uint32_t>(std::round(r.pixelClockMHz * 1000));
    if (!h || !v || !clockKHz) {
        return false;
    }
    horizontal = *h;
    vertical = *v;
    pixelClockKHz = *clockKHz;
    vic = 0;
    name = cvtName(mode);
    return getIntegerVerticalRefreshRateHz() == mode.refreshHz;
}

VideoTiming::VideoTiming(CvtMode const& mode, VideoFormat formatValue) {
    zeroInit();
    if (!cvtInit(mode)) {
        zeroInit();
    }
    format = formatValue;
}

CvtBlanking::Enum VideoTiming::blanking() const {
    const std::int32_t refresh = getIntegerVerticalRefreshRateHz();
    const auto distance = [&](CvtBlanking::Enum kind) {
        VideoTiming scratch;
        if (!scratch.cvtInit(CvtMode{horizontal.active, vertical.active, refresh, kind})) {
            return std::numeric_limits<std::int64_t>::max();
        }
        return std::abs(static_cast<std::int64_t>(scratch.pixelClockKHz) - static_cast<std::int64_t>(pixelClockKHz));
    };
    const std::int64_t normal = distance(CvtBlanking::Normal);
    const std::int64_t rbv1 = distance(CvtBlanking::RBv1);
    if (normal <= rbv1) {
        return CvtBlanking::Normal;
    }
    return distance(CvtBlanking::RBv2) < rbv1 ? CvtBlanking::RBv2 : CvtBlanking::RBv1;
}

} // namespace qx::sys
