/*
 * Tests String and its helpers: narrow and wide conversion, a character iterator, appending, and
 * stream output. The iterator groups a UTF-16 surrogate pair into one Char, and a single-unit
 * character has a second unit of 0. units builds input from raw units so that lone or reversed
 * surrogates can be stated. forwardChars and backwardChars walk a String with next and prev, so
 * every iteration case is checked in both directions against one list. Surrogates are recognised
 * by the low 16 bits of a unit.
 */
#include "core/sys/libutils/String.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qx::sys {
namespace {


// Builds a String from raw 32-bit units so pairs and lone surrogates are explicit.
String units(std::initializer_list<std::uint32_t> values) {
    String s;
    for (auto v : values) {
        s.push_back(static_cast<wchar_t>(v));
    }
    return s;
}

std::vector<Char> forwardChars(String const& s) {
    std::vector<Char> chars;
    // next steps over a whole pair, so a pair yields one Char.
    for (auto it = s.charBegin(); it != s.charEnd(); it.next()) {
        chars.push_back(it.getChar());
    }
    return chars;
}

std::vector<Char> backwardChars(String const& s) {
    std::vector<Char> chars;
    auto it = s.charEnd();
    while (it != s.charBegin()) {
        // prev is called before getChar because charEnd sits past the last character. Inserting at
        // the front restores forward order.
        it.prev();
        chars.insert(chars.begin(), it.getChar());
    }
    return chars;
}

TEST(String, ToWideStringConvertsUpToFirstNulAndRejectsBadInput) {
    struct Case {
        const char* name;
        std::string input;
        String expected;
    };
    // A rejected byte makes the whole result empty, not the prefix before it. An embedded NUL ends
    // the text, so "ab\0cd" gives "ab".
    const std::vector<Case> cases = {
        {"empty", "", L""},
        {"ascii", "abc", L"abc"},
        {"embedded NUL", std::string("ab\0cd", 5), L"ab"},
        {"rejected byte", "ok\xff", L""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, ToWideString(c.input));
        EXPECT_EQ(c.expected, ToWideString(c.input.c_str(), c.input.size()));
    }
    EXPECT_EQ(String(L"abc"), ToWideString("abc"));
    // A null pointer gives an empty String.
    EXPECT_EQ(String(), ToWideString(static_cast<const char*>(nullptr)));
}

TEST(String, ToWideStringReadsOnlyTheCountedCharacters) {
    const char buffer[] = {'a', 'b', 'c', 'd'}; // no terminator
    // Only the counted bytes are read, so a buffer without a terminator works.
    EXPECT_EQ(String(L"ab"), ToWideString(buffer, 2));
    EXPECT_EQ(String(L"abcd"), ToWideString(buffer, sizeof buffer));
}

TEST(String, ToNarrowStringKeepsAsciiAndMarksEachOtherCharacter) {
    struct Case {
        const char* name;
        String input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"latin letter", units({'a', 0xE9, 'b'}), "a?b"},
        {"surrogate pair is one character", units({'x', 0xD83D, 0xDE00, 'y'}), "x?y"},
        {"lone high surrogate", units({0xD83D, 'a'}), "?a"},
        {"lone low surrogate", units({0xDE00, 'a'}), "?a"},
        {"reversed pair is two characters", units({0xDE00, 0xD83D}), "??"},
        {"one unit above 16 bits", units({0x1F600}), "?"},
        {"DEL is still ASCII", units({0x7F, 0x80}), "\x7F?"},
        {"embedded NUL ends the text", units({'a', 0, 'b'}), "a"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, ToNarrowString(c.input));
        // All four overloads must agree, including stopping at an embedded NUL.
        EXPECT_EQ(c.expected, ToNarrowString(static_cast<std::wstring const&>(c.input)));
        EXPECT_EQ(c.expected, ToNarrowString(c.input.c_str()));
        EXPECT_EQ(c.expected, ToNarrowString(c.input.data(), c.input.size()));
    }
}

TEST(String, ToNarrowStringReadsOnlyTheCountedUnits) {
    const wchar_t buffer[] = {L'a', L'b', L'c'}; // no terminator
    EXPECT_EQ("ab", ToNarrowString(buffer, 2));
    EXPECT_EQ("", ToNarrowString(nullptr));
}

