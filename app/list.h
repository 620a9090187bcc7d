#pragma once

// The configurations the program carries, by name. Built before main runs from the
// accessors getConfig0 ... in their order, and only read afterwards.

#include "app/configAccessors.h"

#include <list>
#include <map>
#include <string>
#include <vector>

namespace qx::app {

extern const std::map<std::string, std::string> configList;

// The table from its entries in order; of two entries with the same name the earlier one
// stays.
[[nodiscard]] std::map<std::string, std::string> makeConfigList(const std::vector<ConfigEntry>& entries);

// Every name of configList in the table's (byte-wise) order.
[[nodiscard]] std::list<std::string> getAvailableConfigsNames();

} // namespace qx::app
