/*
 * Tests GroupOption, the command-line group that owns a tool's options. parseArgs matches each
 * argument against the registered options by exact name and lets the option take its value tokens.
 * It removes what was taken from the caller's argv, prints every unknown argument and then throws,
 * and it also accepts wide and single-string command lines. listArgs and print lay out the usage
 * text, while save, load and clear go to each registered option in registration order, with
 * AliasOption forwarding to its target. The parse helper copies tokens into mutable buffers and
 * records what is left, what was printed and what was thrown.
 */
#include "core/sys/libutils/options/GroupOption.h"

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sys/libutils/Assert.h"
#include "core/sys/libutils/ErrorCodeException.h"
#include "core/sys/libutils/MessageException.h"
#include "core/sys/libutils/Version.h"
#include "tests/core/sys/libutils/options/MemoryDataStore.h"

namespace qx::sys {
namespace {

// A command line as the tool has it, plus a value option, a text option and an alias.
struct CommandLine
{
    // Members are built in declaration order, so batch, help and the alias register before number
    // and text are added in the constructor; save, load and clear follow that order.
    GroupOption group{"tool", Copyright("(c) Maker"), "Title", ""};
    OptionInGroup<option::Flag> batch{group, "batch"};
    OptionInGroup<option::Flag> help{group, "help"};
    option::Int number{"n", 9, "", "N"};
    option::String text{"s", "init", "", "TEXT"};
    // Registers "b" as a second name that points at batch, which is declared above it.
    AliasOption alias{group, "b", &batch};

