#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::test {

// Bytes of a hexadecimal text (either case, no separators); throws on anything else, so a
// typing slip in a test vector fails loudly.
inline std::vector<std::uint8_t> HexBytes(const std::string& text) {
    if (text.size() % 2 != 0 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw std::invalid_argument("not a hexadecimal byte string: " + text);
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Lower-case hexadecimal of bytes.
inline std::string HexText(const std::uint8_t* bytes, std::size_t length) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 15];
    }
    return text;
}

inline std::string HexText(const std::vector<std::uint8_t>& bytes) { return HexText(bytes.data(), bytes.size()); }

} // namespace qx::test
