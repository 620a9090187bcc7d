#include "core/sys/libutils/PearsonHash.h"

#include "core/sys/libutils/HexConversions.h"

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

// Device numbers of the USB layer depend on every entry: a swapped pair would still be a
// permutation, so each row is compared with the table as the system defines it.
TEST(PearsonHash, TableRowsAreTheSystemsOwn) {
    const std::vector<std::string> rows = {
        "31763FFC0D9B72828928D23EDBF688DD",
        "AE6A25E3A6198B13CCD440B0460BAA3A",
        "92187B4DB8F86CFB2BAB0C8D7E295F8E",
        "A72EB2EB1E4B2DD06EE6E23220709CB4",
        "CD44CACB5207F7D9DF47744C061FC2B7",
        "0F6661D7EAF03577342FB363C7086523",
        "41849AEF9433D84A5DC02A56A5715930",
        "64C31DD3A92639D67F753B27D1580186",
        "5CA30042ED16A4C85509BE816FACE70E",
        "B5CE8017BB4995C1F1ECC59F377DC43C",
        "A1EEF55E579D7A9E73CF111491E86B10",
        "15B921E1AFFD51B643F345DC99058F03",
        "1AD593DE69BCE5BF48B1FA879879DA2C",
        "788C8A1C54BAC6833602384EAD97531B",
        "FF90F9BD6804A862A296FEF26D2285E0",
        "E44F67C9A05A123D0AE95B507C60F424",
    };
    for (int row = 0; row < 16; ++row) {
        SCOPED_TRACE(row);
        std::string actual;
        for (int column = 0; column < 16; ++column) {
            actual += ByteToHexString(static_cast<std::uint8_t>(tableEntry(row * 16 + column)));
        }
        EXPECT_EQ(actual, rows[static_cast<std::size_t>(row)]);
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
