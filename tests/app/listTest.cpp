/*
 * Checks the built-in configuration table, configList. It must hold one entry for each
 * CONFIG_ACCESSORS function, keyed and ordered by name, and makeConfigList must keep the first of
 * any equal names. Each entry's text is parsed by MemFileReader into a byte block, and
 * sectionRecords walks that block as one configuration section. This lets the tests require one
 * minimum-firmware record and a name record placed last. The last test searches the running
 * executable's own bytes to show that names and texts are not stored there in clear.
 */
#include "app/list.h"

#include "app/affected.h"
#include "app/affectedPrivate.h"
#include "mtt/ConfigReader.h"
#include "mtt/MemFileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qx::app {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t TABLE_SIZE = 87;
// The per-entry test requires every name and text length to lie within these bounds, so a new
// entry outside them fails there.
constexpr std::size_t LONGEST_NAME = 83;
constexpr std::size_t SHORTEST_CONTENT = 2748;
constexpr std::size_t LONGEST_CONTENT = 3380;
constexpr std::uint32_t SECTION_ADDRESS = 0x600000;

TEST(ConfigListTest, HoldsTheEntryOfEveryAccessorInNameOrder) {
    ASSERT_EQ(CONFIG_ACCESSOR_COUNT, TABLE_SIZE);
    EXPECT_EQ(configList.size(), TABLE_SIZE);
    for (std::size_t i = 0; i < CONFIG_ACCESSORS.size(); ++i) {
        SCOPED_TRACE("getConfig" + std::to_string(i));
        // Each accessor returns a name and text pair; the map must hold that name exactly once,
        // with the same text.
        const auto [name, content] = CONFIG_ACCESSORS[i]();
        ASSERT_EQ(configList.count(name), 1u);
        EXPECT_EQ(configList.at(name), content);
    }
    const std::list<std::string> names = getAvailableConfigsNames();
    EXPECT_EQ(names.size(), TABLE_SIZE);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Compares the name list with the map's keys position by position, so both the order and the
    // length must agree.
    EXPECT_TRUE(std::equal(names.begin(), names.end(), configList.begin(), configList.end(),
                           [](const std::string& name, const auto& entry) { return name == entry.first; }));
}

TEST(ConfigListTest, KeepsTheFirstOfEqualNames) {
    // Three entries named b, in that order: only the first survives, so later duplicates are
    // dropped rather than overwriting the earlier one.
    const auto table = makeConfigList({{"b", "first b"}, {"a", "a"}, {"b", "second b"}, {"b", "third b"}});
    EXPECT_EQ(table, (std::map<std::string, std::string>{{"a", "a"}, {"b", "first b"}}));
    EXPECT_TRUE(makeConfigList({}).empty());
}

using Record = std::pair<std::uint16_t, Bytes>;

// The records of a configuration section in order; throws when the bytes are not one whole
// section (identifier, records, terminator at the very end).
std::vector<Record> sectionRecords(const Bytes& data) {
    static const Bytes identifier{0x63, 0x46, 0x47, 0xA0};
    if (data.size() < identifier.size() || !std::equal(identifier.begin(), identifier.end(), data.begin())) {
        throw std::runtime_error("no section identifier");
    }
    std::vector<Record> records;
    std::size_t at = identifier.size();
    // Each record header is four bytes, a little-endian tag and then a little-endian length. For
    // example, 05 00 03 00 gives tag 5 and length 3, and the payload plus one pad byte moves at
    // forward by 4 and then by 4 again.
    while (at + 4 <= data.size()) {
        const auto tag = static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
        const std::size_t length = data[at + 2] | data[at + 3] << 8;
        at += 4;
        // A zero tag with zero length is the terminator; it must end exactly at the last byte, or
        // the section is refused.
        if (tag == 0 && length == 0) {
            if (at != data.size()) {
                throw std::runtime_error("bytes after the terminator");
            }
            return records;
        }
        // Odd lengths are padded to an even size, so the pad byte must also fit inside the data.
        if (at + length + length % 2 > data.size()) {
            throw std::runtime_error("record " + std::to_string(tag) + " overruns the section");
        }
        records.emplace_back(tag, Bytes(data.begin() + at, data.begin() + at + length));
        at += length + length % 2;
    }
    // Reached when fewer than four bytes remain and no terminator was seen, which includes a
    // section cut off mid-header.
    throw std::runtime_error("no terminator");
}

