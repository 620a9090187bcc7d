#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qx::vorn::qx3::device {

// A device's configuration record as its firmware keeps it. Only the firmware identity in it is
// read here: the version at bytes 4 to 6 and the 8 id characters at bytes 16 to 23.
struct DeviceConfigurationDescriptor {
    static constexpr std::size_t SIZE = 24;
    static constexpr std::size_t VERSION_OFFSET = 4;
    static constexpr std::size_t FIRMWARE_ID_OFFSET = 16;
    static constexpr std::size_t FIRMWARE_ID_LENGTH = 8;

    std::array<std::uint8_t, SIZE> bytes{};
};

} // namespace qx::vorn::qx3::device
