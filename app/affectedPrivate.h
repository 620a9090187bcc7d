#pragma once

// The key parser and the selection over a given list of names, for tests.

#include <cstdint>
#include <list>
#include <string>

namespace qx::app::detail {

struct ConfigKey {
    std::string prefix; // empty: no key
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

[[nodiscard]] ConfigKey parseConfigKey(const std::string& text);

// getBestConfig over `names` (in their order) instead of the table's names.
[[nodiscard]] std::string selectConfigName(const std::string& name, const std::list<std::string>& names);

} // namespace qx::app::detail
