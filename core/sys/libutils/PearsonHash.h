#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::sys {

// 8-bit Pearson hash over `count` bytes with the system's own permutation table; 0 for
// no bytes. The USB layer hashes bus number and device address into device numbers
// with it, so the table must never change.
int pearson_hash(const std::uint8_t* data, std::size_t count);

// The same hash over the bytes of a narrow text.
int pearson_hash(const std::string& text);

} // namespace qx::sys
