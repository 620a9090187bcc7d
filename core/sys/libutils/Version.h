#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace qx::sys {

// Three-part version number of firmware and minimum firmware requirements.
class Version {
public:
    Version() = default;
    Version(std::uint8_t majorPart, std::uint8_t minorPart, std::uint8_t buildPart)
        : major(majorPart), minor(minorPart), build(buildPart) {}

    bool operator==(Version const& other) const;
    bool operator!=(Version const& other) const;
    bool operator<(Version const& other) const;

    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t build = 0;
};

// Dotted decimal, e.g. 10.3.0; the parts are numbers, never characters.
std::ostream& operator<<(std::ostream& os, Version const& version);

// The product version of the system and its dotted text.
extern const std::array<std::int32_t, 4> ProductVersion;
extern const std::string DotDecimalVersionNumber;

} // namespace qx::sys
