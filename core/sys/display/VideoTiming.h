#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/sys/display/DisplayMode.h"
#include "core/sys/display/cvt.h"

namespace qx::sys {

namespace impl {
inline constexpr const char* INVALID_VIDEO_MODE_NAME = "Invalid video mode";
} // namespace impl

// One direction of a raster timing, in pixels or lines:
// total = active + 2 * border + frontPorch + syncWidth + backPorch.
struct Axis {
    std::uint16_t total = 0;
    std::uint16_t active = 0;
    std::uint16_t border = 0; // on one side
    std::uint16_t syncWidth = 0;
    std::uint16_t backPorch = 0;
    std::int16_t frontPorch = 0; // some sources overlap the sync with the active region
    bool negativeSync = false;

    Axis() = default;
    Axis(std::uint16_t totalValue, std::uint16_t activeValue, std::uint16_t borderValue, std::uint16_t syncWidthValue,
         std::uint16_t backPorchValue, std::int16_t frontPorchValue, bool negativeSyncValue);

    // Porches, border and sync each below the total, and active plus sync plus
    // porches within it (the border is not counted).
    [[nodiscard]] bool isValid() const;

    bool operator==(Axis const& other) const;
    bool operator!=(Axis const& other) const;
    // Active, total, border, sync width, back porch, front porch; not the polarity.
    bool operator<(Axis const& other) const;
};

// "T A B S BP FP POS" or "... NEG".
std::ostream& operator<<(std::ostream& os, Axis const& axis);

enum class VideoFormat : std::int32_t {
    RGB444 = 0,
    YUV420 = 1, // carries half the pixel clock on the link
};

std::ostream& operator<<(std::ostream& os, VideoFormat format);

// "RGB444" or "YUV420" in any letter case; anything else throws
// std::invalid_argument with the text unchanged as its message.
[[nodiscard]] VideoFormat VideoFormatFromString(std::string const& text);

// A row of the known-timing tables.
struct VideoTimingData {
    Axis horizontal;
    Axis vertical;
    std::uint32_t pixelClockKHz = 0;
    std::uint8_t vic = 0;
    std::string name = impl::INVALID_VIDEO_MODE_NAME;

    VideoTimingData() = default;
    VideoTimingData(std::string rowName, std::uint16_t hTotal, std::uint16_t hActive, std::uint16_t hBorder,
                    std::uint16_t hSyncWidth, std::uint16_t hBackPorch, std::int16_t hFrontPorch, bool hNegative,
                    std::uint16_t vTotal, std::uint16_t vActive, std::uint16_t vBorder, std::uint16_t vSyncWidth,
                    std::uint16_t vBackPorch, std::int16_t vFrontPorch, bool vNegative, std::uint32_t clockKHz,
                    std::uint8_t vicValue);
};

// One complete raster timing. Equality ignores the name and the VIC; the order
// ignores the name and the format (see operator<).
class VideoTiming {
public:
    VideoTiming() = default;
    VideoTiming(std::string timingName, std::uint16_t hTotal, std::uint16_t hActive, std::uint16_t hBorder,
                std::uint16_t hSyncWidth, std::uint16_t hBackPorch, std::int16_t hFrontPorch, bool hNegative,
                std::uint16_t vTotal, std::uint16_t vActive, std::uint16_t vBorder, std::uint16_t vSyncWidth,
                std::uint16_t vBackPorch, std::int16_t vFrontPorch, bool vNegative, std::uint32_t clockKHz,
                std::uint8_t vicValue, VideoFormat formatValue);
    explicit VideoTiming(VideoTimingData const& row);
    // Parses the text form "HT HA HB HS HBP HFP HNEG VT VA VB VS VBP VFP VNEG KHZ
    // [FORMAT|NAME]..."; text that does not parse gives the zeroed timing.
    explicit VideoTiming(std::string const& text);
    // The CVT timing of the request, or the zeroed timing when the formula misses
    // the requested whole refresh; the format is set in both cases.
    VideoTiming(CvtMode const& mode, VideoFormat formatValue);
    // The timing of a CEA-861 VIC with that code and format; an unknown code
    // gives the zeroed timing (format RGB444).
    VideoTiming(int vicValue, VideoFormat formatValue);
    // As vesaInit; the zeroed timing when nothing fits. The format is set in both cases.
    VideoTiming(std::uint16_t width, std::uint16_t height, std::uint16_t refreshHz, VideoFormat formatValue);

    // Zero axes and clock, VIC 0, empty name, RGB444.
    void zeroInit();
    // Fills this timing from the CVT formula and names it; true when its whole
    // refresh is the requested one. Left untouched when nothing was computed.
    [[nodiscard]] bool cvtInit(CvtMode const& mode);
    // Zeroes this timing, then fills it from the HDMI VIC table; false for an unknown code.
    [[nodiscard]] bool hdmiVicInit(int hdmiVic);
    // The first monitor timing that CVT does not reproduce with this active size
    // and whole refresh (its VIC cleared, the format kept), else the CVT
    // normal-blanking timing; false when neither has that refresh.
    [[nodiscard]] bool vesaInit(std::uint16_t width, std::uint16_t height, std::uint16_t refreshHz);

