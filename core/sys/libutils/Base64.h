#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx::sys::encryption {

// Standard alphabet with "=" padding, no line breaks. Errors give an empty result.
std::string Base64Encode(const std::uint8_t* bytes, std::size_t length);
std::string Base64Encode(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> Base64Decode(const std::string& text);

} // namespace qx::sys::encryption
