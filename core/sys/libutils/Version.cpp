/*
 * Compares three-part versions by their numbers and prints them as dotted decimals. It also builds
 * the product version's dotted text once, during static initialisation.
 */
#include "core/sys/libutils/Version.h"

#include <tuple>

namespace qx::sys {

namespace {

auto parts(Version const& v) {
    // Widening to unsigned makes the tuples compare numbers, part by part from major down: 1.10.0
    // is greater than 1.9.5, because the majors tie and 10 exceeds 9.
    return std::make_tuple(unsigned{v.major}, unsigned{v.minor}, unsigned{v.build});
}

std::string dotDecimal(std::array<std::int32_t, 4> const& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i != 0) {
            text += '.';
        }
        text += std::to_string(numbers[i]);
    }
    return text;
}

} // namespace

bool Version::operator==(Version const& other) const { return parts(*this) == parts(other); }

bool Version::operator!=(Version const& other) const { return !(*this == other); }

bool Version::operator<(Version const& other) const { return parts(*this) < parts(other); }

// Decimal whatever base the stream was left in: a String with non-ASCII characters
// printed before leaves it in hexadecimal.
std::ostream& operator<<(std::ostream& os, Version const& version) {
    return os << std::to_string(version.major) << '.' << std::to_string(version.minor) << '.'
              << std::to_string(version.build);
}

const std::array<std::int32_t, 4> ProductVersion{6, 3, 6, 0};
const std::string DotDecimalVersionNumber = dotDecimal(ProductVersion);

} // namespace qx::sys
