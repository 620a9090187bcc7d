#include "app/list.h"

namespace qx::app {

namespace {

std::vector<ConfigEntry> callAccessors() {
    std::vector<ConfigEntry> entries;
    entries.reserve(CONFIG_ACCESSORS.size());
    for (const auto accessor : CONFIG_ACCESSORS) {
        entries.push_back(accessor());
    }
    return entries;
}

} // namespace

std::map<std::string, std::string> makeConfigList(const std::vector<ConfigEntry>& entries) {
    std::map<std::string, std::string> table;
    for (const ConfigEntry& entry : entries) {
        table.emplace(entry.first, entry.second);
    }
    return table;
}

// The accessors keep their texts in constant-initialised storage, so calling them from this
// static initialiser does not depend on the order in which other units are initialised.
const std::map<std::string, std::string> configList = makeConfigList(callAccessors());

std::list<std::string> getAvailableConfigsNames() {
    std::list<std::string> names;
    for (const auto& entry : configList) {
        names.push_back(entry.first);
    }
    return names;
}

} // namespace qx::app
