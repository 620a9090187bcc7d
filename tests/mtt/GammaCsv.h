#pragma once

// Gamma curve tables for UPD tests: the CSV text of a curve and the UPD record value that
// the store makes from it.

#include "tests/support/SimDevice.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::test {

// Lines of "r,g,b" with the given separator and line end.
inline std::string Csv(std::size_t lines, const std::string& separator = ",", const std::string& end = "\n") {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += std::to_string(i) + separator + std::to_string(1023 - i) + separator + std::to_string(i * 4 % 1024) +
                end;
    }
    return text;
}

inline Bytes CurveValue(std::uint8_t index) {
    Bytes value(1538, 0);
    value[1] = index;
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint16_t channels[] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(1023 - i),
                                          static_cast<std::uint16_t>(i * 4 % 1024)};
        for (std::size_t c = 0; c < 3; ++c) {
            value[2 + 2 * (c * 256 + i)] = static_cast<std::uint8_t>(channels[c]);
            value[3 + 2 * (c * 256 + i)] = static_cast<std::uint8_t>(channels[c] >> 8);
        }
    }
    return value;
}

} // namespace qx::test
