/*
 * Implements the DisplayID Type VII descriptor as a reader of the shared field layout with a 1 kHz
 * clock unit. A wrong-length input is replaced by 20 zero bytes, and m_valid records the mismatch.
 * Each getter wraps m_bytes in a fresh DisplayIdTimingFields and returns one decoded field.
 * toVideoTiming checks m_valid before converting. The aspect code is looked up for codes 0-7,
 * computed from the active size for code 8, and reported as 0:0 for codes 9-15. Printing turns
 * that ratio and the stereo bits into texts for the shared printer.
 */
#include "core/sys/display/DisplayIdVideoTimingTypeVIIDescriptor.h"

#include <numeric>
#include <sstream>

#include "core/sys/display/DisplayIdTimingFields.h"

namespace qx::sys {

namespace {

using Fields = impl::DisplayIdTimingFields;

// With a 1 kHz unit, the stored clock field already equals the clock in kHz.
constexpr std::uint32_t CLOCK_UNIT_KHZ = 1;
constexpr std::uint32_t CLOCK_UNIT_HZ = 1000;
constexpr std::uint8_t COMPUTED_ASPECT_CODE = 8;
constexpr std::uint8_t STEREO_SHIFT = 5;

std::string stereoText(std::uint8_t bits) {
    std::ostringstream os;
    // stereoBits keeps bits 6-5 in place, so shifting by 5 gives 0-3. The value 3 matches no
    // enumerator and prints RESERVED.
    os << static_cast<DisplayIdVideoTimingTypeVIIDescriptor::StereoSupport3D::Enum>(bits >> STEREO_SHIFT);
    return os.str();
}

std::string ratioText(DisplayIdVideoTimingTypeVIIDescriptor::Ratio const& ratio) {
    // Both reserved codes and a zero active size yield 0:0, so both show as RESERVED.
    if (ratio.first == 0 && ratio.second == 0) {
        return "RESERVED";
    }
    return std::to_string(ratio.first) + ":" + std::to_string(ratio.second);
}

} // namespace

// Indexed directly by the aspect code, 0-7.
const std::vector<DisplayIdVideoTimingTypeVIIDescriptor::Ratio>
    DisplayIdVideoTimingTypeVIIDescriptor::KnownAspectRatios = {{1, 1},  {5, 4},   {4, 3},   {15, 9},
                                                                {16, 9}, {16, 10}, {64, 27}, {256, 135}};

DisplayIdVideoTimingTypeVIIDescriptor::DisplayIdVideoTimingTypeVIIDescriptor(std::vector<std::uint8_t> const& bytes)
    : m_bytes(Fields::SIZE, 0), m_valid(bytes.size() == Fields::SIZE) {
    if (m_valid) {
        m_bytes = bytes;
    }
}

VideoTiming DisplayIdVideoTimingTypeVIIDescriptor::toVideoTiming() const {
    if (!isValid()) {
        return VideoTiming{};
    }
    return Fields(m_bytes).toVideoTiming(CLOCK_UNIT_KHZ);
}

std::vector<std::uint8_t> const& DisplayIdVideoTimingTypeVIIDescriptor::toBytes() const { return m_bytes; }
bool DisplayIdVideoTimingTypeVIIDescriptor::isValid() const { return m_valid; }
bool DisplayIdVideoTimingTypeVIIDescriptor::isPreferred() const { return Fields(m_bytes).isPreferred(); }

std::ostream& DisplayIdVideoTimingTypeVIIDescriptor::print(std::ostream& os) const {
    const Fields fields(m_bytes);
    return impl::PrintDisplayIdTiming(
        os, fields, toVideoTiming(), isPreferred(),
        {"Type VII", CLOCK_UNIT_HZ, stereoText(fields.stereoBits()), ratioText(getAspectRatio())});
}

// The raw field is returned as kHz because the unit is 1 kHz.
std::uint32_t DisplayIdVideoTimingTypeVIIDescriptor::getPixelClockKHz() const { return Fields(m_bytes).clockField(); }
bool DisplayIdVideoTimingTypeVIIDescriptor::isInterlaced() const { return Fields(m_bytes).isInterlaced(); }
std::uint16_t DisplayIdVideoTimingTypeVIIDescriptor::getHActiveImagePixels() const { return Fields(m_bytes).hActive(); }
std::uint16_t DisplayIdVideoTimingTypeVIIDescriptor::getHBlankPixels() const { return Fields(m_bytes).hBlank(); }
std::uint16_t DisplayIdVideoTimingTypeVIIDescriptor::getHOffsetPixels() const { return Fields(m_bytes).hFrontPorch(); }
bool DisplayIdVideoTimingTypeVIIDescriptor::getHSyncPolarity() const { return Fields(m_bytes).hSyncPositive(); }
std::uint16_t DisplayIdVideoTimingTypeVIIDescriptor::getHSyncWidth() const { return Fields(m_bytes).hSyncWidth(); }
std::uint16_t DisplayIdVideoTimingTypeVIIDescriptor::getVActiveImageLines() const { return Fields(m_bytes).vActive(); }
std::uint16_t DisplayIdVideoTimingTypeVIIDescriptor::getVBlankLines() const { return Fields(m_bytes).vBlank(); }
std::uint16_t DisplayIdVideoTimingTypeVIIDescriptor::getVSyncOffset() const { return Fields(m_bytes).vFrontPorch(); }
bool DisplayIdVideoTimingTypeVIIDescriptor::getVSyncPolarity() const { return Fields(m_bytes).vSyncPositive(); }
std::uint16_t DisplayIdVideoTimingTypeVIIDescriptor::getVSyncWidth() const { return Fields(m_bytes).vSyncWidth(); }

DisplayIdVideoTimingTypeVIIDescriptor::Ratio DisplayIdVideoTimingTypeVIIDescriptor::getAspectRatio() const {
    const std::uint8_t code = Fields(m_bytes).aspectCode();
    if (code < KnownAspectRatios.size()) {
        return KnownAspectRatios[code];
    }
    // Code 8 computes the ratio from the active size; codes 9-15 give 0:0.
    return code == COMPUTED_ASPECT_CODE ? calculateAspectRatio() : Ratio{0, 0};
}

DisplayIdVideoTimingTypeVIIDescriptor::Ratio DisplayIdVideoTimingTypeVIIDescriptor::calculateAspectRatio() const {
    const std::uint16_t width = getHActiveImagePixels();
    const std::uint16_t height = getVActiveImageLines();
    // A zero size comes from a stored 0xFFFF, whose plus one wraps to 0. With both zero, the gcd
    // below would be 0, and the guard keeps the division from running.
    if (width == 0 || height == 0) {
        return {0, 0};
    }
    // 1920x1080 has a gcd of 120 and gives 16:9. 2560x1080 has a gcd of 40 and gives 64:27.
    const auto divisor = std::gcd(width, height);
    return {static_cast<std::uint16_t>(width / divisor), static_cast<std::uint16_t>(height / divisor)};
}

std::string DisplayIdVideoTimingTypeVIIDescriptor::createDescription(std::uint16_t hTotal, std::uint16_t vTotal,
                                                                     std::uint16_t hActive, std::uint16_t vActive,
                                                                     std::uint32_t clockKHz) const {
    return impl::DescribeDisplayIdTiming(hTotal, vTotal, hActive, vActive, clockKHz);
}

std::ostream& operator<<(std::ostream& os, DisplayIdVideoTimingTypeVIIDescriptor::StereoSupport3D::Enum stereo) {
    using Support = DisplayIdVideoTimingTypeVIIDescriptor::StereoSupport3D;
    // Any value outside 0-2 prints RESERVED.
    switch (stereo) {
    case Support::Mono:
        return os << "Mono";
    case Support::Stereo:
        return os << "Stereo";
    case Support::MonoOrStereo:
        return os << "Mono or stereo";
    }
    return os << "RESERVED";
}

} // namespace qx::sys
