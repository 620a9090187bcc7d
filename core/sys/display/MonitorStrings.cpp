/*
 * Filters the stored descriptor texts, dropping empty ones while keeping the order and duplicates
 * of the rest.
 */
#include "core/sys/display/MonitorStrings.h"

#include <algorithm>
#include <iterator>

namespace qx::sys {

std::vector<std::string> MonitorStrings::getAllNonEmpty() const {
    std::vector<std::string> nonEmpty;
    std::copy_if(strings.begin(), strings.end(), std::back_inserter(nonEmpty),
                 [](std::string const& text) { return !text.empty(); });
    return nonEmpty;
}

} // namespace qx::sys
