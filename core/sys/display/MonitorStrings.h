#pragma once

#include <string>
#include <vector>

namespace qx::sys {

// The texts of an EDID's display descriptors of one tag, in descriptor order.
struct MonitorStrings {
    // Empty texts included.
    std::vector<std::string> strings;

    [[nodiscard]] std::vector<std::string> getAllNonEmpty() const;
};

} // namespace qx::sys
