/*
 * Decodes EDID base-block byte 24, the feature support byte, into single-bit flags and a text
 * report. Each flag method tests one bit through bit(); displayType reads bits 4-3 and picks the
 * digital or the analog table according to the input kind given to the constructor, and toString
 * joins everything into labelled lines.
 */
#include "core/sys/display/EdidFeatureSupportParser.h"

#include <sstream>

namespace qx::sys {

namespace {

constexpr int STANDBY_BIT = 7;
constexpr int SUSPEND_BIT = 6;
constexpr int ACTIVE_OFF_BIT = 5;
constexpr int SRGB_BIT = 2;
constexpr int PREFERRED_TIMING_BIT = 1;
constexpr int GTF_BIT = 0;

// Both tables are indexed by bits 4-3 of the byte and have four entries, one for each two-bit
// value.
constexpr const char* COLOUR_ENCODINGS[] = {"", " & YCrCb 4:4:4", " & YCrCb 4:2:2", " & YCrCb 4:4:4 & YCrCb 4:2:2"};
constexpr const char* DISPLAY_TYPES[] = {"Monochrome", "RGB Color", "Non-RGB Color", "Undefined"};

const char* yesNo(bool value) { return value ? "yes" : "no"; }

} // namespace

EdidFeatureSupport::EdidFeatureSupport(std::uint8_t features, bool digitalInput)
    : features_(features), digitalInput_(digitalInput) {}

// Shifts the chosen bit down to bit 0; for 0x0A, bits 1 and 3 test true.
bool EdidFeatureSupport::bit(int index) const { return ((features_ >> index) & 1) != 0; }

std::uint8_t EdidFeatureSupport::asByte() const { return features_; }

bool EdidFeatureSupport::supportsStandby() const { return bit(STANDBY_BIT); }

bool EdidFeatureSupport::supportsSuspend() const { return bit(SUSPEND_BIT); }

bool EdidFeatureSupport::supportsActiveOff() const { return bit(ACTIVE_OFF_BIT); }

bool EdidFeatureSupport::supports_sRGBColorSpace() const { return bit(SRGB_BIT); }

bool EdidFeatureSupport::supportsPreferredTiming() const { return bit(PREFERRED_TIMING_BIT); }

bool EdidFeatureSupport::supportsGTF() const { return bit(GTF_BIT); }

std::string EdidFeatureSupport::displayType() const {
    // For 0x18 the code is 3: a digital input gets "RGB 4:4:4 & YCrCb 4:4:4 & YCrCb 4:2:2", an
    // analog one "Undefined".
    const unsigned code = (features_ >> 3) & 0x03;
    if (digitalInput_) {
        return std::string("Color Encodings   : RGB 4:4:4") + COLOUR_ENCODINGS[code];
    }
    return std::string("Display Type      : ") + DISPLAY_TYPES[code];
}

std::string EdidFeatureSupport::toString() const {
    std::ostringstream os;
    os << "Preferred Mode    : " << yesNo(supportsPreferredTiming()) << "\n"
       << "Monitor Standby   : " << yesNo(supportsStandby()) << "\n"
       << "Monitor Suspend   : " << yesNo(supportsSuspend()) << "\n"
       << "GTF Timing Support: " << yesNo(supportsGTF()) << "\n"
       << "sRGB Color Space  : " << yesNo(supports_sRGBColorSpace()) << "\n"
       << "Active Off        : " << yesNo(supportsActiveOff()) << "\n"
       << displayType() << "\n";
    return os.str();
}

std::ostream& operator<<(std::ostream& os, EdidFeatureSupport const& features) { return os << features.toString(); }

} // namespace qx::sys
