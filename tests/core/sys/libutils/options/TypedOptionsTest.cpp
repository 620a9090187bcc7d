/*
 * Exercises each typed option class against the shared option interface. The make functions give
 * each type a fixed name, default and argument text. Table-driven cases run each option through
 * setOption on command-line tokens, toCommandLine, saving to and loading from a MemoryDataStore,
 * clear and clone, checking text, source and tokens taken. The directory case also lists files in
 * a scratch directory and checks the FileException raised for a path that is not a directory.
 */
#include "core/sys/libutils/options/TypedOptions.h"

#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/sys/libutils/MessageException.h"
#include "tests/core/sys/libutils/options/MemoryDataStore.h"
#include "tests/support/ScratchDirectory.h"

namespace qx::sys::option {
namespace {

using qx::test::MemoryDataStore;
using Make = std::function<std::unique_ptr<Option>()>;

const Make makeString = [] { return std::make_unique<String>("s", "init", "", "TEXT"); };
const Make makeDirectory = [] { return std::make_unique<Directory>("d", "/init", "", "DIR"); };
const Make makeInt = [] { return std::make_unique<Int>("n", 9, "", "N"); };
const Make makeDouble = [] { return std::make_unique<Double>("x", 1.5, "", "X"); };
const Make makeBool = [] { return std::make_unique<Bool>("b", false, ""); };
const Make makeFlag = [] { return std::make_unique<Flag>("f", ""); };
const Make makePoint = [] { return std::make_unique<Point>("p", Point::Value{1, 2}, ""); };

TEST(TypedOptionsTest, TokensSetValueTakenCountAndSource)
{
    struct Case
    {
        const char* label;
        Make make;
        std::vector<const char*> tokens;
        std::int32_t expectedTaken;
        std::string expectedText;
        Source::Enum expectedSource;
    };
    const auto CL = Source::COMMAND_LINE;
    const auto DEF = Source::DEFAULT;
    // count goes in as the tokens available and comes out as the tokens used, 0 when no value is
    // taken and the option stays DEFAULT. Int tokens accept hex and octal prefixes, read a leading
    // number after blanks and stop at other text. 4294967296 gives 0 for Int and false for Bool,
    // since its low 32 bits are zero. A point takes a value only from exactly two comma-separated
    // integers, and an unset point prints as empty text even though its default is 1,2.
    const std::vector<Case> cases = {
        {"string", makeString, {"-s", "value", "next"}, 2, "value", CL},
        {"string quoted over three tokens", makeString, {"-s", "\"a", "b", "c\"", "next"}, 4, "\"a b c\"", CL},
        {"string lone quote", makeString, {"-s", "\"", "next"}, 2, "\"", CL},
        {"string without value", makeString, {"-s"}, 0, "init", DEF},
        {"directory quoted", makeDirectory, {"-d", "\"/a", "b\""}, 3, "\"/a b\"", CL},
        {"int hex", makeInt, {"-n", "0x1F", "next"}, 2, "31", CL},
        {"int octal", makeInt, {"-n", "010"}, 2, "8", CL},
        {"int negative", makeInt, {"-n", " -12xyz"}, 2, "-12", CL},
        {"int no number", makeInt, {"-n", "abc"}, 2, "0", CL},
        {"int beyond 32 bits", makeInt, {"-n", "4294967296"}, 2, "0", CL},
        {"int without value", makeInt, {"-n"}, 0, "9", DEF},
        {"double", makeDouble, {"-x", "2.25"}, 2, "2.25", CL},
        {"bool yes", makeBool, {"-b", "yes"}, 2, "true", CL},
        {"bool True", makeBool, {"-b", "True"}, 2, "true", CL},
        {"bool 7", makeBool, {"-b", "7"}, 2, "true", CL},
        {"bool no", makeBool, {"-b", "no"}, 2, "false", CL},
        {"bool 0", makeBool, {"-b", "0"}, 2, "false", CL},
        {"bool 2^32 (low 32 bits zero)", makeBool, {"-b", "4294967296"}, 2, "false", CL},
        {"flag alone", makeFlag, {"-f"}, 1, "flag", CL},
        {"flag takes only its own token", makeFlag, {"-f", "yes", "x"}, 1, "flag", CL},
        {"point", makePoint, {"-p", "3,4"}, 2, "3,4", CL},
        {"point with blanks", makePoint, {"-p", " 10 , 20 "}, 2, "10,20", CL},
        {"point with three numbers", makePoint, {"-p", "3,4,5"}, 0, "", DEF},
        {"point with trailing text", makePoint, {"-p", "10,20x"}, 0, "", DEF},
        {"point single number", makePoint, {"-p", "10"}, 0, "", DEF},
        {"point letters", makePoint, {"-p", "a,b"}, 0, "", DEF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto option = c.make();
        auto count = static_cast<std::int32_t>(c.tokens.size());
        option->setOption(count, c.tokens.data());
        EXPECT_EQ(count, c.expectedTaken);
        EXPECT_EQ(option->toString(), c.expectedText);
        EXPECT_EQ(option->getSource(), c.expectedSource);
    }
}

TEST(TypedOptionsTest, FlagIgnoresTheCountItIsGiven)
{
    Flag flag("f", "");
    const char* tokens[] = {"-f"};
    std::int32_t count = 0;
    // count 0 on entry claims no tokens, yet the flag still takes its own token and sets count to
    // 1.
    flag.setOption(count, tokens);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(flag.getValue());
}

TEST(TypedOptionsTest, EmptyTextValueThrowsAndKeepsTheOption)
{
    for (const Make& make : {makeString, makeDirectory}) {
        auto option = make();
        const char* tokens[] = {"-s", "", "x"};
        std::int32_t count = 3;
        // The throw comes before anything changes: the source stays DEFAULT and the default text
        // remains.
        EXPECT_THROW(option->setOption(count, tokens), std::invalid_argument);
        EXPECT_EQ(option->getSource(), Source::DEFAULT);
        EXPECT_NE(option->toString(), "");
    }
}

TEST(TypedOptionsTest, CommandLineTextReadsBack)
{
    struct Case
    {
        std::function<std::unique_ptr<Option>()> make;
        std::string expected;
    };
    // A String value with a blank is quoted but a name with a blank is not; an unset point still
    // writes its option token with no value, while an unset flag writes nothing at all.
    const std::vector<Case> cases = {
        {[] { return std::make_unique<String>("s", "a b", "", ""); }, "-s \"a b\""},
        {[] { return std::make_unique<String>("name with blank", "ab", "", ""); }, "-name with blank ab"},
        {[] { return std::make_unique<String>("s", "", "", ""); }, "-s "},
        {[] { return std::make_unique<Int>("n", -5, "", ""); }, "-n -5"},
        {[] { return std::make_unique<Bool>("b", true, ""); }, "-b true"},
        {[] { return std::make_unique<Flag>("f", ""); }, ""},
        {[] {
             auto flag = std::make_unique<Flag>("f", "");
             flag->setValue(true);
             return flag;
         },
         "-f"},
        {makePoint, "-p "},
        {[] {
             auto point = std::make_unique<Point>("p", Point::Value{}, "");
             point->setValue({-3, 4});
             return point;
         },
         "-p -3,4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.make()->toCommandLine(), c.expected);
    }

    // A quoted value split at its blanks, as a shell would, sets the same value again.
    const String original("s", "one two  three", "", "");
    std::vector<std::string> words;
    std::istringstream split(original.toCommandLine());
    for (std::string word; split >> word;) {
        words.push_back(word);
    }
    std::vector<const char*> tokens;
    for (const auto& word : words) {
        tokens.push_back(word.c_str());
    }
    String parsed("s", "", "", "");
    auto count = static_cast<std::int32_t>(tokens.size());
    parsed.setOption(count, tokens.data());
    // getValue returns the joined text without the enclosing quotes that toString keeps, and the
    // double blank comes back as a single one.
    EXPECT_EQ(parsed.getValue(), "one two three");
}

TEST(TypedOptionsTest, SaveHandsStoredTextWithCurrentSource)
{
    struct Case
    {
        std::function<std::unique_ptr<Option>()> make;
        std::string expectedText;
        Source::Enum expectedSource;
    };
    // saveTo writes once, under the name it is given rather than the option's own, with the
    // option's current source. Bool and Flag store yes or no, an Int set from "0x10" stores
    // decimal 16, and a String is stored without quotes.
    const std::vector<Case> cases = {
        {[] {
             auto b = std::make_unique<Bool>("v", false, "");
             b->setValue(true);
             return b;
         },
         "yes", Source::CODE},
        {[] { return std::make_unique<Bool>("v", false, ""); }, "no", Source::DEFAULT},
        {[] {
             auto f = std::make_unique<Flag>("v", "");
             f->setValue(true);
             return f;
         },
         "yes", Source::CODE},
        {[] { return std::make_unique<Int>("v", -42, "", ""); }, "-42", Source::DEFAULT},
        {[] {
             auto i = std::make_unique<Int>("v", 0, "", "");
             i->setValue(std::string("0x10"));
             return i;
         },
         "16", Source::CODE},
        {[] { return std::make_unique<Double>("v", 0.1, "", ""); }, "0.1", Source::DEFAULT},
        {[] { return std::make_unique<String>("v", "a b", "", ""); }, "a b", Source::DEFAULT},
        {[] {
             auto s = std::make_unique<String>("v", "", "", "");
             // The test expects the accented letter to reach the store as a question mark.
             s->setValue(L"caf\u00e9");
             return s;
         },
         "caf?", Source::CODE},
        {[] {
             auto p = std::make_unique<Point>("v", Point::Value{}, "");
             p->setValue({7, -8});
             return p;
         },
         "7,-8", Source::CODE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedText);
        MemoryDataStore store;
        c.make()->saveTo(store, "other");
        ASSERT_EQ(store.writes.size(), 1u);
        EXPECT_EQ(store.writes[0], std::make_tuple(std::string("other"), c.expectedText, c.expectedSource));
    }
}

TEST(TypedOptionsTest, LoadTakesStoreValueAndSourceByEachClassRule)
{
    struct Case
    {
        Make make;
        std::string stored;
        std::string expectedText;
    };
    // A loaded option takes the source the store reports. Int reads a leading decimal number and
    // gives 0 for empty text. A Flag counts "Y" as set and "0" as unset, which prints as empty. A
    // loaded String with a blank prints quoted, and unreadable point text leaves the point unset.
    const std::vector<Case> cases = {
        {makeInt, "42abc", "42"},
        {makeInt, "", "0"},
        // Stored texts are decimal only, unlike command-line tokens.
        {makeInt, "0x10", "0"},
        {makeDouble, "0.25", "0.25"},
        {makeBool, "yes", "true"},
        {makeBool, "no", "false"},
        {makeFlag, "Y", "flag"},
        {makeFlag, "0", ""},
        {makeString, "a b", "\"a b\""},
        {makePoint, "5,6", "5,6"},
        {makePoint, "junk", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        MemoryDataStore store;
        store.put("key", c.stored, Source::CURRENT_USER);
        auto option = c.make();
        option->loadFrom(store, "key");
        EXPECT_EQ(option->toString(), c.expectedText);
        EXPECT_EQ(option->getSource(), Source::CURRENT_USER);
    }

    // A name the store does not hold changes nothing.
    MemoryDataStore empty;
    auto option = makeInt();
    option->load(empty);
    EXPECT_EQ(option->toString(), "9");
    EXPECT_EQ(option->getSource(), Source::DEFAULT);
}

TEST(TypedOptionsTest, PointLoadOfBadTextKeepsPointButDropsSetFlag)
{
    Point point("p", Point::Value{}, "");
    point.setValue({3, 4});
    MemoryDataStore store;
    store.put("p", "3;4", Source::LOCAL_MACHINE);
    // The bad text clears the set flag and takes the store's source, but the earlier coordinates
    // stay readable through getValue.
    point.load(store);
    EXPECT_FALSE(point.isSet());
    EXPECT_EQ(point.getValue(), (Point::Value{3, 4}));
    EXPECT_EQ(point.getSource(), Source::LOCAL_MACHINE);
}

TEST(TypedOptionsTest, ClearRemovesOwnNameAndCloneKeepsEverything)
{
    Point point("p", Point::Value{1, 1}, "where");
    point.setValue({2, 3});
    point.hide();
    MemoryDataStore store;
    // clear removes only the option's own name from the store.
    point.clear(store);
    EXPECT_EQ(store.removed, std::vector<std::string>{"p"});

    // clone carries value, set flag, hidden flag, source and description; the argument text "X,Y"
    // is the point's own, since its constructor takes none.
    const auto copy = point.clone();
    const auto& cloned = dynamic_cast<const Point&>(*copy);
    EXPECT_EQ(cloned.getValue(), (Point::Value{2, 3}));
    EXPECT_TRUE(cloned.isSet());
    EXPECT_TRUE(cloned.isHidden());
    EXPECT_EQ(cloned.getSource(), Source::CODE);
    EXPECT_EQ(cloned.getDesc(), "where");
    EXPECT_EQ(cloned.getArgs(), "X,Y");
}

TEST(TypedOptionsTest, DirectoryListsMatchingFilesOrThrowsForNonDirectory)
{
    const qx::test::ScratchDirectory scratch;
    for (const char* name : {"a.log", "b.log", "c.txt"}) {
        std::ofstream(scratch.file(name)) << "x";
    }
    Directory directory("dir", scratch.path().string(), "", "");
    // Only names matching the pattern are returned, as bare file names.
    EXPECT_THAT(directory.getFiles("*.log"), ::testing::UnorderedElementsAre("a.log", "b.log"));

    // Pointing the option at a regular file makes getFiles throw a FileException with message id
    // 14.
    directory.setValue(scratch.file("c.txt"));
    try {
        (void)directory.getFiles("*");
        FAIL() << "a regular file is no directory";
    } catch (const FileException& e) {
        EXPECT_EQ(e.getMessage().getId(), 14u);
        // No message source is installed, so the text is the bare id; the name is only "%1".
        EXPECT_STREQ(e.what(), "Message 0x0000000E");
    }
}

} // namespace
} // namespace qx::sys::option
