/*
 * Tests the .mem text helpers: turning a line of hex runs into bytes, splitting a stream into
 * lines, and writing an address line with data lines.
 */
#include "mtt/MemUtil.h"

#include "tests/mtt/SimulatedMttDevice.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt {
namespace {

using qx::test::Bytes;
using qx::test::ErrorText;

TEST(MemUtilTest, ConvertTextToBinaryReadsEachSpaceSeparatedRun) {
    struct Case {
        std::string line;
        Bytes bytes;
    };
    // Runs split only at spaces, and each is read as hexadecimal with only its low 8 bits kept, so
    // "1FF" (0x1FF) gives 0xFF and "-1" gives 0xFF. Characters after the digits in a run are
    // ignored, as in "2g".
    const std::vector<Case> cases{
        {"01\t02", {0x01}},      // only the space separates
        {"1  2", {0x01, 0x02}},
        {"1FF", {0xFF}},         // low 8 bits
        {"zz", {0x00}},          // no digits
        {"0x1A 2g", {0x1A, 0x02}},
        {"-1", {0xFF}},
        {"123456789ABCDEF0123", {0xFF}}, // beyond 64 bits the conversion saturates
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.line + "\"");
        EXPECT_EQ(ConvertTextToBinary(c.line), c.bytes);
    }
}

TEST(MemUtilTest, LinesFromStreamKeepTheEmptyLastLine) {
    std::istringstream text("a\n\nb\n");
    // A trailing newline yields an empty last line; text without one ends at its last line.
    EXPECT_EQ(MemFileLinesFromStream(text), (std::vector<std::string>{"a", "", "b", ""}));
    std::istringstream unterminated("a\nb");
    EXPECT_EQ(MemFileLinesFromStream(unterminated), (std::vector<std::string>{"a", "b"}));

    std::istringstream spent("x");
    // A stream already at end of file is refused rather than read as no lines.
    spent.setstate(std::ios::eofbit);
    EXPECT_EQ(ErrorText([&] { return MemFileLinesFromStream(spent); }), "Invalid input stream");
}

TEST(MemUtilTest, WriteMemFileWritesSixteenBytesALine) {
    std::ostringstream two;
    WriteMemFile(two, {0x01, 0xAB}, 0x600000);
    EXPECT_EQ(two.str(), "@00600000\n  01 AB\n");

    Bytes seventeen(17);
    for (std::size_t i = 0; i < seventeen.size(); ++i) {
        seventeen[i] = static_cast<std::uint8_t>(i * 16);
    }
    std::ostringstream lines;
    WriteMemFile(lines, seventeen, 0xA);
    // Seventeen bytes give one line of 16 and a second line of 1, and the address is padded to 8
    // uppercase hex digits.
    EXPECT_EQ(lines.str(), "@0000000A\n  00 10 20 30 40 50 60 70 80 90 A0 B0 C0 D0 E0 F0\n  00\n");

    // The stream stays set for hexadecimal output.
    lines.str("");
    // Zero fill and uppercase also remain set: 171 is 0xAB, padded to "00AB".
    lines << std::setw(4) << 171;
    EXPECT_EQ(lines.str(), "00AB");
}

} // namespace
} // namespace qx::vorn::qx3::mtt
