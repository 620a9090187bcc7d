/*
 * Formats, compares and parses DisplayMode values, and adjusts their depth. Equality and ordering
 * share one tuple of width, height, refresh and depth, so a sort ranks by width first. ParseMode
 * tries a fixed table of names first and then a numeric form. Helpers raise a packed 24-bit depth
 * to 32 and derive a height from a width and a ratio.
 */
#include "core/sys/display/DisplayMode.h"

#include <cstdio>
#include <tuple>

#include "core/sys/display/Truncation.h"
#include "core/sys/libutils/StringUtils.h"

namespace qx::sys {

namespace {

struct NamedResolution {
    const char* name;
    std::int32_t width;
    std::int32_t height;
};

// "lores" and "hires" stand for the smallest and the largest request, so that a
// best-mode search picks the first or the last size of a list.
constexpr NamedResolution NAMED_RESOLUTIONS[] = {
    {"lores", 0, 0},         {"hires", 9999, 9999},   {"VGA", 640, 480},       {"vga", 640, 480},
    {"SVGA", 800, 600},      {"svga", 800, 600},      {"XGA", 1024, 768},      {"xga", 1024, 768},
    {"XGA+", 1152, 864},     {"xga+", 1152, 864},     {"720P", 1280, 720},     {"720p", 1280, 720},
    {"WXGA", 1280, 768},     {"wxga", 1280, 768},     {"SXGA", 1280, 1024},    {"sxga", 1280, 1024},
    {"SXGA+", 1400, 1050},   {"sxga+", 1400, 1050},   {"WXGA+", 1440, 900},    {"wxga+", 1440, 900},
    {"UXGA", 1600, 1200},    {"uxga", 1600, 1200},    {"WSXGA+", 1680, 1050},  {"wsxga+", 1680, 1050},
    {"1080I", 1920, 1080},   {"1080i", 1920, 1080},   {"1080P", 1920, 1080},   {"1080p", 1920, 1080},
    {"WUXGA", 1920, 1200},   {"wuxga", 1920, 1200},   {"QWXGA", 2048, 1152},   {"qwxga", 2048, 1152},
    {"QXGA", 2048, 1536},    {"qxga", 2048, 1536},
};

constexpr std::int32_t PACKED_DEPTH = 24;
constexpr std::int32_t SCANOUT_DEPTH = 32;

// std::tie compares members in this order, so 1280x1024 sorts before 1920x1080 whatever their
// refresh rates.
auto orderKey(DisplayMode const& mode) { return std::tie(mode.width, mode.height, mode.refreshHz, mode.depth); }

// The match is exact and case-sensitive, which is why the table lists each name in both cases.
// Every member other than width and height is zeroed.
bool parseNamedResolution(std::string const& text, DisplayMode& mode) {
    for (auto const& named : NAMED_RESOLUTIONS) {
        if (text == named.name) {
            mode = DisplayMode{named.width, named.height, 0, 0, 0};
            return true;
        }
    }
    return false;
}

bool parseNumericMode(std::string const& text, DisplayMode& mode) {
    int fields[4] = {0, 0, 0, 0};
    // sscanf stops at the first mismatch. "1920x1080" and "1920x1080@60" both convert only two
    // numbers, because after 1080 the format expects 'x'. Both therefore leave the third and
    // fourth numbers at 0, and trailing text is ignored.
    const int converted = std::sscanf(text.c_str(), "%dx%dx%d@%d", &fields[0], &fields[1], &fields[2], &fields[3]);
    // A single number such as "1920" fails here and leaves mode untouched.
    if (converted < 2) {
        return false;
    }
    mode = DisplayMode{fields[0], fields[1], fields[2], fields[3], 0};
    return true;
}

} // namespace

std::string DisplayMode::toString() const {
    // Printed in the same width x height x depth @ refresh order that parseNumericMode reads.
    return stringprintf("%ux%ux%u@%u", static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                        static_cast<std::uint32_t>(depth), static_cast<std::uint32_t>(refreshHz));
}

bool DisplayMode::operator==(DisplayMode const& other) const { return orderKey(*this) == orderKey(other); }

bool DisplayMode::operator!=(DisplayMode const& other) const { return !(*this == other); }

bool DisplayMode::operator<(DisplayMode const& other) const { return orderKey(*this) < orderKey(other); }

std::ostream& operator<<(std::ostream& os, DisplayMode const& mode) { return os << mode.toString(); }

bool ParseMode(std::string const& text, DisplayMode& mode) {
    // Names are tried first, so "VGA" never reaches sscanf. mode is written only when one of the
    // parsers succeeds.
    return parseNamedResolution(text, mode) || parseNumericMode(text, mode);
}

DisplayMode FixMode(DisplayMode mode) {
    // Only a depth of exactly 24 changes; every other depth passes through.
    if (mode.depth == PACKED_DEPTH) {
        mode.depth = SCANOUT_DEPTH;
    }
    return mode;
}

std::int32_t getHeightFromWidthAndRatio(std::int32_t width, std::int32_t widthTerm, std::int32_t heightTerm) {
    // A zero width term or an absurd ratio has no height; 0 rather than an undefined cast.
    return impl::TruncateTo<std::int32_t>(static_cast<double>(width) * heightTerm / widthTerm + 0.5).value_or(0);
}

} // namespace qx::sys
