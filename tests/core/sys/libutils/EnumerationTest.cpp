/*
 * Checks printing and reading of enumerations through name tables. StreamOut prints the name for
 * an in-range value and otherwise "Unknown Enumerator Value (n)" in decimal, for signed, 8-bit and
 * 64-bit underlying types. An explicit count can shorten the table, and a null name sets failbit.
 * StreamIn reads one token, accepts only an exact name and leaves the target unchanged otherwise.
 */
#include "core/sys/libutils/Enumeration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace qx::sys::enumeration {
namespace {

// The three underlying types cover a signed 32-bit, an 8-bit and an unsigned 64-bit range.
enum class Colour : std::int32_t { Red, Green, Blue };
enum class Small : std::uint8_t { A, B };
enum class Wide : std::uint64_t { Only };

constexpr const char* COLOUR_NAMES[] = {"Red", "Green", "Blue"};
constexpr const char* SMALL_NAMES[] = {"A", "B"};
constexpr const char* WIDE_NAMES[] = {"Only"};

// N is deduced from the table, so the overload without a count uses the whole table.
template <typename E, std::size_t N>
std::string out(const char* const (&names)[N], E value) {
    std::ostringstream os;
    StreamOut(os, names, value);
    return os.str();
}

TEST(EnumerationStreamOut, NamesAndUnknownValues) {
    struct Case {
        std::string actual;
        std::string expected;
    };
    // The out-of-range cases check the number printed: negative, smallest int32, 65 that must not
    // print as a character, and the largest uint64.
    const std::vector<Case> cases = {
        {out(COLOUR_NAMES, Colour::Red), "Red"},
        {out(COLOUR_NAMES, Colour::Blue), "Blue"},
        {out(COLOUR_NAMES, static_cast<Colour>(3)), "Unknown Enumerator Value (3)"},
        // Negative values must not index before the table.
        {out(COLOUR_NAMES, static_cast<Colour>(-1)), "Unknown Enumerator Value (-1)"},
        {out(COLOUR_NAMES, static_cast<Colour>(INT32_MIN)), "Unknown Enumerator Value (-2147483648)"},
        // An 8-bit enumeration prints a number, not a character.
        {out(SMALL_NAMES, static_cast<Small>(65)), "Unknown Enumerator Value (65)"},
        {out(SMALL_NAMES, Small::B), "B"},
        {out(WIDE_NAMES, static_cast<Wide>(UINT64_MAX)), "Unknown Enumerator Value (18446744073709551615)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(EnumerationStreamOut, CountLimitsTheTable) {
    std::ostringstream os;
    // With a count of 2 only Red and Green are in range, so Blue, value 2, prints as unknown
    // although the table has three names.
    StreamOut(os, 2, COLOUR_NAMES, Colour::Blue);
    EXPECT_EQ(os.str(), "Unknown Enumerator Value (2)");
}

TEST(EnumerationStreamOut, UnknownValueIsDecimalWhateverTheStreamBase) {
    std::ostringstream os;
    // The stream is switched to hex, yet 255 must still print in decimal.
    os << std::hex;
    StreamOut(os, COLOUR_NAMES, static_cast<Colour>(255));
    EXPECT_EQ(os.str(), "Unknown Enumerator Value (255)");
}

TEST(EnumerationStreamOut, NullNameSetsFailbit) {
    // Value 1 selects the null entry, which must print nothing and set failbit.
    const char* const names[] = {"Zero", nullptr};
    std::ostringstream os;
    StreamOut(os, names, static_cast<Colour>(1));
    EXPECT_TRUE(os.fail());
    EXPECT_EQ(os.str(), "");
}

TEST(EnumerationStreamIn, ReadsExactNamesOnly) {
    Colour colour = Colour::Green;
    // "Blue" matches exactly; "red" differs in case from "Red", so the second read fails and
    // colour keeps Blue.
    std::istringstream is("Blue red");
    EXPECT_TRUE(StreamIn(is, COLOUR_NAMES, colour));
    EXPECT_EQ(colour, Colour::Blue);
    EXPECT_FALSE(StreamIn(is, COLOUR_NAMES, colour));
    EXPECT_EQ(colour, Colour::Blue);
}

} // namespace
} // namespace qx::sys::enumeration
