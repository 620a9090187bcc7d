/*
 * Holds the catalogue of fixed video timings and the tables that look them up. Each row function
 * builds a VideoTimingData from a name, two AxisValues, a clock in kHz and a CTA-861 code; three
 * legacy timings are produced by CVT instead. Row functions are gathered into an array indexed by
 * knownTiming::Enum, a list of timings that are not CVT, and multimaps keyed by CTA-861 and HDMI
 * code. Lists and maps are built once, on first call, in function-local statics, and the
 * VideoTiming versions are converted from the data versions; getKnownTimingData alone calls its
 * row function anew every time.
 */
#include "core/sys/display/KnownVideoTimings.h"

#include <cstddef>
#include <iterator>

namespace qx::sys {

namespace {

// Values for negativeSync: NEG marks a negative sync pulse on that axis, POS a positive one.
constexpr bool NEG = true;
constexpr bool POS = false;

// One axis of a row, in Axis field order.
struct AxisValues {
    // Rows with a border count it on both sides: total = active + 2 × border + sync + back porch +
    // front porch, for example 640 + 16 + 96 + 40 + 8 = 800 for 640x480 @ 60Hz.
    std::uint16_t total;
    std::uint16_t active;
    std::uint16_t border;
    std::uint16_t syncWidth;
    std::uint16_t backPorch;
    // The only signed field; every row in this file gives it a positive value.
    std::int16_t frontPorch;
    bool negativeSync;
};

// Arguments follow the field order, so an AxisValues initializer must list total, active, border,
// sync width, back porch, front porch and polarity in that order.
Axis toAxis(AxisValues const& a) {
    return Axis(a.total, a.active, a.border, a.syncWidth, a.backPorch, a.frontPorch, a.negativeSync);
}

// vic is 0 for the monitor timings, which carry no CTA-861 code.
VideoTimingData row(const char* name, AxisValues const& h, AxisValues const& v, std::uint32_t clockKHz,
                    std::uint8_t vic) {
    VideoTimingData data;
    data.name = name;
    data.horizontal = toAxis(h);
    data.vertical = toAxis(v);
    data.pixelClockKHz = clockKHz;
    data.vic = vic;
    return data;
}

// Axes that several CTA-861 formats share. Interlaced vertical axes keep the
// frame's total and active lines but one field's sync and porches, so their
// parts add up to about half the blanking.
constexpr AxisValues H640 = {800, 640, 0, 96, 48, 16, NEG};
// 720 + 62 + 60 + 16 = 858. Every shared horizontal axis here sums to its total in the same way.
constexpr AxisValues H720_858 = {858, 720, 0, 62, 60, 16, NEG};
constexpr AxisValues H720_864 = {864, 720, 0, 64, 68, 12, NEG};
constexpr AxisValues H1280_1650 = {1650, 1280, 0, 40, 220, 110, POS};
constexpr AxisValues H1280_1980 = {1980, 1280, 0, 40, 220, 440, POS};
constexpr AxisValues H1280_2500 = {2500, 1280, 0, 40, 220, 960, POS};
constexpr AxisValues H1280_3300 = {3300, 1280, 0, 40, 220, 1760, POS};
constexpr AxisValues H1280_3960 = {3960, 1280, 0, 40, 220, 2420, POS};
// Pixel-repeated formats are kept at their transmitted width and clock.
constexpr AxisValues H1440_1716I = {1716, 1440, 0, 124, 114, 38, NEG};
constexpr AxisValues H1440_1716 = {1716, 1440, 0, 124, 120, 32, NEG};
constexpr AxisValues H1440_1728I = {1728, 1440, 0, 126, 138, 24, NEG};
constexpr AxisValues H1440_1728 = {1728, 1440, 0, 128, 136, 24, NEG};
constexpr AxisValues H2880_3432I = {3432, 2880, 0, 248, 228, 76, NEG};
constexpr AxisValues H2880_3432 = {3432, 2880, 0, 248, 240, 64, NEG};
constexpr AxisValues H2880_3456I = {3456, 2880, 0, 252, 276, 48, NEG};
constexpr AxisValues H2880_3456 = {3456, 2880, 0, 256, 272, 48, NEG};
constexpr AxisValues H1680_2000 = {2000, 1680, 0, 40, 220, 60, POS};
constexpr AxisValues H1680_2200 = {2200, 1680, 0, 40, 220, 260, POS};
constexpr AxisValues H1920_2200 = {2200, 1920, 0, 44, 148, 88, POS};
constexpr AxisValues H1920_2640 = {2640, 1920, 0, 44, 148, 528, POS};
constexpr AxisValues H1920_2750 = {2750, 1920, 0, 44, 148, 638, POS};
constexpr AxisValues H2560_3300 = {3300, 2560, 0, 44, 148, 548, POS};
constexpr AxisValues H2560_3750 = {3750, 2560, 0, 44, 148, 998, POS};
constexpr AxisValues H3840_4400 = {4400, 3840, 0, 88, 296, 176, POS};
constexpr AxisValues H3840_5280 = {5280, 3840, 0, 88, 296, 1056, POS};
constexpr AxisValues H3840_5500 = {5500, 3840, 0, 88, 296, 1276, POS};
constexpr AxisValues H4096_4400 = {4400, 4096, 0, 88, 128, 88, POS};
constexpr AxisValues H4096_5280 = {5280, 4096, 0, 88, 128, 968, POS};
constexpr AxisValues H4096_5500 = {5500, 4096, 0, 88, 296, 1020, POS};
constexpr AxisValues H5120_5500 = {5500, 5120, 0, 88, 128, 164, POS};
constexpr AxisValues H5120_6600 = {6600, 5120, 0, 88, 296, 1096, POS};
constexpr AxisValues H7680_8800 = {8800, 7680, 0, 176, 592, 352, POS};
constexpr AxisValues H7680_9000 = {9000, 7680, 0, 176, 592, 552, POS};
constexpr AxisValues H7680_10560 = {10560, 7680, 0, 176, 592, 2112, POS};
constexpr AxisValues H7680_10800 = {10800, 7680, 0, 176, 592, 2352, POS};
constexpr AxisValues H7680_11000 = {11000, 7680, 0, 176, 592, 2552, POS};
constexpr AxisValues H10240_11000 = {11000, 10240, 0, 176, 296, 288, POS};
constexpr AxisValues H10240_12500 = {12500, 10240, 0, 176, 592, 1492, POS};
constexpr AxisValues H10240_13500 = {13500, 10240, 0, 176, 592, 2492, POS};

// Progressive vertical axes sum exactly: 240 + 3 + 15 + 4 = 262.
constexpr AxisValues V240 = {262, 240, 0, 3, 15, 4, NEG};
constexpr AxisValues V288 = {312, 288, 0, 3, 19, 2, NEG};
// The same 525 and 480 lines as V480, but with a 2-line sync and 33- and 10-line porches; VIC 1
// uses this one.
constexpr AxisValues V480_VGA = {525, 480, 0, 2, 33, 10, NEG};
constexpr AxisValues V480 = {525, 480, 0, 6, 30, 9, NEG};
// 3 + 15 + 4 = 22 lines against 525 - 480 = 45 lines of frame blanking; V576I gives 24 against 49
// and V1080I gives 22 against 45.
constexpr AxisValues V480I = {525, 480, 0, 3, 15, 4, NEG};
constexpr AxisValues V576 = {625, 576, 0, 5, 39, 5, NEG};
constexpr AxisValues V576I = {625, 576, 0, 3, 19, 2, NEG};
constexpr AxisValues V720 = {750, 720, 0, 5, 20, 5, POS};
constexpr AxisValues V720_825 = {825, 720, 0, 5, 95, 5, POS};
constexpr AxisValues V1080 = {1125, 1080, 0, 5, 36, 4, POS};
constexpr AxisValues V1080I = {1125, 1080, 0, 5, 15, 2, POS};
constexpr AxisValues V1080_1100 = {1100, 1080, 0, 5, 11, 4, POS};
constexpr AxisValues V1080_1250 = {1250, 1080, 0, 5, 161, 4, POS};
constexpr AxisValues V2160 = {2250, 2160, 0, 10, 72, 8, POS};
constexpr AxisValues V2160_2200 = {2200, 2160, 0, 10, 22, 8, POS};
constexpr AxisValues V4320_4400 = {4400, 4320, 0, 20, 44, 16, POS};
constexpr AxisValues V4320_4500 = {4500, 4320, 0, 20, 144, 16, POS};
constexpr AxisValues V4320_4950 = {4950, 4320, 0, 20, 594, 16, POS};

} // namespace

// --- Row catalogue ---------------------------------------------------------------
// Monitor timings: the DMT timing of the same name, or one of our own; then the
// CTA-861 formats (a row at 59.94, 119.88 or 239.76 Hz beside the integer-rate
// row of the same code); then the HDMI extended-resolution formats, which carry
// the CTA-861 code of the same timing.

// clang-format off
VideoTimingData knownTiming640x480at60Hz() { return row("640x480 @ 60Hz", {800, 640, 8, 96, 40, 8, NEG}, {525, 480, 8, 2, 25, 2, NEG}, 25175, 0); }
// Refresh is clock / (horizontal total × vertical total): 27000000 / (800 × 502) ≈ 67.23 Hz. The
// vertical sync is positive while the horizontal one is negative.
VideoTimingData knownTiming640x480at67Hz() { return row("640x480 @ 67Hz CVT Tweaked", {800, 640, 0, 64, 80, 16, NEG}, {502, 480, 0, 4, 15, 3, POS}, 27000, 0); }
// Border 8 on both axes: 640 + 16 + 40 + 120 + 16 = 832 and 480 + 16 + 3 + 20 + 1 = 520, so
// 31500000 / (832 × 520) ≈ 72.81 Hz.
VideoTimingData knownTiming640x480at72Hz() { return row("640x480 @ 72Hz", {832, 640, 8, 40, 120, 16, NEG}, {520, 480, 8, 3, 20, 1, NEG}, 31500, 0); }
// 31500000 / (840 × 500) = 75 Hz, which is the clock of the 72 Hz row over a smaller frame.
VideoTimingData knownTiming640x480at75Hz() { return row("640x480 @ 75Hz", {840, 640, 0, 64, 120, 16, NEG}, {500, 480, 0, 3, 16, 1, NEG}, 31500, 0); }
// 36000000 / (832 × 509) ≈ 85.01 Hz.
VideoTimingData knownTiming640x480at85Hz() { return row("640x480 @ 85Hz", {832, 640, 0, 56, 80, 56, NEG}, {509, 480, 0, 3, 25, 1, NEG}, 36000, 0); }
VideoTimingData knownTiming720x400at70Hz() { return row("720x400 @ 70Hz", {900, 720, 0, 108, 51, 15, NEG}, {449, 400, 0, 2, 32, 11, POS}, 28322, 0); }
VideoTimingData knownTiming720x400at85Hz() { return row("720x400 @ 85Hz", {936, 720, 0, 72, 108, 36, NEG}, {446, 400, 0, 3, 42, 1, POS}, 35500, 0); }
// 720 + 72 + 96 + 24 = 912 and 400 + 10 + 11 + 3 = 424; 34000000 / (912 × 424) ≈ 87.93 Hz.
VideoTimingData knownTiming720x400at88Hz() { return row("720x400 @ 88Hz CVT Tweaked", {912, 720, 0, 72, 96, 24, NEG}, {424, 400, 0, 10, 11, 3, POS}, 34000, 0); }
// 36000000 / (1024 × 625) = 56.25 Hz.
VideoTimingData knownTiming800x600at56Hz() { return row("800x600 @ 56Hz", {1024, 800, 0, 72, 128, 24, POS}, {625, 600, 0, 2, 22, 1, POS}, 36000, 0); }
// 40000000 / (1056 × 628) ≈ 60.32 Hz.
VideoTimingData knownTiming800x600at60Hz() { return row("800x600 @ 60Hz", {1056, 800, 0, 128, 88, 40, POS}, {628, 600, 0, 4, 23, 1, POS}, 40000, 0); }
// A 37-line vertical front porch: 600 + 6 + 23 + 37 = 666, so 50000000 / (1040 × 666) ≈ 72.19 Hz.
VideoTimingData knownTiming800x600at72Hz() { return row("800x600 @ 72Hz", {1040, 800, 0, 120, 64, 56, POS}, {666, 600, 0, 6, 23, 37, POS}, 50000, 0); }
VideoTimingData knownTiming800x600at75Hz() { return row("800x600 @ 75Hz", {1056, 800, 0, 80, 160, 16, POS}, {625, 600, 0, 3, 21, 1, POS}, 49500, 0); }
VideoTimingData knownTiming800x600at85Hz() { return row("800x600 @ 85Hz", {1048, 800, 0, 64, 152, 32, POS}, {631, 600, 0, 3, 27, 1, POS}, 56250, 0); }
VideoTimingData knownTiming848x480at60Hz() { return row("848x480 @ 60Hz", {1088, 848, 0, 112, 112, 16, POS}, {517, 480, 0, 8, 23, 6, POS}, 33750, 0); }
// 65000000 / (1344 × 806) ≈ 60.00 Hz. The 70 Hz row keeps this vertical axis and shortens the line
// to 1328.
VideoTimingData knownTiming1024x768at60Hz() { return row("1024x768 @ 60Hz", {1344, 1024, 0, 136, 160, 24, NEG}, {806, 768, 0, 6, 29, 3, NEG}, 65000, 0); }
VideoTimingData knownTiming1024x768at70Hz() { return row("1024x768 @ 70Hz", {1328, 1024, 0, 136, 144, 24, NEG}, {806, 768, 0, 6, 29, 3, NEG}, 75000, 0); }
// 78750000 / (1312 × 800) ≈ 75.03 Hz.
VideoTimingData knownTiming1024x768at75Hz() { return row("1024x768 @ 75Hz", {1312, 1024, 0, 96, 176, 16, POS}, {800, 768, 0, 3, 28, 1, POS}, 78750, 0); }
VideoTimingData knownTiming1024x768at85Hz() { return row("1024x768 @ 85Hz", {1376, 1024, 0, 96, 208, 48, POS}, {808, 768, 0, 3, 36, 1, POS}, 94500, 0); }
VideoTimingData knownTiming1152x864at75Hz() { return row("1152x864 @ 75Hz", {1600, 1152, 0, 128, 256, 64, POS}, {900, 864, 0, 3, 32, 1, POS}, 108000, 0); }
VideoTimingData knownTiming1280x960at60Hz() { return row("1280x960 @ 60Hz", {1800, 1280, 0, 112, 312, 96, POS}, {1000, 960, 0, 3, 36, 1, POS}, 108000, 0); }
VideoTimingData knownTiming1280x960at85Hz() { return row("1280x960 @ 85Hz", {1728, 1280, 0, 160, 224, 64, POS}, {1011, 960, 0, 3, 47, 1, POS}, 148500, 0); }
VideoTimingData knownTiming1280x1024at60Hz() { return row("1280x1024 @ 60Hz", {1688, 1280, 0, 112, 248, 48, POS}, {1066, 1024, 0, 3, 38, 1, POS}, 108000, 0); }
// The same totals as the 60 Hz row at 135000 kHz: 135000000 / (1688 × 1066) ≈ 75.02 Hz.
VideoTimingData knownTiming1280x1024at75Hz() { return row("1280x1024 @ 75Hz", {1688, 1280, 0, 144, 248, 16, POS}, {1066, 1024, 0, 3, 38, 1, POS}, 135000, 0); }
VideoTimingData knownTiming1280x1024at85Hz() { return row("1280x1024 @ 85Hz", {1728, 1280, 0, 160, 224, 64, POS}, {1072, 1024, 0, 3, 44, 1, POS}, 157500, 0); }
VideoTimingData knownTiming1360x768at60Hz() { return row("1360x768 @ 60Hz", {1792, 1360, 0, 112, 256, 64, POS}, {795, 768, 0, 6, 18, 3, POS}, 85500, 0); }
VideoTimingData knownTiming1366x768at60Hz() { return row("1366x768 @ 60Hz", {1784, 1366, 0, 136, 208, 72, NEG}, {798, 768, 0, 10, 17, 3, POS}, 85250, 0); }
VideoTimingData knownTiming1600x1200at60Hz() { return row("1600x1200 @ 60Hz", {2160, 1600, 0, 192, 304, 64, POS}, {1250, 1200, 0, 3, 46, 1, POS}, 162000, 0); }
VideoTimingData knownTiming1920x1440at60Hz() { return row("1920x1440 @ 60Hz", {2600, 1920, 0, 208, 344, 128, NEG}, {1500, 1440, 0, 3, 56, 1, POS}, 234000, 0); }
VideoTimingData knownTiming1920x1440at75Hz() { return row("1920x1440 @ 75Hz", {2640, 1920, 0, 224, 352, 144, NEG}, {1500, 1440, 0, 3, 56, 1, POS}, 297000, 0); }
// Reduced blanking leaves 2250 - 2048 = 202 blank pixels a line; 162000000 / (2250 × 1200) = 60
// Hz.
VideoTimingData knownTiming2048x1152at60HzRB() { return row("2048x1152 @ 60Hz RB", {2250, 2048, 0, 80, 96, 26, POS}, {1200, 1152, 0, 3, 44, 1, POS}, 162000, 0); }
// 297000000 / (2266 × 1464) ≈ 89.53 Hz. The 234-line back porch fills most of the 264 blank lines.
VideoTimingData knownTiming2160x1200at90HzRB() { return row("2160x1200 @ 90Hz RB", {2266, 2160, 0, 20, 46, 40, NEG}, {1464, 1200, 0, 2, 234, 28, NEG}, 297000, 0); }
// 25200000 / (800 × 525) = 60 Hz. The 59.94 Hz row of VIC 1 differs only in name and in its 25175
// kHz clock.
VideoTimingData knownTiming640x480at60HzVIC() { return row("640x480 @ 60Hz VIC 1", H640, V480_VGA, 25200, 1); }
// 27027000 / (858 × 525) = 60 Hz exactly; at 27000 kHz the same axes give 59.94 Hz.
VideoTimingData knownTiming720x480at60HzVIC() { return row("720x480 @ 60Hz VIC 2,3", H720_858, V480, 27027, 2); }
// 74250000 / (1650 × 750) = 60 Hz, and 74176 kHz gives about 59.94 Hz.
VideoTimingData knownTiming1280x720at60HzVIC() { return row("1280x720 @ 60Hz VIC 4", H1280_1650, V720, 74250, 4); }
// For interlaced rows the formula yields frames: 74250000 / (2200 × 1125) = 30, and two fields a
// frame make the named 60 Hz.
VideoTimingData knownTiming1920x1080iat60HzVIC() { return row("1920x1080i @ 60Hz VIC 5", H1920_2200, V1080I, 74250, 5); }
VideoTimingData knownTiming1440x480iat60HzVIC() { return row("1440x480i @ 60Hz VIC 6,7", H1440_1716I, V480I, 27027, 6); }
// Pairs the interlaced horizontal axis with the progressive 262-line V240: 27027000 / (1716 × 262)
// ≈ 60.11 Hz.
VideoTimingData knownTiming1440x240at60HzVIC() { return row("1440x240 @ 60Hz VIC 8,9", H1440_1716I, V240, 27027, 8); }
VideoTimingData knownTiming2880x480iat60HzVIC() { return row("2880x480i @ 60Hz VIC 10,11", H2880_3432I, V480I, 54054, 10); }
VideoTimingData knownTiming2880x240at60HzVIC() { return row("2880x240 @ 60Hz VIC 12,13", H2880_3432I, V240, 54054, 12); }
VideoTimingData knownTiming1440x480at60HzVIC() { return row("1440x480 @ 60Hz VIC 14,15", H1440_1716, V480, 54054, 14); }
// 148500000 / (2200 × 1125) = 60 Hz, and 148352 kHz gives about 59.94 Hz.
VideoTimingData knownTiming1920x1080at60HzVIC() { return row("1920x1080 @ 60Hz VIC 16", H1920_2200, V1080, 148500, 16); }
// 108108000 / (3432 × 525) = 60 Hz.
VideoTimingData knownTiming2880x480at60HzVIC() { return row("2880x480 @ 60Hz VIC 35,36", H2880_3432, V480, 108108, 35); }
VideoTimingData knownTiming640x480at59HzVIC() { return row("640x480 @ 59.94Hz VIC 1", H640, V480_VGA, 25175, 1); }
VideoTimingData knownTiming720x480at59HzVIC() { return row("720x480 @ 59.94Hz VIC 2,3", H720_858, V480, 27000, 2); }
VideoTimingData knownTiming1280x720at59HzVIC() { return row("1280x720 @ 59.94Hz VIC 4", H1280_1650, V720, 74176, 4); }
VideoTimingData knownTiming1920x1080iat59HzVIC() { return row("1920x1080i @ 59.94Hz VIC 5", H1920_2200, V1080I, 74176, 5); }
VideoTimingData knownTiming1440x480iat59HzVIC() { return row("1440x480i @ 59.94Hz VIC 6,7", H1440_1716I, V480I, 27000, 6); }
VideoTimingData knownTiming1440x240at59HzVIC() { return row("1440x240 @ 59.94Hz VIC 8,9", H1440_1716I, V240, 27000, 8); }
VideoTimingData knownTiming2880x480iat59HzVIC() { return row("2880x480i @ 59.94Hz VIC 10,11", H2880_3432I, V480I, 54000, 10); }
VideoTimingData knownTiming2880x240at59HzVIC() { return row("2880x240 @ 59.94Hz VIC 12,13", H2880_3432I, V240, 54000, 12); }
VideoTimingData knownTiming1440x480at59HzVIC() { return row("1440x480 @ 59.94Hz VIC 14,15", H1440_1716, V480, 54000, 14); }
VideoTimingData knownTiming1920x1080at59HzVIC() { return row("1920x1080 @ 59.94Hz VIC 16", H1920_2200, V1080, 148352, 16); }
VideoTimingData knownTiming2880x480at59HzVIC() { return row("2880x480 @ 59.94Hz VIC 35,36", H2880_3432, V480, 108000, 35); }
// 27000000 / (864 × 625) = 50 Hz.
VideoTimingData knownTiming720x576at50HzVIC() { return row("720x576 @ 50Hz VIC 17,18", H720_864, V576, 27000, 17); }
VideoTimingData knownTiming1280x720at50HzVIC() { return row("1280x720 @ 50Hz VIC 19", H1280_1980, V720, 74250, 19); }
VideoTimingData knownTiming1920x1080iat50HzVIC() { return row("1920x1080i @ 50Hz VIC 20", H1920_2640, V1080I, 74250, 20); }
VideoTimingData knownTiming1440x576iat50HzVIC() { return row("1440x576i @ 50Hz VIC 21,22", H1440_1728I, V576I, 27000, 21); }
VideoTimingData knownTiming1440x288at50HzVIC() { return row("1440x288 @ 50Hz VIC 23,24", H1440_1728I, V288, 27000, 23); }
VideoTimingData knownTiming2880x576iat50HzVIC() { return row("2880x576i @ 50Hz VIC 25,26", H2880_3456I, V576I, 54000, 25); }
VideoTimingData knownTiming2880x288at50HzVIC() { return row("2880x288 @ 50Hz VIC 27,28", H2880_3456I, V288, 54000, 27); }
VideoTimingData knownTiming1440x576at50HzVIC() { return row("1440x576 @ 50Hz VIC 29,30", H1440_1728, V576, 54000, 29); }
VideoTimingData knownTiming1920x1080at50HzVIC() { return row("1920x1080 @ 50Hz VIC 31", H1920_2640, V1080, 148500, 31); }
VideoTimingData knownTiming2880x576at50HzVIC() { return row("2880x576 @ 50Hz VIC 37,38", H2880_3456, V576, 108000, 37); }
// Its own axes, with positive horizontal and negative vertical sync: 72000000 / (2304 × 1250) = 25
// frames, so 50 fields.
VideoTimingData knownTiming1920x1080iat50HzVIC39() { return row("1920x1080i @ 50Hz VIC 39", {2304, 1920, 0, 168, 184, 32, POS}, {1250, 1080, 0, 5, 57, 23, NEG}, 72000, 39); }
// Among the 1920x1080 rows at 74250 kHz, only the line length sets the rate: 2750, 2640 and 2200
// pixels over 1125 lines give 24, 25 and 30 Hz.
VideoTimingData knownTiming1920x1080at24HzVIC() { return row("1920x1080 @ 24Hz VIC 32", H1920_2750, V1080, 74250, 32); }
VideoTimingData knownTiming1920x1080at25HzVIC() { return row("1920x1080 @ 25Hz VIC 33", H1920_2640, V1080, 74250, 33); }
VideoTimingData knownTiming1920x1080at30HzVIC() { return row("1920x1080 @ 30Hz VIC 34", H1920_2200, V1080, 74250, 34); }
// 148500000 / (2640 × 1125) = 50 frames, so 100 fields.
VideoTimingData knownTiming1920x1080iat100HzVIC() { return row("1920x1080i @ 100Hz VIC 40", H1920_2640, V1080I, 148500, 40); }
VideoTimingData knownTiming1280x720at100HzVIC() { return row("1280x720 @ 100Hz VIC 41", H1280_1980, V720, 148500, 41); }
VideoTimingData knownTiming720x576at100HzVIC() { return row("720x576 @ 100Hz VIC 42,43", H720_864, V576, 54000, 42); }
VideoTimingData knownTiming1440x576iat100HzVIC() { return row("1440x576i @ 100Hz VIC 44,45", H1440_1728I, V576I, 54000, 44); }
VideoTimingData knownTiming1920x1080iat120HzVIC() { return row("1920x1080 @ 120Hz VIC 46", H1920_2200, V1080I, 148500, 46); }
VideoTimingData knownTiming1280x720at120HzVIC() { return row("1280x720 @ 120Hz VIC 47", H1280_1650, V720, 148500, 47); }
VideoTimingData knownTiming720x480at120HzVIC() { return row("720x480 @ 120Hz VIC 48,49", H720_858, V480, 54054, 48); }
VideoTimingData knownTiming1440x480iat120HzVIC() { return row("1440x480i @ 120Hz VIC 50,51", H1440_1716I, V480I, 54054, 50); }
VideoTimingData knownTiming1920x1080iat119HzVIC() { return row("1920x1080 @ 119.88Hz VIC 46", H1920_2200, V1080I, 148352, 46); }
VideoTimingData knownTiming1280x720at119HzVIC() { return row("1280x720 @ 119.88Hz VIC 47", H1280_1650, V720, 148352, 47); }
VideoTimingData knownTiming720x480at119HzVIC() { return row("720x480 @ 119.88Hz VIC 48,49", H720_858, V480, 54000, 48); }
VideoTimingData knownTiming1440x480iat119HzVIC() { return row("1440x480i @ 119.88Hz VIC 50,51", H1440_1716I, V480I, 54000, 50); }
// 108000000 / (864 × 625) = 200 Hz.
VideoTimingData knownTiming720x576at200HzVIC() { return row("720x576 @ 200Hz VIC 52,53", H720_864, V576, 108000, 52); }
VideoTimingData knownTiming1440x576iat200HzVIC() { return row("1440x576i @ 200Hz VIC 54,55", H1440_1728I, V576I, 108000, 54); }
// 108000000 / (858 × 525) ≈ 239.76 Hz, while 108108 kHz gives 240 Hz.
VideoTimingData knownTiming720x480at239HzVIC() { return row("720x480 @ 239Hz VIC 56,57", H720_858, V480, 108000, 56); }
VideoTimingData knownTiming1440x480iat239HzVIC() { return row("1440x480i @ 239Hz VIC 58,59", H1440_1716I, V480I, 108000, 58); }
VideoTimingData knownTiming720x480at240HzVIC() { return row("720x480 @ 240Hz VIC 56,57", H720_858, V480, 108108, 56); }
VideoTimingData knownTiming1440x480iat240HzVIC() { return row("1440x480i @ 240Hz VIC 58,59", H1440_1716I, V480I, 108108, 58); }
// 59400000 / (3300 × 750) = 24 Hz. VIC 65 repeats these axes and this clock under another code.
VideoTimingData knownTiming1280x720at24HzVIC60() { return row("1280x720 @ 24Hz VIC 60", H1280_3300, V720, 59400, 60); }
// 74250000 / (3960 × 750) = 25 Hz.
VideoTimingData knownTiming1280x720at25HzVIC61() { return row("1280x720 @ 25Hz VIC 61", H1280_3960, V720, 74250, 61); }
VideoTimingData knownTiming1280x720at30HzVIC62() { return row("1280x720 @ 30Hz VIC 62", H1280_3300, V720, 74250, 62); }
// 297000000 / (2200 × 1125) = 120 Hz: twice the clock of VIC 16 over the same axes gives twice the
// rate.
VideoTimingData knownTiming1920x1080at120HzVIC63() { return row("1920x1080 @ 120Hz VIC 63", H1920_2200, V1080, 297000, 63); }
VideoTimingData knownTiming1920x1080at100HzVIC64() { return row("1920x1080 @ 100Hz VIC 64", H1920_2640, V1080, 297000, 64); }
VideoTimingData knownTiming1280x720at24HzVIC65() { return row("1280x720 @ 24Hz VIC 65", H1280_3300, V720, 59400, 65); }
VideoTimingData knownTiming1280x720at25HzVIC66() { return row("1280x720 @ 25Hz VIC 66", H1280_3960, V720, 74250, 66); }
VideoTimingData knownTiming1280x720at30HzVIC67() { return row("1280x720 @ 30Hz VIC 67", H1280_3300, V720, 74250, 67); }
VideoTimingData knownTiming1280x720at50HzVIC68() { return row("1280x720 @ 50Hz VIC 68", H1280_1980, V720, 74250, 68); }
VideoTimingData knownTiming1280x720at60HzVIC69() { return row("1280x720 @ 60Hz VIC 69", H1280_1650, V720, 74250, 69); }
VideoTimingData knownTiming1280x720at100HzVIC70() { return row("1280x720 @ 100Hz VIC 70", H1280_1980, V720, 148500, 70); }
VideoTimingData knownTiming1280x720at120HzVIC71() { return row("1280x720 @ 120Hz VIC 71", H1280_1650, V720, 148500, 71); }
VideoTimingData knownTiming1920x1080at24HzVIC72() { return row("1920x1080 @ 24Hz VIC 72", H1920_2750, V1080, 74250, 72); }
VideoTimingData knownTiming1920x1080at25HzVIC73() { return row("1920x1080 @ 25Hz VIC 73", H1920_2640, V1080, 74250, 73); }
VideoTimingData knownTiming1920x1080at30HzVIC74() { return row("1920x1080 @ 30Hz VIC 74", H1920_2200, V1080, 74250, 74); }
VideoTimingData knownTiming1920x1080at50HzVIC75() { return row("1920x1080 @ 50Hz VIC 75", H1920_2640, V1080, 148500, 75); }
VideoTimingData knownTiming1920x1080at60HzVIC76() { return row("1920x1080 @ 60Hz VIC 76", H1920_2200, V1080, 148500, 76); }
VideoTimingData knownTiming1920x1080at100HzVIC77() { return row("1920x1080 @ 100Hz VIC 77", H1920_2640, V1080, 297000, 77); }
VideoTimingData knownTiming1920x1080at120HzVIC78() { return row("1920x1080 @ 120Hz VIC 78", H1920_2200, V1080, 297000, 78); }
// 1680 + 40 + 220 + 1360 = 3300, so 59400000 / (3300 × 750) = 24 Hz. The 25 and 30 Hz rows keep
// the clock and shorten the line to 3168 and 2640.
VideoTimingData knownTiming1680x720at24HzVIC79() { return row("1680x720 @ 24Hz VIC 79", {3300, 1680, 0, 40, 220, 1360, POS}, V720, 59400, 79); }
VideoTimingData knownTiming1680x720at25HzVIC80() { return row("1680x720 @ 25Hz VIC 80", {3168, 1680, 0, 40, 220, 1228, POS}, V720, 59400, 80); }
VideoTimingData knownTiming1680x720at30HzVIC81() { return row("1680x720 @ 30Hz VIC 81", {2640, 1680, 0, 40, 220, 700, POS}, V720, 59400, 81); }
// 82500000 / (2200 × 750) = 50 Hz; 99000 kHz over the same axes gives 60 Hz.
VideoTimingData knownTiming1680x720at50HzVIC82() { return row("1680x720 @ 50Hz VIC 82", H1680_2200, V720, 82500, 82); }
VideoTimingData knownTiming1680x720at60HzVIC83() { return row("1680x720 @ 60Hz VIC 83", H1680_2200, V720, 99000, 83); }
// 165000000 / (2000 × 825) = 100 Hz; 198000 kHz gives 120 Hz.
VideoTimingData knownTiming1680x720at100HzVIC84() { return row("1680x720 @ 100Hz VIC 84", H1680_2000, V720_825, 165000, 84); }
VideoTimingData knownTiming1680x720at120HzVIC85() { return row("1680x720 @ 120Hz VIC 85", H1680_2000, V720_825, 198000, 85); }
// 99000000 / (3750 × 1100) = 24 Hz.
VideoTimingData knownTiming2560x1080at24HzVIC86() { return row("2560x1080 @ 24Hz VIC 86", H2560_3750, V1080_1100, 99000, 86); }
// 90000000 / (3200 × 1125) = 25 Hz.
VideoTimingData knownTiming2560x1080at25HzVIC87() { return row("2560x1080 @ 25Hz VIC 87", {3200, 2560, 0, 44, 148, 448, POS}, V1080, 90000, 87); }
// 118800000 / (3520 × 1125) = 30 Hz.
VideoTimingData knownTiming2560x1080at30HzVIC88() { return row("2560x1080 @ 30Hz VIC 88", {3520, 2560, 0, 44, 148, 768, POS}, V1080, 118800, 88); }
// 185625000 / (3300 × 1125) = 50 Hz.
VideoTimingData knownTiming2560x1080at50HzVIC89() { return row("2560x1080 @ 50Hz VIC 89", H2560_3300, V1080, 185625, 89); }
// 198000000 / (3000 × 1100) = 60 Hz.
VideoTimingData knownTiming2560x1080at60HzVIC90() { return row("2560x1080 @ 60Hz VIC 90", {3000, 2560, 0, 44, 148, 248, POS}, V1080_1100, 198000, 90); }
// 371250000 / (2970 × 1250) = 100 Hz.
VideoTimingData knownTiming2560x1080at100HzVIC91() { return row("2560x1080 @ 100Hz VIC 91", {2970, 2560, 0, 44, 148, 218, POS}, V1080_1250, 371250, 91); }
// 495000000 / (3300 × 1250) = 120 Hz.
VideoTimingData knownTiming2560x1080at120HzVIC92() { return row("2560x1080 @ 120Hz VIC 92", H2560_3300, V1080_1250, 495000, 92); }
// 297000000 / (5500 × 2250) = 24 Hz. The 25 and 30 Hz rows reach their rates with 5280- and
// 4400-pixel lines at the same clock.
VideoTimingData knownTiming3840x2160at24HzVIC() { return row("3840x2160 @ 24Hz VIC 93", H3840_5500, V2160, 297000, 93); }
VideoTimingData knownTiming3840x2160at25HzVIC() { return row("3840x2160 @ 25Hz VIC 94", H3840_5280, V2160, 297000, 94); }
VideoTimingData knownTiming3840x2160at30HzVIC() { return row("3840x2160 @ 30Hz VIC 95", H3840_4400, V2160, 297000, 95); }
// 594000 kHz doubles the rates of the 25 and 30 Hz axes to 50 and 60 Hz.
VideoTimingData knownTiming3840x2160at50HzVIC() { return row("3840x2160 @ 50Hz VIC 96", H3840_5280, V2160, 594000, 96); }
VideoTimingData knownTiming3840x2160at60HzVIC() { return row("3840x2160 @ 60Hz VIC 97", H3840_4400, V2160, 594000, 97); }
// 4096 + 88 + 296 + 1020 = 5500, so 297000000 / (5500 × 2250) = 24 Hz.
VideoTimingData knownTiming4096x2160at24HzVIC() { return row("4096x2160 @ 24Hz VIC 98", H4096_5500, V2160, 297000, 98); }
VideoTimingData knownTiming4096x2160at25HzVIC() { return row("4096x2160 @ 25Hz VIC 99", H4096_5280, V2160, 297000, 99); }
VideoTimingData knownTiming4096x2160at30HzVIC() { return row("4096x2160 @ 30Hz VIC 100", H4096_4400, V2160, 297000, 100); }
VideoTimingData knownTiming4096x2160at50HzVIC() { return row("4096x2160 @ 50Hz VIC 101", H4096_5280, V2160, 594000, 101); }
VideoTimingData knownTiming4096x2160at60HzVIC() { return row("4096x2160 @ 60Hz VIC 102", H4096_4400, V2160, 594000, 102); }
// VIC 103 to 107 repeat the axes and clocks of VIC 93 to 97 under other codes.
VideoTimingData knownTiming3840x2160at24HzVIC103() { return row("3840x2160 @ 24Hz VIC 103", H3840_5500, V2160, 297000, 103); }
VideoTimingData knownTiming3840x2160at25HzVIC104() { return row("3840x2160 @ 25Hz VIC 104", H3840_5280, V2160, 297000, 104); }
VideoTimingData knownTiming3840x2160at30HzVIC105() { return row("3840x2160 @ 30Hz VIC 105", H3840_4400, V2160, 297000, 105); }
VideoTimingData knownTiming3840x2160at50HzVIC106() { return row("3840x2160 @ 50Hz VIC 106", H3840_5280, V2160, 594000, 106); }
VideoTimingData knownTiming3840x2160at60HzVIC107() { return row("3840x2160 @ 60Hz VIC 107", H3840_4400, V2160, 594000, 107); }
// 90000000 / (2500 × 750) = 48 Hz; VIC 109 repeats it.
VideoTimingData knownTiming1280x720at48HzVIC108() { return row("1280x720 @ 48Hz VIC 108", H1280_2500, V720, 90000, 108); }
VideoTimingData knownTiming1280x720at48HzVIC109() { return row("1280x720 @ 48Hz VIC 109", H1280_2500, V720, 90000, 109); }
// 99000000 / (2750 × 750) = 48 Hz.
VideoTimingData knownTiming1680x720at48HzVIC110() { return row("1680x720 @ 48Hz VIC 110", {2750, 1680, 0, 40, 220, 810, POS}, V720, 99000, 110); }
// 148500000 / (2750 × 1125) = 48 Hz.
VideoTimingData knownTiming1920x1080at48HzVIC111() { return row("1920x1080 @ 48Hz VIC 111", H1920_2750, V1080, 148500, 111); }
VideoTimingData knownTiming1920x1080at48HzVIC112() { return row("1920x1080 @ 48Hz VIC 112", H1920_2750, V1080, 148500, 112); }
// 198000000 / (3750 × 1100) = 48 Hz, twice the clock of VIC 86 over the same axes.
VideoTimingData knownTiming2560x1080at48HzVIC113() { return row("2560x1080 @ 48Hz VIC 113", H2560_3750, V1080_1100, 198000, 113); }
// 594000000 / (5500 × 2250) = 48 Hz.
VideoTimingData knownTiming3840x2160at48HzVIC114() { return row("3840x2160 @ 48Hz VIC 114", H3840_5500, V2160, 594000, 114); }
VideoTimingData knownTiming4096x2160at48HzVIC115() { return row("4096x2160 @ 48Hz VIC 115", H4096_5500, V2160, 594000, 115); }
VideoTimingData knownTiming3840x2160at48HzVIC116() { return row("3840x2160 @ 48Hz VIC 116", H3840_5500, V2160, 594000, 116); }
// 1188000000 / (5280 × 2250) = 100 Hz; 4400-pixel lines give 120 Hz.
VideoTimingData knownTiming3840x2160at100HzVIC117() { return row("3840x2160 @ 100Hz VIC 117", H3840_5280, V2160, 1188000, 117); }
VideoTimingData knownTiming3840x2160at120HzVIC118() { return row("3840x2160 @ 120Hz VIC 118", H3840_4400, V2160, 1188000, 118); }
VideoTimingData knownTiming3840x2160at100HzVIC119() { return row("3840x2160 @ 100Hz VIC 119", H3840_5280, V2160, 1188000, 119); }
VideoTimingData knownTiming3840x2160at120HzVIC120() { return row("3840x2160 @ 120Hz VIC 120", H3840_4400, V2160, 1188000, 120); }
// 396000000 / (7500 × 2200) = 24 Hz. VIC 122 and 123 keep the clock with 7200- and 6000-pixel
// lines for 25 and 30 Hz.
VideoTimingData knownTiming5120x2160at24HzVIC121() { return row("5120x2160 @ 24Hz VIC 121", {7500, 5120, 0, 88, 296, 1996, POS}, V2160_2200, 396000, 121); }
VideoTimingData knownTiming5120x2160at25HzVIC122() { return row("5120x2160 @ 25Hz VIC 122", {7200, 5120, 0, 88, 296, 1696, POS}, V2160_2200, 396000, 122); }
VideoTimingData knownTiming5120x2160at30HzVIC123() { return row("5120x2160 @ 30Hz VIC 123", {6000, 5120, 0, 88, 128, 664, POS}, V2160_2200, 396000, 123); }
// Its own vertical axis: 2160 + 10 + 297 + 8 = 2475, so 742500000 / (6250 × 2475) = 48 Hz.
VideoTimingData knownTiming5120x2160at48HzVIC124() { return row("5120x2160 @ 48Hz VIC 124", {6250, 5120, 0, 88, 296, 746, POS}, {2475, 2160, 0, 10, 297, 8, POS}, 742500, 124); }
// 742500000 / (6600 × 2250) = 50 Hz; 5500-pixel lines give 60 Hz.
VideoTimingData knownTiming5120x2160at50HzVIC125() { return row("5120x2160 @ 50Hz VIC 125", H5120_6600, V2160, 742500, 125); }
VideoTimingData knownTiming5120x2160at60HzVIC126() { return row("5120x2160 @ 60Hz VIC 126", H5120_5500, V2160, 742500, 126); }
VideoTimingData knownTiming5120x2160at100HzVIC127() { return row("5120x2160 @ 100Hz VIC 127", H5120_6600, V2160, 1485000, 127); }
// 1485000000 / (5500 × 2250) = 120 Hz. Code 193 follows 127 directly in the VIC table, which holds
// no code between them.
VideoTimingData knownTiming5120x2160at120HzVIC193() { return row("5120x2160 @ 120Hz VIC 193", H5120_5500, V2160, 1485000, 193); }
// 1188000000 / (11000 × 4500) = 24 Hz; 10800 × 4400 gives 25 Hz and 9000 × 4400 gives 30 Hz.
VideoTimingData knownTiming7680x4320at24HzVIC194() { return row("7680x4320 @ 24Hz VIC 194", H7680_11000, V4320_4500, 1188000, 194); }
VideoTimingData knownTiming7680x4320at25HzVIC195() { return row("7680x4320 @ 25Hz VIC 195", H7680_10800, V4320_4400, 1188000, 195); }
VideoTimingData knownTiming7680x4320at30HzVIC196() { return row("7680x4320 @ 30Hz VIC 196", H7680_9000, V4320_4400, 1188000, 196); }
// Twice the clock of the 24, 25 and 30 Hz rows gives 48, 50 and 60 Hz over the same axes.
VideoTimingData knownTiming7680x4320at48HzVIC197() { return row("7680x4320 @ 48Hz VIC 197", H7680_11000, V4320_4500, 2376000, 197); }
VideoTimingData knownTiming7680x4320at50HzVIC198() { return row("7680x4320 @ 50Hz VIC 198", H7680_10800, V4320_4400, 2376000, 198); }
VideoTimingData knownTiming7680x4320at60HzVIC199() { return row("7680x4320 @ 60Hz VIC 199", H7680_9000, V4320_4400, 2376000, 199); }
// 4752000000 / (10560 × 4500) = 100 Hz; 8800-pixel lines give 120 Hz.
VideoTimingData knownTiming7680x4320at100HzVIC200() { return row("7680x4320 @ 100Hz VIC 200", H7680_10560, V4320_4500, 4752000, 200); }
VideoTimingData knownTiming7680x4320at120HzVIC201() { return row("7680x4320 @ 120Hz VIC 201", H7680_8800, V4320_4500, 4752000, 201); }
// VIC 202 to 209 repeat the axes and clocks of VIC 194 to 201.
VideoTimingData knownTiming7680x4320at24HzVIC202() { return row("7680x4320 @ 24Hz VIC 202", H7680_11000, V4320_4500, 1188000, 202); }
VideoTimingData knownTiming7680x4320at25HzVIC203() { return row("7680x4320 @ 25Hz VIC 203", H7680_10800, V4320_4400, 1188000, 203); }
VideoTimingData knownTiming7680x4320at30HzVIC204() { return row("7680x4320 @ 30Hz VIC 204", H7680_9000, V4320_4400, 1188000, 204); }
VideoTimingData knownTiming7680x4320at48HzVIC205() { return row("7680x4320 @ 48Hz VIC 205", H7680_11000, V4320_4500, 2376000, 205); }
VideoTimingData knownTiming7680x4320at50HzVIC206() { return row("7680x4320 @ 50Hz VIC 206", H7680_10800, V4320_4400, 2376000, 206); }
VideoTimingData knownTiming7680x4320at60HzVIC207() { return row("7680x4320 @ 60Hz VIC 207", H7680_9000, V4320_4400, 2376000, 207); }
VideoTimingData knownTiming7680x4320at100HzVIC208() { return row("7680x4320 @ 100Hz VIC 208", H7680_10560, V4320_4500, 4752000, 208); }
VideoTimingData knownTiming7680x4320at120HzVIC209() { return row("7680x4320 @ 120Hz VIC 209", H7680_8800, V4320_4500, 4752000, 209); }
// 1485000000 / (12500 × 4950) = 24 Hz; 13500 × 4400 gives 25 Hz and 11000 × 4500 gives 30 Hz.
VideoTimingData knownTiming10240x4320at24HzVIC210() { return row("10240x4320 @ 24Hz VIC 210", H10240_12500, V4320_4950, 1485000, 210); }
VideoTimingData knownTiming10240x4320at25HzVIC211() { return row("10240x4320 @ 25Hz VIC 211", H10240_13500, V4320_4400, 1485000, 211); }
VideoTimingData knownTiming10240x4320at30HzVIC212() { return row("10240x4320 @ 30Hz VIC 212", H10240_11000, V4320_4500, 1485000, 212); }
// Doubling to 2970000 kHz gives 48, 50 and 60 Hz over the axes of VIC 210 to 212.
VideoTimingData knownTiming10240x4320at48HzVIC213() { return row("10240x4320 @ 48Hz VIC 213", H10240_12500, V4320_4950, 2970000, 213); }
VideoTimingData knownTiming10240x4320at50HzVIC214() { return row("10240x4320 @ 50Hz VIC 214", H10240_13500, V4320_4400, 2970000, 214); }
VideoTimingData knownTiming10240x4320at60HzVIC215() { return row("10240x4320 @ 60Hz VIC 215", H10240_11000, V4320_4500, 2970000, 215); }
// Its own 13200-pixel line: 5940000000 / (13200 × 4500) = 100 Hz.
VideoTimingData knownTiming10240x4320at100HzVIC216() { return row("10240x4320 @ 100Hz VIC 216", {13200, 10240, 0, 176, 592, 2192, POS}, V4320_4500, 5940000, 216); }
VideoTimingData knownTiming10240x4320at120HzVIC217() { return row("10240x4320 @ 120Hz VIC 217", H10240_11000, V4320_4500, 5940000, 217); }
// Its own 5280-pixel line with a 296-pixel back porch: 1188000000 / (5280 × 2250) = 100 Hz.
VideoTimingData knownTiming4096x2160at100HzVIC218() { return row("4096x2160 @ 100Hz VIC 218", {5280, 4096, 0, 88, 296, 800, POS}, V2160, 1188000, 218); }
VideoTimingData knownTiming4096x2160at120HzVIC219() { return row("4096x2160 @ 120Hz VIC 219", H4096_4400, V2160, 1188000, 219); }
// The same axes and clock as the CTA-861 row of VIC 95. vic holds 95, and HDMI code 1 appears only
// in the name and as this row's key in HDMI_VIC_ROWS.
VideoTimingData knownTiming3840x2160at30HzHdmiVIC() { return row("3840x2160 @ 30Hz HDMI VIC 1", H3840_4400, V2160, 297000, 95); }
VideoTimingData knownTiming3840x2160at25HzHdmiVIC() { return row("3840x2160 @ 25Hz HDMI VIC 2", H3840_5280, V2160, 297000, 94); }
VideoTimingData knownTiming3840x2160at24HzHdmiVIC() { return row("3840x2160 @ 24Hz HDMI VIC 3", H3840_5500, V2160, 297000, 93); }
VideoTimingData knownTiming4096x2160at24HzSMPTEHdmiVIC() { return row("4096x2160 @ 24Hz SMPTE HDMI VIC 4", H4096_5500, V2160, 297000, 98); }
// clang-format on


// --- Tables ----------------------------------------------------------------------

namespace {

using RowFunction = VideoTimingData (*)();

// The legacy timings that only the established-timing bits name are computed.
VideoTimingData cvtRow(std::int32_t width, std::int32_t height, std::int32_t refreshHz) {
    // Computed on every call: VideoTiming derives the normal-blanking CVT timing and its name from
    // width, height and rate. Only the name, axes and clock are copied, and vic stays 0.
    const VideoTiming timing(CvtMode{width, height, refreshHz, CvtBlanking::Normal}, VideoFormat::RGB444);
    VideoTimingData data;
    data.name = timing.name;
    data.horizontal = timing.horizontal;
    data.vertical = timing.vertical;
    data.pixelClockKHz = timing.pixelClockKHz;
    data.vic = 0;
    return data;
}

VideoTimingData cvt832x624at75Hz() { return cvtRow(832, 624, 75); }
VideoTimingData cvt1024x768at87Hz() { return cvtRow(1024, 768, 87); }
VideoTimingData cvt1152x870at75Hz() { return cvtRow(1152, 870, 75); }

// Indexed by knownTiming::Enum.
constexpr RowFunction KNOWN_TIMING_ROWS[] = {
    knownTiming640x480at60Hz,  knownTiming640x480at72Hz,   knownTiming640x480at75Hz,   knownTiming640x480at67Hz,
    knownTiming720x400at70Hz,  knownTiming720x400at88Hz,   knownTiming720x400at85Hz,   knownTiming800x600at56Hz,
    knownTiming800x600at60Hz,  knownTiming800x600at72Hz,   knownTiming800x600at75Hz,   cvt832x624at75Hz,
    knownTiming1024x768at75Hz, knownTiming1024x768at70Hz,  knownTiming1024x768at60Hz,  cvt1024x768at87Hz,
    cvt1152x870at75Hz,         knownTiming1280x1024at75Hz, knownTiming1366x768at60Hz,
};
// Only the count is checked against the enumeration. The order must still follow
// knownTiming::Enum; for instance 640x480 @ 67Hz sits fourth.
static_assert(std::size(KNOWN_TIMING_ROWS) == knownTiming::Timing1366x768at60Hz + 1);

// Sorted by active width, then active height, then rate.
constexpr RowFunction NON_CVT_ROWS[] = {
    knownTiming640x480at60Hz,    knownTiming640x480at67Hz,     knownTiming640x480at72Hz,
    knownTiming640x480at75Hz,    knownTiming640x480at85Hz,     knownTiming720x400at70Hz,
    knownTiming720x400at85Hz,    knownTiming720x400at88Hz,     knownTiming800x600at56Hz,
    knownTiming800x600at60Hz,    knownTiming800x600at72Hz,     knownTiming800x600at75Hz,
    knownTiming800x600at85Hz,    knownTiming848x480at60Hz,     knownTiming1024x768at60Hz,
    knownTiming1024x768at70Hz,   knownTiming1024x768at75Hz,    knownTiming1024x768at85Hz,
    knownTiming1152x864at75Hz,   knownTiming1280x720at60HzVIC, knownTiming1280x960at60Hz,
    knownTiming1280x960at85Hz,   knownTiming1280x1024at60Hz,   knownTiming1280x1024at75Hz,
    knownTiming1280x1024at85Hz,  knownTiming1360x768at60Hz,    knownTiming1366x768at60Hz,
    knownTiming1600x1200at60Hz,  knownTiming1920x1080at60HzVIC, knownTiming1920x1440at60Hz,
    knownTiming1920x1440at75Hz,  knownTiming2048x1152at60HzRB, knownTiming2160x1200at90HzRB,
};

// key is a CTA-861 or HDMI code; row is called once, when the table is built.
struct KeyedRow {
    int key;
    RowFunction row;
};

// Among equal keys the first row is the one a lookup finds: the integer rate
// for 1, 2, 3, 4, 16 and 47 to 49, the 239.76 Hz row for 56 and 57. Interlaced
// and pixel-repeated formats are left out.
constexpr KeyedRow VIC_ROWS[] = {
    {1, knownTiming640x480at60HzVIC},
    {1, knownTiming640x480at59HzVIC},
    {2, knownTiming720x480at60HzVIC},
    {2, knownTiming720x480at59HzVIC},
    {3, knownTiming720x480at60HzVIC},
    {3, knownTiming720x480at59HzVIC},
    {4, knownTiming1280x720at60HzVIC},
    {4, knownTiming1280x720at59HzVIC},
    {16, knownTiming1920x1080at60HzVIC},
    {16, knownTiming1920x1080at59HzVIC},
    {17, knownTiming720x576at50HzVIC},
    {18, knownTiming720x576at50HzVIC},
    {19, knownTiming1280x720at50HzVIC},
    {31, knownTiming1920x1080at50HzVIC},
    {32, knownTiming1920x1080at24HzVIC},
    {33, knownTiming1920x1080at25HzVIC},
    {34, knownTiming1920x1080at30HzVIC},
    {41, knownTiming1280x720at100HzVIC},
    {42, knownTiming720x576at100HzVIC},
    {43, knownTiming720x576at100HzVIC},
    {47, knownTiming1280x720at120HzVIC},
    {47, knownTiming1280x720at119HzVIC},
    {48, knownTiming720x480at120HzVIC},
    {48, knownTiming720x480at119HzVIC},
    {49, knownTiming720x480at120HzVIC},
    {49, knownTiming720x480at119HzVIC},
    {52, knownTiming720x576at200HzVIC},
    {53, knownTiming720x576at200HzVIC},
    {56, knownTiming720x480at239HzVIC},
    {56, knownTiming720x480at240HzVIC},
    {57, knownTiming720x480at239HzVIC},
    {57, knownTiming720x480at240HzVIC},
    {60, knownTiming1280x720at24HzVIC60},
    {61, knownTiming1280x720at25HzVIC61},
    {62, knownTiming1280x720at30HzVIC62},
    {63, knownTiming1920x1080at120HzVIC63},
    {64, knownTiming1920x1080at100HzVIC64},
    {65, knownTiming1280x720at24HzVIC65},
    {66, knownTiming1280x720at25HzVIC66},
    {67, knownTiming1280x720at30HzVIC67},
    {68, knownTiming1280x720at50HzVIC68},
    {69, knownTiming1280x720at60HzVIC69},
    {70, knownTiming1280x720at100HzVIC70},
    {71, knownTiming1280x720at120HzVIC71},
    {72, knownTiming1920x1080at24HzVIC72},
    {73, knownTiming1920x1080at25HzVIC73},
    {74, knownTiming1920x1080at30HzVIC74},
    {75, knownTiming1920x1080at50HzVIC75},
    {76, knownTiming1920x1080at60HzVIC76},
    {77, knownTiming1920x1080at100HzVIC77},
    {78, knownTiming1920x1080at120HzVIC78},
    {79, knownTiming1680x720at24HzVIC79},
    {80, knownTiming1680x720at25HzVIC80},
    {81, knownTiming1680x720at30HzVIC81},
    {82, knownTiming1680x720at50HzVIC82},
    {83, knownTiming1680x720at60HzVIC83},
    {84, knownTiming1680x720at100HzVIC84},
    {85, knownTiming1680x720at120HzVIC85},
    {86, knownTiming2560x1080at24HzVIC86},
    {87, knownTiming2560x1080at25HzVIC87},
    {88, knownTiming2560x1080at30HzVIC88},
    {89, knownTiming2560x1080at50HzVIC89},
    {90, knownTiming2560x1080at60HzVIC90},
    {91, knownTiming2560x1080at100HzVIC91},
    {92, knownTiming2560x1080at120HzVIC92},
    {93, knownTiming3840x2160at24HzVIC},
    {94, knownTiming3840x2160at25HzVIC},
    {95, knownTiming3840x2160at30HzVIC},
    {96, knownTiming3840x2160at50HzVIC},
    {97, knownTiming3840x2160at60HzVIC},
    {98, knownTiming4096x2160at24HzVIC},
    {99, knownTiming4096x2160at25HzVIC},
    {100, knownTiming4096x2160at30HzVIC},
    {101, knownTiming4096x2160at50HzVIC},
    {102, knownTiming4096x2160at60HzVIC},
    {103, knownTiming3840x2160at24HzVIC103},
    {104, knownTiming3840x2160at25HzVIC104},
    {105, knownTiming3840x2160at30HzVIC105},
    {106, knownTiming3840x2160at50HzVIC106},
    {107, knownTiming3840x2160at60HzVIC107},
    {108, knownTiming1280x720at48HzVIC108},
    {111, knownTiming1920x1080at48HzVIC111},
    {113, knownTiming2560x1080at48HzVIC113},
    {114, knownTiming3840x2160at48HzVIC114},
    {115, knownTiming4096x2160at48HzVIC115},
    {117, knownTiming3840x2160at100HzVIC117},
    {118, knownTiming3840x2160at120HzVIC118},
    {121, knownTiming5120x2160at24HzVIC121},
    {122, knownTiming5120x2160at25HzVIC122},
    {123, knownTiming5120x2160at30HzVIC123},
    {124, knownTiming5120x2160at48HzVIC124},
    {125, knownTiming5120x2160at50HzVIC125},
    {126, knownTiming5120x2160at60HzVIC126},
    {127, knownTiming5120x2160at100HzVIC127},
    {193, knownTiming5120x2160at120HzVIC193},
    {194, knownTiming7680x4320at24HzVIC194},
    {195, knownTiming7680x4320at25HzVIC195},
    {196, knownTiming7680x4320at30HzVIC196},
    {197, knownTiming7680x4320at48HzVIC197},
    {198, knownTiming7680x4320at50HzVIC198},
    {199, knownTiming7680x4320at60HzVIC199},
    {200, knownTiming7680x4320at100HzVIC200},
    {201, knownTiming7680x4320at120HzVIC201},
    {210, knownTiming10240x4320at24HzVIC210},
    {211, knownTiming10240x4320at25HzVIC211},
    {212, knownTiming10240x4320at30HzVIC212},
    {213, knownTiming10240x4320at48HzVIC213},
    {214, knownTiming10240x4320at50HzVIC214},
    {215, knownTiming10240x4320at60HzVIC215},
    {216, knownTiming10240x4320at100HzVIC216},
    {217, knownTiming10240x4320at120HzVIC217},
    {218, knownTiming4096x2160at100HzVIC218},
    {219, knownTiming4096x2160at120HzVIC219},
};

// Keys are the HDMI codes 1 to 4, while the vic field of each row holds a CTA-861 code.
constexpr KeyedRow HDMI_VIC_ROWS[] = {
    {1, knownTiming3840x2160at30HzHdmiVIC},
    {2, knownTiming3840x2160at25HzHdmiVIC},
    {3, knownTiming3840x2160at24HzHdmiVIC},
    {4, knownTiming4096x2160at24HzSMPTEHdmiVIC},
};

template <std::size_t N>
std::multimap<int, VideoTimingData> buildKeyedTable(KeyedRow const (&rows)[N]) {
    std::multimap<int, VideoTimingData> table;
    for (auto const& entry : rows) {
        // Inserted after the entries of equal key, so the order above is kept.
        table.emplace(entry.key, entry.row());
    }
    return table;
}

} // namespace

VideoTimingData getKnownTimingData(knownTiming::Enum value) {
    // The value is widened to a signed 64-bit index, so a value cast from outside the enumeration,
    // negative or too large, yields the default VideoTimingData instead of indexing past the
    // array.
    const auto index = static_cast<std::int64_t>(value);
    if (index < 0 || index >= static_cast<std::int64_t>(std::size(KNOWN_TIMING_ROWS))) {
        return VideoTimingData();
    }
    // The row function runs anew, so the CVT rows are recomputed on each call and the caller owns
    // the returned copy.
    return KNOWN_TIMING_ROWS[index]();
}

VideoTiming getKnownTiming(knownTiming::Enum value) { return VideoTiming(getKnownTimingData(value)); }

std::vector<VideoTimingData> const& getNonCvtCompliantTimingsData() {
    // Built once, on the first call; C++ lets only one thread initialize a local static while any
    // others wait.
    static const std::vector<VideoTimingData> theTimings = [] {
        std::vector<VideoTimingData> rows;
        // Reserving the exact count avoids regrowth.
        rows.reserve(std::size(NON_CVT_ROWS));
        for (RowFunction row : NON_CVT_ROWS) {
            rows.push_back(row());
        }
        return rows;
    }();
    return theTimings;
}

std::multimap<int, VideoTimingData> const& getCea861VicTimingsData() {
    // The map lives until program exit, so callers may keep the returned reference.
    static const std::multimap<int, VideoTimingData> vicModesMap = buildKeyedTable(VIC_ROWS);
    return vicModesMap;
}

std::multimap<int, VideoTimingData> const& getCea861HdmiVicTimingsData() {
    static const std::multimap<int, VideoTimingData> hdmiVicModesMap = buildKeyedTable(HDMI_VIC_ROWS);
    return hdmiVicModesMap;
}

// Walks the data in key order, with equal keys in insertion order. Each new key is at least the
// last, so the end hint places it after its equals and the first row of each code stays first.
std::multimap<int, VideoTiming> convertFromDataMap(std::multimap<int, VideoTimingData> const& data) {
    std::multimap<int, VideoTiming> timings;
    for (auto const& [key, row] : data) {
        timings.emplace_hint(timings.end(), key, VideoTiming(row));
    }
    return timings;
}

std::vector<VideoTiming> const& getNonCvtCompliantTimings() {
    // Each data row goes through the VideoTiming constructor. The call builds the data list first,
    // so the two statics are initialized in dependency order.
    static const std::vector<VideoTiming> timings(getNonCvtCompliantTimingsData().begin(),
                                                  getNonCvtCompliantTimingsData().end());
    return timings;
}

std::multimap<int, VideoTiming> const& getCea861VicTimings() {
    // Converting the data map, rather than calling the row functions again, keeps the row order of
    // the two maps the same.
    static const std::multimap<int, VideoTiming> vicModesMap = convertFromDataMap(getCea861VicTimingsData());
    return vicModesMap;
}

std::multimap<int, VideoTiming> const& getCea861HdmiVicTimings() {
    // Holds four entries, keyed 1 to 4 like the data map.
    static const std::multimap<int, VideoTiming> hdmiVicModesMap = convertFromDataMap(getCea861HdmiVicTimingsData());
    return hdmiVicModesMap;
}

} // namespace qx::sys
