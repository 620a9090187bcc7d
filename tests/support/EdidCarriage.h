#pragma once

#include <cstdint>

// What each EDID block can carry, judged from the block layouts alone (field widths and
// clock units), so that tests can tell a mode the generator lost from one no block holds
// without asking the code they test.
namespace qx::test {

// One direction of a raster timing as the descriptors store it.
struct RasterAxis {
    std::int64_t active = 0;
    std::int64_t total = 0;
    std::int64_t frontPorch = 0;
    std::int64_t syncWidth = 0;
    std::int64_t border = 0; // one side
};

struct RasterTiming {
    RasterAxis horizontal;
    RasterAxis vertical;
    std::uint64_t clockKHz = 0;
};

// The whole refresh a clock gives over two totals: rounded half up, except on a line
// shorter than 896 pixels, where only a fraction above 0.82 rounds up. 0 for a zero clock
// or total.
[[nodiscard]] int WholeRefreshHz(std::int64_t hTotal, std::int64_t vTotal, std::uint64_t clockKHz);

// An 18-byte detailed timing descriptor holds the timing: every field within its bits, and
// the clock as its 10 kHz field reads back still a valid clock giving `refreshHz`.
[[nodiscard]] bool DetailedDescriptorHolds(RasterTiming const& timing, int refreshHz);

// A 20-byte DisplayID Type I descriptor holds the timing: every count, stored minus one,
// within its 16 (front porch 15) bits and read back within 16, and the clock as its 24-bit
// 10 kHz field reads back still a valid clock giving `refreshHz`.
[[nodiscard]] bool DisplayIdTypeIHolds(RasterTiming const& timing, int refreshHz);

// A 2-byte standard timing code carries the mode: it reads back as this width, height and
// refresh.
[[nodiscard]] bool StandardCodeCarries(int width, int height, int refreshHz);

// A 3-byte CVT descriptor carries the mode: one of its rates, one of its three ratios, and
// lines and width that read back as they are.
[[nodiscard]] bool CvtDescriptorCarries(int width, int height, int refreshHz);

// A CVT descriptor's width for its lines and its aspect bits (4:3, 16:9, 16:10), in cells
// of 8; 0 for the aspect bits that name no ratio.
[[nodiscard]] int CvtDescriptorWidth(int lines, int aspectBits);

// The two bytes of an unused standard timing slot.
[[nodiscard]] bool IsUnusedStandardCode(std::uint8_t first, std::uint8_t second);

// The standard code's reading: width, height and refresh.
struct CodedMode {
    int width = 0;
    int height = 0;
    int refreshHz = 0;
};
[[nodiscard]] CodedMode ReadStandardCode(std::uint8_t first, std::uint8_t second);

} // namespace qx::test
