#include "core/sys/libutils/ObfuscatedString.h"

namespace qx::sys::utils::detail {

std::string Unscramble(const std::uint8_t* data, std::size_t size, std::uint32_t seed) {
    // Hide where the bytes come from, so that even whole-program optimisation cannot
    // evaluate this loop on the constant and store the clear text instead.
    asm("" : "+r"(data));
    std::string text(size == 0 ? 0 : size - 1, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = static_cast<char>(data[i] ^ KeyByte(seed, i));
        if (c == '\0') {
            text.resize(i);
            break;
        }
        text[i] = c;
    }
    return text;
}

} // namespace qx::sys::utils::detail
