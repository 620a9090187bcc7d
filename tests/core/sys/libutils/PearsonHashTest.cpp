#include "core/sys/libutils/PearsonHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qx::sys {
namespace {

int hashOf(const std::vector<std::uint8_t>& bytes) { return pearson_hash(bytes.data(), bytes.size()); }

// A single byte b hashes to table[b], so the table shows through one-byte hashes.
int tableEntry(int index) { return hashOf({static_cast<std::uint8_t>(index)}); }

TEST(PearsonHash, KnownValues) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        int expected;
    };
    const std::vector<Case> cases = {
        {{}, 0x00},
        {{0x00}, 0x31},
        {{0x00, 0x00}, 0x2E},
        {{0x0F}, 0xDD},
        {{0x80}, 0x5C},
        {{0xC7}, 0xBF},
        {{0xFF}, 0x24},
        // Bus 1, address 2 as the USB layer hashes it: table[table[1] ^ 2].
        {{0x01, 0x02}, 0xA9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(hashOf(c.bytes), c.expected);
    }
}

TEST(PearsonHash, TableIsAPermutation) {
    std::set<int> values;
    for (int b = 0; b < 256; ++b) {
        const int entry = tableEntry(b);
        ASSERT_GE(entry, 0);
        ASSERT_LE(entry, 255);
        values.insert(entry);
    }
    EXPECT_EQ(values.size(), 256u);
}

// The hash runs four bytes at a time plus a remainder; every length must match the
// byte-by-byte definition and the text form must give the same value.
TEST(PearsonHash, UnrolledLoopMatchesDefinitionForEveryRemainder) {
    std::string text;
    for (std::size_t length = 0; length <= 13; ++length) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        int expected = 0;
        for (const auto b : bytes) {
            expected = tableEntry(expected ^ b);
        }
        EXPECT_EQ(hashOf(bytes), expected);
        EXPECT_EQ(pearson_hash(text), expected);
        text += static_cast<char>(0x37 * (length + 1));
    }
}

} // namespace
} // namespace qx::sys
