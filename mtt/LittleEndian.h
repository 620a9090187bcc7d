#pragma once

// Every multi-byte field of maintenance blocks and flash records is little-endian,
// whatever the host's byte order.

#include <cstddef>
#include <cstdint>

namespace qx::vorn::qx3::mtt {

[[nodiscard]] inline std::uint16_t ReadLe16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

[[nodiscard]] inline std::uint32_t ReadLe32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(ReadLe16(bytes)) | (static_cast<std::uint32_t>(ReadLe16(bytes + 2)) << 16);
}

inline void WriteLe16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void WriteLe32(std::uint8_t* bytes, std::uint32_t value) {
    WriteLe16(bytes, static_cast<std::uint16_t>(value));
    WriteLe16(bytes + 2, static_cast<std::uint16_t>(value >> 16));
}

} // namespace qx::vorn::qx3::mtt
