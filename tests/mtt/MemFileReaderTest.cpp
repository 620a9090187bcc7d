/*
 * Tests MemFileReader, which turns a text .mem file into one ProgrammingData block. An '@' line
 * sets the hexadecimal address and later lines of hex bytes append data, while '#' comments, blank
 * lines, leading blanks and carriage returns are ignored. Anything but exactly one addressed block
 * with data throws a fixed message, and so does a failed stream. Text written by WriteMemFile must
 * read back unchanged.
 */
#include "mtt/MemFileReader.h"

#include "mtt/MemUtil.h"
#include "tests/mtt/SimulatedMttDevice.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt {
namespace {

using qx::test::Bytes;
using qx::test::ErrorText;

// Wraps the text in a string stream because readData takes an input stream.
ProgrammingData Read(const std::string& text) {
    std::istringstream stream(text);
    return MemFileReader().readData(stream);
}

TEST(MemFileReaderTest, ReadsOneAddressedBlock) {
    struct Case {
        std::string name;
        std::string text;
        std::uint32_t address;
        Bytes data;
    };
    // An address line met before any data replaces the earlier one, as "@100" then "@200" shows.
    const std::vector<Case> cases{
        {"plain", "@600000\nFF 00\n", 0x600000, {0xFF, 0x00}},
        {"0x prefix", "@0x600000\nFF 00\n", 0x600000, {0xFF, 0x00}},
        {"leading blanks on both lines", "   @0X600000\n\t FF 00", 0x600000, {0xFF, 0x00}},
        {"blank after the marker", "@ 600000\nFF\n", 0x600000, {0xFF}},
        {"carriage returns", "@600000\r\nFF 00\r\n01\r\n", 0x600000, {0xFF, 0x00, 0x01}},
        {"comments and blank lines anywhere", "# config\n\n@10\n# data\n1 2\n\n  \n3\n", 0x10, {1, 2, 3}},
        {"the last of two address lines", "@100\n@200\n7\n", 0x200, {7}},
        {"address digits end at the first other character", "@12G4\n7\n", 0x12, {7}},
        {"data lines append", "@1\n01 02 03\n04\n", 1, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgrammingData block = Read(c.text);
        EXPECT_EQ(block.address, c.address);
        EXPECT_EQ(block.data, c.data);
    }
}

TEST(MemFileReaderTest, RefusesAnythingButExactlyOneAddressedBlock) {
    const std::string noAddress = "ERROR: Invalid .mem file format. No address is specified for data block.";
    const std::string twoBlocks = "ERROR: Invalid .mem file format. Expected only one data block present.";
    const std::string empty = "ERROR: Invalid .mem file format.";
    struct Case {
        std::string name;
        std::string text;
        std::string error;
    };
    // Address 0 counts as no address, so it also undoes a nonzero address given before it. An
    // address line after data starts a second block, which is refused.
    const std::vector<Case> cases{
        {"address 0", "@0\nFF\n", noAddress},
        {"data before any address", "FF\n@600000\n", noAddress},
        {"marker without a number", "@zz\nFF\n", noAddress},
        {"later address 0 undoes an address", "@600000\n@0\nFF\n", noAddress},
        {"address after data", "@600000\nFF\n@700000\n00\n", twoBlocks},
        {"comments and blank lines only", "# nothing\n\n   \n", empty},
        {"address without data", "@600000\n", empty},
        {"nothing at all", "", empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorText([&] { return Read(c.text); }), c.error);
    }
    // Even well-formed text is refused when the stream is already in a failed state.
    std::istringstream failed("@1\n1\n");
    failed.setstate(std::ios::failbit);
    EXPECT_EQ(ErrorText([&] { return MemFileReader().readData(failed); }), "Invalid input stream");
}

TEST(MemFileReaderTest, WrittenTextReadsBack) {
    // The round trip covers address 0xFFFFFFFF and 18 bytes, which WriteMemFile splits over two
    // lines of 16 and 2.
    const std::vector<ProgrammingData> blocks{
        {0x1, {0x00}},
        {0xE00000, Bytes(16, 0x5A)},
        {0xFFFFFFFF, {0xFF, 0x00, 0x7F, 0x80, 0x01, 0x10, 0xAA, 0x55, 0x0F, 0xF0, 0xC3, 0x3C, 0x99, 0x66, 0x12, 0x34,
                      0x56, 0x78}},
    };
    for (const ProgrammingData& block : blocks) {
        SCOPED_TRACE(block.address);
        std::stringstream text;
        WriteMemFile(text, block.data, block.address);
        const ProgrammingData back = MemFileReader().readData(text);
        EXPECT_EQ(back.address, block.address);
        EXPECT_EQ(back.data, block.data);
    }
}

} // namespace
} // namespace qx::vorn::qx3::mtt
