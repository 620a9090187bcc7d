#pragma once

#include <cstdint>
#include <string>

namespace qx::sys {

// Texts of the HDMI and HDMI Forum vendor-specific data blocks. `payload`
// starts with the OUI and holds `length` bytes; a field that the block's own
// flags announce but that lies beyond `length` is never read.
[[nodiscard]] std::string hdmiVsdbToString(const std::uint8_t* payload, int length);
[[nodiscard]] std::string hdmiForumVsdbToString(const std::uint8_t* payload, int length);
// An HDMI latency byte: 0 unknown, 255 not supported, 1 to 251 in 2 ms steps from 0.
[[nodiscard]] std::string latencyToString(std::uint8_t latency);

} // namespace qx::sys
