/*
 * Checks the catalogue of known video timings: every row function in ALL_ROWS, the lookups by
 * knownTiming value, and the tables built from rows (the non-CVT list, the CEA-861 VIC and HDMI
 * VIC multimaps, and convertFromDataMap). parseName reads each row name on its own, and the width,
 * height, rate, interlace mark and codes it finds are checked against the row's numbers. Local
 * CTA-861-G sets of interlaced and negative-sync codes serve the same purpose. Selected rows are
 * compared against their axes in printed text form, and the tables are checked for order, keys and
 * uniqueness.
 */
#include "core/sys/display/KnownVideoTimings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace qx::sys {
namespace {

using RowFunction = VideoTimingData (*)();

// clang-format off
const RowFunction ALL_ROWS[] = {
    &knownTiming640x480at60Hz,
    &knownTiming640x480at67Hz,
    &knownTiming640x480at72Hz,
    &knownTiming640x480at75Hz,
    &knownTiming640x480at85Hz,
    &knownTiming720x400at70Hz,
    &knownTiming720x400at85Hz,
    &knownTiming720x400at88Hz,
    &knownTiming800x600at56Hz,
    &knownTiming800x600at60Hz,
    &knownTiming800x600at72Hz,
    &knownTiming800x600at75Hz,
    &knownTiming800x600at85Hz,
    &knownTiming848x480at60Hz,
    &knownTiming1024x768at60Hz,
    &knownTiming1024x768at70Hz,
    &knownTiming1024x768at75Hz,
    &knownTiming1024x768at85Hz,
    &knownTiming1152x864at75Hz,
    &knownTiming1280x960at60Hz,
    &knownTiming1280x960at85Hz,
    &knownTiming1280x1024at60Hz,
    &knownTiming1280x1024at75Hz,
    &knownTiming1280x1024at85Hz,
    &knownTiming1360x768at60Hz,
    &knownTiming1366x768at60Hz,
    &knownTiming1600x1200at60Hz,
    &knownTiming1920x1440at60Hz,
    &knownTiming1920x1440at75Hz,
    &knownTiming2048x1152at60HzRB,
    &knownTiming2160x1200at90HzRB,
    &knownTiming640x480at60HzVIC,
    &knownTiming720x480at60HzVIC,
    &knownTiming1280x720at60HzVIC,
    &knownTiming1920x1080iat60HzVIC,
    &knownTiming1440x480iat60HzVIC,
    &knownTiming1440x240at60HzVIC,
    &knownTiming2880x480iat60HzVIC,
    &knownTiming2880x240at60HzVIC,
    &knownTiming1440x480at60HzVIC,
    &knownTiming1920x1080at60HzVIC,
    &knownTiming2880x480at60HzVIC,
    &knownTiming640x480at59HzVIC,
    &knownTiming720x480at59HzVIC,
    &knownTiming1280x720at59HzVIC,
    &knownTiming1920x1080iat59HzVIC,
    &knownTiming1440x480iat59HzVIC,
    &knownTiming1440x240at59HzVIC,
    &knownTiming2880x480iat59HzVIC,
    &knownTiming2880x240at59HzVIC,
    &knownTiming1440x480at59HzVIC,
    &knownTiming1920x1080at59HzVIC,
    &knownTiming2880x480at59HzVIC,
    &knownTiming720x576at50HzVIC,
    &knownTiming1280x720at50HzVIC,
    &knownTiming1920x1080iat50HzVIC,
    &knownTiming1440x576iat50HzVIC,
    &knownTiming1440x288at50HzVIC,
    &knownTiming2880x576iat50HzVIC,
    &knownTiming2880x288at50HzVIC,
    &knownTiming1440x576at50HzVIC,
    &knownTiming1920x1080at50HzVIC,
    &knownTiming2880x576at50HzVIC,
    &knownTiming1920x1080iat50HzVIC39,
    &knownTiming1920x1080at24HzVIC,
    &knownTiming1920x1080at25HzVIC,
    &knownTiming1920x1080at30HzVIC,
    &knownTiming1920x1080iat100HzVIC,
    &knownTiming1280x720at100HzVIC,
    &knownTiming720x576at100HzVIC,
    &knownTiming1440x576iat100HzVIC,
    &knownTiming1920x1080iat120HzVIC,
    &knownTiming1280x720at120HzVIC,
    &knownTiming720x480at120HzVIC,
    &knownTiming1440x480iat120HzVIC,
    &knownTiming1920x1080iat119HzVIC,
    &knownTiming1280x720at119HzVIC,
    &knownTiming720x480at119HzVIC,
    &knownTiming1440x480iat119HzVIC,
    &knownTiming720x576at200HzVIC,
    &knownTiming1440x576iat200HzVIC,
    &knownTiming720x480at239HzVIC,
    &knownTiming1440x480iat239HzVIC,
    &knownTiming720x480at240HzVIC,
    &knownTiming1440x480iat240HzVIC,
    &knownTiming1280x720at24HzVIC60,
    &knownTiming1280x720at25HzVIC61,
    &knownTiming1280x720at30HzVIC62,
    &knownTiming1920x1080at120HzVIC63,
    &knownTiming1920x1080at100HzVIC64,
    &knownTiming1280x720at24HzVIC65,
    &knownTiming1280x720at25HzVIC66,
    &knownTiming1280x720at30HzVIC67,
    &knownTiming1280x720at50HzVIC68,
    &knownTiming1280x720at60HzVIC69,
    &knownTiming1280x720at100HzVIC70,
    &knownTiming1280x720at120HzVIC71,
    &knownTiming1920x1080at24HzVIC72,
    &knownTiming1920x1080at25HzVIC73,
    &knownTiming1920x1080at30HzVIC74,
    &knownTiming1920x1080at50HzVIC75,
    &knownTiming1920x1080at60HzVIC76,
    &knownTiming1920x1080at100HzVIC77,
    &knownTiming1920x1080at120HzVIC78,
    &knownTiming1680x720at24HzVIC79,
    &knownTiming1680x720at25HzVIC80,
    &knownTiming1680x720at30HzVIC81,
    &knownTiming1680x720at50HzVIC82,
    &knownTiming1680x720at60HzVIC83,
    &knownTiming1680x720at100HzVIC84,
    &knownTiming1680x720at120HzVIC85,
    &knownTiming2560x1080at24HzVIC86,
    &knownTiming2560x1080at25HzVIC87,
    &knownTiming2560x1080at30HzVIC88,
    &knownTiming2560x1080at50HzVIC89,
    &knownTiming2560x1080at60HzVIC90,
    &knownTiming2560x1080at100HzVIC91,
    &knownTiming2560x1080at120HzVIC92,
    &knownTiming3840x2160at24HzVIC,
    &knownTiming3840x2160at25HzVIC,
    &knownTiming3840x2160at30HzVIC,
    &knownTiming3840x2160at50HzVIC,
    &knownTiming3840x2160at60HzVIC,
    &knownTiming4096x2160at24HzVIC,
    &knownTiming4096x2160at25HzVIC,
    &knownTiming4096x2160at30HzVIC,
    &knownTiming4096x2160at50HzVIC,
    &knownTiming4096x2160at60HzVIC,
    &knownTiming3840x2160at24HzVIC103,
    &knownTiming3840x2160at25HzVIC104,
    &knownTiming3840x2160at30HzVIC105,
    &knownTiming3840x2160at50HzVIC106,
    &knownTiming3840x2160at60HzVIC107,
    &knownTiming1280x720at48HzVIC108,
    &knownTiming1280x720at48HzVIC109,
    &knownTiming1680x720at48HzVIC110,
    &knownTiming1920x1080at48HzVIC111,
    &knownTiming1920x1080at48HzVIC112,
    &knownTiming2560x1080at48HzVIC113,
    &knownTiming3840x2160at48HzVIC114,
    &knownTiming4096x2160at48HzVIC115,
    &knownTiming3840x2160at48HzVIC116,
    &knownTiming3840x2160at100HzVIC117,
    &knownTiming3840x2160at120HzVIC118,
    &knownTiming3840x2160at100HzVIC119,
    &knownTiming3840x2160at120HzVIC120,
    &knownTiming5120x2160at24HzVIC121,
    &knownTiming5120x2160at25HzVIC122,
    &knownTiming5120x2160at30HzVIC123,
    &knownTiming5120x2160at48HzVIC124,
    &knownTiming5120x2160at50HzVIC125,
    &knownTiming5120x2160at60HzVIC126,
    &knownTiming5120x2160at100HzVIC127,
    &knownTiming5120x2160at120HzVIC193,
    &knownTiming7680x4320at24HzVIC194,
    &knownTiming7680x4320at25HzVIC195,
    &knownTiming7680x4320at30HzVIC196,
    &knownTiming7680x4320at48HzVIC197,
    &knownTiming7680x4320at50HzVIC198,
    &knownTiming7680x4320at60HzVIC199,
    &knownTiming7680x4320at100HzVIC200,
    &knownTiming7680x4320at120HzVIC201,
    &knownTiming7680x4320at24HzVIC202,
    &knownTiming7680x4320at25HzVIC203,
    &knownTiming7680x4320at30HzVIC204,
    &knownTiming7680x4320at48HzVIC205,
    &knownTiming7680x4320at50HzVIC206,
    &knownTiming7680x4320at60HzVIC207,
    &knownTiming7680x4320at100HzVIC208,
    &knownTiming7680x4320at120HzVIC209,
    &knownTiming10240x4320at24HzVIC210,
    &knownTiming10240x4320at25HzVIC211,
    &knownTiming10240x4320at30HzVIC212,
    &knownTiming10240x4320at48HzVIC213,
    &knownTiming10240x4320at50HzVIC214,
    &knownTiming10240x4320at60HzVIC215,
    &knownTiming10240x4320at100HzVIC216,
    &knownTiming10240x4320at120HzVIC217,
    &knownTiming4096x2160at100HzVIC218,
    &knownTiming4096x2160at120HzVIC219,
    &knownTiming3840x2160at30HzHdmiVIC,
    &knownTiming3840x2160at25HzHdmiVIC,
    &knownTiming3840x2160at24HzHdmiVIC,
    &knownTiming4096x2160at24HzSMPTEHdmiVIC,
};
// clang-format on

template <typename T>
std::string printed(T const& value) {
    // Uses the type's own operator<<, so RowsHoldThePublishedTimings compares axes against that
    // text layout.
    std::ostringstream os;
    os << value;
    return os.str();
}

// What a row name says, read independently of how the rows are built.
struct NameParts {
    int width = 0;
    int height = 0;
    // Set when the height part of the name ends in 'i'; the mark is stripped before the height is
    // parsed.
    bool interlacedMark = false;
    // Kept as text so that "59.94" and "239" can be told apart from plain integer rates later.
    std::string rate;
    std::vector<int> vics; // CEA-861 codes of a " VIC a,b" ending
    // 1 to 4 from an HDMI VIC ending, 0 when the name has none.
    int hdmiVic = 0;
};

bool isNumber(std::string const& text) {
    // Digits only and non-empty, so signs, spaces and decimal points are rejected.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// rfind starting at position 0 can only match at the start of the text.
bool startsWith(std::string const& text, std::string const& prefix) { return text.rfind(prefix, 0) == 0; }

// Reads the codes of an ending "a" or "a,b"; false when it is not that.
bool parseCodes(std::string const& text, std::vector<int>& codes) {
    // For "2,3" this splits into "2" and "3"; for "16" there is no comma and second stays empty;
    // "2," fails because the empty second part is not a number.
    const std::size_t comma = text.find(',');
    const std::string first = text.substr(0, comma);
    const std::string second = comma == std::string::npos ? "" : text.substr(comma + 1);
    if (!isNumber(first) || (comma != std::string::npos && !isNumber(second))) {
        return false;
    }
    codes.push_back(std::stoi(first));
    // Second can only be empty here when there was no comma, because an empty part after a comma
    // was rejected above.
    if (!second.empty()) {
        codes.push_back(std::stoi(second));
    }
    return true;
}

bool parseEnding(std::string const& ending, NameParts& parts) {
    // These endings carry no code and leave the parts unchanged.
    if (ending.empty() || ending == " CVT Tweaked" || ending == " RB") {
        return true;
    }
    if (ending == " SMPTE HDMI VIC 4") {
        parts.hdmiVic = 4;
        return true;
    }
    if (startsWith(ending, " HDMI VIC ")) {
        // 10 is the length of " HDMI VIC "; only a single digit 1 to 3 is accepted, and anything
        // else leaves 0 and rejects the name.
        const std::string code = ending.substr(10);
        parts.hdmiVic = code.size() == 1 && code[0] >= '1' && code[0] <= '3' ? code[0] - '0' : 0;
        return parts.hdmiVic != 0;
    }
    // 5 is the length of " VIC "; the rest must be one code or two codes joined by a comma.
    return startsWith(ending, " VIC ") && parseCodes(ending.substr(5), parts.vics);
}

// "<width>x<height>[i] @ <rate>Hz<ending>"
NameParts parseName(std::string const& name) {
    // Traced on "1920x1080i @ 60Hz VIC 5": width "1920", height "1080" with the interlace mark,
    // rate "60", and the ending " VIC 5" gives vics {5}.
    NameParts parts;
    const std::size_t x = name.find('x');
    const std::size_t at = name.find(" @ ");
    // The search for "Hz" starts at " @ ", so it finds the rate's unit and not any earlier text.
    const std::size_t hz = name.find("Hz", at);
    bool ok = x != std::string::npos && at != std::string::npos && hz != std::string::npos && x < at;
    if (ok) {
        const std::string width = name.substr(0, x);
        std::string height = name.substr(x + 1, at - x - 1);
        parts.interlacedMark = !height.empty() && height.back() == 'i';
        if (parts.interlacedMark) {
            height.pop_back();
        }
        parts.rate = name.substr(at + 3, hz - at - 3);
        // Digits and dots are allowed in the rate, so "59.94" passes here and is converted later.
        ok = isNumber(width) && isNumber(height) && !parts.rate.empty() &&
             parts.rate.find_first_not_of("0123456789.") == std::string::npos && parseEnding(name.substr(hz + 2), parts);
        if (ok) {
            parts.width = std::stoi(width);
            parts.height = std::stoi(height);
        }
    }
    if (!ok) {
        // ADD_FAILURE records the failure and carries on, so the row's remaining checks run
        // against zeroed parts and fail as well.
        ADD_FAILURE() << "row name out of form: " << name;
    }
    return parts;
}

// CTA-861-G: the interlaced formats among VICs 1 to 59 (none above).
bool isInterlacedVic(int vic) {
    static const std::set<int> interlaced = {5, 6, 7, 10, 11, 20, 21, 22, 25, 26, 39, 40, 44, 45, 46, 50, 51, 54, 55, 58, 59};
    return interlaced.count(vic) != 0;
}

// CTA-861-G: negative sync on both axes (VIC 39 has it on the vertical axis only).
bool hasNegativeSyncVic(int vic) {
    // Codes outside these ranges count as positive sync on both axes.
    return (vic >= 1 && vic <= 3) || (vic >= 6 && vic <= 15) || vic == 17 || vic == 18 || (vic >= 21 && vic <= 30) ||
           (vic >= 35 && vic <= 38) || (vic >= 42 && vic <= 45) || (vic >= 48 && vic <= 59);
}

// Other rates are read as decimals, so "59.94" gives 59.94.
double nominalRate(std::string const& rate) {
    // 239.76 Hz (240 / 1.001) is named with its integer part.
    return rate == "239" ? 240 / 1.001 : std::stod(rate);
}

// The border appears on both sides, so it counts twice: 640x480@60 gives 640 + 16 + 96 + 40 + 8 =
// 800, its total.
int partsSum(Axis const& a) { return a.active + 2 * a.border + a.syncWidth + a.backPorch + a.frontPorch; }

TEST(KnownVideoTimingsCatalogue, EveryRowIsAValidTimingOfTheRasterItsNameGives) {
    // The count is fixed, so adding a row function to the array without updating this number fails
    // the test.
    EXPECT_EQ(184u, std::size(ALL_ROWS));
    std::set<std::string> names;
    for (RowFunction rowFunction : ALL_ROWS) {
        const VideoTimingData row = rowFunction();
        SCOPED_TRACE(row.name);
        // Names must be unique across all 184 rows.
        EXPECT_TRUE(names.insert(row.name).second) << "duplicate name";
        const NameParts parts = parseName(row.name);
        const VideoTiming timing(row);
        EXPECT_TRUE(timing.isValid());
        EXPECT_EQ(parts.width, row.horizontal.active);
        EXPECT_EQ(parts.height, row.vertical.active);

        // Rows named with a VIC or HDMI VIC code are CTA-861; all others are monitor timings.
        const bool cta = !parts.vics.empty() || parts.hdmiVic != 0;
        // Interlacing is taken from the code, not from the name, so the name's mark and the code
        // check each other.
        const bool interlaced = cta && isInterlacedVic(row.vic);
        // VIC 46 is the one interlaced format named without the "i".
        EXPECT_EQ(interlaced && row.vic != 46, parts.interlacedMark);
        // An interlaced frame carries two fields.
        const double fieldRate = timing.getExactVerticalRefreshRateHz() * (interlaced ? 2 : 1);
        // CTA-861 rates are exact, but for the 240p and 288p formats, which drop the
        // half line of their 262.5 or 312.5 line source and run 0.1 % fast; monitor
        // timings are named after their nominal rate.
        const bool halfLineDropped = cta && (row.vertical.active == 240 || row.vertical.active == 288);
        // Tolerance is 1 Hz for monitor timings, 0.15 Hz for 240p and 288p, and 0.01 Hz otherwise;
        // for example, 1440x240 runs at about 60.05 Hz against a nominal 59.94 Hz, a gap of 0.11.
        EXPECT_NEAR(nominalRate(parts.rate), fieldRate, !cta ? 1.0 : halfLineDropped ? 0.15 : 0.01);
        // The integer rate is compared only for monitor rows and for progressive CTA rows named
        // with a whole number other than 239; interlaced names give the field rate, while the
        // integer method gives the frame rate.
        if (!cta || (!interlaced && parts.rate.find('.') == std::string::npos && parts.rate != "239")) {
            EXPECT_EQ(std::stoi(parts.rate), timing.getIntegerVerticalRefreshRateHz());
        }

        // Two rows do not sum to their total: 720x400@70 sums to 720 + 108 + 51 + 15 = 894 against
        // 900, and 1366x768 sums to 1782 against 1784.
        EXPECT_EQ(partsSum(row.horizontal), row.horizontal.total - (row.name == "720x400 @ 70Hz"    ? 6
                                                                    : row.name == "1366x768 @ 60Hz" ? 2
                                                                                                    : 0));
        if (interlaced) {
            // Frame lines, one field's blanking: the frame has twice it, plus half a line per field.
            const int fieldBlank = row.vertical.syncWidth + row.vertical.backPorch + row.vertical.frontPorch;
            const int frameBlank = row.vertical.total - row.vertical.active;
            // For VIC 5, one field's blanking is 5 + 15 + 2 = 22, and the frame has 1125 - 1080 =
            // 45 blank lines, which is 2 * 22 + 1.
            EXPECT_TRUE(frameBlank == 2 * fieldBlank || frameBlank == 2 * fieldBlank + 1) << frameBlank;
        } else {
            // 720x400@70 sums to 400 + 2 + 32 + 11 = 445 lines against a total of 449.
            EXPECT_EQ(partsSum(row.vertical), row.vertical.total - (row.name == "720x400 @ 70Hz" ? 4 : 0));
        }

        // Only these two rows carry an 8-pixel border, on both axes.
        const bool bordered = row.name == "640x480 @ 60Hz" || row.name == "640x480 @ 72Hz";
        EXPECT_EQ(bordered ? 8 : 0, row.horizontal.border);
        EXPECT_EQ(bordered ? 8 : 0, row.vertical.border);

        // For VIC-named rows, the first code in the name is the row's vic, and the sync polarity
        // must match the local sets, with VIC 39 negative on the vertical axis only.
        if (!parts.vics.empty()) {
            EXPECT_EQ(parts.vics.front(), row.vic);
            EXPECT_EQ(hasNegativeSyncVic(row.vic), row.horizontal.negativeSync);
            EXPECT_EQ(hasNegativeSyncVic(row.vic) || row.vic == 39, row.vertical.negativeSync);
        } else if (parts.hdmiVic == 0) {
            EXPECT_EQ(0, row.vic);
        }
    }
}

TEST(KnownVideoTimingsCatalogue, RowsHoldThePublishedTimings) {
    struct Case {
        RowFunction row;
        const char* horizontal; // total active border sync back front polarity
        const char* vertical;
        std::uint32_t clockKHz;
        int vic;
    };
    const Case cases[] = {
        // DMT
        {knownTiming640x480at60Hz, "800 640 8 96 40 8 NEG", "525 480 8 2 25 2 NEG", 25175, 0},
        {knownTiming640x480at72Hz, "832 640 8 40 120 16 NEG", "520 480 8 3 20 1 NEG", 31500, 0},
        {knownTiming720x400at85Hz, "936 720 0 72 108 36 NEG", "446 400 0 3 42 1 POS", 35500, 0},
        {knownTiming800x600at72Hz, "1040 800 0 120 64 56 POS", "666 600 0 6 23 37 POS", 50000, 0},
        {knownTiming1024x768at60Hz, "1344 1024 0 136 160 24 NEG", "806 768 0 6 29 3 NEG", 65000, 0},
        {knownTiming1280x1024at60Hz, "1688 1280 0 112 248 48 POS", "1066 1024 0 3 38 1 POS", 108000, 0},
        {knownTiming1360x768at60Hz, "1792 1360 0 112 256 64 POS", "795 768 0 6 18 3 POS", 85500, 0},
        {knownTiming1920x1440at75Hz, "2640 1920 0 224 352 144 NEG", "1500 1440 0 3 56 1 POS", 297000, 0},
        {knownTiming2048x1152at60HzRB, "2250 2048 0 80 96 26 POS", "1200 1152 0 3 44 1 POS", 162000, 0},
        // Our own
        {knownTiming640x480at67Hz, "800 640 0 64 80 16 NEG", "502 480 0 4 15 3 POS", 27000, 0},
        {knownTiming720x400at70Hz, "900 720 0 108 51 15 NEG", "449 400 0 2 32 11 POS", 28322, 0},
        {knownTiming720x400at88Hz, "912 720 0 72 96 24 NEG", "424 400 0 10 11 3 POS", 34000, 0},
        {knownTiming1366x768at60Hz, "1784 1366 0 136 208 72 NEG", "798 768 0 10 17 3 POS", 85250, 0},
        {knownTiming2160x1200at90HzRB, "2266 2160 0 20 46 40 NEG", "1464 1200 0 2 234 28 NEG", 297000, 0},
        // CTA-861
        {knownTiming640x480at59HzVIC, "800 640 0 96 48 16 NEG", "525 480 0 2 33 10 NEG", 25175, 1},
        {knownTiming720x480at60HzVIC, "858 720 0 62 60 16 NEG", "525 480 0 6 30 9 NEG", 27027, 2},
        {knownTiming1920x1080iat60HzVIC, "2200 1920 0 44 148 88 POS", "1125 1080 0 5 15 2 POS", 74250, 5},
        {knownTiming1440x480iat60HzVIC, "1716 1440 0 124 114 38 NEG", "525 480 0 3 15 4 NEG", 27027, 6},
        {knownTiming1440x240at59HzVIC, "1716 1440 0 124 114 38 NEG", "262 240 0 3 15 4 NEG", 27000, 8},
        {knownTiming1920x1080at59HzVIC, "2200 1920 0 44 148 88 POS", "1125 1080 0 5 36 4 POS", 148352, 16},
        {knownTiming720x576at50HzVIC, "864 720 0 64 68 12 NEG", "625 576 0 5 39 5 NEG", 27000, 17},
        {knownTiming1440x576iat50HzVIC, "1728 1440 0 126 138 24 NEG", "625 576 0 3 19 2 NEG", 27000, 21},
        {knownTiming1920x1080at24HzVIC, "2750 1920 0 44 148 638 POS", "1125 1080 0 5 36 4 POS", 74250, 32},
        {knownTiming1920x1080iat50HzVIC39, "2304 1920 0 168 184 32 POS", "1250 1080 0 5 57 23 NEG", 72000, 39},
        {knownTiming1280x720at24HzVIC60, "3300 1280 0 40 220 1760 POS", "750 720 0 5 20 5 POS", 59400, 60},
        {knownTiming1680x720at100HzVIC84, "2000 1680 0 40 220 60 POS", "825 720 0 5 95 5 POS", 165000, 84},
        {knownTiming2560x1080at24HzVIC86, "3750 2560 0 44 148 998 POS", "1100 1080 0 5 11 4 POS", 99000, 86},
        {knownTiming3840x2160at60HzVIC, "4400 3840 0 88 296 176 POS", "2250 2160 0 10 72 8 POS", 594000, 97},
        {knownTiming4096x2160at25HzVIC, "5280 4096 0 88 128 968 POS", "2250 2160 0 10 72 8 POS", 297000, 99},
        {knownTiming5120x2160at48HzVIC124, "6250 5120 0 88 296 746 POS", "2475 2160 0 10 297 8 POS", 742500, 124},
        {knownTiming7680x4320at24HzVIC194, "11000 7680 0 176 592 2552 POS", "4500 4320 0 20 144 16 POS", 1188000, 194},
        {knownTiming10240x4320at30HzVIC212, "11000 10240 0 176 296 288 POS", "4500 4320 0 20 144 16 POS", 1485000, 212},
        // HDMI VIC 4 carries the CEA-861 code of the same timing.
        {knownTiming4096x2160at24HzSMPTEHdmiVIC, "5500 4096 0 88 296 1020 POS", "2250 2160 0 10 72 8 POS", 297000, 98},
    };
    for (auto const& c : cases) {
        const VideoTimingData row = c.row();
        SCOPED_TRACE(row.name);
        // Axes are compared in printed form, in the field order given by the comment on the
        // horizontal field.
        EXPECT_EQ(c.horizontal, printed(row.horizontal));
        EXPECT_EQ(c.vertical, printed(row.vertical));
        EXPECT_EQ(c.clockKHz, row.pixelClockKHz);
        EXPECT_EQ(c.vic, row.vic);
    }
    // Each HDMI VIC row holds the CEA-861 code of the same timing, for example 95 for HDMI VIC 1.
    const std::pair<RowFunction, int> hdmiRows[] = {{knownTiming3840x2160at30HzHdmiVIC, 95},
                                                    {knownTiming3840x2160at25HzHdmiVIC, 94},
                                                    {knownTiming3840x2160at24HzHdmiVIC, 93},
                                                    {knownTiming4096x2160at24HzSMPTEHdmiVIC, 98}};
    for (auto const& [row, vic] : hdmiRows) {
        EXPECT_EQ(vic, row().vic) << row().name;
    }
}

TEST(KnownVideoTimingsCatalogue, IntegerRefreshOfTheAwkwardRows) {
    // Rows whose exact rate is not a round number, or whose name gives a field or 1000/1001 rate,
    // must still round to the listed integer.
    const std::pair<RowFunction, int> cases[] = {
        {knownTiming640x480at72Hz, 72},           // 72.81 Hz on a short line
        {knownTiming720x400at88Hz, 88},           // 87.93 Hz
        {knownTiming1366x768at60Hz, 60},          // 59.88 Hz
        {knownTiming2160x1200at90HzRB, 90},       // 89.53 Hz
        {knownTiming1920x1080iat60HzVIC, 30},     // interlaced: the frame rate
        {knownTiming1920x1080iat120HzVIC, 60},
        {knownTiming1920x1080at59HzVIC, 60},
        {knownTiming720x480at59HzVIC, 60},
        {knownTiming720x480at119HzVIC, 120},
        {knownTiming1440x240at59HzVIC, 60},       // 60.05 Hz: 262-line frame
        {knownTiming720x480at239HzVIC, 239},      // 239.76 + 0.18 on a short line
        {knownTiming720x480at240HzVIC, 240},
    };
    for (auto const& [rowFunction, expected] : cases) {
        const VideoTiming timing(rowFunction());
        SCOPED_TRACE(timing.name);
        EXPECT_EQ(expected, timing.getIntegerVerticalRefreshRateHz());
    }
}

// Two successive calls of each row function must give rows equal in every compared field.
TEST(KnownVideoTimingsCatalogue, RowsAreBuiltAfreshAndAlike) {
    for (RowFunction rowFunction : ALL_ROWS) {
        const VideoTimingData a = rowFunction();
        const VideoTimingData b = rowFunction();
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.horizontal, b.horizontal);
        EXPECT_EQ(a.vertical, b.vertical);
        EXPECT_EQ(a.pixelClockKHz, b.pixelClockKHz);
        EXPECT_EQ(a.vic, b.vic);
        EXPECT_EQ(a.name, b.name);
    }
}

// --- Known timings of the established-timing bits --------------------------------------

TEST(KnownTimings, EachValueSelectsItsRow) {
    // Each value's row must carry this name and a vic of 0, and getKnownTiming must equal the
    // VideoTiming built from that row.
    const std::pair<knownTiming::Enum, const char*> named[] = {
        {knownTiming::Timing640x480at60Hz, "640x480 @ 60Hz"},
        {knownTiming::Timing640x480at72Hz, "640x480 @ 72Hz"},
        {knownTiming::Timing640x480at75Hz, "640x480 @ 75Hz"},
        {knownTiming::Timing640x480at67Hz, "640x480 @ 67Hz CVT Tweaked"},
        {knownTiming::Timing720x400at70Hz, "720x400 @ 70Hz"},
        {knownTiming::Timing720x400at88Hz, "720x400 @ 88Hz CVT Tweaked"},
        {knownTiming::Timing720x400at85Hz, "720x400 @ 85Hz"},
        {knownTiming::Timing800x600at56Hz, "800x600 @ 56Hz"},
        {knownTiming::Timing800x600at60Hz, "800x600 @ 60Hz"},
        {knownTiming::Timing800x600at72Hz, "800x600 @ 72Hz"},
        {knownTiming::Timing800x600at75Hz, "800x600 @ 75Hz"},
        {knownTiming::Timing1024x768at75Hz, "1024x768 @ 75Hz"},
        {knownTiming::Timing1024x768at70Hz, "1024x768 @ 70Hz"},
        {knownTiming::Timing1024x768at60Hz, "1024x768 @ 60Hz"},
        {knownTiming::Timing1280x1024at75Hz, "1280x1024 @ 75Hz"},
        {knownTiming::Timing1366x768at60Hz, "1366x768 @ 60Hz"},
    };
    for (auto const& [value, name] : named) {
        SCOPED_TRACE(name);
        const VideoTimingData row = getKnownTimingData(value);
        EXPECT_EQ(name, row.name);
        const VideoTiming timing = getKnownTiming(value);
        EXPECT_EQ(VideoTiming(row), timing);
        EXPECT_EQ(name, timing.name);
        EXPECT_EQ(0, timing.vic);
    }
    // This row's clock is 28322 kHz, the one checked by value here.
    EXPECT_EQ(28322u, getKnownTiming(knownTiming::Timing720x400at70Hz).pixelClockKHz);
    EXPECT_EQ(72, getKnownTiming(knownTiming::Timing640x480at72Hz).getIntegerVerticalRefreshRateHz());
}

// These three values have no catalogue row; their data must equal a normal-blanking RGB444 CVT
// timing, name included, with vic 0.
TEST(KnownTimings, LegacyTimingsAreComputedByCvt) {
    struct Case {
        knownTiming::Enum value;
        std::int32_t width, height, refresh;
    };
    const Case cases[] = {{knownTiming::Timing832x624at75Hz, 832, 624, 75},
                          {knownTiming::Timing1024x768at87Hz, 1024, 768, 87},
                          {knownTiming::Timing1152x870at75Hz, 1152, 870, 75}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        const VideoTimingData row = getKnownTimingData(c.value);
        const VideoTiming cvt(CvtMode{c.width, c.height, c.refresh, CvtBlanking::Normal}, VideoFormat::RGB444);
        EXPECT_EQ(cvt, VideoTiming(row));
        EXPECT_EQ(cvt.name, row.name);
        EXPECT_EQ(0, row.vic);
    }
}

TEST(KnownTimings, ValuesOutsideTheEnumerationGiveTheInvalidRow) {
    // Negative values, values just past the enumeration and the int extremes all fall back to the
    // "Invalid video mode" row with a zero clock.
    for (int value : {-1, 19, 20, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(value);
        const auto e = static_cast<knownTiming::Enum>(value);
        const VideoTimingData row = getKnownTimingData(e);
        EXPECT_EQ("Invalid video mode", row.name);
        EXPECT_EQ(0u, row.pixelClockKHz);
        const VideoTiming timing = getKnownTiming(e);
        EXPECT_FALSE(timing.isValid());
        EXPECT_EQ("Invalid video mode", timing.name);
    }
}

// --- Tables ---------------------------------------------------------------------------

TEST(KnownTimingTables, NonCvtListIsSortedAndUnambiguous) {
    // Thirty-three names ordered by width, height and integer refresh; two of them are VIC rows.
    const std::vector<std::string> expectedNames = {
        "640x480 @ 60Hz",       "640x480 @ 67Hz CVT Tweaked", "640x480 @ 72Hz",        "640x480 @ 75Hz",
        "640x480 @ 85Hz",       "720x400 @ 70Hz",             "720x400 @ 85Hz",        "720x400 @ 88Hz CVT Tweaked",
        "800x600 @ 56Hz",       "800x600 @ 60Hz",             "800x600 @ 72Hz",        "800x600 @ 75Hz",
        "800x600 @ 85Hz",       "848x480 @ 60Hz",             "1024x768 @ 60Hz",       "1024x768 @ 70Hz",
        "1024x768 @ 75Hz",      "1024x768 @ 85Hz",            "1152x864 @ 75Hz",       "1280x720 @ 60Hz VIC 4",
        "1280x960 @ 60Hz",      "1280x960 @ 85Hz",            "1280x1024 @ 60Hz",      "1280x1024 @ 75Hz",
        "1280x1024 @ 85Hz",     "1360x768 @ 60Hz",            "1366x768 @ 60Hz",       "1600x1200 @ 60Hz",
        "1920x1080 @ 60Hz VIC 16", "1920x1440 @ 60Hz",        "1920x1440 @ 75Hz",      "2048x1152 @ 60Hz RB",
        "2160x1200 @ 90Hz RB",
    };
    auto const& data = getNonCvtCompliantTimingsData();
    auto const& timings = getNonCvtCompliantTimings();
    ASSERT_EQ(expectedNames.size(), data.size());
    ASSERT_EQ(data.size(), timings.size());
    // No two entries may share width, height and integer rate, and no two may share both totals
    // and clock.
    std::set<std::tuple<int, int, int>> sizesAndRates;
    std::set<std::tuple<int, int, std::uint32_t>> rasters;
    for (std::size_t i = 0; i < data.size(); ++i) {
        SCOPED_TRACE(expectedNames[i]);
        EXPECT_EQ(expectedNames[i], data[i].name);
        EXPECT_EQ(VideoTiming(data[i]), timings[i]);
        EXPECT_EQ(data[i].name, timings[i].name);
        const int refresh = timings[i].getIntegerVerticalRefreshRateHz();
        EXPECT_TRUE(sizesAndRates.emplace(data[i].horizontal.active, data[i].vertical.active, refresh).second);
        EXPECT_TRUE(rasters.emplace(data[i].horizontal.total, data[i].vertical.total, data[i].pixelClockKHz).second);
        if (i > 0) {
            auto key = [](VideoTiming const& t) {
                return std::make_tuple(t.horizontal.active, t.vertical.active, t.getIntegerVerticalRefreshRateHz());
            };
            // Keys must rise strictly, so the list is sorted and has no ties.
            EXPECT_LT(key(timings[i - 1]), key(timings[i]));
        }
    }
    // The data getter must return the same object on every call.
    EXPECT_EQ(&data, &getNonCvtCompliantTimingsData()); // built once
}

TEST(KnownTimingTables, VicTableFilesEachProgressiveFormatUnderItsCodes) {
    // Every expected key is a progressive code; codes filed twice count once in this set.
    std::set<int> expectedKeys = {1, 2, 3, 4, 16, 17, 18, 19, 31, 32, 33, 34, 41, 42, 43, 47, 48, 49, 52, 53, 56, 57,
                                  111, 113, 114, 115, 117, 118};
    for (int k = 60; k <= 108; ++k) expectedKeys.insert(k);
    for (int k = 121; k <= 127; ++k) expectedKeys.insert(k);
    for (int k = 193; k <= 201; ++k) expectedKeys.insert(k);
    for (int k = 210; k <= 219; ++k) expectedKeys.insert(k);

    auto const& data = getCea861VicTimingsData();
    auto const& timings = getCea861VicTimings();
    // A multimap of 113 rows; a row named with two codes appears under both of them.
    EXPECT_EQ(113u, data.size());
    ASSERT_EQ(data.size(), timings.size());
    std::set<int> keys;
    auto view = timings.begin();
    for (auto const& [key, row] : data) {
        SCOPED_TRACE(row.name);
        keys.insert(key);
        const NameParts parts = parseName(row.name);
        // A row may only be filed under a code that its own name lists.
        EXPECT_NE(parts.vics.end(), std::find(parts.vics.begin(), parts.vics.end(), key)) << "filed under " << key;
        // Interlaced codes must never be keys.
        EXPECT_FALSE(isInterlacedVic(key));
        // The timing map is walked in step with the data map, so both must hold the same keys in
        // the same order.
        EXPECT_EQ(key, view->first);
        EXPECT_EQ(VideoTiming(row), view->second);
        EXPECT_EQ(row.name, view->second.name);
        ++view;
    }
    EXPECT_EQ(expectedKeys, keys);

    // The first of equal keys is what a lookup finds.
    const std::pair<int, const char*> firsts[] = {
        {1, "640x480 @ 60Hz VIC 1"},       {3, "720x480 @ 60Hz VIC 2,3"},    {16, "1920x1080 @ 60Hz VIC 16"},
        {47, "1280x720 @ 120Hz VIC 47"},   {49, "720x480 @ 120Hz VIC 48,49"}, {56, "720x480 @ 239Hz VIC 56,57"},
        {57, "720x480 @ 239Hz VIC 56,57"},
    };
    for (auto const& [key, name] : firsts) {
        EXPECT_EQ(name, data.lower_bound(key)->second.name) << key;
        // Each of these codes is filed exactly twice.
        EXPECT_EQ(2u, data.count(key)) << key;
    }
    // The row filed under code 3 still carries vic 2, the first code in its name.
    EXPECT_EQ(2, data.lower_bound(3)->second.vic);
}

TEST(KnownTimingTables, HdmiVicTable) {
    // Keys 1 to 4, in this order, in both the data map and the timing map.
    const std::pair<int, const char*> expected[] = {{1, "3840x2160 @ 30Hz HDMI VIC 1"},
                                                    {2, "3840x2160 @ 25Hz HDMI VIC 2"},
                                                    {3, "3840x2160 @ 24Hz HDMI VIC 3"},
                                                    {4, "4096x2160 @ 24Hz SMPTE HDMI VIC 4"}};
    auto const& data = getCea861HdmiVicTimingsData();
    auto const& timings = getCea861HdmiVicTimings();
    ASSERT_EQ(4u, data.size());
    ASSERT_EQ(4u, timings.size());
    auto row = data.begin();
    auto timing = timings.begin();
    for (auto const& [key, name] : expected) {
        EXPECT_EQ(key, row->first);
        EXPECT_EQ(name, row->second.name);
        EXPECT_EQ(key, timing->first);
        EXPECT_EQ(name, timing->second.name);
        ++row;
        ++timing;
    }
}

TEST(KnownTimingTables, ConvertFromDataMapKeepsKeysAndOrder) {
    // Two rows share key 7 and a lower key is added last, to show that output is sorted by key
    // while equal keys keep their insertion order.
    std::multimap<int, VideoTimingData> data;
    data.emplace(7, knownTiming720x480at60HzVIC());
    data.emplace(7, knownTiming720x480at59HzVIC());
    data.emplace(3, knownTiming640x480at60Hz());
    const auto converted = convertFromDataMap(data);
    ASSERT_EQ(3u, converted.size());
    std::vector<std::pair<int, std::string>> seen;
    for (auto const& [key, timing] : converted) {
        seen.emplace_back(key, timing.name);
        // Every converted timing comes out as RGB444.
        EXPECT_EQ(VideoFormat::RGB444, timing.format);
    }
    const std::vector<std::pair<int, std::string>> expected = {
        {3, "640x480 @ 60Hz"}, {7, "720x480 @ 60Hz VIC 2,3"}, {7, "720x480 @ 59.94Hz VIC 2,3"}};
    EXPECT_EQ(expected, seen);
    // An empty map must convert to an empty map.
    EXPECT_TRUE(convertFromDataMap({}).empty());
}

} // namespace
} // namespace qx::sys
