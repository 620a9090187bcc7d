#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace qx::sys::impl {

// Truncates toward zero as a cast would, but refuses what the cast leaves
// undefined: a NaN, an infinity (a division by a zero total) or a value outside
// the target type.
template <typename Int>
[[nodiscard]] std::optional<Int> TruncateTo(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double truncated = std::trunc(value);
    if (truncated < static_cast<double>(std::numeric_limits<Int>::min()) ||
        truncated >= std::ldexp(1.0, std::numeric_limits<Int>::digits)) {
        return std::nullopt;
    }
    return static_cast<Int>(truncated);
}

} // namespace qx::sys::impl
