/*
 * Checks verbosity names in both directions and how `loadVerbosity` picks a level from a settings
 * map. Names parse regardless of case but must match a whole name; anything else yields the
 * fallback the caller passes. In a map, a present "verbosity" value decides even when it names no
 * level, "verbosity threshold" counts only when "verbosity" is absent, and the caller's fallback
 * applies when neither is present.
 */
#include "core/sys/libutils/logger/LoggerVerbosity.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/sys/libutils/logger/LoggerSettings.h"

namespace qx::sys::Logger {
namespace {

using V = LoggerVerbosity;

TEST(LoggerVerbosityNames, NamesAndTheirParsing)
{
    const std::vector<std::pair<V, std::string>> names = {
        {V::ALWAYS, "ALWAYS"}, {V::FATAL, "FATAL"}, {V::ERROR, "ERROR"},     {V::WARN, "WARN"},
        {V::INFO, "INFO"},     {V::DEBUG, "DEBUG"}, {V::VERBOSE, "VERBOSE"},
    };
    for (const auto& [level, name] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(verbosityString(level), name);
        EXPECT_EQ(verbosityFromString(name, V::ALWAYS), level);
    }
    // A value outside the enumerators is shown with its number instead of a name.
    EXPECT_EQ(verbosityString(static_cast<V>(7)), "Unknown Enumerator Value (7)");

    // Every case is parsed with fallback `FATAL`, so `FATAL` marks each text that was not
    // accepted.
    const std::vector<std::pair<std::string, V>> texts = {
        {"debug", V::DEBUG}, {"Warn", V::WARN}, {"vErBoSe", V::VERBOSE},
        // The fallback for anything that is not exactly a name.
        {"", V::FATAL}, {"INF", V::FATAL}, {"INFO ", V::FATAL}, {"4", V::FATAL}, {"warning", V::FATAL},
    };
    for (const auto& [text, level] : texts) {
        SCOPED_TRACE("\"" + text + "\"");
        EXPECT_EQ(verbosityFromString(text, V::FATAL), level);
    }
}

TEST(LoggerVerbosityNames, VerbosityBeforeThresholdInASettingsMap)
{
    struct Case
    {
        const char* name;
        PersistMap map;
        V expected;
    };
    auto values = [](std::initializer_list<std::pair<const char*, const char*>> entries) {
        PersistMap map;
        for (const auto& [name, text] : entries) {
            map.addString(name, text);
        }
        return map;
    };
    // Here "verbosity" is a node rather than a value, so the threshold `ERROR` decides.
    PersistMap nodes;
    nodes.add("verbosity", PersistObject::Node());
    nodes.addString("verbosity threshold", "ERROR");
    const std::vector<Case> cases = {
        {"neither", values({}), V::WARN},
        {"verbosity", values({{"verbosity", "debug"}, {"verbosity threshold", "ERROR"}}), V::DEBUG},
        {"threshold alone", values({{"verbosity threshold", "error"}}), V::ERROR},
        // A present "verbosity" decides, also when it names no level or is empty.
        {"bad verbosity", values({{"verbosity", "loud"}, {"verbosity threshold", "ERROR"}}), V::WARN},
        {"empty verbosity", values({{"verbosity", ""}, {"verbosity threshold", "ERROR"}}), V::WARN},
        // A node where a value is expected counts as absent.
        {"verbosity is a node", nodes, V::ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `WARN` is the fallback, so the "neither" case and both bad "verbosity" cases yield
        // `WARN`.
        EXPECT_EQ(loadVerbosity(c.map, V::WARN), c.expected);
    }
}

} // namespace
} // namespace qx::sys::Logger