TEST(String, IteratesByCharactersInBothDirections) {
    struct Case {
        const char* name;
        String input;
        std::vector<Char> expected;
    };
    // 0x1D83D and 0x2DE00 pair up because their low 16 bits are 0xD83D and 0xDE00. The Char still
    // keeps the full units.
    const std::vector<Case> cases = {
        {"empty", String(), {}},
        {"pair then ascii", units({0xD83D, 0xDE00, 'a'}), {{0xD83D, 0xDE00}, {'a', 0}}},
        {"high surrogate last", units({'a', 0xD83D}), {{'a', 0}, {0xD83D, 0}}},
        {"low before high", units({0xDE00, 0xD83D}), {{0xDE00, 0}, {0xD83D, 0}}},
        {"surrogates judged by low 16 bits", units({0x1D83D, 0x2DE00}), {{0x1D83D, 0x2DE00}}},
        {"two pairs", units({0xD83D, 0xDE00, 0xD83D, 0xDE01}), {{0xD83D, 0xDE00}, {0xD83D, 0xDE01}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, forwardChars(c.input));
        EXPECT_EQ(c.expected, backwardChars(c.input));
    }
}

TEST(String, IteratorStopsAtBothEnds) {
    const String s = units({0xD83D, 0xDE00});
    auto it = s.charBegin();
    // prev at the start stays at 0. next over the pair moves to 2, and next at the end stays at 2.
    // getChar there gives an empty Char.
    it.prev();
    EXPECT_EQ(0U, it.position());
    it.next();
    EXPECT_EQ(2U, it.position());
    it.next();
    EXPECT_EQ(2U, it.position());
    EXPECT_EQ(Char{}, it.getChar());
}

TEST(String, GetNextCharStepsThroughNulTerminatedText) {
    const String s = units({'a', 0xD83D, 0xDE00, 0xD83D});
    const wchar_t* pos = s.c_str();
    // getNextChar returns the character at pos and advances pos past it.
    EXPECT_EQ((Char{'a', 0}), getNextChar(pos));
    EXPECT_EQ((Char{0xD83D, 0xDE00}), getNextChar(pos));
    // A high surrogate before the terminator must not pair with it.
    EXPECT_EQ((Char{0xD83D, 0}), getNextChar(pos));
    // The terminator comes back as {0, 0}, and pos then stands one past it, at size + 1.
    EXPECT_EQ((Char{0, 0}), getNextChar(pos));
    EXPECT_EQ(s.c_str() + s.size() + 1, pos);
}

TEST(String, AppendingCharKeepsOnlyWellFormedCharacters) {
    struct Case {
        const char* name;
        Char input;
        String appended;
    };
    // A Char is appended only when it is a single non-surrogate unit with second unit 0, or a high
    // surrogate followed by a low one. Anything else appends nothing.
    const std::vector<Case> cases = {
        {"ascii", {0x41, 0}, L"A"},
        {"BMP character", {0x20AC, 0}, units({0x20AC})},
        {"unit above 16 bits", {0x1F600, 0}, units({0x1F600})},
        {"pair", {0xD83D, 0xDE00}, units({0xD83D, 0xDE00})},
        {"high surrogate alone", {0xD83D, 0}, String()},
        {"low surrogate alone", {0xDE00, 0}, String()},
        {"ascii with a second unit", {0x41, 0xDE00}, String()},
        {"high with a non-surrogate second", {0xD83D, 0x41}, String()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        String s = L"x";
        s += c.input;
        EXPECT_EQ(String(L"x") + c.appended, s);
    }
}

TEST(String, AppendingUnitsAndTexts) {
    String s;
    // A raw unit is appended as is, even a lone surrogate, unlike appending a Char.
    s += static_cast<wchar_t>(0xD83D);
    s += L"ab";
    s += String(L"cd");
    EXPECT_EQ(units({0xD83D, 'a', 'b', 'c', 'd'}), s);
}

TEST(String, CharOutputWritesAsciiOrHexAndLeavesStreamInHex) {
    struct Case {
        Char input;
        std::string expected;
    };
    // Characters up to 0x7F are written as themselves. Others are written as lowercase hex without
    // padding, with the second unit following when it is nonzero, so a pair gives "d83dde00".
    const std::vector<Case> cases = {
        {{0x41, 0}, "A"},
        {{0x7F, 0}, "\x7F"},
        {{0x80, 0}, "80"},
        {{0x20AC, 0}, "20ac"},
        {{0xD83D, 0xDE00}, "d83dde00"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        std::ostringstream os;
        os << c.input;
        EXPECT_EQ(c.expected, os.str());
    }
    std::ostringstream os;
    // The stream stays in hex mode after a Char, so the following 255 is printed as "ff".
    os << Char{0xE9, 0} << ' ' << 255;
    EXPECT_EQ("e9 ff", os.str());
}

TEST(String, NarrowStreamAndPrintToWriteCharacterByCharacter) {
    const String s = units({'a', 0xD83D, 0xDE00, 0xD83D});
    std::ostringstream os;
    os << s;
    // Each character is written as by the Char output: 'a' as itself, the pair as d83dde00, and
    // the final lone high surrogate as d83d. PrintTo gives the same text.
    EXPECT_EQ("ad83dde00d83d", os.str());
    std::ostringstream printed;
    PrintTo(s, &printed);
    EXPECT_EQ(os.str(), printed.str());
}

TEST(String, WideStreamStopsAtFirstNul) {
    std::wostringstream os;
    // The wide stream output ends at the embedded NUL.
    os << units({'a', 'b', 0, 'c'});
    EXPECT_EQ(L"ab", os.str());
}

TEST(String, ToWVectorTakesFirstUnitPerCharacterAndTerminates) {
    EXPECT_EQ(std::vector<wchar_t>{0}, toWVector(String()));
    // A pair contributes only its first unit, and a 0 terminator is always added, even for an
    // empty String.
    EXPECT_EQ((std::vector<wchar_t>{0xD83D, L'a', 0}), toWVector(units({0xD83D, 0xDE00, 'a'})));
}

} // namespace
} // namespace qx::sys
