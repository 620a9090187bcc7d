#include "core/sys/libutils/Key.h"

#include <algorithm>
#include <cstdlib>

namespace qx::sys::encryption::detail {

void ParseHexPairs(const char* text, std::size_t pairs, std::uint8_t* out) {
    for (std::size_t i = 0; i < pairs; ++i) {
        // strtol on the pair alone: it stops at the first non-digit, so "0g" gives 0 and
        // "g0" gives 0, and it never reads beyond the pair.
        const char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
        out[i] = static_cast<std::uint8_t>(std::strtol(pair, nullptr, 16));
    }
}

std::size_t HexPairsInText(const std::string& text, std::size_t n) { return std::min(text.size() / 2, n); }

std::array<char, 33> HexText16(const std::uint8_t* bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::array<char, 33> text{};
    for (std::size_t i = 0; i < 16; ++i) {
        text[2 * i] = DIGITS[bytes[i] >> 4];
        text[2 * i + 1] = DIGITS[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace qx::sys::encryption::detail
