/*
 * Tests for FormatStream, which fills a wide-string template whose %1 to %9 placeholders take the
 * parameters streamed in with <<, in the order they were streamed. Each case builds a stream from
 * a pattern, streams its parameters and compares the String conversion. The later tests show that
 * a second conversion leaves the placeholders empty, and that stream manipulators change
 * formatting without taking a parameter slot.
 */
#include "core/sys/libutils/FormatStream.h"

#include <gtest/gtest.h>

#include <iomanip>

namespace qx::sys {
namespace {

TEST(FormatStream, RendersTemplateWithParameters) {
    struct Case {
        const char* name;
        String pattern;
        std::vector<String> parameters;
        String expected;
    };
    const std::vector<Case> cases = {
        {"placeholders in any order", L"%2-%1", {L"a", L"b"}, L"b-a"},
        {"missing parameter gives nothing", L"<%1|%2>", {L"x"}, L"<x|>"},
        {"%% is one percent", L"100%% of %1", {L"x"}, L"100% of x"},
        {"%% before a digit is not a placeholder", L"%%1", {L"x"}, L"%1"},
        {"other escapes are copied", L"%a%-%1", {L"x"}, L"%a%-x"},
        {"%0 gives nothing", L"[%0]", {L"x"}, L"[]"},
        {"one digit only", L"%12", {L"x"}, L"x2"},
        {"%9 with nine parameters", L"%9", {L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9"}, L"9"},
        {"trailing percent is kept", L"end %1%", {L"x"}, L"end x%"},
        {"lone percent", L"%", {}, L"%"},
        {"empty parameter adds none", L"%1/%2", {L"", L"y"}, L"y/"},
        {"non-ASCII digit is not a placeholder", String(L"%") + wchar_t(0x0661), {L"x"}, String(L"%") + wchar_t(0x0661)},
        {"empty template", L"", {L"x"}, L""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh stream, so parameters from one case never reach the next.
        FormatStream fs(c.pattern);
        for (auto const& p : c.parameters) {
            fs << p;
        }
        // The template is rendered on conversion to String. For example, "%2-%1" with a and b
        // takes parameter 2 ("b") first and gives "b-a".
        EXPECT_EQ(c.expected, String(fs));
    }
}

TEST(FormatStream, SecondConversionDropsPlaceholders) {
    FormatStream fs(L"a%1b");
    fs << L"X";
    EXPECT_EQ(String(L"aXb"), String(fs));
    // After the first conversion the stream no longer supplies "X", so rendering the same stream
    // again leaves %1 empty and "a%1b" becomes "ab".
    EXPECT_EQ(String(L"ab"), String(fs));
}

TEST(FormatStream, ManipulatorsAddNoParameterAndFormattingCarriesOver) {
    FormatStream fs(L"%1 %2 %3 %4");
    // Width applies to the next value only; base and fill stay.
    fs << std::hex << std::setw(4) << std::setfill(L'0') << 255 << 10 << std::dec << -3 << 1.5;
    // 255 in hex with width 4 and fill '0' gives "00ff". 10 keeps hex and the fill but not the
    // width, so it gives "a". std::dec then prints -3 in decimal, and 1.5 uses the default
    // floating format.
    EXPECT_EQ(String(L"00ff a -3 1.5"), String(fs));
}

} // namespace
} // namespace qx::sys
