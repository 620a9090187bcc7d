#include "tests/support/EdidCarriage.h"

#include <algorithm>
#include <array>

namespace qx::test {

namespace {

// The timing model calls a clock of 10 MHz or less invalid.
constexpr std::uint64_t LOWEST_VALID_CLOCK_KHZ = 10001;
constexpr std::uint64_t CLOCK_UNIT_KHZ = 10;
constexpr std::int64_t SHORT_LINE = 896;
// 1 - 0.82 as a double, two units in the last place above 0.18: boundaries depend on it.
constexpr double SHORT_LINE_ROUNDING = 1.0 - 0.82;
constexpr double ROUND_HALF_UP = 0.5;

// Detailed timing descriptor: 16-bit clock, 12-bit actives and blankings, 10-bit
// horizontal and 6-bit vertical porch and sync, 8-bit borders.
constexpr std::uint64_t DTD_CLOCK_FIELD = 0xFFFF;
constexpr std::int64_t DTD_ACTIVE = 0xFFF;
constexpr std::int64_t DTD_BLANK = 0xFFF;
constexpr std::int64_t DTD_H_SYNC_FIELD = 0x3FF;
constexpr std::int64_t DTD_V_SYNC_FIELD = 0x3F;
constexpr std::int64_t DTD_BORDER = 0xFF;

// DisplayID Type I: 24-bit clock; counts stored minus one in 16 bits, the front porch in
// 15; read back plus one in 16 bits, so 65536 reads as 0.
constexpr std::uint64_t TYPE_I_CLOCK_FIELD = 0xFFFFFF;
constexpr std::int64_t TYPE_I_COUNT = 0xFFFF;
constexpr std::int64_t TYPE_I_PORCH = 0x8000;

// Standard timing code: width / 8 - 31 in a byte, refresh - 60 in six bits.
constexpr int STANDARD_LOWEST_RATE = 60;
constexpr int STANDARD_RATES = 64;
constexpr int STANDARD_WIDTH_BASE = 31;
constexpr int STANDARD_WIDTH_CELL = 8;
constexpr std::uint16_t STANDARD_EMPTY = 0x0101;

// CVT descriptor: lines / 2 - 1 in 12 bits, four rates, width read back from the ratio in
// cells of 8.
constexpr int CVT_MAX_LINES = 8192;
constexpr std::array<int, 4> CVT_RATES = {50, 60, 75, 85};

struct Ratio {
    int horizontal;
    int vertical;
};

// In the order a standard code's aspect bits number them: 16:10, 4:3, 5:4, 16:9.
constexpr std::array<Ratio, 4> STANDARD_RATIOS = {{{16, 10}, {4, 3}, {5, 4}, {16, 9}}};
constexpr std::array<Ratio, 3> CVT_RATIOS = {{{4, 3}, {16, 9}, {16, 10}}};

bool hasRatio(int width, int height, Ratio ratio) {
    return std::int64_t{width} * ratio.vertical == std::int64_t{height} * ratio.horizontal;
}

// The axis as the timing model reads it back: porches and sync inside the blanking.
bool readsBackValid(RasterAxis const& a) {
    const std::int64_t blank = a.total - a.active;
    const std::int64_t backPorch = blank - 2 * a.border - a.frontPorch - a.syncWidth;
    return a.active >= 1 && blank >= 1 && a.frontPorch >= 0 && a.syncWidth >= 0 && backPorch >= 0 &&
           a.frontPorch < a.total && a.syncWidth < a.total && backPorch < a.total && 2 * a.border < a.total;
}

// The clock as a field of `fieldMax` units of 10 kHz stores it, read back.
bool clockReadsBack(RasterTiming const& t, std::uint64_t fieldMax, int refreshHz) {
    const std::uint64_t field = t.clockKHz / CLOCK_UNIT_KHZ;
    const std::uint64_t readBack = field * CLOCK_UNIT_KHZ;
    return field <= fieldMax && readBack >= LOWEST_VALID_CLOCK_KHZ &&
           WholeRefreshHz(t.horizontal.total, t.vertical.total, readBack) == refreshHz;
}

bool detailedAxisFits(RasterAxis const& a, std::int64_t syncFieldMax) {
    return readsBackValid(a) && a.active <= DTD_ACTIVE && a.total - a.active <= DTD_BLANK &&
           a.frontPorch <= syncFieldMax && a.syncWidth <= syncFieldMax && a.border <= DTD_BORDER;
}

bool typeIAxisFits(RasterAxis const& a) {
    return readsBackValid(a) && a.border == 0 && a.total <= TYPE_I_COUNT && a.frontPorch >= 1 &&
           a.frontPorch <= TYPE_I_PORCH && a.syncWidth >= 1;
}

} // namespace

int CvtDescriptorWidth(int lines, int aspectBits) {
    if (aspectBits < 0 || aspectBits >= static_cast<int>(CVT_RATIOS.size())) {
        return 0;
    }
    const Ratio ratio = CVT_RATIOS[static_cast<std::size_t>(aspectBits)];
    return (ratio.horizontal * lines / ratio.vertical) & ~(STANDARD_WIDTH_CELL - 1);
}

bool IsUnusedStandardCode(std::uint8_t first, std::uint8_t second) {
    return (first | second << 8) == STANDARD_EMPTY;
}

int WholeRefreshHz(std::int64_t hTotal, std::int64_t vTotal, std::uint64_t clockKHz) {
    const std::int64_t product = hTotal * vTotal;
    if (clockKHz == 0 || product <= 0) {
        return 0;
    }
    const double rounding = hTotal >= SHORT_LINE ? ROUND_HALF_UP : SHORT_LINE_ROUNDING;
    return static_cast<int>(static_cast<double>(clockKHz * 1000) / static_cast<double>(product) + rounding);
}

bool DetailedDescriptorHolds(RasterTiming const& timing, int refreshHz) {
    return detailedAxisFits(timing.horizontal, DTD_H_SYNC_FIELD) &&
           detailedAxisFits(timing.vertical, DTD_V_SYNC_FIELD) && clockReadsBack(timing, DTD_CLOCK_FIELD, refreshHz);
}

bool DisplayIdTypeIHolds(RasterTiming const& timing, int refreshHz) {
    return typeIAxisFits(timing.horizontal) && typeIAxisFits(timing.vertical) &&
           clockReadsBack(timing, TYPE_I_CLOCK_FIELD, refreshHz);
}

CodedMode ReadStandardCode(std::uint8_t first, std::uint8_t second) {
    const int width = (first + STANDARD_WIDTH_BASE) * STANDARD_WIDTH_CELL;
    const Ratio ratio = STANDARD_RATIOS[second >> 6];
    const int height = static_cast<int>(width * static_cast<double>(ratio.vertical) / ratio.horizontal + 0.5);
    return {width, height, (second & (STANDARD_RATES - 1)) + STANDARD_LOWEST_RATE};
}

bool StandardCodeCarries(int width, int height, int refreshHz) {
    const int widthCode = width / STANDARD_WIDTH_CELL - STANDARD_WIDTH_BASE;
    const int rateCode = refreshHz - STANDARD_LOWEST_RATE;
    if (width <= 0 || widthCode < 0 || widthCode > 0xFF || rateCode < 0 || rateCode >= STANDARD_RATES) {
        return false;
    }
    for (std::size_t aspect = 0; aspect < STANDARD_RATIOS.size(); ++aspect) {
        if (hasRatio(width, height, STANDARD_RATIOS[aspect])) {
            const auto first = static_cast<std::uint8_t>(widthCode);
            const auto second = static_cast<std::uint8_t>(aspect << 6 | static_cast<unsigned>(rateCode));
            const CodedMode read = ReadStandardCode(first, second);
            return !IsUnusedStandardCode(first, second) && read.width == width && read.height == height;
        }
    }
    return false;
}

bool CvtDescriptorCarries(int width, int height, int refreshHz) {
    const bool rate = std::find(CVT_RATES.begin(), CVT_RATES.end(), refreshHz) != CVT_RATES.end();
    if (!rate || height < 2 || height > CVT_MAX_LINES || height % 2 != 0) {
        return false;
    }
    for (std::size_t aspect = 0; aspect < CVT_RATIOS.size(); ++aspect) {
        if (hasRatio(width, height, CVT_RATIOS[aspect])) {
            return CvtDescriptorWidth(height, static_cast<int>(aspect)) == width;
        }
    }
    return false;
}

} // namespace qx::test
