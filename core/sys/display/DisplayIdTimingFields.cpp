/*
 * Packs a VideoTiming into the 20-byte DisplayID detailed-timing layout and reads it back, storing
 * each count minus one in a little-endian 16-bit word and the clock in a 24-bit little-endian
 * field. Encode writes raw bytes, and a DisplayIdTimingFields built over such bytes decodes them.
 * Encode cuts values to their field widths without checking, so Fits is the separate range check.
 * The accessors add one back, toVideoTiming turns blank and front porch into a back porch, and
 * PrintDisplayIdTiming shows the raw fields next to the converted timing. Each descriptor type
 * passes its own clock unit on every call.
 */
#include "core/sys/display/DisplayIdTimingFields.h"

#include <algorithm>
#include <sstream>

namespace qx::sys::impl {

namespace {

// Byte offsets: the clock fills bytes 0-2, the options byte is 3, and the axis words start at 4.
constexpr std::size_t CLOCK = 0;
constexpr std::size_t OPTIONS = 3;

// Word offsets of one axis: active, blank, front porch with the polarity bit, sync width.
struct AxisWords {
    std::size_t active;
    std::size_t blank;
    std::size_t frontPorch;
    std::size_t syncWidth;
};

// Each word takes two bytes, so the vertical sync width at 18-19 ends exactly at SIZE.
constexpr AxisWords HORIZONTAL{4, 6, 8, 10};
constexpr AxisWords VERTICAL{12, 14, 16, 18};

constexpr std::uint8_t PREFERRED_BIT = 0x80;
constexpr std::uint8_t STEREO_BITS = 0x60;
constexpr std::uint8_t INTERLACED_BIT = 0x10;
constexpr std::uint8_t ASPECT_BITS = 0x0F;
// The top bit of each front-porch word carries the sync polarity, leaving 15 bits for the porch
// itself.
constexpr std::uint16_t POSITIVE_SYNC_BIT = 0x8000;
constexpr std::uint16_t PORCH_BITS = 0x7FFF;
constexpr std::uint32_t MAX_CLOCK_FIELD = 0xFFFFFF;
constexpr std::int32_t TITLE_DEPTH = 24;

std::uint16_t plusOne(std::uint16_t stored) { return static_cast<std::uint16_t>(stored + 1); }

// Takes 32 bits so a caller's difference is not cut to 16 bits before the subtraction; a value of
// 0 wraps to 0xFFFF.
std::uint16_t minusOne(std::uint32_t value) { return static_cast<std::uint16_t>(value - 1); }

// Little-endian, low byte first: 1919 (0x077F) is written as 0x7F then 0x07.
void putWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void encodeAxis(std::vector<std::uint8_t>& bytes, AxisWords const& words, Axis const& axis) {
    putWord(bytes, words.active, minusOne(axis.active));
    // The blank is stored, not the total: total 2200 and active 1920 give a blank of 280, stored
    // as 279.
    putWord(bytes, words.blank, minusOne(static_cast<std::uint32_t>(axis.total) - axis.active));
    // The mask keeps a wrapped or oversized porch out of the polarity bit; a porch of 88 is stored
    // as 87.
    const auto porch = static_cast<std::uint16_t>(minusOne(static_cast<std::uint16_t>(axis.frontPorch)) & PORCH_BITS);
    // The bit is set for positive sync, the inverse of negativeSync.
    putWord(bytes, words.frontPorch, static_cast<std::uint16_t>(porch | (axis.negativeSync ? 0 : POSITIVE_SYNC_BIT)));
    putWord(bytes, words.syncWidth, minusOne(axis.syncWidth));
}

struct DecodedAxis {
    std::uint16_t total;
    std::uint16_t active;
    std::uint16_t syncWidth;
    std::uint16_t backPorch;
    std::int16_t frontPorch;
    bool negativeSync;
};

// A back porch that the blank cannot hold wraps; the timing then fails its validity check.
DecodedAxis decodeAxis(std::uint16_t active, std::uint16_t blank, std::uint16_t frontPorch, std::uint16_t syncWidth,
                       bool positive) {
    // Total is active plus blank, cut to 16 bits. The back porch is what remains of the blank: 280
    // - 88 - 44 = 148.
    return DecodedAxis{static_cast<std::uint16_t>(active + blank),
                       active,
                       syncWidth,
                       static_cast<std::uint16_t>(blank - frontPorch - syncWidth),
                       static_cast<std::int16_t>(frontPorch),
                       !positive};
}

const char* polarity(bool positive) { return positive ? "POS" : "NEG"; }

const char* yesNo(bool value) { return value ? "yes" : "no"; }

void printTitle(std::ostream& os, VideoTiming const& timing, const char* typeName) {
    os << "Detailed Timing " << timing.getDisplayMode(TITLE_DEPTH) << " (DisplayId's " << typeName << " Timing)"
       << std::endl;
    os << "===============" << std::endl;
}

// Every value printed comes straight from the bytes, already plus one, whether or not the timing
// converted.
void printFields(std::ostream& os, DisplayIdTimingFields const& f, std::uint32_t clockUnitHz) {
    // In 64 bits: a 24-bit field in 10 kHz units reaches 1.7e11 Hz, far beyond 32 bits.
    os << "Pixel Clock             : " << std::uint64_t{f.clockField()} * clockUnitHz << std::endl;
    os << "hActiveImagePixels      : " << f.hActive() << std::endl;
    os << "hBlankPixels            : " << f.hBlank() << std::endl;
    os << "hOffset (FrontPorch)    : " << f.hFrontPorch() << std::endl;
    os << "hSyncPolarity           : " << polarity(f.hSyncPositive()) << std::endl;
    os << "hSyncWidth              : " << f.hSyncWidth() << std::endl;
    os << "vActiveImageLines       : " << f.vActive() << std::endl;
    os << "vBlankLines             : " << f.vBlank() << std::endl;
    os << "vSyncOffset (FrontPorch): " << f.vFrontPorch() << std::endl;
    os << "vSyncPolarity           : " << polarity(f.vSyncPositive()) << std::endl;
    os << "vSyncWidth              : " << f.vSyncWidth() << std::endl;
}

// Preferred is taken from the caller, while the scanning type is read from the options byte.
void printFlags(std::ostream& os, DisplayIdTimingFields const& f, bool preferred, DisplayIdTimingTexts const& texts) {
    os << "Flags" << std::endl;
    os << "\tPreferred                     : " << yesNo(preferred) << std::endl;
    os << "\t3D Stereo Support             : " << texts.stereo << std::endl;
    os << "\tInterface Frame Scanning Type : " << (f.isInterlaced() ? "Interlaced" : "Progressive") << std::endl;
    os << "\tAspect ratio                  : " << texts.aspectRatio << std::endl;
}

} // namespace

DisplayIdTimingFields::DisplayIdTimingFields(std::vector<std::uint8_t> const& bytes) {
    if (bytes.size() == SIZE) {
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin());
    }
}