    CommandLine()
    {
        group.add(number);
        group.add(text);
    }
};

enum class Thrown
{
    NOTHING,
    UNKNOWN_ARGUMENT, // MessageException
    EMPTY_VALUE,      // std::invalid_argument
};

struct ParseResult
{
    std::vector<std::string> remaining; // the first `count` entries of the array
    std::string printed;
    Thrown thrown = Thrown::NOTHING;
};

// Parses a mutable copy of the tokens as main's argv would be.
ParseResult parse(CommandLine& line, const std::vector<std::string>& tokens)
{
    // parseArgs takes char* and rearranges the pointer array, so each token gets its own
    // NUL-terminated buffer; pointers are taken only after storage stops growing.
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    for (const std::string& token : tokens) {
        storage.emplace_back(token.begin(), token.end());
        storage.back().push_back('\0');
    }
    for (auto& token : storage) {
        argv.push_back(token.data());
    }
    // parseArgs lowers count to the number of arguments left at the front of argv.
    auto count = static_cast<std::int32_t>(argv.size());

    ParseResult result;
    ::testing::internal::CaptureStdout();
    try {
        line.group.parseArgs(count, argv.data());
    } catch (const MessageException& error) {
        EXPECT_EQ(error.getMessage().getId(), 12u);
        result.thrown = Thrown::UNKNOWN_ARGUMENT;
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid empty string passed");
        result.thrown = Thrown::EMPTY_VALUE;
    }
    result.printed = ::testing::internal::GetCapturedStdout();
    // Only the first count entries are meaningful after parsing; entries past it keep whatever
    // they held.
    for (std::int32_t i = 0; i < count; ++i) {
        result.remaining.emplace_back(argv[static_cast<std::size_t>(i)]);
    }
    return result;
}

TEST(GroupOptionTest, ParseArgsSetsOptionsRemovesWhatTheyTookAndReportsUnknownOnes)
{
    struct Case
    {
        std::vector<std::string> tokens;
        std::vector<std::string> remaining;
        std::string printed;
        Thrown thrown;
        bool batch, help;
        std::int32_t number;
        std::string text;
    };
    const Thrown NO = Thrown::NOTHING;
    const Thrown UNKNOWN = Thrown::UNKNOWN_ARGUMENT;
    // Matching is exact and case-sensitive. Arguments that are not options stay in place and in
    // order, and a lone "-" is a plain argument. A quoted value spanning tokens is joined with a
    // blank and unquoted. An unknown argument is printed and removed from argv like a taken one.
    const std::vector<Case> cases = {
        {{"prog"}, {"prog"}, "", NO, false, false, 9, "init"},
        {{"prog", "-batch"}, {"prog"}, "", NO, true, false, 9, "init"},
        {{"prog", "-batch", "file", "-help"}, {"prog", "file"}, "", NO, true, true, 9, "init"},
        {{"prog", "a", "-batch", "b"}, {"prog", "a", "b"}, "", NO, true, false, 9, "init"},
        {{"prog", "-", "plain"}, {"prog", "-", "plain"}, "", NO, false, false, 9, "init"},
        {{"prog", "-b"}, {"prog"}, "", NO, true, false, 9, "init"},
        {{"prog", "-n", "5", "rest"}, {"prog", "rest"}, "", NO, false, false, 5, "init"},
        {{"prog", "-s", "\"a", "b\"", "z"}, {"prog", "z"}, "", NO, false, false, 9, "a b"},
        // A lone double quote is a value like any other, not a parser crash.
        {{"prog", "-s", "\"", "-batch"}, {"prog"}, "", NO, true, false, 9, "\""},
        // Every argument is looked at before the exception: later options are still set.
        {{"prog", "-x", "keep", "-help"}, {"prog", "keep"}, "Unknown argument: -x\n", UNKNOWN, false, true, 9, "init"},
        {{"prog", "--help", "-Help", "-batch=1"},
         {"prog"},
         "Unknown argument: --help\nUnknown argument: -Help\nUnknown argument: -batch=1\n",
         UNKNOWN,
         false,
         false,
         9,
         "init"},
        // An option that cannot take its value is an unknown argument.
        {{"prog", "-batch", "-n"}, {"prog"}, "Unknown argument: -n\n", UNKNOWN, true, false, 9, "init"},
        // The option's own failure passes; what was removed so far stays removed.
        {{"prog", "-batch", "x", "-s", "", "y"}, {"prog", "x", "-s", "", "y"}, "", Thrown::EMPTY_VALUE, true, false, 9,
         "init"},
    };
    for (const Case& c : cases) {
        // The label wraps each token in brackets, so empty and blank tokens stay visible in
        // failure output.
        std::string label;
        for (const std::string& token : c.tokens) {
            label += "[" + token + "]";
        }
        SCOPED_TRACE(label);
        CommandLine line;
        const ParseResult result = parse(line, c.tokens);
        EXPECT_EQ(result.remaining, c.remaining);
        EXPECT_EQ(result.printed, c.printed);
        EXPECT_EQ(result.thrown, c.thrown);
        EXPECT_EQ(line.batch.getValue(), c.batch);
        EXPECT_EQ(line.help.getValue(), c.help);
        EXPECT_EQ(line.number.getValue(), c.number);
        EXPECT_EQ(line.text.getValue(), c.text);
        // Only a flag set from the arguments has COMMAND_LINE as its source; otherwise it keeps
        // DEFAULT.
        EXPECT_EQ(line.batch.getSource(), c.batch ? option::Source::COMMAND_LINE : option::Source::DEFAULT);
    }
}

// The mutable forms keep the caller's own pointers and leave the entries past the new count.
TEST(GroupOptionTest, MutableAndWideFormsRearrangeTheCallersOwnTokens)
{
    {
        CommandLine line;
        char program[] = "prog", a[] = "a", flag[] = "-batch", b[] = "b";
        char* argv[] = {program, a, flag, b};
        std::int32_t count = 4;
        // "-batch" is taken out and b moves up one slot, so count drops from 4 to 3.
        line.group.parseArgs(count, argv);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(argv[0], program);
        EXPECT_EQ(argv[1], a);
        EXPECT_EQ(argv[2], b);
        // The slot past the new count still holds b; parseArgs does not clear it.
        EXPECT_EQ(argv[3], b);
    }
    {
        CommandLine line;
        // With wide tokens, "café" is a plain argument, "-help" is set and "-é" is unknown.
        const wchar_t* argv[] = {L"prog", L"caf\u00e9", L"-help", L"-\u00e9"};
        std::int32_t count = 4;
        ::testing::internal::CaptureStdout();
        EXPECT_THROW(line.group.parseArgs(count, argv), MessageException);
        // The non-ASCII character is printed as '?' in the report.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Unknown argument: -?\n");
        EXPECT_TRUE(line.help.getValue());
        // Both -help and the unknown -é are removed, leaving the program name and "café".
        ASSERT_EQ(count, 2);
        EXPECT_STREQ(argv[1], L"caf\u00e9");
    }
    {
        CommandLine line;
        std::wstring program = L"prog", flag = L"-batch", rest = L"rest";
        wchar_t* argv[] = {program.data(), flag.data(), rest.data()};
        std::int32_t count = 3;
        line.group.parseArgs(count, argv);
        ASSERT_EQ(count, 2);
        // The caller's own pointer for "rest" moves up to slot 1.
        EXPECT_EQ(argv[1], rest.data());
        EXPECT_TRUE(line.batch.getValue());
    }
}

TEST(GroupOptionTest, OneTextIsSplitAtBlanksAfterAProgramName)
{
    CommandLine line;
    // Runs of blanks are skipped, "foo" stays as a plain argument, and the Int accepts 0x10 as
    // hexadecimal 16.
    line.group.parseArgs("  -batch   foo -n 0x10 ");
    EXPECT_TRUE(line.batch.getValue());
    EXPECT_EQ(line.number.getValue(), 16);

    ::testing::internal::CaptureStdout();
    // The first word of the text is parsed as an argument too, so it is reported as unknown rather
    // than taken as the program name.
    EXPECT_THROW(line.group.parseArgs("-programName"), MessageException);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Unknown argument: -programName\n");
}

TEST(GroupOptionTest, UsageListingAlignsDescriptionsAfterTheWidestVisibleOption)
{
    const std::string head = "Title v" + DotDecimalVersionNumber + "\n\nUsage: \ntool [file]\n\nOptions:\n\n\ntool\n";
    struct Case
    {
        std::string label;
        std::vector<option::String> options;
        std::string lines;
    };
    const std::vector<Case> cases = {
        {"none", {}, ""},
        {"widest 8",
         {{"batch", "", "Run unattended", ""}, {"help", "", "", ""}, {"n", "", "How many", "N"}},
         "-batch   Run unattended\n-help    \n-n N     How many\n"},
        // A hidden option counts for nothing.
        {"hidden", {{"h", "", "Hidden", "A-VERY-LONG-ARGUMENT-TEXT-HERE"}, {"n", "", "How many", "N"}},
         "-n N  How many\n"},
        // Past 29 the column stops at 31; a longer text gets its description after its blank.
        {"capped",
         {{"n", "", "How many", "N"},
          {"size", "", "Exactly thirty", "XXXXXXXXXXXXXXXXXXXXXXX"},
          {"count", "", "Longer", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXX"}},
         "-n N                           How many\n"
         "-size XXXXXXXXXXXXXXXXXXXXXXX  Exactly thirty\n"
         "-count XXXXXXXXXXXXXXXXXXXXXXXXXXXXX Longer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GroupOption group("tool", Copyright("(c) Maker"), "Title", "[file]");
        // The group refers to the options rather than copying them, so they are kept in a local
        // that outlives the listing.
        std::vector<option::String> options = c.options;
        for (auto& option : options) {
            group.add(option);
        }
        if (c.label == "hidden") {
            // Hiding after add still takes effect, because the group refers to the option itself.
            options[0].hide();
        }
        std::ostringstream os;
        // listArgs returns the stream it wrote to.
        EXPECT_EQ(&group.listArgs(os), &os);
        EXPECT_EQ(os.str(), head + c.lines + "(c) Maker\n");
    }

    // An indented group prints its name and every line after two blanks per level.
    GroupOption group("tool", Copyright(""), "", "");
    option::Flag flag("x", "Ex");
    group.add(flag);
    std::ostringstream os;
    // Level 1 indents by two blanks, and width 4 puts "Ex" one column past it, after "-x" and
    // three blanks.
    group.print(os, 1, 4);
    EXPECT_EQ(os.str(), "\n  tool\n  -x   Ex\n");
    EXPECT_EQ(group.findFormattingWidth(), 4);
}

TEST(GroupOptionTest, RegisteredOptionsLoadAndSaveTheirOwnNamesAndAliasesForwardToTheTarget)
{
    CommandLine line;
    line.number.setValue(4);
    qx::test::MemoryDataStore store;
    // Each registered option is saved directly in the given store under its own name; the group
    // makes no sub-store of its own.
    line.group.save(store);
    EXPECT_EQ(store.getSourcedValue("n"), (option::SourcedValue{option::Source::CODE, "4"}));
    // An unset flag is saved as "no".
    EXPECT_EQ(store.getSourcedValue("batch").second, "no");
    // The alias saves its target's value under its own name.
    EXPECT_EQ(store.getSourcedValue("b").second, "no");
    EXPECT_TRUE(store.subs.empty());

    // Loaded after the flag itself, the alias's entry decides the flag's value.
    store.put("b", "yes", option::Source::CURRENT_USER);
    line.group.load(store);
    EXPECT_TRUE(line.batch.getValue());
    // The source also comes from the alias's entry.
    EXPECT_EQ(line.batch.getSource(), option::Source::CURRENT_USER);
    // Each registered option contributes its command-line text: the alias shows as "-b flag", and
    // the unset help flag contributes nothing.
    EXPECT_EQ(line.group.toCommandLine(), "-batch -b flag -n 4 -s init ");
    EXPECT_EQ(line.group.toString(), line.group.toCommandLine());
    // An alias builds its description from its target's name and has no argument text.
    EXPECT_EQ(line.alias.getDesc(), "(alias for -batch)");
    EXPECT_EQ(line.alias.getArgs(), "");

    // Removal follows registration order: batch, help, then batch again through the alias, then n
    // and s.
    line.group.clear(store);
    // The alias clears its target, which removes the target's own name.
    EXPECT_EQ(store.removed, (std::vector<std::string>{"batch", "help", "batch", "n", "s"}));
}

TEST(GroupOptionTest, GroupAndAliasRefuseToBeCloned)
{
    CommandLine line;
    // Returns the InternalError text from clone, or "no exception" if clone returns; any other
    // exception escapes and fails the test.
    const auto cloneText = [](const option::Option& option) {
        try {
            (void)option.clone();
        } catch (const InternalError& error) {
            return std::string(error.what());
        }
        return std::string("no exception");
    };
    EXPECT_NE(cloneText(line.group).find("option::GroupOption should never be cloned"), std::string::npos);
    EXPECT_NE(cloneText(line.alias).find("option::AliasOption should never be cloned"), std::string::npos);

    std::int32_t count = 3;
    const char* tokens[] = {"-tool", "a", "b"};
    // Tokens naming the group itself are not taken, so count stays 3.
    line.group.setOption(count, tokens);
    EXPECT_EQ(count, 3);
}

TEST(GroupOptionTest, DuplicateNameIsAnAssertionFailureAndStillRegistered)
{
    GroupOption group("tool", Copyright(""), "", "");
    option::Flag first("same", "");
    option::Flag second("same", "");
    group.add(first);
    {
        // Failed assertions throw only within this block; the catch checks the text for the
        // duplicate-name comparison.
        const test::QxAssertsAsExceptions guard;
        try {
            group.add(second);
            ADD_FAILURE() << "no assertion";
        } catch (const std::logic_error& error) {
            EXPECT_NE(std::string(error.what()).find("with expansion: \"same\" != \"same\""), std::string::npos)
                << error.what();
        }
    }
    // With the default handlers the assertion returns and the option is registered.
    group.add(second);
    second.setValue(true);
    // Only second is set, so one "-same" appears; the unset first gives no text.
    EXPECT_EQ(group.toCommandLine(), "-same ");
    first.setValue(true);
    EXPECT_EQ(group.toCommandLine(), "-same -same ");
}

} // namespace
} // namespace qx::sys
