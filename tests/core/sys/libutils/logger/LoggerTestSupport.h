#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/sys/libutils/PersistTree.h"
#include "tests/support/LogDecoder.h"

namespace qx::sys::Logger::test {

using Values = std::vector<std::pair<std::string, std::string>>;

// The settings node "Software" / "Quoxel" / path... (current-user branch).
inline PersistTree settingsNode(const std::vector<std::string>& path)
{
    PersistTree node(path.front(), false, false);
    for (std::size_t i = 1; i < path.size(); ++i) {
        node = PersistTree(node, path[i]);
    }
    return node;
}

// Writes the values into the node, creating it (also with no values).
inline void putSettings(const std::vector<std::string>& path, const Values& values)
{
    PersistMap map;
    for (const auto& [name, text] : values) {
        map.addString(name, text);
    }
    settingsNode(path).update(map, PERSIST_CURRENT_USER);
}

inline void removeSettings(const std::vector<std::string>& path, const std::string& name)
{
    settingsNode(path).remove(name, PERSIST_CURRENT_USER, true);
}

// A decoded full line split at its TABs: time, thread, module, instance, level, place, text.
inline std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (int i = 0; i < 6; ++i) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            break;
        }
        parts.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    parts.push_back(line.substr(start));
    return parts;
}

// The lines of a text (a captured stream), each without its line feed.
inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The lines of a log file with the stored texts in clear.
inline std::vector<std::string> readLog(const std::string& path)
{
    qx::test::LogDecodeOptions options;
    options.storedTexts = true;
    return qx::test::DecodeLogFile(path, options);
}

} // namespace qx::sys::Logger::test