std::vector<std::uint8_t> DisplayIdTimingFields::Encode(VideoTiming const& timing, std::uint8_t options,
                                                        std::uint32_t clockUnitKHz) {
    std::vector<std::uint8_t> bytes(SIZE, 0);
    // Integer division rounds down: 148500 kHz in 10 kHz units is 14850, and a 1 kHz unit keeps
    // the clock exact.
    const std::uint32_t clock = timing.pixelClockKHz / clockUnitKHz;
    // Only the low 24 bits are kept; Fits is what rejects a larger quotient.
    bytes[CLOCK] = static_cast<std::uint8_t>(clock);
    bytes[CLOCK + 1] = static_cast<std::uint8_t>(clock >> 8);
    bytes[CLOCK + 2] = static_cast<std::uint8_t>(clock >> 16);
    // The options byte is written as given, so the caller composes the preferred, stereo, scanning
    // and aspect bits.
    bytes[OPTIONS] = options;
    encodeAxis(bytes, HORIZONTAL, timing.horizontal);
    encodeAxis(bytes, VERTICAL, timing.vertical);
    return bytes;
}

bool DisplayIdTimingFields::Fits(VideoTiming const& timing, std::uint32_t clockUnitKHz) {
    // Each count is stored minus one, so it must be at least 1. Total above active keeps the blank
    // at 1 or more. A porch of up to 32768 still fits the 15 bits once one is subtracted.
    const auto fits = [](Axis const& axis) {
        return axis.active >= 1 && axis.total > axis.active && axis.syncWidth >= 1 && axis.frontPorch >= 1 &&
               axis.frontPorch - 1 <= PORCH_BITS;
    };
    return timing.pixelClockKHz / clockUnitKHz <= MAX_CLOCK_FIELD && fits(timing.horizontal) &&
           fits(timing.vertical) && readsBackInClockUnits(timing, clockUnitKHz);
}

std::uint16_t DisplayIdTimingFields::word(std::size_t offset) const {
    // Reassembles the little-endian pair written by putWord.
    return static_cast<std::uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
}

