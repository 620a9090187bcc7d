/*
 * Normalises a reported configuration name and parses it and every table name into a key of a
 * prefix and two numbers. It then picks the last table name, in list order, whose key fits the
 * device's key. getConfig maps that name to its text.
 */
#include "app/affected.h"

#include "app/affectedPrivate.h"
#include "app/list.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <sstream>

namespace qx::app {

namespace detail {

namespace {

constexpr char SEPARATOR = '@';
constexpr std::size_t KEY_SEPARATORS = 4;
constexpr std::uint32_t SECOND_WINDOW = 500;

// The last KEY_SEPARATORS separator positions, the last one first; none when the text holds
// fewer.
std::optional<std::array<std::size_t, KEY_SEPARATORS>> lastSeparators(const std::string& text) {
    std::array<std::size_t, KEY_SEPARATORS> positions{};
    std::size_t end = text.size();
    for (std::size_t& position : positions) {
        // The end == 0 test keeps end - 1 from wrapping when a separator stands at position 0 and
        // more are still needed.
        position = end == 0 ? std::string::npos : text.rfind(SEPARATOR, end - 1);
        if (position == std::string::npos) {
            return std::nullopt;
        }
        end = position;
    }
    return positions;
}

bool inWindow(const ConfigKey& key, const ConfigKey& candidate) {
    // Testing candidate.second <= key.second first keeps the unsigned subtraction from wrapping;
    // with key SECOND 300, candidates 0 to 300 fit and 301 does not.
    return candidate.first == key.first && candidate.second <= key.second &&
           key.second - candidate.second <= SECOND_WINDOW;
}

} // namespace

ConfigKey parseConfigKey(const std::string& text) {
    const auto at = lastSeparators(text);
    if (!at) {
        return {};
    }
    const std::size_t last = (*at)[0];
    const std::size_t beforeLast = (*at)[1];
    ConfigKey key;
    // Example: "a@b@c@12@300" has separators at 8, 5, 3 and 1, so the prefix is "a@b", FIRST reads
    // "12" and SECOND reads "300".
    key.prefix = text.substr(0, (*at)[3] + 2);
    // One stream over both tokens: a reading that finds no number stores 0 and fails the
    // stream, so the reading after it stores nothing and its number stays 0.
    std::istringstream numbers(text.substr(beforeLast + 1, last - beforeLast - 1) + ' ' + text.substr(last + 1));
    numbers >> key.first >> key.second;
    return key;
}

std::string selectConfigName(const std::string& name, const std::list<std::string>& names) {
    const ConfigKey key = parseConfigKey(name);
    if (key.prefix.empty()) {
        return {};
    }
    std::string selected;
    for (const std::string& candidate : names) {
        if (candidate.starts_with(key.prefix) && inWindow(key, parseConfigKey(candidate))) {
            // A later match overwrites an earlier one, so over the table's sorted names the
            // greatest match wins.
            selected = candidate;
        }
    }
    return selected;
}

} // namespace detail

std::string getConfig(const std::string& name) {
    const std::string selected = getBestConfig(unifyString(name));
    // at cannot miss here, since the selected name came from configList's own names.
    return selected.empty() ? std::string() : configList.at(selected);
}

std::string getBestConfig(const std::string& name) {
    return detail::selectConfigName(name, getAvailableConfigsNames());
}

std::string unifyString(std::string name) {
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == ' ' || c == '-' || c == '.' || c == '_'; }, '@');
    return name;
}

} // namespace qx::app
