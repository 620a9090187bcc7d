/*
 * Tests the EDID helpers against images built in place rather than read from disk. Edid() copies
 * four 18-byte descriptors into the base block's slots at DESCRIPTOR_AT, fills any extension
 * blocks with a byte pattern, and then reseals every block with Seal() so that its bytes sum to 0.
 * Flipped() and Truncated() make a bad input from a good copy. Each test passes such images to one
 * EdidUtils function and compares the verdict, the returned view or the bytes it left.
 * ExpectVerdicts runs a table of named cases and keeps each case's name in the failure trace.
 */
#include "mtt/EdidUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt::edidutils {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Descriptor = std::array<std::uint8_t, 18>;
using Descriptors = std::array<Descriptor, 4>;

// Index of the checksum within each 128-byte block. It is the block's last byte, and it makes the
// block's bytes sum to 0 modulo 256.
constexpr std::size_t CHECKSUM = 127;
// Base-block offsets of the four descriptor slots, each 18 bytes wide. The last slot ends at 108 +
// 18 = 126, just before the extension count at 126 and the checksum at 127.
constexpr std::array<std::size_t, 4> DESCRIPTOR_AT{54, 72, 90, 108};

// 1920x1080 at 148.5 MHz: the pixel clock is not zero, so this is no display descriptor.
Descriptor Timing() {
    return {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
            0x2C, 0x45, 0x00, 0x56, 0x50, 0x21, 0x00, 0x00, 0x1E};
}

// Builds a display descriptor that is zero everywhere except the tag at byte 3. The zero in bytes
// 0 and 1 is what sets it apart from a timing, as the FindDescriptor cases show.
Descriptor Display(std::uint8_t tag) {
    Descriptor d{};
    d[3] = tag;
    return d;
}

// A serial string descriptor whose 13-byte field holds `field` as it stands, space-padded.
Descriptor SerialField(const std::string& field) {
    // Tag 0xFF marks the serial string. Bytes 5 to 17 are its 13-byte text field, and every caller
    // passes at most 13 characters.
    Descriptor d = Display(0xFF);
    // The field is padded with spaces first, so text shorter than 13 bytes leaves spaces after it.
    // "ABC\n" yields A, B, C, a newline and nine spaces.
    std::fill(d.begin() + 5, d.end(), ' ');
    std::copy(field.begin(), field.end(), d.begin() + 5);
    return d;
}

// Adds the 128 bytes from `start` as unsigned int, and the cast keeps only the sum modulo 256: a
// block summing to 300 gives 44. The buffer must hold `start + 128` bytes.
std::uint8_t Sum(const Bytes& bytes, std::size_t start) {
    return static_cast<std::uint8_t>(std::accumulate(bytes.begin() + start, bytes.begin() + start + 128, 0u));
}

void Seal(Bytes& edid, std::size_t start) {
    // The old checksum is zeroed first so that it does not take part in the sum.
    edid[start + CHECKSUM] = 0;
    // Stores 256 minus the sum, modulo 256. If the other bytes sum to 0x30, the checksum is 0xD0
    // and the block then sums to 0x100, which is 0 in a byte.
    edid[start + CHECKSUM] = static_cast<std::uint8_t>(0u - Sum(edid, start));
}

// A base block with the given descriptors and `extensions` extension blocks of changing
// bytes, every block with a right checksum.
Bytes Edid(const Descriptors& descriptors, std::size_t extensions = 0) {
    // One 128-byte base block plus 128 bytes for each extension, all zero until filled.
    Bytes edid(128 * (1 + extensions));
    // The fixed eight-byte EDID header that HeaderIsValid looks for.
    const Bytes header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header.begin(), header.end(), edid.begin());
    edid[8] = 0x44; // manufacturer and product bytes, so that the block is not all header
    edid[9] = 0x89;
    // Bytes 12 to 15 hold the serial number low byte first, so every built image carries serial
    // number 1.
    edid[12] = 0x01;
    // Week 12, and a year stored as an offset from 1990: 30 means 2020. The date test expects
    // exactly these values back after a refused write.
    edid[16] = 12;
    edid[17] = 30;
    // The extension count, which tells a reader how many blocks follow the base block.
    edid[126] = static_cast<std::uint8_t>(extensions);
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        std::copy(descriptors[i].begin(), descriptors[i].end(), edid.begin() + DESCRIPTOR_AT[i]);
    }
    // Extension bytes take i * 7 truncated to a byte, so each extension differs from the others.
    // Byte 300 gets 2100 mod 256 = 52.
    for (std::size_t i = 128; i < edid.size(); ++i) {
        edid[i] = static_cast<std::uint8_t>(i * 7);
    }
    // Sealing runs last because each checksum covers every other byte of its block, descriptors
    // included.
    for (std::size_t start = 0; start < edid.size(); start += 128) {
        Seal(edid, start);
    }
    return edid;
}