std::uint32_t DisplayIdTimingFields::clockField() const {
    return m_bytes[CLOCK] | (std::uint32_t{m_bytes[CLOCK + 1]} << 8) | (std::uint32_t{m_bytes[CLOCK + 2]} << 16);
}

bool DisplayIdTimingFields::isPreferred() const { return (m_bytes[OPTIONS] & PREFERRED_BIT) != 0; }
bool DisplayIdTimingFields::isInterlaced() const { return (m_bytes[OPTIONS] & INTERLACED_BIT) != 0; }
std::uint8_t DisplayIdTimingFields::stereoBits() const { return m_bytes[OPTIONS] & STEREO_BITS; }
std::uint8_t DisplayIdTimingFields::aspectCode() const { return m_bytes[OPTIONS] & ASPECT_BITS; }

std::uint16_t DisplayIdTimingFields::hActive() const { return plusOne(word(HORIZONTAL.active)); }
std::uint16_t DisplayIdTimingFields::hBlank() const { return plusOne(word(HORIZONTAL.blank)); }
// The mask comes before adding one, so a set polarity bit does not add 32768 to the porch.
std::uint16_t DisplayIdTimingFields::hFrontPorch() const { return plusOne(word(HORIZONTAL.frontPorch) & PORCH_BITS); }
bool DisplayIdTimingFields::hSyncPositive() const { return (word(HORIZONTAL.frontPorch) & POSITIVE_SYNC_BIT) != 0; }
std::uint16_t DisplayIdTimingFields::hSyncWidth() const { return plusOne(word(HORIZONTAL.syncWidth)); }
std::uint16_t DisplayIdTimingFields::vActive() const { return plusOne(word(VERTICAL.active)); }
std::uint16_t DisplayIdTimingFields::vBlank() const { return plusOne(word(VERTICAL.blank)); }
std::uint16_t DisplayIdTimingFields::vFrontPorch() const { return plusOne(word(VERTICAL.frontPorch) & PORCH_BITS); }
bool DisplayIdTimingFields::vSyncPositive() const { return (word(VERTICAL.frontPorch) & POSITIVE_SYNC_BIT) != 0; }
std::uint16_t DisplayIdTimingFields::vSyncWidth() const { return plusOne(word(VERTICAL.syncWidth)); }

VideoTiming DisplayIdTimingFields::toVideoTiming(std::uint32_t clockUnitKHz) const {
    // Both checks run before any other field is read, so neither case builds a partial timing.
    if (clockField() == 0 || isInterlaced()) {
        return VideoTiming{};
    }
    // Back to kHz: 14850 × 10 = 148500. The largest 24-bit field times 10 is about 1.68e8, which
    // still fits in 32 bits.
    const std::uint32_t clockKHz = clockField() * clockUnitKHz;
    const DecodedAxis h = decodeAxis(hActive(), hBlank(), hFrontPorch(), hSyncWidth(), hSyncPositive());
    const DecodedAxis v = decodeAxis(vActive(), vBlank(), vFrontPorch(), vSyncWidth(), vSyncPositive());
    // Both axes pass the same order: total, active, 0, sync width, back porch, front porch,
    // negative-sync flag. The description is built from the same totals, actives and clock.
    return VideoTiming(DescribeDisplayIdTiming(h.total, v.total, h.active, v.active, clockKHz), h.total, h.active, 0,
                       h.syncWidth, h.backPorch, h.frontPorch, h.negativeSync, v.total, v.active, 0, v.syncWidth,
                       v.backPorch, v.frontPorch, v.negativeSync, clockKHz, 0, VideoFormat::RGB444);
}

std::string DescribeDisplayIdTiming(std::uint16_t hTotal, std::uint16_t vTotal, std::uint16_t hActive,
                                    std::uint16_t vActive, std::uint32_t clockKHz) {
    std::ostringstream os;
    // Active size, then the refresh that getFrequencyFromKHz derives from the totals and the
    // clock.
    os << hActive << "x" << vActive << "@" << getFrequencyFromKHz(hTotal, vTotal, clockKHz);
    return os.str();
}

// Prints the title, then the raw fields, then the flags, and last the converted timing.
std::ostream& PrintDisplayIdTiming(std::ostream& os, DisplayIdTimingFields const& fields, VideoTiming const& timing,
                                   bool preferred, DisplayIdTimingTexts const& texts) {
    printTitle(os, timing, texts.typeName);
    printFields(os, fields, texts.clockUnitHz);
    printFlags(os, fields, preferred, texts);
    os << "VideoTiming(" << timing << ")" << std::endl;
    return os;
}

} // namespace qx::sys::impl
