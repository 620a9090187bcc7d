/*
 * Models a video raster as two Axis values plus a pixel clock, VIC, name and pixel format, and
 * derives refresh rates, line rate, blanking time and CEA-861 aspect codes from them. Timings are
 * built from text, from the CEA-861 VIC and HDMI VIC tables, from the non-CVT table with a CVT
 * fallback, or from measured values matched against that table. The lookup constructors and
 * hdmiVicInit start from zeroInit, so a miss yields an all-zero timing. Integer refresh rates go
 * through getFrequencyFromHz, whose short-line rounding feeds comparisons, table matching and the
 * sort order that ensureTimingsSortedUnique relies on.
 */
#include "core/sys/display/VideoTiming.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <boost/lexical_cast.hpp>

#include "core/sys/display/KnownVideoTimings.h"
#include "core/sys/display/Truncation.h"
#include "core/sys/libutils/Enumeration.h"
#include "core/sys/libutils/StringUtils.h"

namespace qx::sys {

namespace {

// Refresh rounding: half up on ordinary lines, but below this many pixels per
// line (television rasters such as 858 x 525 at 59.94 Hz) only a fraction above
// 0.82 rounds up.
constexpr std::uint16_t SHORT_LINE_LIMIT = 896;
// Also rounds the integer horizontal frequency, where no short-line rule applies.
constexpr double ROUND_HALF_UP = 0.5;
// Exactly the double that 1 - 0.82 gives (0.18000000000000005), not the one
// nearest 0.18: rates that land on the boundary are decided by it.
constexpr double SHORT_LINE_ROUNDING = 1 - 0.82;

// isValid needs a clock strictly above this, so exactly 10000 kHz fails.
constexpr std::uint32_t MIN_VALID_CLOCK_KHZ = 10000;
// Inclusive limit: 165000 kHz still counts as single-link.
constexpr std::uint32_t SINGLE_LINK_DVI_MAX_KHZ = 165000;
constexpr std::uint32_t CLOCK_ACCURACY_KHZ = 10;

// Reserved CEA-861 codes.
constexpr std::uint8_t RESERVED_VICS[] = {128, 254, 255};

// CEA-861 picture aspect codes.
constexpr std::uint8_t ASPECT_4_3 = 0;
constexpr std::uint8_t ASPECT_16_9 = 3;
constexpr std::uint8_t ASPECT_UNKNOWN = 5;
constexpr std::uint8_t LAST_ASPECT_VIC = 59;
// Codes up to 59 that are 4:3; every other code from 1 to 59 is treated as 16:9.
constexpr std::uint8_t VICS_4_3[] = {1,  2,  6,  8,  10, 12, 14, 17, 21, 23, 25, 27,
                                     29, 35, 37, 42, 44, 48, 50, 52, 54, 56, 58};

// AVI InfoFrame data byte 2: picture aspect in bits 5..4, active format in bits 3..0.
constexpr std::uint8_t AVI_PICTURE_4_3 = 0x10;
constexpr std::uint8_t AVI_PICTURE_16_9 = 0x20;
constexpr std::uint8_t AVI_ACTIVE_FORMAT_AS_PICTURE = 0x08;

// Text form: 7 fields per axis and the clock.
constexpr std::size_t TEXT_FIELDS = 15;

// Widened before multiplying so that 65535 x 65535 fits without wrapping.
std::uint32_t totalProduct(std::uint16_t hTotal, std::uint16_t vTotal) {
    return static_cast<std::uint32_t>(hTotal) * vTotal;
}

// Leaves out the sync polarity, so operator< ranks two axes that differ only in polarity as
// equivalent, although operator== tells them apart.
auto axisOrderKey(Axis const& a) {
    return std::make_tuple(a.active, a.total, a.border, a.syncWidth, a.backPorch, a.frontPorch);
}

auto axisFields(Axis const& a) { return std::tuple_cat(axisOrderKey(a), std::make_tuple(a.negativeSync)); }

// An optional sign, then decimal digits whose value is at most `maximum`.
bool isDecimalWithin(std::string const& token, std::uint64_t maximum) {
    // Example: for a 16-bit target, "70000" fails once the running value passes 65535, "" and "+"
    // fail for lack of digits, and "-5" passes because only the digits are weighed.
    const std::size_t digitsBegin = !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0;
    if (digitsBegin == token.size()) {
        return false;
    }
    std::uint64_t value = 0;
    for (std::size_t i = digitsBegin; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(token[i] - '0');
        if (value > maximum) {
            return false;
        }
    }
    return true;
}

// boost::lexical_cast scales a character before it finds that it is no digit, which
// overflows inside it for text such as "(0000000"; only a sign and digits within the
// target's range reach it. It still decides the sign, as the text form has it.
template <typename Number>
Number convertToken(std::string const& token) {
    // For bool the maximum is 1, so only digit strings worth 0 or 1 reach the cast.
    if (!isDecimalWithin(token, std::numeric_limits<Number>::max())) {
        throw boost::bad_lexical_cast();
    }
    return boost::lexical_cast<Number>(token);
}

// Reads seven tokens from `first` in Axis constructor order: total, active, border, sync width,
// back porch, front porch, negative polarity. Any bad token throws bad_lexical_cast to the caller.
Axis parseAxis(std::vector<std::string> const& tokens, std::size_t first) {
    return Axis(convertToken<std::uint16_t>(tokens[first]), convertToken<std::uint16_t>(tokens[first + 1]),
                convertToken<std::uint16_t>(tokens[first + 2]), convertToken<std::uint16_t>(tokens[first + 3]),
                convertToken<std::uint16_t>(tokens[first + 4]),
                // The front porch is read as unsigned and keeps its bit pattern, so 65535 is -1.
                static_cast<std::int16_t>(convertToken<std::uint16_t>(tokens[first + 5])),
                convertToken<bool>(tokens[first + 6]));
}

// Trailing tokens: a format name sets the format, anything else is the name
// (the last one wins).
void applyTrailingTokens(std::vector<std::string> const& tokens, VideoTiming& timing) {
    // Only tokens past the fifteen fixed fields count; the format parser's invalid_argument is
    // what marks a token as a name.
    for (std::size_t i = TEXT_FIELDS; i < tokens.size(); ++i) {
        try {
            timing.format = VideoFormatFromString(tokens[i]);
        } catch (std::invalid_argument const&) {
            timing.name = tokens[i];
        }
    }
}

bool parseTimingText(std::string const& text, VideoTiming& timing) {
    std::vector<std::string> tokens;
    // Needs at least 15 tokens; any extra ones become the format or the name.
    if (tokenize(text, tokens, " ") < static_cast<int>(TEXT_FIELDS)) {
        return false;
    }
    // A failure in the vertical fields leaves the horizontal axis already assigned; the string
    // constructor then clears everything with zeroInit.
    try {
        timing.horizontal = parseAxis(tokens, 0);
        timing.vertical = parseAxis(tokens, 7);
        timing.pixelClockKHz = convertToken<std::uint32_t>(tokens[14]);
    } catch (boost::bad_lexical_cast const&) {
        return false;
    }
    // Reset only after all numbers parsed, so the trailing tokens apply to a cleared VIC, name and
    // format.
    timing.vic = 0;
    timing.name.clear();
    timing.format = VideoFormat::RGB444;
    applyTrailingTokens(tokens, timing);
    return true;
}

// A hit only for an entry with exactly this key; among equal keys the first.
VideoTiming const* findByKey(std::multimap<int, VideoTiming> const& table, int key) {
    // lower_bound lands on the first entry of an equal-key run, or on a larger key when this one
    // is absent.
    const auto it = table.lower_bound(key);
    return it != table.end() && it->first == key ? &it->second : nullptr;
}

// VIC and format are left to each caller, which sets them according to whether the request or the
// row decides.
void copyRaster(VideoTiming const& from, VideoTiming& to) {
    to.horizontal = from.horizontal;
    to.vertical = from.vertical;
    to.pixelClockKHz = from.pixelClockKHz;
    to.name = from.name;
}

// Example: 148352 and 148350 kHz both round to 148350, so they match.
bool sameClockTo10KHz(VideoTiming const& a, VideoTiming const& b) {
    return a.pixelClockKHz == b.pixelClockKHz ||
           a.getPixelClockWith10KHzAccuracy() == b.getPixelClockWith10KHzAccuracy();
}

// The clock as a descriptor that stores it in `unitKHz` units gives it back.
std::uint32_t clockInUnitsKHz(std::uint32_t clockKHz, std::uint32_t unitKHz) { return clockKHz / unitKHz * unitKHz; }

// A reported axis: border and front porch from a matched monitor timing, else
// no border and the front porch that the total leaves over.
Axis reportedAxis(std::uint16_t total, std::uint16_t active, std::uint16_t syncWidth, std::uint16_t backPorch,
                  bool negative, Axis const* matched) {
    // Matched: the border moves out of the back porch (148 with a border of 8 becomes 140) and the
    // front porch comes from the row. Unmatched: 2200 - 1920 - 44 - 148 leaves a front porch of
    // 88, and a result below zero stays negative through the int16 cast.
    if (matched != nullptr) {
        return Axis(total, active, matched->border, syncWidth,
                    static_cast<std::uint16_t>(backPorch - matched->border), matched->frontPorch, negative);
    }
    return Axis(total, active, 0, syncWidth, backPorch,
                static_cast<std::int16_t>(total - active - syncWidth - backPorch), negative);
}

} // namespace

// --- Axis -----------------------------------------------------------------------

Axis::Axis(std::uint16_t totalValue, std::uint16_t activeValue, std::uint16_t borderValue, std::uint16_t syncWidthValue,
           std::uint16_t backPorchValue, std::int16_t frontPorchValue, bool negativeSyncValue)
    : total(totalValue), active(activeValue), border(borderValue), syncWidth(syncWidthValue),
      backPorch(backPorchValue), frontPorch(frontPorchValue), negativeSync(negativeSyncValue) {}

bool Axis::isValid() const {
    // Sums run in int, so a negative front porch lowers the used count and nothing wraps. Example:
    // 1920 + 44 + 148 + 88 = 2200 fits a total of 2200; the border is checked alone and is not
    // added.
    const int whole = total;
    const int used = active + syncWidth + backPorch + frontPorch;
    return frontPorch < whole && backPorch < whole && border < whole && syncWidth < whole && used <= whole;
}

bool Axis::operator==(Axis const& other) const { return axisFields(*this) == axisFields(other); }

bool Axis::operator!=(Axis const& other) const { return !(*this == other); }

bool Axis::operator<(Axis const& other) const { return axisOrderKey(*this) < axisOrderKey(other); }

std::ostream& operator<<(std::ostream& os, Axis const& axis) {
    return os << axis.total << ' ' << axis.active << ' ' << axis.border << ' ' << axis.syncWidth << ' '
              << axis.backPorch << ' ' << axis.frontPorch << (axis.negativeSync ? " NEG" : " POS");
}

// --- VideoFormat ----------------------------------------------------------------

std::ostream& operator<<(std::ostream& os, VideoFormat format) {
    static const char* const NAMES[] = {"RGB444", "YUV420"};
    return enumeration::StreamOut(os, NAMES, format);
}

VideoFormat VideoFormatFromString(std::string const& text) {
    // Matching ignores case; the exception carries the text as given, and applyTrailingTokens
    // relies on this throw to tell names from formats.
    const std::string upper = MakeUpper(text);
    if (upper == "RGB444") {
        return VideoFormat::RGB444;
    }
    if (upper == "YUV420") {
        return VideoFormat::YUV420;
    }
    throw std::invalid_argument(text);
}

// --- VideoTimingData ------------------------------------------------------------

VideoTimingData::VideoTimingData(std::string rowName, std::uint16_t hTotal, std::uint16_t hActive,
                                 std::uint16_t hBorder, std::uint16_t hSyncWidth, std::uint16_t hBackPorch,
                                 std::int16_t hFrontPorch, bool hNegative, std::uint16_t vTotal,
                                 std::uint16_t vActive, std::uint16_t vBorder, std::uint16_t vSyncWidth,
                                 std::uint16_t vBackPorch, std::int16_t vFrontPorch, bool vNegative,
                                 std::uint32_t clockKHz, std::uint8_t vicValue)
    : horizontal(hTotal, hActive, hBorder, hSyncWidth, hBackPorch, hFrontPorch, hNegative),
      vertical(vTotal, vActive, vBorder, vSyncWidth, vBackPorch, vFrontPorch, vNegative), pixelClockKHz(clockKHz),
      vic(vicValue), name(std::move(rowName)) {}

// --- VideoTiming ----------------------------------------------------------------

VideoTiming::VideoTiming(std::string timingName, std::uint16_t hTotal, std::uint16_t hActive, std::uint16_t hBorder,
                         std::uint16_t hSyncWidth, std::uint16_t hBackPorch, std::int16_t hFrontPorch, bool hNegative,
                         std::uint16_t vTotal, std::uint16_t vActive, std::uint16_t vBorder,
                         std::uint16_t vSyncWidth, std::uint16_t vBackPorch, std::int16_t vFrontPorch,
                         bool vNegative, std::uint32_t clockKHz, std::uint8_t vicValue, VideoFormat formatValue)
    : horizontal(hTotal, hActive, hBorder, hSyncWidth, hBackPorch, hFrontPorch, hNegative),
      vertical(vTotal, vActive, vBorder, vSyncWidth, vBackPorch, vFrontPorch, vNegative), pixelClockKHz(clockKHz),
      vic(vicValue), name(std::move(timingName)), format(formatValue) {}

VideoTiming::VideoTiming(VideoTimingData const& row)
    : horizontal(row.horizontal), vertical(row.vertical), pixelClockKHz(row.pixelClockKHz), vic(row.vic),
      name(row.name) {}

VideoTiming::VideoTiming(std::string const& text) {
    // Any parse failure, including one with a partly assigned axis, ends as an all-zero timing.
    if (!parseTimingText(text, *this)) {
        zeroInit();
    }
}

void VideoTiming::zeroInit() {
    horizontal = Axis();
    vertical = Axis();
    pixelClockKHz = 0;
    vic = 0;
    name.clear();
    format = VideoFormat::RGB444;
}

std::int32_t VideoTiming::getIntegerVerticalRefreshRateHz() const {
    return getFrequencyFromKHz(horizontal.total, vertical.total, pixelClockKHz);
}

double VideoTiming::getExactVerticalRefreshRateHz() const {
    const std::uint32_t product = totalProduct(horizontal.total, vertical.total);
    if (pixelClockKHz == 0 || product == 0) {
        return 0.0;
    }
    // The clock is widened to 64 bits before scaling to Hz. Example: 148500 kHz over 2200 x 1125 =
    // 2475000 gives exactly 60.0; a zero clock or total yields 0 instead of dividing by zero.
    return static_cast<double>(static_cast<std::uint64_t>(pixelClockKHz) * 1000) / static_cast<double>(product);
}

// The frame period in microseconds: 60 Hz gives about 16666.7, and a zero rate stays 0.
double VideoTiming::getExactVerticalRefreshRateUs() const {
    const double refresh = getExactVerticalRefreshRateHz();
    return refresh == 0.0 ? 0.0 : 1000000.0 / refresh;
}

double VideoTiming::getExactHorizontalFrequencyKHz() const {
    return horizontal.total == 0 ? 0.0 : static_cast<double>(pixelClockKHz) / horizontal.total;
}

std::uint32_t VideoTiming::getIntegerHorizontalFrequencyKHz() const {
    // Example: 148500 / 2200 = 67.5 kHz rounds to 68.
    return static_cast<std::uint32_t>(getExactHorizontalFrequencyKHz() + ROUND_HALF_UP);
}

double VideoTiming::getExactPixelClockMHz() const { return pixelClockKHz / 1000.0; }

double VideoTiming::getExactBlankDurationUs() const {
    if (pixelClockKHz == 0) {
        return 0.0;
    }
    // Blank lines are sync, back and front porch; the vertical border is not counted. Example: 45
    // lines of 2200 pixels at 148500 kHz give 99000000 / 148500, about 666.7 us.
    const int blankLines = vertical.syncWidth + vertical.backPorch + vertical.frontPorch;
    return horizontal.total * (blankLines * 1000.0) / pixelClockKHz;
}

std::uint32_t VideoTiming::getPixelClockWith10KHzAccuracy() const {
    // Example: 148495 kHz has remainder 5 and rounds up to 148500; 148494 stays at 148490.
    const std::uint32_t below = pixelClockKHz / CLOCK_ACCURACY_KHZ * CLOCK_ACCURACY_KHZ;
    const bool roundUp = pixelClockKHz % CLOCK_ACCURACY_KHZ >= CLOCK_ACCURACY_KHZ / 2;
    // The topmost clocks have no multiple above them within 32 bits.
    const bool fits = below <= std::numeric_limits<std::uint32_t>::max() - CLOCK_ACCURACY_KHZ;
    return roundUp && fits ? below + CLOCK_ACCURACY_KHZ : below;
}

std::uint32_t VideoTiming::getPixelClockAdequateToVideoFormatInKHz() const {
    // YUV420 halves the clock, so 594000 kHz counts as 297000.
    return format == VideoFormat::YUV420 ? pixelClockKHz >> 1 : pixelClockKHz;
}

bool VideoTiming::isSuitableForSingleChannelDVI() const { return pixelClockKHz <= SINGLE_LINK_DVI_MAX_KHZ; }

bool VideoTiming::isValid() const {
    // Both axes must pass Axis::isValid and the VIC must not be reserved.
    return pixelClockKHz > MIN_VALID_CLOCK_KHZ && horizontal.isValid() && vertical.isValid() && vicIsValid();
}

bool VideoTiming::vicIsValid() const {
    // Only 128, 254 and 255 fail; 0, meaning no VIC, passes.
    return std::find(std::begin(RESERVED_VICS), std::end(RESERVED_VICS), vic) == std::end(RESERVED_VICS);
}

DisplayMode VideoTiming::getDisplayMode(std::int32_t depth) const {
    // Takes the active sizes and the rounded integer refresh, not the exact one.
    return DisplayMode{horizontal.active, vertical.active, depth, getIntegerVerticalRefreshRateHz(), pixelClockKHz};
}

bool VideoTiming::operator==(VideoTiming const& other) const {
    // VIC and name are ignored, so a table row and a parsed timing with the same raster, clock and
    // format compare equal.
    return horizontal == other.horizontal && vertical == other.vertical && pixelClockKHz == other.pixelClockKHz &&
           format == other.format;
}

bool VideoTiming::operator!=(VideoTiming const& other) const { return !(*this == other); }

bool VideoTiming::operator<(VideoTiming const& other) const {
    // Active width, then height, take precedence over rate and clock.
    if (horizontal.active != other.horizontal.active) {
        return horizontal.active < other.horizontal.active;
    }
    if (vertical.active != other.vertical.active) {
        return vertical.active < other.vertical.active;
    }
    // At the same rate a timing with a VIC comes first, so that sort-unique keeps it.
    const bool hasVic = vic != 0;
    if (hasVic != (other.vic != 0) && getIntegerVerticalRefreshRateHz() == other.getIntegerVerticalRefreshRateHz()) {
        return hasVic;
    }
    // Reached when the rates differ or both or neither timing has a VIC; the clock then decides.
    if (pixelClockKHz != other.pixelClockKHz) {
        return pixelClockKHz < other.pixelClockKHz;
    }
    // Equal clocks fall back to the full axis keys, which ignore polarity; the format takes no
    // part in the order.
    if (horizontal != other.horizontal) {
        return horizontal < other.horizontal;
    }
    return vertical < other.vertical;
}

// --- Lookups in the known-timing tables -----------------------------------------

VideoTiming::VideoTiming(int vicValue, VideoFormat formatValue) {
    // A code not in the table leaves the all-zero timing with format RGB444, since the return
    // comes before the requested format is set.
    zeroInit();
    VideoTiming const* entry = findByKey(getCea861VicTimings(), vicValue);
    if (entry == nullptr) {
        return;
    }
    copyRaster(*entry, *this);
    // The requested code, not the row's: a row shared by 2 and 3 carries 2.
    vic = static_cast<std::uint8_t>(vicValue);
    format = formatValue;
}

VideoTiming::VideoTiming(std::uint16_t width, std::uint16_t height, std::uint16_t refreshHz,
                         VideoFormat formatValue) {
    zeroInit();
    if (!vesaInit(width, height, refreshHz)) {
        // Anything vesaInit filled before failing is cleared here; the requested format is applied
        // in either case.
        zeroInit();
    }
    format = formatValue;
}

bool VideoTiming::hdmiVicInit(int hdmiVic) {
    zeroInit();
    // Unlike the VIC constructor, both the VIC and the format come from the row rather than the
    // request.
    VideoTiming const* entry = findByKey(getCea861HdmiVicTimings(), hdmiVic);
    if (entry == nullptr) {
        return false;
    }
    copyRaster(*entry, *this);
    vic = entry->vic;
    format = entry->format;
    return true;
}

bool VideoTiming::vesaInit(std::uint16_t width, std::uint16_t height, std::uint16_t refreshHz) {
    // The first row with the same active size and integer refresh wins. Rates are compared after
    // rounding, so a 59.94 Hz row matches a request for 60.
    for (auto const& entry : getNonCvtCompliantTimings()) {
        if (entry.horizontal.active == width && entry.vertical.active == height &&
            entry.getIntegerVerticalRefreshRateHz() == refreshHz) {
            copyRaster(entry, *this);
            vic = 0;
            return true;
        }
    }
    // With no table row, CVT with normal blanking decides success.
    return cvtInit(CvtMode{width, height, refreshHz, CvtBlanking::Normal});
}

bool sizeAndRateFitSixteenBits(std::int32_t width, std::int32_t height, std::int32_t refreshHz) {
    // True only for 0 to 65535; a negative value changes under the cast and fails.
    const auto fits = [](std::int32_t value) { return value == static_cast<std::uint16_t>(value); };
    return fits(width) && fits(height) && fits(refreshHz);
}

std::uint8_t getVideoIdentificationCode(VideoTiming const& timing) {
    // A nonzero VIC is returned as is, so a caller that wants a table match must clear it first.
    if (timing.vic != 0) {
        return timing.vic;
    }
    // Scans in ascending key order, so the lowest code whose axes (polarity included) and clock
    // match wins.
    for (auto const& [key, entry] : getCea861VicTimings()) {
        if (sameClockTo10KHz(entry, timing) && entry.horizontal == timing.horizontal &&
            entry.vertical == timing.vertical) {
            return static_cast<std::uint8_t>(key);
        }
    }
    return 0;
}

VideoTiming findAdjustedVideoTiming(std::uint16_t hTotal, std::uint16_t hActive, std::uint16_t hSyncWidth,
                                    std::uint16_t hBackPorch, bool hNegative, std::uint16_t vTotal,
                                    std::uint16_t vActive, std::uint16_t vSyncWidth, std::uint16_t vBackPorch,
                                    bool vNegative, std::uint32_t clockKHz) {
    auto const& list = getNonCvtCompliantTimings();
    // Rows with zero active width are skipped. Only the totals and the exact clock are matched,
    // because the caller's active, sync and back porch values are what the timing reports.
    const auto match = std::find_if(list.begin(), list.end(), [&](VideoTiming const& entry) {
        return entry.horizontal.active != 0 && entry.horizontal.total == hTotal && entry.vertical.total == vTotal &&
               entry.pixelClockKHz == clockKHz;
    });
    const bool found = match != list.end();
    VideoTiming timing;
    timing.horizontal =
        reportedAxis(hTotal, hActive, hSyncWidth, hBackPorch, hNegative, found ? &match->horizontal : nullptr);
    timing.vertical =
        reportedAxis(vTotal, vActive, vSyncWidth, vBackPorch, vNegative, found ? &match->vertical : nullptr);
    timing.pixelClockKHz = clockKHz;
    timing.format = VideoFormat::RGB444;
    // Cleared first because getVideoIdentificationCode returns any nonzero VIC unchanged instead
    // of searching.
    timing.vic = 0;
    timing.vic = getVideoIdentificationCode(timing);
    std::ostringstream name;
    // The name carries the integer refresh of the reported totals and clock.
    name << hActive << "x" << vActive << " @" << getFrequencyFromKHz(hTotal, vTotal, clockKHz) << " from Vorn status";
    timing.name = name.str();
    return timing;
}

// --- Free functions -------------------------------------------------------------

std::int32_t getFrequencyFromHz(std::uint16_t hTotal, std::uint16_t vTotal, std::uint64_t clockHz) {
    const std::uint32_t product = totalProduct(hTotal, vTotal);
    if (clockHz == 0 || product == 0) {
        return 0;
    }
    // Example: a computed 59.5 Hz gives 59 on a line under 896 pixels (59.68 truncated) but 60 on
    // a longer line (60.0).
    const double rounding = hTotal >= SHORT_LINE_LIMIT ? ROUND_HALF_UP : SHORT_LINE_ROUNDING;
    // TruncateTo refuses non-finite or out-of-range results, which then read as 0, the same as a
    // zero clock or total.
    return impl::TruncateTo<std::int32_t>(static_cast<double>(clockHz) / static_cast<double>(product) + rounding)
        .value_or(0);
}

bool readsBackInClockUnits(VideoTiming const& timing, std::uint32_t unitKHz) {
    VideoTiming readBack = timing;
    readBack.pixelClockKHz = clockInUnitsKHz(timing.pixelClockKHz, unitKHz);
    // Example: a 25175 kHz clock stored in 10 kHz units reads back as 25170. The timing passes
    // only if it is still valid and keeps the same integer refresh.
    return readBack.isValid() &&
           readBack.getIntegerVerticalRefreshRateHz() == timing.getIntegerVerticalRefreshRateHz();
}

std::int32_t getFrequencyFromKHz(std::uint16_t hTotal, std::uint16_t vTotal, std::uint32_t clockKHz) {
    // Widened before scaling so that any 32-bit kHz value becomes Hz without wrapping.
    return getFrequencyFromHz(hTotal, vTotal, static_cast<std::uint64_t>(clockKHz) * 1000);
}

std::uint8_t getCea861VicRatio(std::uint8_t vic) {
    // Codes 0 and above 59 have no aspect here and give 5.
    if (vic == 0 || vic > LAST_ASPECT_VIC) {
        return ASPECT_UNKNOWN;
    }
    const bool is4by3 = std::find(std::begin(VICS_4_3), std::end(VICS_4_3), vic) != std::end(VICS_4_3);
    return is4by3 ? ASPECT_4_3 : ASPECT_16_9;
}

std::uint8_t getAviInfoframePictureAspectRatio(std::uint8_t vic) {
    // Example: VIC 2 maps to 0x10 and VIC 16 to 0x20; unknown codes leave the picture aspect field
    // 0.
    switch (getCea861VicRatio(vic)) {
    case ASPECT_4_3:
        return AVI_PICTURE_4_3;
    case ASPECT_16_9:
        return AVI_PICTURE_16_9;
    default:
        return 0;
    }
}

std::uint8_t getAviInfoframeAspectRatio(std::uint8_t vic) {
    // The active format follows the picture aspect; VIC 16 gives 0x28, and an unknown code still
    // gives 0x08.
    return getAviInfoframePictureAspectRatio(vic) | AVI_ACTIVE_FORMAT_AS_PICTURE;
}

// --- Printing and lists ---------------------------------------------------------

std::ostream& operator<<(std::ostream& os, VideoTiming const& timing) {
    return os << timing.horizontal << ", " << timing.vertical << ", " << timing.getExactPixelClockMHz() << "MHz, "
              << timing.getExactHorizontalFrequencyKHz() << "KHz, " << timing.getExactVerticalRefreshRateHz()
              << "Hz, " << timing.blanking() << ", " << timing.format;
}

std::ostream& streamVideoTiming(std::ostream& os, VideoTiming const& timing) {
    return os << timing.horizontal.active << 'x' << timing.vertical.active << '@'
              << timing.getExactVerticalRefreshRateHz() << ' ' << timing.blanking() << ' ' << timing.format;
}

std::ostream& operator<<(std::ostream& os, std::vector<VideoTiming> const& timings) {
    // The separator starts empty, so no leading comma is printed.
    const char* separator = "";
    for (auto const& timing : timings) {
        os << separator;
        streamVideoTiming(os, timing);
        separator = ", ";
    }
    return os;
}

void ensureTimingsSortedUnique(std::vector<VideoTiming>& timings) {
    // The timing order is not a strict weak order (the VIC rule applies only at
    // equal refresh, the clock rule otherwise, so three timings can form a
    // cycle); an introsort may then run past the range, a merge sort cannot.
    std::stable_sort(timings.begin(), timings.end());
    // Equal timings need not end up adjacent (the order ignores the format, and the
    // VIC rule can put another timing between two equal ones), so each timing is
    // checked against every one kept before it, not only its neighbour.
    std::vector<VideoTiming> kept;
    kept.reserve(timings.size());
    for (auto& timing : timings) {
        // operator== compares raster, clock and format, and the first survivor in sorted order is
        // kept, so among equal rasters one with a VIC stays. The search is quadratic in the list
        // length.
        if (std::find(kept.begin(), kept.end(), timing) == kept.end()) {
            kept.push_back(std::move(timing));
        }
    }
    timings = std::move(kept);
}

} // namespace qx::sys
