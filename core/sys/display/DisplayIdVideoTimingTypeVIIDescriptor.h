#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/sys/display/VideoTimingDescriptor.h"

namespace qx::sys {

// A DisplayID 2.0 Type VII detailed timing: 20 bytes, clock in 1 kHz units.
class DisplayIdVideoTimingTypeVIIDescriptor : public VideoTimingDescriptor {
public:
    using Ratio = std::pair<std::uint16_t, std::uint16_t>; // horizontal, vertical

    // Bits 6-5 of the options byte, shifted down.
    struct StereoSupport3D {
        enum Enum : std::uint8_t { Mono = 0, Stereo = 1, MonoOrStereo = 2 };
    };

    // Codes 0-7; code 8 is computed from the active size.
    static const std::vector<Ratio> KnownAspectRatios;

    // Valid only with exactly 20 bytes; otherwise every field reads as zero bytes.
    explicit DisplayIdVideoTimingTypeVIIDescriptor(std::vector<std::uint8_t> const& bytes);

    [[nodiscard]] VideoTiming toVideoTiming() const override;
    [[nodiscard]] std::vector<std::uint8_t> const& toBytes() const override;
    [[nodiscard]] bool isValid() const override;
    [[nodiscard]] bool isPreferred() const override;
    std::ostream& print(std::ostream& os) const override;

    [[nodiscard]] std::uint32_t getPixelClockKHz() const;
    [[nodiscard]] bool isInterlaced() const;
    // Stored counts plus one, in 16 bits as the fields are (0xFFFF reads as 0).
    [[nodiscard]] std::uint16_t getHActiveImagePixels() const;
    [[nodiscard]] std::uint16_t getHBlankPixels() const;
    [[nodiscard]] std::uint16_t getHOffsetPixels() const;
    [[nodiscard]] bool getHSyncPolarity() const; // true = positive
    [[nodiscard]] std::uint16_t getHSyncWidth() const;
    [[nodiscard]] std::uint16_t getVActiveImageLines() const;
    [[nodiscard]] std::uint16_t getVBlankLines() const;
    [[nodiscard]] std::uint16_t getVSyncOffset() const;
    [[nodiscard]] bool getVSyncPolarity() const; // true = positive
    [[nodiscard]] std::uint16_t getVSyncWidth() const;

    // 0:0 for the reserved codes 9-15.
    [[nodiscard]] Ratio getAspectRatio() const;
    // The active size reduced by its greatest common divisor; 0:0 for a zero size.
    [[nodiscard]] Ratio calculateAspectRatio() const;
    [[nodiscard]] std::string createDescription(std::uint16_t hTotal, std::uint16_t vTotal, std::uint16_t hActive,
                                                std::uint16_t vActive, std::uint32_t clockKHz) const;

private:
    std::vector<std::uint8_t> m_bytes;
    bool m_valid;
};

std::ostream& operator<<(std::ostream& os, DisplayIdVideoTimingTypeVIIDescriptor::StereoSupport3D::Enum stereo);

} // namespace qx::sys
