#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace qx::sys {

// EDID base-block byte 20, the video input definition. Each text form reads only
// its own bits, whatever the digital bit says.
class EdidVideoInputDefinition {
public:
    explicit EdidVideoInputDefinition(std::uint8_t definition);

    [[nodiscard]] bool isDigital() const;
    // Interface code 1; the digital bit is not examined.
    [[nodiscard]] bool isDVISupported() const;

    // "8 bits per Primary Color", "Undefined" or "Reserved".
    [[nodiscard]] std::string digitalColourDepth() const;
    // "DisplayPort is supported", "Undefined", "Reserved 0xa", ...
    [[nodiscard]] std::string digitalInterface() const;
    [[nodiscard]] std::string analogVoltage() const;
    [[nodiscard]] std::string analogSetup() const;
    // Each supported kind followed by ", "; empty when none.
    [[nodiscard]] std::string analogSyncsSupported() const;

    // Three (digital) or four (analog) labelled lines, each ending in a line feed.
    [[nodiscard]] std::string toString() const;

private:
    std::uint8_t definition_;
};

std::ostream& operator<<(std::ostream& os, EdidVideoInputDefinition const& definition);

} // namespace qx::sys
