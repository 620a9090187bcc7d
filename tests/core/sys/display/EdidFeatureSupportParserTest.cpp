/*
 * Tests EdidFeatureSupport, which holds the EDID feature byte together with a flag for digital
 * input. It answers bit questions, returns the byte unchanged through asByte, and writes a
 * fixed-layout text report. toString and operator<< give the same text. Bits 4 and 3 are read
 * differently for digital and analog inputs.
 */
#include "core/sys/display/EdidFeatureSupportParser.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qx::sys {
namespace {

// The expected report: six yes/no lines in a fixed order and then the display-type line, each
// ending in a newline.
std::string report(const char* preferred, const char* standby, const char* suspend, const char* gtf, const char* srgb,
                   const char* activeOff, std::string const& displayType) {
    return std::string("Preferred Mode    : ") + preferred + "\nMonitor Standby   : " + standby +
           "\nMonitor Suspend   : " + suspend + "\nGTF Timing Support: " + gtf + "\nsRGB Color Space  : " + srgb +
           "\nActive Off        : " + activeOff + "\n" + displayType + "\n";
}

// A default object has byte 0x02, the preferred-timing bit alone, and reports as an analog
// monochrome display.
TEST(EdidFeatureSupport, DefaultIsPreferredTimingOnlyAndAnalog) {
    const EdidFeatureSupport features;
    EXPECT_EQ(0x02, features.asByte());
    EXPECT_TRUE(features.supportsPreferredTiming());
    EXPECT_FALSE(features.supportsStandby() || features.supportsSuspend() || features.supportsActiveOff() ||
                 features.supports_sRGBColorSpace() || features.supportsGTF());
    EXPECT_EQ(report("yes", "no", "no", "no", "no", "no", "Display Type      : Monochrome"), features.toString());
}

TEST(EdidFeatureSupport, EachBitReportsOnItsOwnLine) {
    struct Case {
        std::uint8_t byte;
        std::string expected;
    };
    // Each single bit turns on one line: 0x80 standby, 0x40 suspend, 0x20 active off, 0x04 sRGB,
    // 0x01 GTF. 0xE7 adds 0x02 and sets all six, while bits 4 and 3 stay clear, so the type is
    // still Monochrome.
    const std::vector<Case> cases = {
        {0x80, report("no", "yes", "no", "no", "no", "no", "Display Type      : Monochrome")},
        {0x40, report("no", "no", "yes", "no", "no", "no", "Display Type      : Monochrome")},
        {0x20, report("no", "no", "no", "no", "no", "yes", "Display Type      : Monochrome")},
        {0x04, report("no", "no", "no", "no", "yes", "no", "Display Type      : Monochrome")},
        {0x01, report("no", "no", "no", "yes", "no", "no", "Display Type      : Monochrome")},
        {0xE7, report("yes", "yes", "yes", "yes", "yes", "yes", "Display Type      : Monochrome")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        const EdidFeatureSupport features(c.byte, false);
        EXPECT_EQ(c.byte, features.asByte());
        EXPECT_EQ(c.expected, features.toString());
        std::ostringstream os;
        os << features;
        EXPECT_EQ(c.expected, os.str());
    }
    const EdidFeatureSupport all(0xE7, true);
    EXPECT_TRUE(all.supportsStandby() && all.supportsSuspend() && all.supportsActiveOff() &&
                all.supports_sRGBColorSpace() && all.supportsPreferredTiming() && all.supportsGTF());
}

TEST(EdidFeatureSupport, BitsFourAndThreeDependOnTheInputKind) {
    struct Case {
        std::uint8_t byte;
        const char* digital;
        const char* analog;
    };
    // 0x0A sets bit 3 and 0x10 sets bit 4; 0xFF sets both. For digital input these bits add YCrCb
    // encodings to RGB 4:4:4, and for analog input they choose one of four display types.
    const std::vector<Case> cases = {
        {0x00, "Color Encodings   : RGB 4:4:4", "Display Type      : Monochrome"},
        {0x0A, "Color Encodings   : RGB 4:4:4 & YCrCb 4:4:4", "Display Type      : RGB Color"},
        {0x10, "Color Encodings   : RGB 4:4:4 & YCrCb 4:2:2", "Display Type      : Non-RGB Color"},
        {0xFF, "Color Encodings   : RGB 4:4:4 & YCrCb 4:4:4 & YCrCb 4:2:2", "Display Type      : Undefined"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(c.digital, EdidFeatureSupport(c.byte, true).displayType());
        EXPECT_EQ(c.analog, EdidFeatureSupport(c.byte, false).displayType());
    }
}

} // namespace
} // namespace qx::sys