    [[nodiscard]] std::int32_t getIntegerVerticalRefreshRateHz() const;
    [[nodiscard]] double getExactVerticalRefreshRateHz() const;
    [[nodiscard]] double getExactVerticalRefreshRateUs() const;
    [[nodiscard]] double getExactHorizontalFrequencyKHz() const;
    [[nodiscard]] std::uint32_t getIntegerHorizontalFrequencyKHz() const;
    [[nodiscard]] double getExactPixelClockMHz() const;
    // Vertical blanking time.
    [[nodiscard]] double getExactBlankDurationUs() const;
    // The clock rounded half up to a multiple of 10 kHz.
    [[nodiscard]] std::uint32_t getPixelClockWith10KHzAccuracy() const;
    // The clock the link carries: half for YUV420.
    [[nodiscard]] std::uint32_t getPixelClockAdequateToVideoFormatInKHz() const;
    [[nodiscard]] bool isSuitableForSingleChannelDVI() const;

    // Clock above 10 MHz, both axes valid, VIC not reserved.
    [[nodiscard]] bool isValid() const;
    // False for the reserved VICs 128, 254 and 255.
    [[nodiscard]] bool vicIsValid() const;

    [[nodiscard]] DisplayMode getDisplayMode(std::int32_t depth) const;

    // The CVT kind whose computed clock lies nearest to this timing's clock.
    [[nodiscard]] CvtBlanking::Enum blanking() const;

    bool operator==(VideoTiming const& other) const;
    bool operator!=(VideoTiming const& other) const;
    bool operator<(VideoTiming const& other) const;

    Axis horizontal;
    Axis vertical;
    std::uint32_t pixelClockKHz = 0;
    std::uint8_t vic = 0; // CEA-861 video identification code, 0 for none
    std::string name = impl::INVALID_VIDEO_MODE_NAME;
    VideoFormat format = VideoFormat::RGB444;
};

// Whole refresh rate of a raster: clock / (hTotal * vTotal) rounded half up,
// except below 896 pixels per line, where only a fraction above 0.82 rounds up
// (so that 59.94 Hz television rasters report 60). 0 for a zero clock, and
// also for zero totals or a rate outside int.
[[nodiscard]] std::int32_t getFrequencyFromKHz(std::uint16_t hTotal, std::uint16_t vTotal, std::uint32_t clockKHz);
[[nodiscard]] std::int32_t getFrequencyFromHz(std::uint16_t hTotal, std::uint16_t vTotal, std::uint64_t clockHz);

// The constructor from a width, height and refresh and vesaInit take them as unsigned
// 16-bit: a number beyond that would make the timing of another mode than the one
// asked for (70000 wide is 4464 wide there), so a caller holding ints asks this first.
[[nodiscard]] bool sizeAndRateFitSixteenBits(std::int32_t width, std::int32_t height, std::int32_t refreshHz);

// A descriptor that stores the clock in `unitKHz` units, rounded down, gives the
// timing back as one that is still valid (10,005 kHz comes back as 10,000 kHz, which
// is not) and of the same whole refresh.
[[nodiscard]] bool readsBackInClockUnits(VideoTiming const& timing, std::uint32_t unitKHz);

// CEA-861 picture aspect of a VIC: 0 for 4:3, 3 for 16:9, 5 for VIC 0 and VICs above 59.
[[nodiscard]] std::uint8_t getCea861VicRatio(std::uint8_t vic);
// AVI InfoFrame data byte 2 picture-aspect bits of a VIC.
[[nodiscard]] std::uint8_t getAviInfoframePictureAspectRatio(std::uint8_t vic);
// The same with the active-format value "as the picture".
[[nodiscard]] std::uint8_t getAviInfoframeAspectRatio(std::uint8_t vic);

// Full form: axes, clock, line rate, refresh, blanking kind and format.
std::ostream& operator<<(std::ostream& os, VideoTiming const& timing);
// Short form: "1920x1080@60 Normal RGB444".
std::ostream& streamVideoTiming(std::ostream& os, VideoTiming const& timing);
// Short forms separated by ", ".
std::ostream& operator<<(std::ostream& os, std::vector<VideoTiming> const& timings);

// The timing's own VIC, else the lowest CEA-861 code whose axes equal its axes
// and whose clock equals it (exactly or to 10 kHz); 0 for none.
[[nodiscard]] std::uint8_t getVideoIdentificationCode(VideoTiming const& timing);

// A full timing from a device status report, which gives no border or front
// porch: those come from the monitor timing with the same totals and clock,
// else the front porch is what the total leaves over.
[[nodiscard]] VideoTiming findAdjustedVideoTiming(std::uint16_t hTotal, std::uint16_t hActive, std::uint16_t hSyncWidth,
                                                  std::uint16_t hBackPorch, bool hNegative, std::uint16_t vTotal,
                                                  std::uint16_t vActive, std::uint16_t vSyncWidth,
                                                  std::uint16_t vBackPorch, bool vNegative, std::uint32_t clockKHz);

// Sorts by operator< and drops each timing equal to one kept before it, so of
// two timings that differ only in VIC the one with a VIC stays.
void ensureTimingsSortedUnique(std::vector<VideoTiming>& timings);

} // namespace qx::sys
