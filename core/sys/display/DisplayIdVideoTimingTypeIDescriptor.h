#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/sys/display/VideoTimingDescriptor.h"

namespace qx::sys {

// A DisplayID 1.x Type I detailed timing: 20 bytes, clock in 10 kHz units.
class DisplayIdVideoTimingTypeIDescriptor : public VideoTimingDescriptor {
public:
    struct AspectRatio {
        std::uint32_t horizontal;
        std::uint32_t vertical;
    };

    // Bits 6-5 of the options byte, left in place.
    struct StereoSupport3D {
        enum Enum : std::uint8_t { NoStereo = 0x00, AlwaysStereo = 0x20, MonoOrStereo = 0x40 };
    };

    // Codes 0-7 and code 8 ("not defined", 0:0).
    static const std::map<std::uint8_t, AspectRatio> s_supportedAspectRatio;

    // Valid only with exactly 20 bytes; any other length converts to the default timing.
    explicit DisplayIdVideoTimingTypeIDescriptor(std::vector<std::uint8_t> bytes);
    // Clock in 10 kHz units, rounded down; fields cut to their widths without a range
    // check: test canCreateFromVideoTiming first.
    DisplayIdVideoTimingTypeIDescriptor(VideoTiming const& timing, bool preferred);

    [[nodiscard]] VideoTiming toVideoTiming() const override;
    [[nodiscard]] std::vector<std::uint8_t> const& toBytes() const override;
    [[nodiscard]] bool isValid() const override;
    [[nodiscard]] bool isPreferred() const override;
    std::ostream& print(std::ostream& os) const override;

    // A valid timing whose every value the descriptor's fields hold, so that it reads
    // back as itself (but for the clock's last 10 kHz).
    [[nodiscard]] static bool canCreateFromVideoTiming(VideoTiming const& timing);

    // The first code whose ratio matches the active size; code 8 when none does.
    [[nodiscard]] static std::uint8_t computeAspectRatio(VideoTiming const& timing);
    [[nodiscard]] std::string createDescription(std::uint16_t hTotal, std::uint16_t vTotal, std::uint16_t hActive,
                                                std::uint16_t vActive, std::uint32_t clockKHz) const;

private:
    std::vector<std::uint8_t> m_bytes;
};

// "16:9", or "NOT_DEFINED" when a part is 0.
std::ostream& operator<<(std::ostream& os, DisplayIdVideoTimingTypeIDescriptor::AspectRatio const& ratio);
std::ostream& operator<<(std::ostream& os, DisplayIdVideoTimingTypeIDescriptor::StereoSupport3D::Enum stereo);

} // namespace qx::sys