// Two timings, a 0xFC-tagged descriptor and a tag-0 one: no serial string is present, and every
// block's checksum is right.
Bytes PlainEdid(std::size_t extensions = 0) {
    return Edid({Timing(), Timing(), Display(0xFC), Display(0x00)}, extensions);
}

// Takes the image by value and flips the lowest bit of one byte. This spoils that block's checksum
// and, inside bytes 0 to 7, the header.
Bytes Flipped(Bytes edid, std::size_t index) {
    edid[index] ^= 0x01;
    return edid;
}

// Takes the image by value. Shrinking it drops the tail, and a shortened block keeps the old
// checksum byte only if byte 127 survives.
Bytes Truncated(Bytes edid, std::size_t size) {
    edid.resize(size);
    return edid;
}

struct VerdictCase {
    const char* name;
    Bytes edid;
    bool valid;
};

// Runs each case through `check`. SCOPED_TRACE adds the case name to any failure, so one table
// entry can be told from another.
template <typename Check>
void ExpectVerdicts(const std::vector<VerdictCase>& cases, Check check) {
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.edid), c.valid);
    }
}

// Sizes that are whole multiples of 128 pass, from one block (128) to eight (1024). 130 is not
// whole, and 1152 is nine blocks.
TEST(EdidUtilsTest, SizeIsValidAcceptsOneToEightWholeBlocks) {
    const std::vector<std::pair<std::size_t, bool>> cases{
        {0, false}, {127, false}, {128, true}, {130, false}, {256, true}, {1024, true}, {1152, false},
    };
    for (const auto& [size, valid] : cases) {
        SCOPED_TRACE(size);
        EXPECT_EQ(EdidUtils::SizeIsValid(size), valid);
    }
}

// The 127-byte case still has an intact header, so the refusal shows that a whole block is
// required, not only eight bytes.
TEST(EdidUtilsTest, HeaderIsValidNeedsTheFixedHeaderInAWholeBlock) {
    ExpectVerdicts(
        {
            {"valid", PlainEdid(), true},
            {"last byte 01", Flipped(PlainEdid(), 7), false},
            {"first byte 01", Flipped(PlainEdid(), 0), false},
            {"127 bytes", Truncated(PlainEdid(), 127), false},
            {"empty", {}, false},
        },
        [](const Bytes& edid) { return EdidUtils::HeaderIsValid(edid); });
}

TEST(EdidUtilsTest, BlockChecksumIsTheByteThatMakesTheBlockSumToZero) {
    Bytes edid = PlainEdid();
    const std::uint8_t right = edid[CHECKSUM];
    EXPECT_EQ(EdidUtils::CalculateBlockChecksum(edid), right);
    EXPECT_TRUE(EdidUtils::CheckBlockChecksum(edid));

    edid[CHECKSUM] = static_cast<std::uint8_t>(right + 1);
    EXPECT_EQ(EdidUtils::CalculateBlockChecksum(edid), right); // byte 127 is not summed
    EXPECT_FALSE(EdidUtils::CheckBlockChecksum(edid));

    // A buffer that ends before byte 127 is refused rather than read past.
    const Bytes shortBlock = Truncated(edid, 127);
    // A buffer that is too short gives a checksum of 0 instead of a partial sum.
    EXPECT_EQ(EdidUtils::CalculateBlockChecksum(shortBlock), 0);
    EXPECT_FALSE(EdidUtils::CheckBlockChecksum(shortBlock));
    EXPECT_FALSE(EdidUtils::CheckBlockChecksum({}));
}

