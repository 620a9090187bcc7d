#include "core/sys/display/DisplayIdVideoTimingTypeIDescriptor.h"

#include <sstream>
#include <utility>

#include "core/sys/display/DisplayIdTimingFields.h"

namespace qx::sys {

namespace {

// One unit at two scales: kHz for encoding and decoding, Hz for the printed clock.
constexpr std::uint32_t CLOCK_UNIT_KHZ = 10;
constexpr std::uint32_t CLOCK_UNIT_HZ = 10000;
constexpr std::uint8_t PREFERRED = 0x80;
constexpr std::int32_t RATIO_DEPTH = 32;

// Codes 9-15 are absent from the map and show as RESERVED. Code 8 is present and prints
// NOT_DEFINED through its 0:0 ratio.
std::string aspectText(std::uint8_t code) {
    const auto entry = DisplayIdVideoTimingTypeIDescriptor::s_supportedAspectRatio.find(code);
    if (entry == DisplayIdVideoTimingTypeIDescriptor::s_supportedAspectRatio.end()) {
        return "RESERVED";
    }
    std::ostringstream os;
    os << entry->second;
    return os.str();
}

// The bits are cast unshifted, which matches the enum's 0x20 and 0x40 values; 0x60 falls through
// to RESERVED.
std::string stereoText(std::uint8_t bits) {
    std::ostringstream os;
    os << static_cast<DisplayIdVideoTimingTypeIDescriptor::StereoSupport3D::Enum>(bits);
    return os.str();
}

} // namespace

// The map is ordered by code, so computeAspectRatio tries code 0 first and the 0:0 code 8 last.
const std::map<std::uint8_t, DisplayIdVideoTimingTypeIDescriptor::AspectRatio>
    DisplayIdVideoTimingTypeIDescriptor::s_supportedAspectRatio = {
        {0, {1, 1}},   {1, {5, 4}},   {2, {4, 3}},     {3, {15, 9}}, {4, {16, 9}},
        {5, {16, 10}}, {6, {64, 27}}, {7, {256, 135}}, {8, {0, 0}},
};

DisplayIdVideoTimingTypeIDescriptor::DisplayIdVideoTimingTypeIDescriptor(std::vector<std::uint8_t> bytes)
    : m_bytes(std::move(bytes)) {}

DisplayIdVideoTimingTypeIDescriptor::DisplayIdVideoTimingTypeIDescriptor(VideoTiming const& timing, bool preferred)
    : m_bytes(impl::DisplayIdTimingFields::Encode(
          timing, static_cast<std::uint8_t>((preferred ? PREFERRED : 0) | computeAspectRatio(timing)),
          CLOCK_UNIT_KHZ)) {}

bool DisplayIdVideoTimingTypeIDescriptor::canCreateFromVideoTiming(VideoTiming const& timing) {
    // Fits assumes a valid timing, so isValid is tested first.
    return timing.isValid() && impl::DisplayIdTimingFields::Fits(timing, CLOCK_UNIT_KHZ);
}

VideoTiming DisplayIdVideoTimingTypeIDescriptor::toVideoTiming() const {
    // A wrong-length vector returns the default timing without any field being read.
    if (!isValid()) {
        return VideoTiming{};
    }
    return impl::DisplayIdTimingFields(m_bytes).toVideoTiming(CLOCK_UNIT_KHZ);
}

std::vector<std::uint8_t> const& DisplayIdVideoTimingTypeIDescriptor::toBytes() const { return m_bytes; }

bool DisplayIdVideoTimingTypeIDescriptor::isValid() const {
    return m_bytes.size() == impl::DisplayIdTimingFields::SIZE;
}

bool DisplayIdVideoTimingTypeIDescriptor::isPreferred() const {
    return impl::DisplayIdTimingFields(m_bytes).isPreferred();
}

std::ostream& DisplayIdVideoTimingTypeIDescriptor::print(std::ostream& os) const {
    const impl::DisplayIdTimingFields fields(m_bytes);
    return impl::PrintDisplayIdTiming(
        os, fields, toVideoTiming(), isPreferred(),
        {"Type I", CLOCK_UNIT_HZ, stereoText(fields.stereoBits()), aspectText(fields.aspectCode())});
}

std::uint8_t DisplayIdVideoTimingTypeIDescriptor::computeAspectRatio(VideoTiming const& timing) {
    // Only the display mode's width and height are used; RATIO_DEPTH is passed only to obtain the
    // mode.
    const DisplayMode mode = timing.getDisplayMode(RATIO_DEPTH);
    const auto width = static_cast<std::uint32_t>(mode.width);
    const auto height = static_cast<std::uint32_t>(mode.height);
    // Code 8's 0:0 matches every size, so the walk always ends on a code.
    for (auto const& [code, ratio] : s_supportedAspectRatio) {
        // Cross-multiplying avoids division. For 1920x1080, 4:3 gives 5760 against 4320 and 15:9
        // gives 17280 against 16200, so neither matches. 16:9 gives 17280 on both sides, so code 4
        // is chosen.
        if (width * ratio.vertical == height * ratio.horizontal) {
            return code;
        }
    }
    return s_supportedAspectRatio.rbegin()->first;
}

std::string DisplayIdVideoTimingTypeIDescriptor::createDescription(std::uint16_t hTotal, std::uint16_t vTotal,
                                                                   std::uint16_t hActive, std::uint16_t vActive,
                                                                   std::uint32_t clockKHz) const {
    return impl::DescribeDisplayIdTiming(hTotal, vTotal, hActive, vActive, clockKHz);
}

std::ostream& operator<<(std::ostream& os, DisplayIdVideoTimingTypeIDescriptor::AspectRatio const& ratio) {
    // Code 8's 0:0 lands here.
    if (ratio.horizontal == 0 || ratio.vertical == 0) {
        return os << "NOT_DEFINED";
    }
    return os << ratio.horizontal << ":" << ratio.vertical;
}

std::ostream& operator<<(std::ostream& os, DisplayIdVideoTimingTypeIDescriptor::StereoSupport3D::Enum stereo) {
    using Stereo = DisplayIdVideoTimingTypeIDescriptor::StereoSupport3D;
    // Any other value, including 0x60, prints RESERVED.
    switch (stereo) {
    case Stereo::NoStereo:
        return os << "No stereo";
    case Stereo::AlwaysStereo:
        return os << "No Always stereo";
    case Stereo::MonoOrStereo:
        return os << "Mono or stereo";
    }
    return os << "RESERVED";
}

} // namespace qx::sys
