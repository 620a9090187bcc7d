#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace qx::sys::encryption {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 over the pieces in order, as if they were one buffer. False when the library fails;
// the digest is then unspecified.
[[nodiscard]] bool Sha256(std::initializer_list<std::span<const std::uint8_t>> pieces, Sha256Digest& digest);

} // namespace qx::sys::encryption
