/*
 * Tests how a name a device reports is matched to a configuration: parsing it into a prefix and
 * two numbers, normalising its separators, choosing among table names, and the public lookups over
 * the real configuration table. Cases are tables run in loops under SCOPED_TRACE, so a failure
 * names its case. deviceStyle turns real table names into device-style names with mixed separators
 * and a raised second number, to check that each entry is found from such names.
 */
#include "app/affected.h"

#include "app/affectedPrivate.h"
#include "app/list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <list>
#include <string>
#include <vector>

namespace qx::app {
namespace {

using detail::parseConfigKey;
using detail::selectConfigName;

TEST(ConfigKeyTest, ParsesPrefixAndNumbersFromTheLastFourSeparators) {
    struct Case {
        std::string name;
        std::string text;
        std::string prefix;
        std::uint32_t first;
        std::uint32_t second;
    };
    // The prefix is the text up to the fourth separator from the end plus one character: in
    // "QX@9130@DOCK@A1@R2@12@1500" that separator comes before A1, giving "QX@9130@DOCK@A". The
    // last two tokens give the numbers; fewer than four separators yields an empty prefix and 0,
    // 0.
    const std::vector<Case> cases{
        {"five tokens", "QX9130@DOCK@R2@12@1500", "QX9130@D", 12, 1500},
        {"more tokens stay in the prefix", "QX@9130@DOCK@A1@R2@12@1500", "QX@9130@DOCK@A", 12, 1500},
        {"empty token after the fourth separator", "QX9130@@R2@12@1500", "QX9130@@", 12, 1500},
        {"separator first", "@A@B@1@2", "@A", 1, 2},
        {"first token not a number", "QX@DOCK@R2@X12@1500", "QX@D", 0, 0},
        {"first token with trailing text loses the second", "QX@DOCK@R2@12a@1500", "QX@D", 12, 0},
        {"second token with trailing text", "QX@DOCK@R2@12@1500b", "QX@D", 12, 1500},
        {"empty second token", "QX@DOCK@R2@12@", "QX@D", 12, 0},
        {"empty first token: the second token is read first", "QX@DOCK@R2@@1500", "QX@D", 1500, 0},
        {"largest numbers", "QX@DOCK@R2@4294967295@4294967295", "QX@D", 4294967295u, 4294967295u},
        {"three separators", "DOCK@R2@12@1500", "", 0, 0},
        {"no separator", "QX9130", "", 0, 0},
        {"empty", "", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const detail::ConfigKey key = parseConfigKey(c.text);
        EXPECT_EQ(key.prefix, c.prefix);
        EXPECT_EQ(key.first, c.first);
        EXPECT_EQ(key.second, c.second);
    }
}

TEST(UnifyStringTest, TurnsBlanksHyphensDotsAndUnderscoresIntoSeparators) {
    // Each blank, '-', '.' and '_' becomes '@' one for one; tabs and other punctuation are kept.
    EXPECT_EQ(unifyString("QX9130 DOCK-A1.R2_12@1500"), "QX9130@DOCK@A1@R2@12@1500");
    EXPECT_EQ(unifyString(" --..__ "), "@@@@@@@@");
    EXPECT_EQ(unifyString("a/b\tc+d,e"), "a/b\tc+d,e");
    EXPECT_EQ(unifyString(""), "");
}

TEST(ConfigSelectionTest, KeepsSameFirstNumberAndSecondUpTo500Below) {
    const std::string device = "QX@DOCK@A1@R2@12@1500";
    struct Case {
        std::string name;
        std::string device;
        std::list<std::string> table;
        std::string expected;
    };
    // A table name matches when its prefix and first number equal the device's and its second
    // number lies from 500 below the device's up to equal: 1500 accepts 1000 through 1500 and
    // refuses 999 and 1501. A non-numeric first token gives the device 0 and 0, so only "@0@0"
    // falls in its window.
    const std::vector<Case> cases{
        {"equal numbers", device, {"QX@DOCK@A1@R2@12@1500"}, "QX@DOCK@A1@R2@12@1500"},
        {"second 500 below", device, {"QX@DOCK@A1@R2@12@1000"}, "QX@DOCK@A1@R2@12@1000"},
        {"second 501 below", device, {"QX@DOCK@A1@R2@12@999"}, ""},
        {"second above", device, {"QX@DOCK@A1@R2@12@1501"}, ""},
        {"other first number", device, {"QX@DOCK@A1@R2@13@1500", "QX@DOCK@A1@R2@11@1500"}, ""},
        {"only the first character after the prefix's separator counts",
         device,
         {"QX@DOCK@A9@R7@12@1500"},
         "QX@DOCK@A9@R7@12@1500"},
        {"other character after the prefix's separator", device, {"QX@DOCK@B1@R2@12@1500"}, ""},
        {"table names are not normalised", device, {"QX-DOCK@A1@R2@12@1500", "QX@DOCK-A1@R2@12@1500"}, ""},
        {"no wrap-around below zero", "QX@DOCK@A1@R2@12@0", {"QX@DOCK@A1@R2@12@4294967295"}, ""},
        {"window at the top of the range",
         "QX@DOCK@A1@R2@12@4294967295",
         {"QX@DOCK@A1@R2@12@4294967294", "QX@DOCK@A1@R2@12@4294967295"},
         "QX@DOCK@A1@R2@12@4294967295"},
        {"first token not a number matches 0 and 0",
         "QX@DOCK@A1@R2@REV@1500",
         {"QX@DOCK@A1@R2@0@0", "QX@DOCK@A1@R2@0@1", "QX@DOCK@A1@R2@0@1500"},
         "QX@DOCK@A1@R2@0@0"},
        {"fewer than four separators", "DOCK@A1@12@1500", {"DOCK@A1@12@1500"}, ""},
        {"empty table", device, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selectConfigName(c.device, c.table), c.expected);
    }
}

TEST(ConfigSelectionTest, OfSeveralCandidatesTheLastInTableOrderWins) {
    // Byte-wise order, not numeric: "...@10" sorts before "...@9".
    const std::list<std::string> table{"QX@DOCK@A1@R2@12@10", "QX@DOCK@A1@R2@12@9", "QX@DOCK@B1@R2@12@10"};
    // Device second 10 accepts both 9 and 10; "...@9" comes later in the table, so it wins, and
    // the B1 name fails on its prefix.
    EXPECT_EQ(selectConfigName("QX@DOCK@A1@R2@12@10", table), "QX@DOCK@A1@R2@12@9");
    // Device second 9 accepts only "...@9", since 10 lies above it.
    EXPECT_EQ(selectConfigName("QX@DOCK@A1@R2@12@9", table), "QX@DOCK@A1@R2@12@9");
}

// A device reports its name with any of the separators; '@' is taken as one too.
std::string deviceStyle(const std::string& tableName, std::uint32_t secondOffset) {
    const std::size_t last = tableName.rfind('@');
    // Adds secondOffset to the last number: "...@12@1000" with 250 becomes "...@12@1250"; the text
    // after the last '@' must parse as a number, or std::stoul throws.
    std::string name = tableName.substr(0, last + 1) + std::to_string(std::stoul(tableName.substr(last + 1)) + secondOffset);
    static const std::string separators = " -._@";
    std::size_t next = 0;
    for (char& c : name) {
        if (c == '@') {
            // Each '@' in turn becomes blank, '-', '.', '_' or '@', cycling through all five.
            c = separators[next++ % separators.size()];
        }
    }
    return name;
}

TEST(GetConfigTest, SelectsEachTableEntryFromTheNameADeviceReports) {
    // The table's families step their second numbers by 500, so each entry covers the
    // device names from its own second number to 499 above it.
    for (const std::string& name : getAvailableConfigsNames()) {
        for (const std::uint32_t offset : {0u, 250u, 499u}) {
            const std::string device = deviceStyle(name, offset);
            SCOPED_TRACE(device);
            // getBestConfig receives the normalised name, while getConfig is given the raw
            // device-style name and must return the text stored under the chosen key.
            EXPECT_EQ(getBestConfig(unifyString(device)), name);
            EXPECT_EQ(getConfig(device), configList.at(name));
        }
    }
}

TEST(GetConfigTest, UnknownOrUnparsableNamesSelectNothing) {
    // The first listed name; the list must not be empty.
    const std::string known = getAvailableConfigsNames().front();
    // Empty, an unknown family, a second number 500000 above a real entry, the real name without
    // its last number, and text without any separator.
    for (const std::string& device :
         {std::string(), std::string("QX9999 DOCK A1 R2 12 1500"), deviceStyle(known, 500000), known.substr(0, known.rfind('@')),
          std::string("no separators at all")}) {
        SCOPED_TRACE(device);
        EXPECT_EQ(getConfig(device), "");
        EXPECT_EQ(getBestConfig(unifyString(device)), "");
    }
}

} // namespace
} // namespace qx::app