std::size_t countTag(const std::vector<Record>& records, std::uint16_t tag) {
    return static_cast<std::size_t>(
        std::count_if(records.begin(), records.end(), [tag](const Record& r) { return r.first == tag; }));
}

TEST(ConfigListTest, EveryEntryIsASelectableNameAndAConfigurationSectionInMemText) {
    using vorn::qx3::mtt::CONFIG_MIN_FIRMWARE_VERSION_TAG;
    using vorn::qx3::mtt::CONFIG_NAME_TAG;
    for (const auto& [name, content] : configList) {
        SCOPED_TRACE(name);
        EXPECT_LE(name.size(), LONGEST_NAME);
        EXPECT_EQ(unifyString(name), name);
        // Each name must split into a non-empty prefix under the same parser the application uses.
        EXPECT_FALSE(detail::parseConfigKey(name).prefix.empty());
        EXPECT_GE(content.size(), SHORTEST_CONTENT);
        EXPECT_LE(content.size(), LONGEST_CONTENT);

        std::istringstream text(content);
        // readData turns the mem text into a start address and the bytes placed there.
        const auto block = vorn::qx3::mtt::MemFileReader().readData(text);
        EXPECT_EQ(block.address, SECTION_ADDRESS);
        std::vector<Record> records;
        ASSERT_NO_THROW(records = sectionRecords(block.data));
        ASSERT_EQ(countTag(records, CONFIG_MIN_FIRMWARE_VERSION_TAG), 1u);
        ASSERT_EQ(countTag(records, CONFIG_NAME_TAG), 1u);
        // A device's name is read as the last run of non-zero bytes of its section, so the
        // name record comes last and holds no zero byte.
        ASSERT_EQ(records.back().first, CONFIG_NAME_TAG);
        // The name record's bytes read as text; the next check refuses any zero byte inside it.
        const std::string updated(records.back().second.begin(), records.back().second.end());
        EXPECT_EQ(updated.find('\0'), std::string::npos);
        // Once programmed, the device reports this name; the update counts as done only when
        // it selects nothing.
        EXPECT_EQ(getConfig(updated), "");
    }
}

bool ownExecutableContains(const std::string& text) {
    // The executable is read once per process and reused by every search. Opening at the end makes
    // tellg give the file size before seeking back to read. Reading /proc/self/exe ties this
    // helper to Linux.
    static const std::vector<char> binary = [] {
        std::ifstream file("/proc/self/exe", std::ios::binary | std::ios::ate);
        std::vector<char> bytes(static_cast<std::size_t>(file.tellg()));
        file.seekg(0);
        file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }();
    const std::boyer_moore_horspool_searcher searcher(text.begin(), text.end());
    return std::search(binary.begin(), binary.end(), searcher) != binary.end();
}

TEST(ConfigListTest, TextsAreNotStoredInClear) {
    // The test's own name is a string in the binary, so this must be found; that shows the
    // searches below fail only when a text is truly absent.
    ASSERT_TRUE(ownExecutableContains("TextsAreNotStoredInClear"));
    // Only the first and last entries by name are checked: the name, the first line of the text
    // and its last 40 characters. Texts are at least SHORTEST_CONTENT long, so substr never starts
    // before 0.
    for (const auto& entry : {*configList.begin(), *configList.rbegin()}) {
        SCOPED_TRACE(entry.first);
        EXPECT_FALSE(ownExecutableContains(entry.first));
        EXPECT_FALSE(ownExecutableContains(entry.second.substr(0, entry.second.find('\n'))));
        EXPECT_FALSE(ownExecutableContains(entry.second.substr(entry.second.size() - 40)));
    }
}

} // namespace
} // namespace qx::app