TEST(EdidUtilsTest, CheckEdidChecksumsChecksEveryWholeBlock) {
    ExpectVerdicts(
        {
            {"three blocks", PlainEdid(2), true},
            {"base block wrong", Flipped(PlainEdid(2), 40), false},
            {"third block wrong", Flipped(PlainEdid(2), 300), false},
            // Bytes 128 to 199 of a cut second block no longer sum to 0.
            {"partial block ignored", Truncated(PlainEdid(1), 200), true},
            {"first of 200 bytes wrong", Flipped(Truncated(PlainEdid(1), 200), 5), false},
            {"empty", {}, true},
        },
        [](const Bytes& edid) { return EdidUtils::CheckEdidChecksums(edid); });
}

TEST(EdidUtilsTest, FindDescriptorTakesTheFirstDisplayDescriptorWithTheTag) {
    // Bytes 0 and 1 are a timing's pixel clock, bytes 2 and 4 part of its geometry: a timing
    // whose byte 3 happens to be a tag is no display descriptor.
    const auto taggedWithByteSet = [](std::size_t index) {
        Descriptor d = Display(0xFF);
        d[index] = 0x01;
        return Descriptors{d, Timing(), Timing(), Timing()};
    };
    struct Case {
        const char* name;
        Descriptors descriptors;
        std::uint8_t tag;
        std::optional<std::size_t> offset;
    };
    const std::vector<Case> cases{
        {"serial string at 90", {Timing(), Display(0xFC), Display(0xFF), Timing()}, 0xFF, 90},
        {"first of two free", {Timing(), Display(0x00), Display(0xFF), Display(0x00)}, 0x00, 72},
        {"last slot", {Timing(), Timing(), Timing(), Display(0xFF)}, 0xFF, 108},
        {"byte 0 set", taggedWithByteSet(0), 0xFF, std::nullopt},
        {"byte 1 set", taggedWithByteSet(1), 0xFF, std::nullopt},
        {"byte 2 set", taggedWithByteSet(2), 0xFF, std::nullopt},
        {"byte 4 set", taggedWithByteSet(4), 0xFF, std::nullopt},
        {"only timings", {Timing(), Timing(), Timing(), Timing()}, 0x00, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes edid = Edid(c.descriptors);
        const auto found = EdidUtils::FindDescriptor(edid, c.tag);
        if (c.offset) {
            // The comparison is by pointer, so the result must be a view into `edid` itself at the
            // slot's offset, not a copy.
            EXPECT_EQ(found.data(), edid.data() + *c.offset);
            EXPECT_EQ(found.size(), 18u);
        } else {
            EXPECT_TRUE(found.empty());
        }
    }
    const Bytes edid = Edid({Timing(), Timing(), Display(0xFF), Timing()});
    // Slot 2 (bytes 90 to 107) lies wholly inside the 126 bytes, yet a buffer shorter than a block
    // finds nothing.
    EXPECT_TRUE(EdidUtils::FindDescriptor(Truncated(edid, 126), 0xFF).empty());
}

TEST(EdidUtilsTest, SerialNumberIsLittleEndianAndOnlyTheBaseChecksumChanges) {
    Bytes edid = PlainEdid(1);
    // A copy of the extension block, taken before the write, to show that only the base block
    // changes.
    const Bytes extension(edid.begin() + 128, edid.end());
    ASSERT_TRUE(EdidUtils::SetSerialNumber(edid, 0x12345678));
    // 0x12345678 is stored low byte first at bytes 12 to 15, which gives 78 56 34 12.
    EXPECT_EQ(Bytes(edid.begin() + 12, edid.begin() + 16), (Bytes{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(EdidUtils::GetSerialNumber(edid), 0x12345678u);
    // The setter reseals the base block, so its bytes sum to 0 again after the edit.
    EXPECT_EQ(Sum(edid, 0), 0);
    EXPECT_EQ(Bytes(edid.begin() + 128, edid.end()), extension);

    Bytes shortBlock = Truncated(edid, 127);
    const Bytes before = shortBlock;
    // A 127-byte buffer is refused, and the check on the next line shows that not even the serial
    // bytes were written.
    EXPECT_FALSE(EdidUtils::SetSerialNumber(shortBlock, 1));
    EXPECT_EQ(shortBlock, before);
    EXPECT_EQ(EdidUtils::GetSerialNumber(shortBlock), 0u);
    EXPECT_FALSE(EdidUtils::SetSerialNumber({}, 1));
}

TEST(EdidUtilsTest, SetSerialStringFillsTheSerialOrAFreeDescriptor) {
    const Descriptor free = Display(0x00);
    const Descriptor name = Display(0xFC);
    struct Case {
        const char* name;
        Descriptors before;
        std::string text;
        bool ok;
        Descriptors after;
    };
    // Text under 13 characters gets a newline terminator and then space padding, while 13
    // characters fill the field with no terminator and 14 are refused. An existing serial string
    // is reused even when a free slot comes before it. With no serial string, the text goes into
    // the free slot. Empty text turns the serial slot into a free, all-zero one.
    const std::vector<Case> cases{
        {"short text, terminated", {Timing(), name, SerialField("OLD\n"), free}, "ABC", true,
         {Timing(), name, SerialField("ABC\n"), free}},
        {"12 characters end in \\n", {Timing(), name, SerialField("X\n"), free}, "ABCDEFGHIJKL", true,
         {Timing(), name, SerialField("ABCDEFGHIJKL\n"), free}},
        {"13 characters fill the field", {Timing(), name, SerialField("X\n"), free}, "ABCDEFGHIJKLM", true,
         {Timing(), name, SerialField("ABCDEFGHIJKLM"), free}},
        {"serial string before an earlier free one", {Timing(), free, SerialField("X\n"), name}, "AB", true,
         {Timing(), free, SerialField("AB\n"), name}},
        {"into the free descriptor", {Timing(), name, Timing(), free}, "AB", true,
         {Timing(), name, Timing(), SerialField("AB\n")}},
        {"empty text clears the serial string", {Timing(), name, SerialField("ABC\n"), free}, "", true,
         {Timing(), name, free, free}},
        {"empty text without a serial string", {Timing(), name, Timing(), free}, "", true,
         {Timing(), name, Timing(), free}},
        {"14 characters", {Timing(), name, SerialField("X\n"), free}, "ABCDEFGHIJKLMN", false,
         {Timing(), name, SerialField("X\n"), free}},
        {"nowhere to go", {Timing(), Timing(), Timing(), name}, "AB", false, {Timing(), Timing(), Timing(), name}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes edid = Edid(c.before, 1);
        EXPECT_EQ(EdidUtils::SetSerialString(edid, c.text), c.ok);
        // The expected image carries its own right checksums, so this checks byte 127 too.
        EXPECT_EQ(edid, Edid(c.after, 1));
    }
    // A 127-byte buffer is refused and stays all zero, so nothing was written past or into it.
    Bytes shortBlock(127);
    EXPECT_FALSE(EdidUtils::SetSerialString(shortBlock, "AB"));
    EXPECT_EQ(shortBlock, Bytes(127));
}

TEST(EdidUtilsTest, GetSerialStringReadsUpToTheTerminator) {
    struct Case {
        const char* name;
        Descriptor serial;
        bool ok;
        std::string text;
    };
    const std::vector<Case> cases{
        {"terminated", SerialField("ABC\n"), true, "ABC"},
        {"padding before the terminator kept", SerialField("AB  \nCD"), true, "AB  "},
        {"13 characters", SerialField("ABCDEFGHIJKLM"), true, "ABCDEFGHIJKLM"},
        {"no serial string", Display(0x00), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes edid = Edid({Timing(), Display(0xFC), c.serial, Display(0x00)});
        // The output starts as "stale" to show that it is overwritten even when reading fails: the
        // empty-buffer check expects "".
        std::string text = "stale";
        EXPECT_EQ(EdidUtils::GetSerialString(edid, text), c.ok);
        EXPECT_EQ(text, c.text);
    }
    std::string text = "stale";
    EXPECT_FALSE(EdidUtils::GetSerialString({}, text));
    EXPECT_EQ(text, "");
}

TEST(EdidUtilsTest, ManufacturingDateIsWeekAndYearSince1990) {
    struct Case {
        std::uint8_t week;
        std::uint32_t year;
        bool ok;
    };
    // The week byte is taken as given, so 0 and 255 pass. The year must fit one byte above 1990,
    // giving 1990 to 2245 (2245 - 1990 = 255). 2246 and 1989 are refused, and the image is left
    // unchanged.
    const std::vector<Case> cases{
        {1, 1990, true}, {52, 2023, true}, {0, 2245, true}, {255, 2000, true}, {1, 2246, false}, {1, 1989, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + ":" + std::to_string(c.week));
        Bytes edid = PlainEdid();
        const Bytes before = edid;
        EXPECT_EQ(EdidUtils::SetManufacturingDate(edid, c.week, c.year), c.ok);
        if (c.ok) {
            EXPECT_EQ(edid[16], c.week);
            EXPECT_EQ(edid[17], c.year - 1990);
            EXPECT_EQ(Sum(edid, 0), 0);
        } else {
            EXPECT_EQ(edid, before);
        }
        std::uint8_t week = 0;
        std::uint32_t year = 0;
        EdidUtils::GetManufacturingDate(edid, week, year);
        // After a refusal, the getter reads back the builder's values: week 12 and year 1990 + 30
        // = 2020.
        EXPECT_EQ(week, c.ok ? c.week : 12);
        EXPECT_EQ(year, c.ok ? c.year : 2020u);
    }
    std::uint8_t week = 9;
    std::uint32_t year = 9;
    // For a buffer shorter than a block, both outputs are set to 0 rather than left at 9.
    EdidUtils::GetManufacturingDate(Bytes(127), week, year);
    EXPECT_EQ(week, 0);
    EXPECT_EQ(year, 0u);
    EXPECT_FALSE(EdidUtils::SetManufacturingDate({}, 1, 2000));
}

TEST(EdidUtilsTest, PrintShowsEachBlockAsSixteenLinesOfEightBytes) {
    Bytes edid(256);
    // The bytes 0 to 255 make each printed value show its own position.
    std::iota(edid.begin(), edid.end(), 0);
    std::ostringstream out;
    EdidUtils::Print(edid, out);
    std::vector<std::string> lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    // Two blocks at 16 rows of eight bytes each, plus one empty line after each block: 2 × (16 +
    // 1) = 34 lines.
    ASSERT_EQ(lines.size(), 34u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        const bool blockEnd = i == 16 || i == 33;
        // Each row is eight bytes, each printed as two hex digits and a space, so 8 × 3 = 24
        // characters.
        EXPECT_EQ(lines[i].size(), blockEnd ? 0u : 24u);
    }
    EXPECT_EQ(lines[0], "00 01 02 03 04 05 06 07 ");
    EXPECT_EQ(lines[17], "80 81 82 83 84 85 86 87 ");
    EXPECT_EQ(lines[32], "F8 F9 FA FB FC FD FE FF ");
    EXPECT_EQ(out.str().back(), '\n');
}

TEST(EdidUtilsTest, PrintRefusesASizeThatIsNoEdid) {
    // Size 0 prints nothing at all. Other invalid sizes print one error line with the size in
    // decimal.
    const std::vector<std::pair<std::size_t, std::string>> cases{
        {0, ""},
        {130, "ERROR: EDID size not valid (130)\n"},
        {1152, "ERROR: EDID size not valid (1152)\n"},
    };
    for (const auto& [size, text] : cases) {
        SCOPED_TRACE(size);
        std::ostringstream out;
        out << std::hex; // a caller's base does not leak into the size
        EdidUtils::Print(Bytes(size, 0xAB), out);
        EXPECT_EQ(out.str(), text);
    }
}

} // namespace
} // namespace qx::vorn::qx3::mtt::edidutils
