/*
 * Checks PersistMap and PersistObject: how stored text converts through the string, int and bool
 * getters, and when a getter throws PersistNotFound or PersistBadLeaf or returns its default. It
 * also covers how the adders store text and replace or merge entries, that names are
 * case-sensitive and iterate in byte order, and the fixed texts of the persistence exceptions. The
 * getter test runs a table of lambdas over one shared sample map, and each row names the outcome
 * it expects.
 */
#include "core/sys/libutils/PersistMap.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qx::sys {
namespace {

// Builds leaves whose texts hit the conversion edge cases, plus one node, "child", so that every
// getter can be tried against both a leaf and a node.
PersistMap sampleMap()
{
    PersistMap map;
    // Leading blanks are skipped, the sign is kept and the trailing letters are dropped, so getInt
    // yields -42.
    map.addString("number", "  -42abc");
    map.addString("wide", "4294967297"); // 2^32 + 1: strtol's long, then cut to 32 bits
    map.addString("word", "abc");
    map.addString("empty", "");
    map.addString("yes", "Yes");
    map.addString("true", "true");
    map.addString("no", "no");
    // A node, not a leaf: value getters on it throw PersistBadLeaf, except getString when given a
    // default.
    map.add("child", PersistObject::Node());
    return map;
}

// Which of three results a table row expects: a returned text, a PersistNotFound or a
// PersistBadLeaf.
enum class Outcome { Value, NotFound, BadLeaf };

// Each call returns a string so that a single table covers all three getters. Ints pass through
// std::to_string, and bools come out as "1" or "0".
struct GetterCase
{
    const char* label;
    std::function<std::string(const PersistMap&)> call;
    Outcome outcome;
    std::string expected;
};

TEST(PersistMapTest, GettersConvertTextAndReportAbsentNamesAndNodes)
{
    // The defaults behave unevenly: getString returns its default both for an absent name and for
    // a node, but getInt and getBool with a default still throw PersistBadLeaf on a node. A
    // present but empty leaf yields "" rather than the default.
    const std::vector<GetterCase> cases = {
        {"getString", [](const PersistMap& m) { return m.getString("word"); }, Outcome::Value, "abc"},
        {"getString absent", [](const PersistMap& m) { return m.getString("nope"); }, Outcome::NotFound, ""},
        {"getString node", [](const PersistMap& m) { return m.getString("child"); }, Outcome::BadLeaf, ""},
        {"getString default absent", [](const PersistMap& m) { return m.getString("nope", "d"); }, Outcome::Value, "d"},
        {"getString default node", [](const PersistMap& m) { return m.getString("child", "d"); }, Outcome::Value, "d"},
        {"getString default empty value", [](const PersistMap& m) { return m.getString("empty", "d"); }, Outcome::Value, ""},
        {"getInt blanks sign tail", [](const PersistMap& m) { return std::to_string(m.getInt("number")); }, Outcome::Value, "-42"},
        {"getInt cut to 32 bits", [](const PersistMap& m) { return std::to_string(m.getInt("wide")); }, Outcome::Value, "1"},
        {"getInt no digits", [](const PersistMap& m) { return std::to_string(m.getInt("word")); }, Outcome::Value, "0"},
        {"getInt absent", [](const PersistMap& m) { return std::to_string(m.getInt("nope")); }, Outcome::NotFound, ""},
        {"getInt default absent", [](const PersistMap& m) { return std::to_string(m.getInt("nope", 7)); }, Outcome::Value, "7"},
        {"getInt default node", [](const PersistMap& m) { return std::to_string(m.getInt("child", 7)); }, Outcome::BadLeaf, ""},
        {"getBool Yes", [](const PersistMap& m) { return std::to_string(m.getBool("yes")); }, Outcome::Value, "1"},
        {"getBool true", [](const PersistMap& m) { return std::to_string(m.getBool("true")); }, Outcome::Value, "1"},
        {"getBool no", [](const PersistMap& m) { return std::to_string(m.getBool("no")); }, Outcome::Value, "0"},
        {"getBool empty", [](const PersistMap& m) { return std::to_string(m.getBool("empty")); }, Outcome::Value, "0"},
        {"getBool digits are not true", [](const PersistMap& m) { return std::to_string(m.getBool("wide")); }, Outcome::Value, "0"},
        {"getBool absent", [](const PersistMap& m) { return std::to_string(m.getBool("nope")); }, Outcome::NotFound, ""},
        {"getBool default absent", [](const PersistMap& m) { return std::to_string(m.getBool("nope", true)); }, Outcome::Value, "1"},
        {"getBool default node", [](const PersistMap& m) { return std::to_string(m.getBool("child", true)); }, Outcome::BadLeaf, ""},
    };
    const PersistMap map = sampleMap();
    for (const GetterCase& c : cases) {
        // Tags any failure with the row label, since every row runs in the same test.
        SCOPED_TRACE(c.label);
        switch (c.outcome) {
        case Outcome::Value:
            EXPECT_EQ(c.call(map), c.expected);
            break;
        case Outcome::NotFound:
            // The cast discards the returned text; only the exception type matters here.
            EXPECT_THROW((void)c.call(map), PersistNotFound);
            break;
        case Outcome::BadLeaf:
            EXPECT_THROW((void)c.call(map), PersistBadLeaf);
            break;
        }
    }
}

// addInt and addBool store decimal text and "yes"/"no". A later add under an existing name
// replaces the entry, even turning a node into a leaf, whereas merging a whole map only adds names
// that are still missing.
TEST(PersistMapTest, AddersStoreTextAndReplaceButMergeKeepsExisting)
{
    PersistMap map;
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int before it
    // is negated; the result is the smallest 32-bit int.
    map.addInt("int", -2147483647 - 1);
    map.addBool("on", true);
    map.addBool("off", false);
    map.add("node", PersistObject::Node());
    map.addString("node", "now a value"); // replaces the node
    EXPECT_EQ(map.getString("int"), "-2147483648");
    EXPECT_EQ(map.getString("on"), "yes");
    EXPECT_EQ(map.getString("off"), "no");
    EXPECT_TRUE(map.isLeaf("node"));

    PersistMap other;
    other.addString("on", "no");
    other.add("extra", PersistObject::Node());
    // The merge keeps this map's "on"="yes" over other's "no", but still brings in "extra".
    map.add(other);
    EXPECT_EQ(map.getString("on"), "yes");
    EXPECT_TRUE(map.isNode("extra"));
    EXPECT_FALSE(map.isLeaf("extra"));
    EXPECT_FALSE(map.isPresent("missing"));

    map.remove("extra");
    // Removing an absent name must not throw; an escaping exception would fail the test.
    map.remove("missing");
    EXPECT_FALSE(map.isPresent("extra"));
}

// Names are compared byte by byte: 'B' (0x42) < '_' (0x5F) < 'a' (0x61) < 'b' (0x62). That puts
// the upper-case name first and "_" between the cases, and "b" and "B" stay two distinct names.
TEST(PersistMapTest, NamesAreCaseSensitiveAndIterateInByteOrder)
{
    PersistMap map;
    for (const char* name : {"b", "a", "B", "_"}) {
        map.addString(name, name);
    }
    std::string order;
    for (const auto& entry : map) {
        order += entry.first;
    }
    EXPECT_EQ(order, "B_ab");
    EXPECT_EQ(map.getString("B"), "B");
}

// getValue and setValue throw PersistBadLeaf on a node; on a leaf, setValue replaces the text.
TEST(PersistMapTest, ObjectValueAccessIsForLeavesOnly)
{
    PersistObject node = PersistObject::Node();
    EXPECT_THROW((void)node.getValue(), PersistBadLeaf);
    EXPECT_THROW(node.setValue("x"), PersistBadLeaf);
    PersistObject leaf = PersistObject::Value("a");
    leaf.setValue("b");
    EXPECT_EQ(leaf.getValue(), "b");
}

TEST(PersistMapTest, ExceptionsCarryTheirFixedTexts)
{
    // what() must return exactly these texts; Failure simply carries the text it is built with.
    EXPECT_STREQ(PersistNotFound().what(), "Persistent value not found");
    EXPECT_STREQ(PersistBadLeaf().what(), "Persistent name is not a leaf");
    EXPECT_STREQ(PersistBadFlags().what(), "PersistFlags not valid for operation");
    EXPECT_STREQ(PersistBadAccess().what(), "Persistent access failure");
    EXPECT_STREQ(Failure("Hive format not recognised").what(), "Hive format not recognised");
}

} // namespace
} // namespace qx::sys
