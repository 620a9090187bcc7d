/*
 * Tests the StringUtils free functions: printf-style formatting into narrow and wide strings,
 * case-insensitive comparison and case mapping, trimming, quote handling, splitting into tokens
 * and bytes, and parsing and printing numbers and booleans. Most tests run one table of cases
 * through every overload, narrow and wide or pointer and std::string, so the overloads are held to
 * one behaviour. widen copies each byte to one wide unit and is used only on ASCII text. patterned
 * makes text in which each position shows a known letter.
 */
#include "core/sys/libutils/StringUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::sys {
namespace {

using namespace std::string_literals;

std::wstring widen(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// A text whose every position is recognisable, so truncation or a shifted
// copy shows.
std::string patterned(std::size_t length)
{
    std::string text(length, ' ');
    for (std::size_t i = 0; i < length; ++i) {
        // Position i holds 'a' + i % 26, so index 27 holds 'b'.
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

// --- Formatting -------------------------------------------------------------

TEST(StringUtilsPrintf, OutputAroundBufferGrowthIsComplete)
{
    // The first attempt holds 129 characters for the two-character format
    // "%s"; longer output needs the second, resized attempt.
    for (std::size_t length : {0u, 1u, 127u, 128u, 129u, 130u, 131u, 1000u, 70000u}) {
        // The bracketed form adds two characters around the argument, so each length also checks
        // the growth boundary shifted by two.
        SCOPED_TRACE(length);
        const std::string argument = patterned(length);
        EXPECT_EQ(argument, stringprintf("%s", argument.c_str()));
        EXPECT_EQ("<" + argument + ">", stringprintf("<%s>", argument.c_str()));
    }
    // Mixed conversions in one call: 31 printed with %x gives 1f, and 2.5 printed with %.2f gives
    // 2.50.
    EXPECT_EQ("7 -3 0x1f 2.50 x", stringprintf("%d %d 0x%x %.2f %c", 7, -3, 31u, 2.5, 'x'));
}

TEST(StringUtilsPrintf, KeepsNulFromCharacterArgument)
{
    // The %c argument 0 puts a NUL inside the result, and the returned length still covers the
    // text after it.
    EXPECT_EQ("a\0b"s, stringprintf("a%cb", 0));
    const std::string head = patterned(200);
    // With 200 characters before the NUL, the output is longer than the 129-character first
    // attempt, so the NUL must survive the resized attempt as well.
    EXPECT_EQ(head + '\0' + "tail", stringprintf("%s%ctail", head.c_str(), 0));
}

TEST(StringUtilsPrintf, PersistentFormatterErrorGivesEmptyText)
{
    // In the C locale a non-ASCII wide character cannot be converted, so the
    // formatter fails on every attempt whatever the buffer size.
    ASSERT_STREQ("C", std::setlocale(LC_CTYPE, nullptr));
    // The assertion above guards the precondition: in another locale é could convert and the empty
    // results would not follow.
    EXPECT_EQ("", stringprintf("%ls", L"\u00e9"));
    EXPECT_EQ("", stringprintf("before %ls after", L"x\u00e9"));
    EXPECT_EQ("ok", stringprintf("%ls", L"ok")) << "ASCII wide text converts";
}

TEST(StringUtilsWPrintf, FormatsUpTo1022CharactersElseEmpty)
{
    // %lc takes a wint_t, hence the cast. %d, %ls and %lc all format here.
    EXPECT_EQ(L"5-abc-\u00e9", wstringprintf(L"%d-%ls-%lc", 5, L"abc", static_cast<wint_t>(L'\u00e9')));
    const std::wstring fits(1022, L'w');
    // 1022 output characters fit, while 1023 gives an empty string. The limit applies to the whole
    // output, so the 1022 characters plus "!" also give empty.
    EXPECT_EQ(fits, wstringprintf(L"%ls", fits.c_str()));
    const std::wstring tooLong(1023, L'w');
    EXPECT_EQ(L"", wstringprintf(L"%ls", tooLong.c_str()));
    EXPECT_EQ(L"", wstringprintf(L"%ls!", fits.c_str()));
}

// --- Comparison and case ----------------------------------------------------

TEST(StringUtilsCase, Stricmp)
{
    struct Case {
        const char* first;
        const char* second;
        int expected;
    };
    // The result is the difference of the upper-cased bytes at the first mismatch, e.g. 'Z' - 'A'
    // = 25 for Zeta vs alpha. '_' and '[' have no case, so "a_" vs "A[" gives 95 - 91 = 4. When
    // one text ends first, the result is -1 or 1, not a difference: "" vs "x" gives -1. Byte 0xE9
    // reads as -23, so "\xE9" vs "a" gives -23 - 65 = -88.
    const std::vector<Case> cases = {
        {"abc", "ABC", 0},
        {"", "", 0},
        {"ab", "abc", -1},
        {"", "x", -1},
        {"abc", "ab", 1},
        {"a", "b", 'A' - 'B'},
        {"Zeta", "alpha", 'Z' - 'A'},
        {"a_", "A[", '_' - '['},
        // Bytes of 0x80 and above count as negative and have no case.
        {"\xE9", "a", -23 - 'A'},
        {"a", "\xE9", 'A' + 23},
        {"\xE9x", "\xE9X", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " vs " + c.second);
        EXPECT_EQ(c.expected, stricmp(c.first, c.second));
    }
}

TEST(StringUtilsCase, CaseInsensitiveMatchAndSearch)
{
    struct Case {
        std::string first;
        std::string second;
        bool expected;
    };
    // Matching stops at the first NUL, so "abc\0x" matches "ABC\0y". Bytes 0xE9 and 0xC9 are not
    // treated as case pairs.
    const std::vector<Case> matches = {
        {"Abc", "aBC", true},
        {"abc", "abcd", false},
        {"", "", true},
        {"a", "b", false},
        {"abc\0x"s, "ABC\0y"s, true},
        {"\xE9", "\xC9", false},
    };
    for (const Case& c : matches) {
        SCOPED_TRACE(c.first + " / " + c.second);
        EXPECT_EQ(c.expected, CaseInsensitiveStringsMatch(c.first, c.second));
    }
    // Both texts are read up to their first NUL: "cd" after the haystack's NUL is not found, and
    // the needle "bc\0zz" searches only for "bc". An empty needle is found even in empty text.
    // "aaab" containing "AAB" needs the search to restart after a partial match.
    const std::vector<Case> searches = {
        {"", "", true},
        {"abc", "", true},
        {"", "a", false},
        {"xxABcd", "abC", true},
        {"ab", "abc", false},
        {"abcd", "cde", false},
        {"aaab", "AAB", true},
        {"abcD", "d", true},
        {"xab\0cd"s, "cd", false},
        {"xabcd", "bc\0zz"s, true},
    };
    for (const Case& c : searches) {
        SCOPED_TRACE(c.first + " / " + c.second);
        EXPECT_EQ(c.expected, CaseInsensitiveSubstringExists(c.first, c.second));
    }
}

TEST(StringUtilsCase, MakeUpperAndLowerMapEveryUnit)
{
    // Every unit is mapped, including 'q' after the embedded NUL. Bytes 0xE9 and 0xFF are left as
    // they are.
    const std::string mixed = "aBz-09[\xE9\xFF\0q"s;
    EXPECT_EQ("ABZ-09[\xE9\xFF\0Q"s, MakeUpper(mixed));
    EXPECT_EQ("abz-09[\xE9\xFF\0q"s, MakeLower(mixed));
    EXPECT_EQ(L"ABZ-09", MakeUpper(std::wstring(L"aBz-09")));
    EXPECT_EQ(L"abz-09", MakeLower(std::wstring(L"aBz-09")));
}

// --- Trimming and quoting ---------------------------------------------------

TEST(StringUtilsTrim, OnlySpaceTabCarriageReturnAndLineFeed)
{
    struct Case {
        std::string text;
        std::string start;
        std::string end;
        std::string both;
    };
    // Only space, tab, CR and LF are trimmed. \f and \v are kept, and because they sit at both
    // ends, the spaces inside them are kept too.
    const std::vector<Case> cases = {
        {" \t\r\n", "", "", ""},
        {"", "", "", ""},
        {"  a b \n", "a b \n", "  a b", "a b"},
        {"\f a \v", "\f a \v", "\f a \v", "\f a \v"},
        {"x", "x", "x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.end, TrimWhitespaceEnd(c.text.c_str()));
        EXPECT_EQ(widen(c.end), TrimWhitespaceEnd(widen(c.text).c_str()));
        EXPECT_EQ(widen(c.start), TrimWhitespaceStart(widen(c.text).c_str()));
        EXPECT_EQ(widen(c.both), TrimWhitespace(widen(c.text).c_str()));
    }
}

TEST(StringUtilsQuotes, ExtractQuotedString)
{
    struct Case {
        std::wstring text;
        bool result;
        std::wstring token;
        std::size_t position;
    };
    // Leading spaces are skipped, but a tab is not skipped and becomes a token of its own. A token
    // starting with a quote runs through the closing quote. A quote inside an unquoted token does
    // not start quoting. An unclosed quote, or text of only spaces, fails and leaves the token
    // empty with the position at the end. On success, the position stands just past the token: 7
    // for the first case.
    const std::vector<Case> cases = {
        {L"  \"a b\" c", true, L"\"a b\"", 7},
        {L"\"abc", false, L"", 4},
        {L"ab\"c d", true, L"ab\"c", 4},
        {L"   ", false, L"", 3},
        {L"", false, L"", 0},
        {L"\t x", true, L"\t", 1},
        {L"\"\"", true, L"\"\"", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        std::wstring::const_iterator position = c.text.begin();
        std::wstring token = L"stale";
        EXPECT_EQ(c.result, ExtractQuotedString(position, c.text.end(), token));
        EXPECT_EQ(c.token, token);
        EXPECT_EQ(c.position, static_cast<std::size_t>(position - c.text.begin()));
    }

    const std::wstring line = L"run \"x y\"  z ";
    std::vector<std::wstring> tokens;
    std::wstring token;
    // The loop ends when extraction fails, so the trailing space produces no empty token.
    for (auto position = line.cbegin(); ExtractQuotedString(position, line.cend(), token);) {
        tokens.push_back(token);
    }
    EXPECT_EQ((std::vector<std::wstring>{L"run", L"\"x y\"", L"z"}), tokens);
}

TEST(StringUtilsQuotes, StripAndAdd)
{
    // One leading quote and one trailing quote are removed where present. A single quote becomes
    // empty, three quotes leave one, and inner quotes stay.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"\"", L""},        {L"\"abc", L"abc"}, {L"abc\"", L"abc"}, {L"\"abc\"", L"abc"},
        {L"\"\"", L""},      {L"", L""},         {L"a\"b", L"a\"b"}, {L"\"\"\"", L"\""},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        std::wstring stripped = text;
        StripQuotes(stripped);
        EXPECT_EQ(expected, stripped);
    }
    EXPECT_EQ(L"\"a b\"", AddQuotes(L"a b"));
    EXPECT_EQ(L"\"\"", AddQuotes(L""));
}

// --- Splitting --------------------------------------------------------------

TEST(StringUtilsSplit, TokenizeAndSplitGiveMaximalRuns)
{
    struct Case {
        std::string text;
        std::string delimiters;
        std::vector<std::string> tokens;
    };
    // Tokens are maximal runs of non-delimiter characters, so repeated, leading and trailing
    // delimiters give no empty tokens. With no delimiters, non-empty text is one token, and empty
    // text gives none.
    const std::vector<Case> cases = {
        {",,a,,b,", ",", {"a", "b"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"a", ",", {"a"}},
        {"abc", "", {"abc"}},
        {"", "", {}},
        {" a\tb  c\t", " \t", {"a", "b", "c"}},
        {"640x480@60", "x@", {"640", "480", "60"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " by " + c.delimiters);
        const int expectedCount = static_cast<int>(c.tokens.size());
        // The "stale" entry checks that tokenize replaces the vector's content and does not append
        // to it.
        std::vector<std::string> tokens = {"stale"};
        EXPECT_EQ(expectedCount, tokenize(c.text, tokens, c.delimiters));
        EXPECT_EQ(c.tokens, tokens);
        EXPECT_EQ(expectedCount, tokenize(c.text.c_str(), tokens, c.delimiters.c_str()));
        EXPECT_EQ(c.tokens, tokens);
        EXPECT_EQ(expectedCount, tokenize(c.text, tokens, c.delimiters.c_str()));
        EXPECT_EQ(c.tokens, tokens);
        EXPECT_EQ(std::list<std::string>(c.tokens.begin(), c.tokens.end()), split(c.text, c.delimiters));

        std::vector<std::wstring> wideExpected;
        for (const std::string& token : c.tokens) {
            wideExpected.push_back(widen(token));
        }
        const std::wstring wideText = widen(c.text);
        const std::wstring wideDelimiters = widen(c.delimiters);
        std::vector<std::wstring> wideTokens = {L"stale"};
        EXPECT_EQ(expectedCount, tokenize(wideText, wideTokens, wideDelimiters));
        EXPECT_EQ(wideExpected, wideTokens);
        EXPECT_EQ(expectedCount, tokenize(wideText.c_str(), wideTokens, wideDelimiters.c_str()));
        EXPECT_EQ(wideExpected, wideTokens);
        EXPECT_EQ(expectedCount, tokenize(wideText, wideTokens, wideDelimiters.c_str()));
        EXPECT_EQ(wideExpected, wideTokens);
    }
}

TEST(StringUtilsSplit, VectorFromStringParsesBytes)
{
    struct Case {
        std::string text;
        std::string separators;
        std::vector<unsigned char> bytes;
    };
    const std::vector<Case> cases = {
        {"1,2,255", ",", {1, 2, 255}},
        {",,1,,2,", ",", {1, 2}},
        {"-0", ",", {0}},
        {"+5", ",", {5}},
        {"007", ",", {7}},
        {"1 2;3", " ;", {1, 2, 3}},
        {"", ",", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The 99 is gone from every expected result, so the vector is cleared before parsing.
        // Tokens are decimal with an optional sign and leading zeros, and "-0" gives 0.
        std::vector<unsigned char> bytes = {99};
        VectorFromString(c.text, c.separators, bytes);
        EXPECT_EQ(c.bytes, bytes);
    }
}

TEST(StringUtilsSplit, VectorFromStringRejectsBadTokensKeepingEarlierBytes)
{
    struct Case {
        std::string text;
        std::string badToken;
        std::vector<unsigned char> kept;
    };
    // Tokens outside 0..255, and tokens with a space, a hex prefix, letters, a lone sign or a
    // decimal point, throw an exception naming the token. Bytes parsed before the bad token stay
    // in the vector.
    const std::vector<Case> cases = {
        {"1,256", "256", {1}},
        {"1, 2", " 2", {1}},
        {"-1", "-1", {}},
        // A negative number wraps modulo 65536 in the conversion; it must not
        // come out as a small byte.
        {"-65535", "-65535", {}},
        {"4,-255", "-255", {4}},
        {"0x1", "0x1", {}},
        {"70000", "70000", {}},
        {"7,a", "a", {7}},
        {"-", "-", {}},
        {"1.5", "1.5", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<unsigned char> bytes;
        try {
            VectorFromString(c.text, ",", bytes);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ("Couldn't parse data into vector: \"" + c.badToken + "\"", e.what());
        }
        EXPECT_EQ(c.kept, bytes);
    }
}

// --- Text to number and boolean ---------------------------------------------

TEST(StringUtilsToNumber, Integers)
{
    constexpr std::int32_t intMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t intMin = std::numeric_limits<std::int32_t>::min();
    // Parsing skips leading whitespace, ignores trailing text, and reads decimal only: "0x10"
    // gives 0 and "010" gives 10. Out-of-range values clamp to the int32 limits. A sign followed
    // by a space gives 0. The std::string overload also stops at an embedded NUL.
    const std::vector<std::pair<std::string, std::int32_t>> ints = {
        {"  42abc", 42},    {"", 0},          {" \t\n", 0},       {"0x10", 0},        {"010", 10},
        {"+7", 7},          {"\n-5", -5},     {"abc", 0},         {"- 5", 0},         {"12abc", 12},
        {"99999999999", intMax},              {"-99999999999", intMin},               {"2147483647", intMax},
        {"-2147483648", intMin},              {"\0" "12"s, 0},
    };
    for (const auto& [text, expected] : ints) {
        SCOPED_TRACE(text);
        EXPECT_EQ(expected, StringToInt(text));
        EXPECT_EQ(expected, StringToInt(text.c_str()));
    }

    constexpr std::int64_t longMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t longMin = std::numeric_limits<std::int64_t>::min();
    // int64 parsing clamps in the same way, so 9223372036854775808 gives the maximum.
    const std::vector<std::pair<std::string, std::int64_t>> int64s = {
        {"99999999999", 99999999999},          {"9223372036854775807", longMax}, {"9223372036854775808", longMax},
        {"-9223372036854775809", longMin},     {" -12abc", -12},                 {"0x1F", 0},
    };
    for (const auto& [text, expected] : int64s) {
        SCOPED_TRACE(text);
        EXPECT_EQ(expected, StringToInt64(text));
    }

    // Overflow clamps to 4294967295. A negative value is negated modulo 2^32, so -1 gives
    // 4294967295 and -4294967295 gives 1.
    const std::vector<std::pair<std::string, std::uint32_t>> uints = {
        {"-1", 4294967295u}, {"4294967295", 4294967295u}, {"4294967296", 4294967295u},
        {"-4294967295", 1u}, {"0x1F", 0u},                 {" +8x", 8u},
    };
    for (const auto& [text, expected] : uints) {
        SCOPED_TRACE(text);
        EXPECT_EQ(expected, StringToUint(text));
    }

    // The wide forms follow the same rules, including clamping.
    EXPECT_EQ(0, i18n::StringToInt(L""));
    EXPECT_EQ(0, i18n::StringToInt(L" \t"));
    EXPECT_EQ(-12, i18n::StringToInt(L" -12z"));
    EXPECT_EQ(intMax, i18n::StringToInt(L"99999999999"));
}

TEST(StringUtilsToNumber, Doubles)
{
    constexpr double largest = std::numeric_limits<double>::max();
    // Overflow clamps to plus or minus the largest double rather than giving infinity. Trailing
    // text is ignored, and unparsable text gives 0.
    const std::vector<std::pair<std::string, double>> cases = {
        {"0.5", 0.5},     {" -1.5e3x", -1500.0}, {".25", 0.25},       {"", 0.0},
        {"abc", 0.0},     {"1e999", largest},    {"-1e999", -largest}, {"7", 7.0},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(expected, StringToDouble(text));
    }
    EXPECT_EQ(0.0, i18n::StringToDouble(L""));
    EXPECT_EQ(0.0, i18n::StringToDouble(L"  \n"));
    EXPECT_EQ(2.5, i18n::StringToDouble(L"\t2.5m"));
}

TEST(StringUtilsToNumber, Booleans)
{
    // Variants of yes and true in either case count as true, as does any nonzero integer, even a
    // negative one or one after leading whitespace. "on" counts as false, and "0x5" counts as
    // false because it reads as 0.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"yes", true},  {"True", true},  {"t", true},     {"Y", true},   {"7", true},   {"-3", true},
        {"1", true},    {"on", false},   {"0", false},    {"no", false}, {"false", false},
        {"", false},    {" 2", true},    {"0x5", false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(expected, StringToBool(text));
        EXPECT_EQ(expected, StringToBool(text.c_str()));
    }
}

// --- Number and boolean to text ---------------------------------------------

TEST(StringUtilsFromNumber, DecimalAndDefaultDoubleFormat)
{
    EXPECT_EQ("yes", BoolToString(true));
    EXPECT_EQ("no", BoolToString(false));
    EXPECT_EQ("-42", IntToString(-42));
    EXPECT_EQ("-2147483648", IntToString(std::numeric_limits<std::int32_t>::min()));
    EXPECT_EQ("1234567", IntToString(1234567));
    EXPECT_EQ("-9223372036854775808", Int64ToString(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ("4294967295", UintToString(std::numeric_limits<std::uint32_t>::max()));
    EXPECT_EQ("18446744073709551615", Uint64ToString(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(L"-7", i18n::IntToString(-7));

    // The doubles follow %g-style output with six significant digits: 1234567 becomes 1.23457e+06,
    // while 100000 and 0.0001 stay in fixed form.
    const std::vector<std::pair<double, std::string>> doubles = {
        {0.5, "0.5"},       {0.1, "0.1"},     {1234567.0, "1.23457e+06"}, {123456789.0, "1.23457e+08"},
        {1e10, "1e+10"},    {-2.0, "-2"},     {100000.0, "100000"},       {0.0001, "0.0001"},
    };
    for (const auto& [value, expected] : doubles) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(expected, DoubleToString(value));
        EXPECT_EQ(widen(expected), i18n::DoubleToString(value));
    }
}

} // namespace
} // namespace qx::sys
