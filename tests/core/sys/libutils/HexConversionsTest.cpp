/*
 * Tests the hex helpers: single digits to nibbles and back; fixed-width upper-case strings for
 * bytes, integers and pointers; byte buffers to text and back; and strict parsing into 16- and
 * 32-bit numbers. The byte-level functions turn any non-digit into 0. HexStringToU16 and
 * HexStringToU32 instead throw std::invalid_argument with a message that names the function.
 */
#include "core/sys/libutils/HexConversions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::sys {
namespace {

TEST(HexConversions, DigitsToValues)
{
    struct Case {
        char digit;
        std::uint8_t value;
    };
    // Both upper and lower case are accepted. Any other character, including bytes above 0x7F,
    // maps to 0 instead of failing.
    const std::vector<Case> cases = {
        {'0', 0x0}, {'9', 0x9}, {'a', 0xA}, {'f', 0xF}, {'A', 0xA}, {'F', 0xF},
        {'g', 0x0}, {'G', 0x0}, {' ', 0x0}, {'/', 0x0}, {':', 0x0}, {'\xFF', 0x0}, {'\xB1', 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("digit ") + c.digit);
        EXPECT_EQ(c.value, HexCharToNibble(c.digit));
        EXPECT_EQ(c.value, HexCharToLowNibble(c.digit));
        // The high-nibble form returns the value already shifted into bits 4 to 7, e.g. 'a' gives
        // 0xA0.
        EXPECT_EQ(c.value << 4, HexCharToHighNibble(c.digit));
    }
    EXPECT_EQ(0xABu, HexCharsToByte('a', 'B'));
    // Each character is converted on its own, so an invalid one zeros only its own nibble: 'G','1'
    // gives 0x01 and 'F','x' gives 0xF0.
    EXPECT_EQ(0x01u, HexCharsToByte('G', '1'));
    EXPECT_EQ(0xF0u, HexCharsToByte('F', 'x'));
}

TEST(HexConversions, ValuesToDigits)
{
    // Only the low four bits are used, so 0x3C gives 'C'. Digits come out in upper case.
    EXPECT_EQ('C', nibbleToHexChar(0x3C));
    EXPECT_EQ('C', LowNibbleToHexChar(0x3C));
    EXPECT_EQ('3', HighNibbleToHexChar(0x3C));

    // A sentinel third byte shows whether anything is written past the two digits.
    char out[3] = {'x', 'x', 'x'};
    ByteToHexChars(0xA5, out);
    EXPECT_EQ('A', out[0]);
    EXPECT_EQ('5', out[1]);
    EXPECT_EQ('x', out[2]) << "no terminator is written";
}

TEST(HexConversions, FixedWidthForms)
{
    EXPECT_EQ("00", ByteToHexString(0x00));
    EXPECT_EQ("0F", ByteToHexString(0x0F));
    EXPECT_EQ("FF", U8ToHexString(0xFF));
    EXPECT_EQ("00AB", U16ToHexString(0xAB));
    EXPECT_EQ("FEDC", U16ToHexString(0xFEDC));
    EXPECT_EQ("0000000C", U32ToHexString(12));
    EXPECT_EQ("89ABCDEF", U32ToHexString(0x89ABCDEFu));
    EXPECT_EQ("0123456789ABCDEF", U64ToHexString(0x0123456789ABCDEFull));
    EXPECT_EQ("FFFFFFFFFFFFFFFF", U64ToHexString(~0ull));
    EXPECT_EQ("0000000000000000", PointerToHexString(nullptr));
    // Pointers are padded to 16 digits, so small addresses get leading zeros.
    EXPECT_EQ("00000000DEADBEE0", PointerToHexString(reinterpret_cast<const void*>(std::uintptr_t{0xDEADBEE0})));
}

TEST(HexConversions, BytesRoundTrip)
{
    const std::vector<std::uint8_t> bytes = {0x00, 0x0A, 0x1B, 0xFF};
    EXPECT_EQ("000A1BFF", BytesToHexString(bytes));
    EXPECT_EQ("0A1B", BytesToHexString(bytes.data() + 1, 2));
    EXPECT_EQ("", BytesToHexString(std::vector<std::uint8_t>{}));
    EXPECT_EQ(bytes, HexStringToBytes(BytesToHexString(bytes)));

    struct Case {
        std::string text;
        std::vector<std::uint8_t> bytes;
    };
    // Odd-length text yields no bytes at all ("abc"). In even-length text a bad digit becomes a 0
    // nibble, so "1\xFF" gives 0x10.
    const std::vector<Case> cases = {
        {"0a1B", {0x0A, 0x1B}},
        {"", {}},
        {"abc", {}},
        {"G1", {0x01}},
        {"1\xFF", {0x10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.bytes, HexStringToBytes(c.text));
    }
}

TEST(HexConversions, HexStringToNumbers)
{
    struct Case {
        std::string text;
        std::uint32_t value;
    };
    // Empty text parses as 0. Up to four digits are accepted, in either case.
    const std::vector<Case> u16 = {{"", 0}, {"0", 0}, {"1f", 0x1F}, {"00aB", 0xAB}, {"FFFF", 0xFFFF}};
    for (const Case& c : u16) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value, HexStringToU16(c.text));
    }
    const std::vector<Case> u32 = {{"", 0}, {"12345678", 0x12345678}, {"fFfFfFfF", 0xFFFFFFFF}, {"00000001", 1}};
    for (const Case& c : u32) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value, HexStringToU32(c.text));
    }
}

TEST(HexConversions, HexStringToNumbersRejectBadText)
{
    struct Case {
        std::string text;
        bool u32;
        std::string message;
    };
    const std::string u16Long = "String passed to HexStringToU16 is too long";
    const std::string u16Digit = "Invalid hex digit in HexStringToU16";
    const std::string u32Long = "String passed to HexStringToU32 is too long";
    const std::string u32Digit = "Invalid hex digit in HexStringToU32";
    // Prefixes, leading or trailing spaces, signs and non-ASCII bytes are all rejected, with no
    // trimming first.
    const std::vector<Case> cases = {
        {"12345", false, u16Long},
        {"0x1", false, u16Digit},
        {" 1", false, u16Digit},
        {"1g", false, u16Digit},
        {"\xFF", false, u16Digit},
        {"123456789", true, u32Long},
        {"0x1F", true, u32Digit},
        {"1F ", true, u32Digit},
        {"-1", true, u32Digit},
        {"\xE9", true, u32Digit},
        // Length is checked before the digits.
        {"0x1234567", true, u32Long},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            if (c.u32) {
                (void)HexStringToU32(c.text);
            } else {
                (void)HexStringToU16(c.text);
            }
            // Reached only if the call returned, which counts as a failure for every case.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(c.message, e.what());
        }
    }
}

} // namespace
} // namespace qx::sys
