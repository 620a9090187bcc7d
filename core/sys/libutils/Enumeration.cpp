/*
 * Out-of-line helpers of the enumeration stream templates: the text for a value with no name, and
 * the lookup of a read word in a name table.
 */
#include "core/sys/libutils/Enumeration.h"

#include <string>

namespace qx::sys::enumeration::detail {

namespace {

constexpr const char* UNKNOWN_PREFIX = "Unknown Enumerator Value (";

} // namespace

std::ostream& WriteUnknown(std::ostream& os, long long value) {
    return os << UNKNOWN_PREFIX << std::to_string(value) << ')';
}

std::ostream& WriteUnknown(std::ostream& os, unsigned long long value) {
    return os << UNKNOWN_PREFIX << std::to_string(value) << ')';
}

// Scans the table from the start and returns the first match, so a name listed twice resolves to
// its lower index; a null table or a null entry never matches.
std::optional<std::size_t> ReadName(std::istream& is, std::size_t count, const char* const* names) {
    std::string word;
    if (!(is >> word)) {
        is.setstate(std::ios_base::failbit);
        return std::nullopt;
    }
    for (std::size_t i = 0; names != nullptr && i < count; ++i) {
        if (names[i] != nullptr && word == names[i]) {
            return i;
        }
    }
    is.setstate(std::ios_base::failbit);
    return std::nullopt;
}

} // namespace qx::sys::enumeration::detail
