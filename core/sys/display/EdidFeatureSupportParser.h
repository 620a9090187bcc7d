#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace qx::sys {

// EDID base-block byte 24, the feature support. Bits 4-3 mean colour encodings
// for a digital input and the display type for an analog one, so the input kind
// of byte 20 travels with the byte.
class EdidFeatureSupport {
public:
    // Only the preferred-timing bit, analog.
    EdidFeatureSupport() = default;
    EdidFeatureSupport(std::uint8_t features, bool digitalInput);

    [[nodiscard]] std::uint8_t asByte() const;
    [[nodiscard]] bool supportsStandby() const;
    [[nodiscard]] bool supportsSuspend() const;
    [[nodiscard]] bool supportsActiveOff() const;
    [[nodiscard]] bool supports_sRGBColorSpace() const;
    [[nodiscard]] bool supportsPreferredTiming() const;
    [[nodiscard]] bool supportsGTF() const;

    // "Color Encodings   : RGB 4:4:4..." (digital) or "Display Type      : ..." (analog).
    [[nodiscard]] std::string displayType() const;
    // Seven labelled lines, each ending in a line feed.
    [[nodiscard]] std::string toString() const;

private:
    [[nodiscard]] bool bit(int index) const;

    std::uint8_t features_ = 0x02;
    bool digitalInput_ = false;
};

std::ostream& operator<<(std::ostream& os, EdidFeatureSupport const& features);

} // namespace qx::sys
