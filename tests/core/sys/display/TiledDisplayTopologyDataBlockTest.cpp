/*
 * Checks how TiledDisplayTopologyDataBlock decodes a tiled display topology payload into tile
 * counts, locations, sizes, bezels, behaviours and a vendor, product and serial. It also checks
 * how a MonitorTileSpecification is encoded into those bytes. tileOf turns a block back into a
 * specification, so encoding and decoding can be checked as a round trip. Further tests cover
 * payloads shorter than 22 bytes, topology ids that do not parse, the printed report and the names
 * of behaviour values.
 */
#include "core/sys/display/TiledDisplayTopologyDataBlock.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>

namespace qx::sys {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Block = TiledDisplayTopologyDataBlock;

// Right half of a display of two 1920x2160 tiles.
const Bytes RIGHT_HALF = {0x80, 0x10, 0x10, 0x00, 0x7F, 0x07, 0x6F, 0x08, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x41, 0x42, 0x43, 0xD2, 0x04, 0x15, 0x03, 0x00, 0x00};

// The specification that encodes to exactly RIGHT_HALF; its topology id is vendor, product and
// serial joined by underscores.
MonitorTileSpecification rightHalf() { return {{1, 0}, {2, 1}, {1920, 2160}, "ABC_1234_789", false}; }

// The tile layout a DisplayID extension reads back from a block.
MonitorTileSpecification tileOf(Block const& b) {
    // The location getters are one-based, hence the subtraction, and only the ScaledToFit
    // behaviour maps to the fit flag.
    return {{b.getHorizontalTileLocation() - 1, b.getVerticalTileLocation() - 1},
            {b.getTotalNumberOfHorizontalTiles(), b.getTotalNumberOfVerticalTiles()},
            {b.getHorizontalSize(), b.getVerticalSize()},
            b.getVendorId() + "_" + std::to_string(b.getProductIdCode()) + "_" +
                std::to_string(b.getDisplaySerialNumber()),
            b.getOnlyTileBehaviour() == Block::OnlyTileBehaviour::ScaledToFit};
}

std::string printed(Block const& b) {
    std::ostringstream os;
    os << b;
    return os.str();
}

TEST(TiledDisplayTopologyDataBlock, ReadsEveryField) {
    // In RIGHT_HALF, byte 1 holds the counts minus one as two nibbles (0x10 gives 1 and 0) and
    // byte 2 holds the zero-based locations the same way. Sizes are stored minus one in
    // little-endian order (0x077F = 1919 gives 1920). Bytes 13-15 are the vendor, 16-17 the
    // product (0x04D2 = 1234) and 18-21 the serial (0x0315 = 789).
    const Block b(RIGHT_HALF);
    EXPECT_TRUE(b.isSingleEnclosure());
    EXPECT_FALSE(b.hasBezelInformation());
    EXPECT_EQ(Block::OnlyTileBehaviour::NotDescribed, b.getOnlyTileBehaviour());
    EXPECT_EQ(Block::TileInSubsetBehaviour::NotDescribed, b.getTileInSubsetBehaviour());
    EXPECT_EQ(2, b.getTotalNumberOfHorizontalTiles());
    EXPECT_EQ(1, b.getTotalNumberOfVerticalTiles());
    EXPECT_EQ(2, b.getHorizontalTileLocation());
    EXPECT_EQ(1, b.getVerticalTileLocation());
    EXPECT_EQ(1920, b.getHorizontalSize());
    EXPECT_EQ(2160, b.getVerticalSize());
    EXPECT_EQ("ABC", b.getVendorId());
    EXPECT_EQ(1234, b.getProductIdCode());
    EXPECT_EQ(789u, b.getDisplaySerialNumber());

    // With byte 0 = 0x5B, bit 7 is clear (not a single enclosure), bit 6 is set (bezels present),
    // and the lower bits set both behaviours to 3. The stored width 0xFFFF plus one wraps to 0,
    // and the vendor is the raw three bytes with its NUL kept.
    const Block withBezels({0x5B, 0, 0, 0, 0xFF, 0xFF, 0, 0, 2, 10, 11, 12, 13, 'X', 0, 'Z'});
    EXPECT_FALSE(withBezels.isSingleEnclosure());
    EXPECT_TRUE(withBezels.hasBezelInformation());
    EXPECT_EQ(Block::TileInSubsetBehaviour{3}, withBezels.getTileInSubsetBehaviour());
    EXPECT_EQ(Block::OnlyTileBehaviour{3}, withBezels.getOnlyTileBehaviour());
    EXPECT_EQ(0, withBezels.getHorizontalSize());
    EXPECT_EQ(2, withBezels.getPixelMultiplier());
    EXPECT_EQ(10, withBezels.getTopBezelSize());
    EXPECT_EQ(11, withBezels.getBottomBezelSize());
    EXPECT_EQ(12, withBezels.getRightBezelSize());
    EXPECT_EQ(13, withBezels.getLeftBezelSize());
    EXPECT_EQ(std::string("X\0Z", 3), withBezels.getVendorId());
}

TEST(TiledDisplayTopologyDataBlock, EncodesATileSpecification) {
    struct Case {
        const char* what;
        MonitorTileSpecification tile;
        // Positions in RIGHT_HALF that this tile's encoding changes, with their new values;
        // readsBack marks tiles expected to decode to the same specification.
        std::vector<std::pair<std::size_t, std::uint8_t>> changed; // from RIGHT_HALF
        bool readsBack;
    };
    // Counts and locations over 16 spill their top two bits into byte 3. For example, 20 tiles is
    // stored as 19 = 0b010011: nibble 3 goes to byte 1 (0x30) and bits 01 go to bits 7-6 of byte 3
    // (0x40). With all four high pairs set, byte 3 becomes 0xE9 = 11 10 10 01.
    const std::vector<Case> cases = {
        {"right half", rightHalf(), {}, true},
        {"fits entire display", {{1, 0}, {2, 1}, {1920, 2160}, "ABC_1234_789", true}, {{0, 0x82}}, true},
        {"20 tiles wide", {{1, 0}, {20, 1}, {1920, 2160}, "ABC_1234_789", false}, {{1, 0x30}, {3, 0x40}}, true},
        {"six-bit counts and locations",
         {{33, 17}, {64, 40}, {1920, 2160}, "ABC_1234_789", false},
         {{1, 0xF7}, {2, 0x11}, {3, 0xE9}},
         true},
        {"numbers cut to their fields",
         {{1, 0}, {2, 1}, {1920, 2160}, "ABC_70000_-1", false},
         {{16, 0x70}, {17, 0x11}, {18, 0xFF}, {19, 0xFF}, {20, 0xFF}, {21, 0xFF}},
         false},
        {"long vendor, digits then letters, fourth part",
         {{1, 0}, {2, 1}, {1920, 2160}, "ABCD_1234xyz_ 789_9_", false},
         {},
         false},
        {"short vendor", {{1, 0}, {2, 1}, {1920, 2160}, "AB_1234_789", false}, {{15, 0x00}}, false},
        {"extreme counts and sizes",
         {{1, 0}, {std::numeric_limits<int>::min(), 2}, {std::numeric_limits<int>::min(), 2160}, "ABC_1234_789", false},
         {{1, 0xF1}, {3, 0xC0}, {4, 0xFF}, {5, 0xFF}},
         false},
        {"sizes cut to 16 bits",
         {{1, 0}, {2, 1}, {0, 65537}, "ABC_1234_789", false},
         {{4, 0xFF}, {5, 0xFF}, {6, 0x00}, {7, 0x00}},
         false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes expected = RIGHT_HALF;
        for (auto const& [index, value] : c.changed) {
            expected[index] = value;
        }
        // Encoding keeps only the bits each field holds: product 70000 stores 0x1170, serial -1
        // stores 0xFFFFFFFF, and a count or width of INT_MIN stores all ones. Width 0 becomes
        // 0xFFFF and height 65537 becomes 0x0000 after subtracting one. A two-letter vendor is
        // padded with a zero byte, and "ABCD_1234xyz_ 789_9_" encodes exactly like RIGHT_HALF.
        const Block b(c.tile);
        EXPECT_EQ(expected, b.getPayload());
        // Tiles whose numbers were cut, or whose id carried extra text, cannot decode to the same
        // specification, so the round trip is checked only for the others.
        if (c.readsBack) {
            EXPECT_EQ(c.tile, tileOf(b));
        }
    }
}

TEST(TiledDisplayTopologyDataBlock, VendorBytesReadFromABlockEncodeBackUnchanged) {
    // Vendor bytes holding underscores, NULs or high bytes still survive the underscore-joined
    // topology id, so the vendor cannot be read as the text before the first underscore.
    const std::vector<std::string> vendors = {"ABC", "A_B", "_AB", "AB_", "___", std::string("\0\0\0", 3),
                                              std::string("X\0_", 3), "\xFF\x80_"};
    for (auto const& vendor : vendors) {
        SCOPED_TRACE(::testing::PrintToString(vendor));
        Bytes payload = RIGHT_HALF;
        std::copy(vendor.begin(), vendor.end(), payload.begin() + 13);
        const MonitorTileSpecification read = tileOf(Block(payload));
        EXPECT_EQ(payload, Block(read).getPayload());
    }
}

TEST(TiledDisplayTopologyDataBlock, RejectsTopologyIdsThatDoNotConvert) {
    struct Case {
        const char* id;
        bool outOfRange;
    };
    // A missing or non-numeric product or serial throws std::invalid_argument. The product
    // 2147483648 is one past the largest 32-bit int, and the serial 9223372036854775808 is one
    // past the largest signed 64-bit value; both throw std::out_of_range.
    const std::vector<Case> cases = {
        {"ABC_x12_789", false},
        {"ABC_1234_", false},
        {"ABC_1234", false},
        {"ABC", false},
        {"", false},
        {"ABC__789", false},
        {"ABC_2147483648_1", true},
        {"ABC_1_9223372036854775808", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        const MonitorTileSpecification s({1, 0}, {2, 1}, {1920, 2160}, c.id, false);
        if (c.outOfRange) {
            EXPECT_THROW(Block{s}, std::out_of_range);
        } else {
            EXPECT_THROW(Block{s}, std::invalid_argument);
        }
    }
}

TEST(TiledDisplayTopologyDataBlock, ShortPayloadReadsMissingBytesAsZero) {
    struct Case {
        std::size_t size;
        std::uint16_t width;
        std::string vendor;
        std::uint32_t serial;
    };
    const std::vector<Case> cases = {
        {0, 1, std::string(3, '\0'), 0}, {5, 0x7F + 1, std::string(3, '\0'), 0}, {14, 1920, std::string("A\0\0", 3), 0},
        {21, 1920, "ABC", 789},          {22, 1920, "ABC", 0x80000315},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes payload = RIGHT_HALF;
        // Setting the serial's top byte makes the full 22-byte case read 0x80000315, which shows
        // that byte 21 is the most significant byte and that the serial is unsigned.
        payload[21] = 0x80;
        // Missing bytes read as zero, so the width is 0 + 1 = 1 when both size bytes are cut and
        // 0x7F + 1 = 128 when only byte 4 remains. getPayload returns the shortened bytes without
        // padding.
        payload.resize(c.size);
        const Block b(payload);
        EXPECT_EQ(payload, b.getPayload());
        EXPECT_EQ(c.width, b.getHorizontalSize());
        EXPECT_EQ(c.vendor, b.getVendorId());
        EXPECT_EQ(c.serial, b.getDisplaySerialNumber());
        // The report prints the serial as an unsigned decimal in every case.
        EXPECT_NE(std::string::npos, printed(b).find("\tDisplay Serial Number\t: " + std::to_string(c.serial) + "\n"));
    }
}

TEST(TiledDisplayTopologyDataBlock, PrintsBezelLinesOnlyWhenPresent) {
    const std::string head = "Tiled Display Topology\n"
                             "======================\n"
                             "\tNumber of tiles\t\t: 2x1\n"
                             "\tTile location\t\t: 2,1\n"
                             "\tTile size\t\t: 1920x2160\n";
    const std::string bezels = "\tBezel information\n"
                               "\t\tPixel multiplier\t: 1\n"
                               "\t\tTop bezel\t\t: 2\n"
                               "\t\tBottom bezel\t\t: 3\n"
                               "\t\tRight bezel\t\t: 4\n"
                               "\t\tLeft bezel\t\t: 5\n";
    const std::string tail = "\tTopology ID\n"
                             "\tVendor ID\t\t: ABC\n"
                             "\tProduct ID Code\t\t: 1234\n"
                             "\tDisplay Serial Number\t: 4294967295\n"
                             "\tSingle enclosure\t: yes\n"
                             "\tBehaviour\n"
                             "\tSome tiles driven\t: Not described\n"
                             "\tOnly one tile driven\t: Not described\n";
    Bytes payload = RIGHT_HALF;
    // Bytes 8-12 are the pixel multiplier and the top, bottom, right and left bezels; they are
    // printed only once bit 6 of byte 0 is set.
    payload[8] = 1;
    payload[9] = 2;
    payload[10] = 3;
    payload[11] = 4;
    payload[12] = 5;
    // An all-ones serial prints as 4294967295, not as a negative number.
    payload[18] = payload[19] = payload[20] = payload[21] = 0xFF;
    EXPECT_EQ(head + tail, printed(Block(payload)));
    payload[0] |= 0x40;
    EXPECT_EQ(head + bezels + tail, printed(Block(payload)));
}

TEST(TiledDisplayTopologyDataBlock, NamesEveryBehaviour) {
    // Only-tile values 4 to 7 print Reserved and 8 prints nothing; the subset behaviour names 0
    // and 1, prints Reserved for 2 and 3, and prints nothing for 4.
    const std::vector<std::pair<int, const char*>> onlyTile = {{0, "Not described"},
                                                               {1, "Shown at the tile's location"},
                                                               {2, "Scaled to fit the entire display"},
                                                               {3, "Cloned to every tile"},
                                                               {4, "Reserved"},
                                                               {7, "Reserved"},
                                                               {8, ""}};
    for (auto const& [value, name] : onlyTile) {
        SCOPED_TRACE(value);
        std::ostringstream os;
        os << static_cast<Block::OnlyTileBehaviour>(value);
        EXPECT_EQ(name, os.str());
    }
    const std::vector<std::pair<int, const char*>> subset = {
        {0, "Not described"}, {1, "Shown at the tile's location"}, {2, "Reserved"}, {3, "Reserved"}, {4, ""}};
    for (auto const& [value, name] : subset) {
        SCOPED_TRACE(value);
        std::ostringstream os;
        os << static_cast<Block::TileInSubsetBehaviour>(value);
        EXPECT_EQ(name, os.str());
    }
}

} // namespace
} // namespace qx::sys
