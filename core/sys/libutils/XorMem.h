#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::sys::encryption {

// destination ^= source
void xorMem(std::uint8_t* destination, const std::uint8_t* source, std::size_t length);
// destination ^= value, every byte
void xorMem(std::uint8_t* destination, std::uint8_t value, std::size_t length);
// output = first ^ second
void xorMem(const std::uint8_t* first, const std::uint8_t* second, std::size_t length, std::uint8_t* output);
// output = input ^ value, every byte
void xorMem(const std::uint8_t* input, std::uint8_t value, std::size_t length, std::uint8_t* output);

} // namespace qx::sys::encryption
