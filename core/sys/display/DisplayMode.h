#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace qx::sys {

// A screen setting as an operating system or a user names it. The pixel clock
// only records the timing the mode came from: it takes no part in equality or
// order, so modes from different timings of one setting collapse into one.
struct DisplayMode {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;     // bits per pixel, 0 when not stated
    std::int32_t refreshHz = 0; // 0 when not stated
    std::uint32_t pixelClockKHz = 0;

    // "WxHxD@R", each field printed as an unsigned 32-bit value.
    [[nodiscard]] std::string toString() const;

    bool operator==(DisplayMode const& other) const;
    bool operator!=(DisplayMode const& other) const;
    // Width, height, refresh, then depth.
    bool operator<(DisplayMode const& other) const;
};

std::ostream& operator<<(std::ostream& os, DisplayMode const& mode);

// Reads a named resolution ("VGA", "1080p", "lores", ...) or "WxHxD@R" with at
// least width and height present; fields not read are 0. On false the mode is
// left as it was.
[[nodiscard]] bool ParseMode(std::string const& text, DisplayMode& mode);

// Depth 24 becomes 32: a 24-bit mode is scanned out as 32 bits per pixel.
[[nodiscard]] DisplayMode FixMode(DisplayMode mode);

// width * heightTerm / widthTerm, rounded to the nearest line.
[[nodiscard]] std::int32_t getHeightFromWidthAndRatio(std::int32_t width, std::int32_t widthTerm,
                                                      std::int32_t heightTerm);

} // namespace qx::sys
