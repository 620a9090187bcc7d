/*
 * Packs display modes into two EDID encodings and reads them back: the 16-bit standard timing
 * code, and the CVT 3-byte descriptor that holds one vertical size with a set of refresh-rate
 * bits. Encoding of standard timings goes through CvtMode::toStandardTiming, which both the list
 * builder and the round-trip check call; the three decoders share stdTimingToWHF. CVT descriptors
 * are built field by field through setters whose masks leave the other fields of a shared byte
 * untouched. CreateDescriptors sorts the modes so that each size gets one descriptor gathering all
 * its rates.
 */
#include "core/sys/display/CvtDescriptor.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <tuple>

namespace qx::sys {

namespace {

// --- Standard timings ---

constexpr std::int32_t STD_MIN_REFRESH_HZ = 60;
// Bits 13..8 hold refresh minus 60, so the values 0 to 63 give 60 to 123 Hz.
constexpr std::int32_t STD_MAX_REFRESH_HZ = 123; // 6 bits above 60
constexpr std::int32_t STD_MIN_WIDTH = 248;      // code 0
constexpr std::int32_t STD_MAX_WIDTH = 2288;     // code 255
constexpr std::int32_t STD_WIDTH_STEP = 8;
// The width byte is width / 8 - 31, so the reader's code * 8 + 248 equals (code + 31) * 8.
constexpr std::int32_t STD_WIDTH_OFFSET = 31;
constexpr int STD_REFRESH_SHIFT = 8;
constexpr int STD_ASPECT_SHIFT = 14;
constexpr std::uint16_t STD_WIDTH_MASK = 0xFF;
constexpr std::uint16_t STD_REFRESH_MASK = 0x3F;

struct Ratio {
    std::int64_t widthTerm;
    std::int64_t heightTerm;
};

// Exact cross-multiplied test in 64 bits: 1920 x 1080 is 16:9 because 1920 * 9 == 1080 * 16 ==
// 17280, while 1366 x 768 is not (12294 against 12288).
bool hasRatio(std::int32_t width, std::int32_t height, Ratio const& ratio) {
    return width * ratio.heightTerm == height * ratio.widthTerm;
}

// Indexed by the 2-bit aspect code; the encoder tests them in this order.
constexpr Ratio STD_ASPECTS[] = {{16, 10}, {4, 3}, {5, 4}, {16, 9}};

// --- CVT 3-byte codes ---

// Byte 1: bits 7..4 high lines, bits 3..2 aspect. Byte 2: bits 6..5 preferred
// rate, bits 4..1 the normal-blanking rates, bit 0 60 Hz reduced blanking.
constexpr std::uint8_t LINES_HIGH_SHIFT = 4;
constexpr std::uint8_t LOW_NIBBLE = 0x0F;
constexpr std::uint8_t ASPECT_SHIFT = 2;
constexpr std::uint8_t ASPECT_MASK = 0x0C;
constexpr std::uint8_t PREFERRED_SHIFT = 5;
constexpr std::uint8_t PREFERRED_MASK = 0x60;
constexpr std::uint8_t REDUCED_60HZ_BIT = 0x01;
// A fresh descriptor: no lines, the 15:9 code, no rates.
constexpr std::array<std::uint8_t, 3> FRESH_DESCRIPTOR = {0x00, 0x0C, 0x00};

// Indexed by the 2-bit preferred-rate code.
constexpr std::int32_t CVT_RATES_HZ[] = {50, 60, 75, 85};
constexpr std::uint8_t CVT_RATE_BITS[] = {0x10, 0x08, 0x04, 0x02};

// Widths of the aspect codes 4:3, 16:9 and 16:10 (15:9 has none).
constexpr Ratio CVT_ASPECTS[] = {{4, 3}, {16, 9}, {16, 10}};
constexpr std::int32_t CVT_WIDTH_CELL_MASK = ~7;

constexpr std::int32_t CVT_MIN_LINES = 2;
constexpr std::int32_t CVT_MAX_LINES = 8192; // 12 bits of lines / 2 - 1

// Index into CVT_RATES_HZ, or -1.
int cvtRateIndex(std::int32_t refreshHz) {
    // The position found is both the 2-bit preferred-rate code and the index into CVT_RATE_BITS.
    const auto it = std::find(std::begin(CVT_RATES_HZ), std::end(CVT_RATES_HZ), refreshHz);
    return it == std::end(CVT_RATES_HZ) ? -1 : static_cast<int>(it - std::begin(CVT_RATES_HZ));
}

// A size that is not exactly 4:3, 16:9 or 16:10 gets the 15:9 code, which getCvtModes turns into
// no modes.
CvtDescriptor::AspectRatio cvtAspectOf(CvtMode const& mode) {
    if (hasRatio(mode.width, mode.height, {4, 3})) {
        return CvtDescriptor::Aspect4x3;
    }
    if (hasRatio(mode.width, mode.height, {16, 9})) {
        return CvtDescriptor::Aspect16x9;
    }
    if (hasRatio(mode.width, mode.height, {16, 10})) {
        return CvtDescriptor::Aspect16x10;
    }
    return CvtDescriptor::Aspect15x9;
}

bool sameSize(CvtMode const& a, CvtMode const& b) { return a.width == b.width && a.height == b.height; }

} // namespace

// --- Standard timings --------------------------------------------------------------

bool CvtMode::toStandardTiming(std::uint16_t& code) const {
    if (refreshHz < STD_MIN_REFRESH_HZ || refreshHz > STD_MAX_REFRESH_HZ || width < STD_MIN_WIDTH ||
        width > STD_MAX_WIDTH) {
        return false;
    }
    // The four ratios are distinct, so at most one matches, and its position is the 2-bit aspect
    // code.
    const auto aspect = std::find_if(std::begin(STD_ASPECTS), std::end(STD_ASPECTS),
                                     [this](Ratio const& ratio) { return hasRatio(width, height, ratio); });
    if (aspect == std::end(STD_ASPECTS)) {
        return false;
    }
    // Example: 1920 x 1080 at 60 Hz is 16:9 (code 3), giving 3 << 14 | 0 << 8 | (240 - 31) =
    // 0xC0D1. The width is divided with truncation, so a width off the 8-pixel step is written
    // rounded down.
    const auto value = static_cast<std::uint16_t>((aspect - std::begin(STD_ASPECTS)) << STD_ASPECT_SHIFT |
                                                  (refreshHz - STD_MIN_REFRESH_HZ) << STD_REFRESH_SHIFT |
                                                  (width / STD_WIDTH_STEP - STD_WIDTH_OFFSET));
    // 256 x 160 at 61 Hz would come out as the unused-slot marker, which every
    // reader skips: the mode would be reported as written and then be lost.
    if (value == UNUSED_STANDARD_TIMING) {
        return false;
    }
    code = value;
    return true;
}

// Codes are packed at the front of `codes`; with a null pointer the modes are only counted. The
// count is narrowed to 8 bits.
std::uint8_t CreateStandardTimings(std::vector<CvtMode> const& modes, std::uint16_t* codes) {
    std::size_t written = 0;
    for (auto const& mode : modes) {
        std::uint16_t code = 0;
        if (mode.toStandardTiming(code)) {
            if (codes != nullptr) {
                codes[written] = code;
            }
            ++written;
        }
    }
    return static_cast<std::uint8_t>(written);
}

bool StandardTimingCarries(CvtMode const& mode, std::uint16_t& code) {
    std::uint16_t candidate = 0;
    if (!mode.toStandardTiming(candidate)) {
        return false;
    }
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t refreshHz = 0;
    // Decoding the candidate yields the height a reader would compute: 1020 x 765 (4:3) codes
    // width 1016, which reads back as 762 lines, so that mode is refused.
    stdTimingToWHF(candidate, width, height, refreshHz);
    if (height != mode.height) {
        return false;
    }
    code = candidate;
    return true;
}

bool isStdTimingValid(std::uint16_t code) { return code != UNUSED_STANDARD_TIMING; }

void stdTimingToWHF(std::uint16_t code, std::uint16_t& width, std::uint16_t& height, std::uint16_t& refreshHz) {
    refreshHz = static_cast<std::uint16_t>(((code >> STD_REFRESH_SHIFT) & STD_REFRESH_MASK) + STD_MIN_REFRESH_HZ);
    width = static_cast<std::uint16_t>((code & STD_WIDTH_MASK) * STD_WIDTH_STEP + STD_MIN_WIDTH);
    // Bits 15..14 of a 16-bit code are 0 to 3, always inside the four-entry table.
    Ratio const& aspect = STD_ASPECTS[code >> STD_ASPECT_SHIFT];
    // The height is rounded to nearest: width 1280 at 5:4 gives 1024.0 + 0.5, truncated to 1024.
    height = static_cast<std::uint16_t>(static_cast<double>(width) * static_cast<double>(aspect.heightTerm) /
                                            static_cast<double>(aspect.widthTerm) +
                                        0.5);
}

VideoTiming stdTimingToVideoTiming(std::uint16_t code) {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t refreshHz = 0;
    stdTimingToWHF(code, width, height, refreshHz);
    return VideoTiming(width, height, refreshHz, VideoFormat::RGB444);
}

DisplayMode stdTimingToDisplayMode(std::uint16_t code, std::int32_t depth) {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t refreshHz = 0;
    stdTimingToWHF(code, width, height, refreshHz);
    return DisplayMode{width, height, depth, refreshHz, 0};
}

void describeStandardTiming(std::uint16_t code, std::int32_t depth, ModeDescriptions& descriptions) {
    const DisplayMode mode = stdTimingToDisplayMode(code, depth);
    VideoTiming timing;
    // The entry is keyed by the decoded mode; a size and rate that vesaInit refuses still gets an
    // entry, marked with the refresh the timing object then reports.
    if (timing.vesaInit(static_cast<std::uint16_t>(mode.width), static_cast<std::uint16_t>(mode.height),
                        static_cast<std::uint16_t>(mode.refreshHz))) {
        descriptions[mode] = mode.toString();
    } else {
        descriptions[mode] = mode.toString() + " - rejected: calculated " +
                             std::to_string(timing.getIntegerVerticalRefreshRateHz()) + "Hz";
    }
}

// --- CVT 3-byte codes ----------------------------------------------------------------

CvtDescriptor::CvtDescriptor(CvtMode const& mode) : bytes(FRESH_DESCRIPTOR) {
    // Each setter masks only its own field, so starting from 15:9 with no rates gives the mode's
    // aspect, its halved lines and its single rate bit.
    setAspectRatio(cvtAspectOf(mode));
    setVerticalActive(mode.height);
    setRefreshRate(mode.refreshHz);
}

std::int32_t CvtDescriptor::getVerticalActive() const {
    // Example: 1080 lines are stored as 539 = 0x21B, byte 0 holding 0x1B and the high nibble 2;
    // reading gives (2 * 256 + 27) * 2 + 2 = 1080.
    return ((bytes[1] >> LINES_HIGH_SHIFT) * 256 + bytes[0]) * 2 + 2;
}

void CvtDescriptor::setVerticalActive(std::int32_t lines) {
    // An odd count loses a line (1081 stores as 539). Only 12 bits survive the masks, so 8194
    // wraps to 0 and reads as 2, and 0 or 1 lines give -1, stored as all ones, which reads as
    // 8192.
    const auto coded = static_cast<std::uint32_t>(lines / 2 - 1);
    bytes[0] = static_cast<std::uint8_t>(coded & 0xFF);
    // The aspect bits in byte 1's low nibble are kept while the high nibble is replaced.
    bytes[1] = static_cast<std::uint8_t>(((coded >> 8) & LOW_NIBBLE) << LINES_HIGH_SHIFT | (bytes[1] & LOW_NIBBLE));
}

CvtDescriptor::AspectRatio CvtDescriptor::getAspectRatio() const {
    return static_cast<AspectRatio>((bytes[1] & ASPECT_MASK) >> ASPECT_SHIFT);
}

void CvtDescriptor::setAspectRatio(AspectRatio aspect) {
    // Masking after the shift keeps an out-of-range enum value from reaching the line bits.
    bytes[1] = static_cast<std::uint8_t>((bytes[1] & ~ASPECT_MASK) | ((aspect << ASPECT_SHIFT) & ASPECT_MASK));
}

std::int32_t CvtDescriptor::getPreferredRefreshRate() const {
    // Two bits always index inside the four rates; the zero bits of a fresh descriptor read as 50
    // Hz.
    return CVT_RATES_HZ[(bytes[2] & PREFERRED_MASK) >> PREFERRED_SHIFT];
}

void CvtDescriptor::setPreferredRefreshRate(std::int32_t refreshHz) {
    const int index = cvtRateIndex(refreshHz);
    if (index >= 0) {
        bytes[2] = static_cast<std::uint8_t>((bytes[2] & ~PREFERRED_MASK) | index << PREFERRED_SHIFT);
    }
}

void CvtDescriptor::setRefreshRate(std::int32_t refreshHz) {
    const int index = cvtRateIndex(refreshHz);
    if (index < 0) {
        return;
    }
    // Bits accumulate, so several calls advertise several rates.
    bytes[2] |= CVT_RATE_BITS[index];
    // The preferred rate starts at 50 Hz, so after any sequence of calls it is the highest rate
    // set: 60 then 85 leaves 85, and 85 then 60 also leaves 85.
    if (getPreferredRefreshRate() < refreshHz) {
        setPreferredRefreshRate(refreshHz);
    }
}

std::vector<CvtMode> CvtDescriptor::getCvtModes() const {
    const AspectRatio aspect = getAspectRatio();
    if (aspect == Aspect15x9) {
        return {};
    }
    const std::int32_t lines = getVerticalActive();
    Ratio const& ratio = CVT_ASPECTS[aspect];
    // The width is truncated, then rounded down to a multiple of 8: 768 lines at 16:9 give 16 *
    // 768 / 9 = 1365, then 1360.
    const auto width = static_cast<std::int32_t>(ratio.widthTerm * lines / ratio.heightTerm) & CVT_WIDTH_CELL_MASK;
    std::vector<CvtMode> modes;
    for (std::size_t i = 0; i < std::size(CVT_RATES_HZ); ++i) {
        if ((bytes[2] & CVT_RATE_BITS[i]) != 0) {
            modes.push_back(CvtMode{width, lines, CVT_RATES_HZ[i], CvtBlanking::Normal});
        }
    }
    // The reduced-blanking 60 Hz mode comes after all normal-blanking ones.
    if ((bytes[2] & REDUCED_60HZ_BIT) != 0) {
        modes.push_back(CvtMode{width, lines, 60, CvtBlanking::RBv1});
    }
    return modes;
}

bool CvtDescriptor::IsValid(CvtMode const& mode) {
    return mode.height >= CVT_MIN_LINES && mode.height <= CVT_MAX_LINES &&
           (hasRatio(mode.width, mode.height, {4, 3}) || hasRatio(mode.width, mode.height, {16, 10}) ||
            hasRatio(mode.width, mode.height, {16, 9}));
}

bool CvtDescriptor::CanCarry(CvtMode const& mode) {
    return IsValid(mode) && cvtRateIndex(mode.refreshHz) >= 0 && mode.height % 2 == 0;
}

std::uint8_t CvtDescriptor::CreateDescriptors(std::vector<CvtMode> const& modes, CvtDescriptor* descriptors) {
    // Sorting a copy puts each size's modes next to each other with rates rising, so one pass can
    // merge them.
    std::vector<CvtMode> sorted = modes;
    std::sort(sorted.begin(), sorted.end(), [](CvtMode const& a, CvtMode const& b) {
        return std::tie(a.width, a.height, a.refreshHz, a.blanking) <
               std::tie(b.width, b.height, b.refreshHz, b.blanking);
    });
    std::size_t count = 0;
    CvtMode previous;
    for (auto const& mode : sorted) {
        // A size with none of the four rates gets no descriptor at all.
        if (cvtRateIndex(mode.refreshHz) < 0) {
            continue;
        }
        // `previous` is compared only after the first descriptor is counted. With a null array,
        // count and previous still advance, so the count matches a real run.
        if (count == 0 || !sameSize(mode, previous)) {
            if (descriptors != nullptr) {
                descriptors[count] = CvtDescriptor(mode);
            }
            ++count;
            previous = mode;
        } else if (descriptors != nullptr) {
            // Rates rise within a size, so the constructor set the lowest one and each later rate
            // raises the preferred one to the size's highest. A repeated rate, or a
            // reduced-blanking mode, only sets the normal bit of its rate again.
            descriptors[count - 1].setRefreshRate(mode.refreshHz);
        }
    }
    return static_cast<std::uint8_t>(count);
}

} // namespace qx::sys
