/*
 * Checks the assertion support: the text AssertFail builds, how AssertArgument prints each operand
 * kind into the expansion, and that the comparison macros evaluate each operand once. A
 * QxAssertsAsExceptions guard turns failures on its own thread into std::logic_error, which
 * thrownText catches to read the text. The fixture at the end stores the handler setting in the
 * settings node a real failure reads, then fails inside death-test children and checks the exit
 * kind, standard error and log lines for each bit pattern. Each case clears the setting so the
 * next one starts from nothing stored.
 */
#include "core/sys/libutils/Assert.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/sys/libutils/AssertHandlers.h"
#include "core/sys/libutils/options/RegistryDataStore.h"
#include "core/sys/libutils/options/TypedOptions.h"
#include "tests/support/AutoLogSlice.h"

using namespace qx::sys;

namespace {

// The text a thrower gives for one failure, empty when the failure did not throw.
std::string thrownText(const std::function<void()>& failure)
{
    // Only std::logic_error is caught; any other exception escapes to the test. A failure that
    // returns normally also yields the empty text.
    try {
        failure();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return {};
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // compare of the first prefix.size() characters returns 0 only on a match; a shorter text
    // compares unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TEST(AssertTest, FailureTextJoinsExpressionExpansionAndMessage)
{
    struct Case
    {
        const char* expansion;
        const char* message;
        std::string expected;
    };
    // An empty expansion or message drops its whole "with …" part from the text.
    const std::vector<Case> cases = {
        {"", "", "Assert failure: size > 0 at line 12 in file Parser.cpp"},
        {"0 == 1", "", "Assert failure: size > 0 with expansion: 0 == 1 at line 12 in file Parser.cpp"},
        {"", "no data", "Assert failure: size > 0 with message: \"no data\" at line 12 in file Parser.cpp"},
        {"0 == 1", "no data",
         "Assert failure: size > 0 with expansion: 0 == 1 with message: \"no data\" at line 12 in file Parser.cpp"},
    };
    // Without this guard the failures would run the configured handlers instead of throwing.
    const test::QxAssertsAsExceptions guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(thrownText([&] { AssertFail("size > 0", c.expansion, c.message, L"Parser.cpp", 12); }),
                  c.expected);
    }
    // The overload with only file and line gives the short form with no expression.
    EXPECT_EQ(thrownText([] { AssertFail(L"Parser.cpp", 7); }), "Assert failure at line 7 in file Parser.cpp");
}

TEST(AssertTest, OperandsAreShownByTheirKind)
{
    const option::Int* nullOption = nullptr;
    const option::Int option("n", 0, "", "");
    const char* nullText = nullptr;
    const std::string empty;

    struct Case
    {
        std::string built;
        std::string expected;
    };
    // Feeds left into AssertArgument and compares it with right, only so the expression records
    // its expansion text; the comparison's truth value is discarded.
    const auto build = [](const auto& left, const char* op, const auto& right) {
        AssertExpression expression;
        AssertArgument argument(expression, left);
        if (std::string(op) == "==") {
            (void)(argument == right);
        } else {
            (void)(argument != right);
        }
        return expression.expansion;
    };
    // Pointers print only whether they are null, strings are quoted, a wide non-ASCII character
    // prints as '?', chars in single quotes, and signed and unsigned integers as plain numbers.
    const std::vector<Case> cases = {
        {build(std::string("a"), "!=", std::string("a")), "\"a\" != \"a\""},
        {build(nullOption, "!=", 0), "{null ptr} != 0"},
        {build(&option, "==", nullptr), "{not null pointer} == {null ptr}"},
        {build(empty, "==", std::wstring(L"caf\u00e9")), "\"\" == \"caf?\""},
        {build(nullText, "!=", "x"), "{null string} != \"x\""},
        {build(L"w", "==", static_cast<const wchar_t*>(nullptr)), "\"w\" == {null string}"},
        {build(true, "!=", false), "true != false"},
        {build('a', "==", '\0'), "'a' == '"},
        {build(static_cast<unsigned char>('b'), "!=", static_cast<signed char>('c')), "'b' != 'c'"},
        {build(-7, "==", 42UL), "-7 == 42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.built, c.expected);
    }
}

TEST(AssertTest, ComparisonMacrosEvaluateOnceAndShowBothValues)
{
    const test::QxAssertsAsExceptions guard;
    int calls = 0;
    const auto next = [&calls] { return ++calls; };
    // next() returns 1 on its single call, so the expansion shows 1 == 5, and calls must stay 1.
    const std::string text = thrownText([&] { QX_ASSERT_EQ(next(), 5); });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(startsWith(text, "Assert failure: ")) << text;
    EXPECT_NE(text.find(" with expansion: 1 == 5 at line "), std::string::npos) << text;

    const std::string name = "batch";
    EXPECT_NE(thrownText([&] { QX_ASSERT_NE(name, "batch"); }).find("\"batch\" != \"batch\""), std::string::npos);
    // A passing comparison does not throw, so the text is empty.
    EXPECT_EQ(thrownText([&] { QX_ASSERT_NE(name, "help"); }), "");
}

// The guard belongs to its thread and its end clears the mark, also inside an outer guard.
TEST(AssertTest, GuardTurnsOnlyItsOwnThreadsFailuresIntoExceptions)
{
    const auto fail = [] { QX_ASSERT_MSG(false, "guarded"); };
    const test::QxAssertsAsExceptions outer;
    EXPECT_TRUE(startsWith(thrownText(fail), "Assert failure: "));

    bool otherThreadThrew = true;
    // The new thread has no guard, so its failure must not throw.
    std::thread([&] { otherThreadThrew = !thrownText(fail).empty(); }).join();
    EXPECT_FALSE(otherThreadThrew);

    {
        const test::QxAssertsAsExceptions inner;
        EXPECT_FALSE(thrownText(fail).empty());
    }
    // outer is still alive here, yet the failure no longer throws.
    EXPECT_EQ(thrownText(fail), "");
}

namespace {

// Runs failed assertions in child processes with the handler setting stored (or not) in
// the sandbox's settings, where a real failure would read it.
class AssertHandlerSettingTest : public ::testing::Test
{
protected:
    // Clearing after each test keeps a stored setting from reaching later tests, also when a case
    // stops early.
    void TearDown() override { clearSetting(); }

    static void clearSetting()
    {
        option::RegistryDataStore store(ASSERT_SETTINGS_NODE, false, false, false);
        store.remove(assertHandlerSettingName());
    }

    static void storeSetting(std::int32_t bits)
    {
        option::RegistryDataStore store(ASSERT_SETTINGS_NODE, false, false, false);
        // The setting starts at ASSERT_HANDLERS_DEFAULT and is then overwritten with the given
        // bits before saving.
        option::Int setting(assertHandlerSettingName(), ASSERT_HANDLERS_DEFAULT, "", "");
        setting.setValue(bits);
        setting.save(store);
    }

    // Exit code 7 shows the handlers returned; an abort handler ends the child before that.
    [[noreturn]] static void failThenExit()
    {
        AssertFail("ready", "", "", L"Device.cpp", 41);
        std::exit(7); // only reached when the handlers returned
    }

    // Collects log lines; mark sets the point from which lines() reads.
    qx::test::AutoLogSlice log_;
};

constexpr char LOGGER_TEXT[] = "Assertion failed: ready at line 41 in file Device.cpp";
constexpr char CRASH_HOOK_TEXT[] = "Crash hook";
// The pattern is anchored, so standard error must hold this one text and nothing else.
constexpr char STDERR_TEXT[] = "^Assert failure: ready at line 41 in file Device\\.cpp$";

} // namespace

TEST_F(AssertHandlerSettingTest, SettingChoosesHandlersThatRunInTheirFixedOrder)
{
    struct Case
    {
        std::optional<std::int32_t> bits;
        bool aborts;
        bool onStandardError;
        std::vector<std::string> logged; // in this order, each once
    };
    // With 0x31 only the low bit 0x01 counts, so only the logger line appears. 12 gives abort and
    // standard error without log lines, and 15 gives all four.
    const std::vector<Case> cases = {
        {std::nullopt, false, false, {LOGGER_TEXT, CRASH_HOOK_TEXT}},
        {0, false, false, {}},
        {12, true, true, {}},
        {15, true, true, {LOGGER_TEXT, CRASH_HOOK_TEXT}},
        {0x31, false, false, {LOGGER_TEXT}}, // bits above 8 are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits ? std::to_string(*c.bits) : "none stored");
        if (c.bits) {
            storeSetting(*c.bits);
        }
        // Marking before each child makes lines() return only what that child logged.
        log_.mark();
        // "^$" requires standard error to stay empty.
        const char* standardError = c.onStandardError ? STDERR_TEXT : "^$";
        if (c.aborts) {
            EXPECT_EXIT(failThenExit(), ::testing::KilledBySignal(SIGABRT), standardError);
        } else {
            EXPECT_EXIT(failThenExit(), ::testing::ExitedWithCode(7), standardError);
        }

        const std::vector<std::string> lines = log_.lines();
        // A count mismatch ends the test here; TearDown still clears the stored setting.
        ASSERT_EQ(lines.size(), c.logged.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find("ERROR"), std::string::npos) << lines[i];
            EXPECT_NE(lines[i].find(c.logged[i]), std::string::npos) << lines[i];
        }
        // Clearing here means a later case without bits would see nothing stored.
        clearSetting();
    }
}
