/*
 * Tests Blob, an option whose value is a byte vector written as text: a count followed by that
 * many hexadecimal values. parseString, the constructor default, setOption on command-line tokens
 * and loadFrom on a store all read that text. toString, toCommandLine and saveTo write it back.
 * Each read also sets the value's Source, which the tests check alongside the bytes.
 */
#include "core/sys/libutils/options/Blob.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/sys/libutils/options/ContainerTestSupport.h"

namespace qx::sys::option {
namespace {

using Bytes = Blob::Bytes;
using qx::test::failedAssertion;
using qx::test::MemoryDataStore;

TEST(BlobTest, ReadsCountedHexTextLeniently)
{
    struct Case
    {
        std::string text;
        Bytes expected;
    };
    // Reading is lenient. An unreadable count gives no bytes, missing values are padded with 0,
    // and values past the count are dropped. Leading and trailing blanks are skipped and a 0x
    // prefix is accepted. In "2 1ff 100000000 3" the test expects 0xFF for 1ff and 0 for the value
    // that does not fit, and a negative value reads as 0.
    const std::vector<Case> cases = {
        {"3 a ff 1", {0x0A, 0xFF, 0x01}},
        {"2 1", {0x01, 0x00}},
        {"0", {}},
        {"", {}},
        {"zz 1 2", {}},
        // Once a value is unreadable every further byte is 0.
        {"3 1 q 2", {0x01, 0x00, 0x00}},
        {"2 1ff 100000000 3", {0xFF, 0x00}},
        {"1 2 3", {0x02}},
        {" \t2\n0x1F  2 ", {0x1F, 0x02}},
        {"2 -1 1", {0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from the default "1 7", so an emptied value can be told apart from an
        // unchanged one; parseString leaves the source at DEFAULT.
        Blob blob("b", "1 7", "", "");
        blob.parseString(c.text);
        EXPECT_EQ(blob.getValue(), c.expected);
        EXPECT_EQ(blob.getSource(), Source::DEFAULT);
    }

    Blob initial("b", "3 a ff 1", "", "HEX");
    EXPECT_EQ(initial.toString(), "3 a ff 1");
    EXPECT_EQ(initial.toCommandLine(), "-b 3 a ff 1");
    EXPECT_EQ(initial.getArgs(), "HEX");
    // An empty default text reads as no bytes and is written back as the count 0.
    EXPECT_EQ(Blob("b", "", "", "").toString(), "0");
}

TEST(BlobTest, AnnouncedCountDoesNotOutgrowTheText)
{
    // The count here is far beyond the two values given; the real values come first and zero
    // padding stops at MAX_PADDING entries.
    Blob blob("b", "ffffffffffffffff 1 2", "", "");
    const Bytes value = blob.getValue();
    ASSERT_EQ(value.size(), Blob::MAX_PADDING);
    EXPECT_EQ(value[0], 0x01);
    EXPECT_EQ(value[1], 0x02);
    EXPECT_EQ(value.back(), 0x00);

    // Values that are there are all kept, however many.
    std::string text = "ffffffff";
    for (std::size_t i = 0; i < Blob::MAX_PADDING + 3; ++i) {
        text += " 5";
    }
    // With MAX_PADDING + 3 values actually present, the cap cuts nothing, so the size follows the
    // values.
    blob.parseString(text);
    EXPECT_EQ(blob.getValue().size(), Blob::MAX_PADDING + 3);
}

TEST(BlobTest, CommandLineTakesTheCountTokenAndOneTokenPerByte)
{
    struct Case
    {
        const char* label;
        std::vector<const char*> tokens;
        std::int32_t expectedTaken;
        Bytes expected;
        Source::Enum expectedSource;
    };
    const auto CL = Source::COMMAND_LINE;
    // Each token vector starts at the option's own name. The count passed in is the token total
    // and comes back as how many tokens, name included, the option took. "-b" alone takes nothing
    // and keeps the default, and a blank token before the count is skipped but still counted as
    // taken.
    const std::vector<Case> cases = {
        {"one value per token", {"-b", "3", "a", "ff", "1", "-next"}, 5, {0x0A, 0xFF, 0x01}, CL},
        {"no value token", {"-b"}, 0, {0x07}, Source::DEFAULT},
        {"unreadable count", {"-b", "xyz", "1"}, 2, {}, CL},
        {"empty count token", {"-b", ""}, 2, {}, CL},
        // An unreadable value token is taken as its byte.
        {"unreadable value", {"-b", "3", "a", "b", "-other"}, 5, {0x0A, 0x0B, 0x00}, CL},
        // Missing values are 0 but take no token that is not there.
        {"fewer tokens than the count", {"-b", "3", "a"}, 3, {0x0A, 0x00, 0x00}, CL},
        {"all values in one token", {"-b", "2 a b", "-next"}, 2, {0x0A, 0x0B}, CL},
        {"values split over tokens", {"-b", "3 a", "b", "c d", "-next"}, 4, {0x0A, 0x0B, 0x0C}, CL},
        {"blank token before the count", {"-b", " ", "1", "5", "-next"}, 4, {0x05}, CL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Blob blob("b", "1 7", "", "");
        auto count = static_cast<std::int32_t>(c.tokens.size());
        // count is both input and output, which is why it is a local copied from the case.
        blob.setOption(count, c.tokens.data());
        EXPECT_EQ(count, c.expectedTaken);
        EXPECT_EQ(blob.getValue(), c.expected);
        EXPECT_EQ(blob.getSource(), c.expectedSource);
    }

    Blob blob("b", "1 7", "", "");
    const char* none[] = {"1"};
    // Passing 0 tokens is an assertion failure; with the default handlers the call returns 0 and
    // leaves the default value, as the next two lines check.
    EXPECT_NE(failedAssertion([&] { (void)blob.parseCmdLineArg(0, none); }), "no assertion");
    EXPECT_EQ(blob.parseCmdLineArg(0, none), 0);
    EXPECT_EQ(blob.getValue(), (Bytes{0x07}));
}

TEST(BlobTest, SavesLoadsAndClonesThroughItsText)
{
    Blob blob("b", "", "", "HEX");
    blob.setValue(Bytes{0x0A, 0xFF, 0x01});
    EXPECT_EQ(blob.getSource(), Source::CODE);

    MemoryDataStore store;
    // saveTo writes under the given name, not the option's own, so "b" stays absent from the
    // store.
    blob.saveTo(store, "other");
    EXPECT_EQ(store.getSourcedValue("other"), (SourcedValue{Source::CODE, "3 a ff 1"}));
    EXPECT_EQ(store.getSourcedValue("b").first, Source::NONE);

    Blob loaded("b", "1 7", "", "");
    // With no entry for "b", the value falls back to its default text and the source to DEFAULT.
    loaded.loadFrom(store, "b");
    EXPECT_EQ(loaded.getValue(), (Bytes{0x07}));
    EXPECT_EQ(loaded.getSource(), Source::DEFAULT);
    store.put("other", "3 a ff 1", Source::LOCAL_MACHINE);
    // The store's source is carried onto the option together with the bytes.
    loaded.loadFrom(store, "other");
    EXPECT_EQ(loaded.getValue(), (Bytes{0x0A, 0xFF, 0x01}));
    EXPECT_EQ(loaded.getSource(), Source::LOCAL_MACHINE);

    loaded.hide();
    // The clone has the same bytes but a DEFAULT source, and it is not hidden even though the
    // original is.
    const auto copy = loaded.clone();
    EXPECT_EQ(copy->getSource(), Source::DEFAULT);
    EXPECT_FALSE(copy->isHidden());
    EXPECT_EQ(dynamic_cast<const Blob&>(*copy).getValue(), loaded.getValue());
    EXPECT_EQ(copy->getArgs(), "");

    // A string passed to setValue is parsed like stored text: "1 2" announces one byte, so only
    // 0x02 is kept.
    loaded.setValue(std::string("1 2"));
    EXPECT_EQ(loaded.getValue(), (Bytes{0x02}));
    EXPECT_EQ(loaded.getSource(), Source::CODE);

    // clear removes the entry under the option's own name.
    loaded.clear(store);
    EXPECT_EQ(store.removed, (std::vector<std::string>{"b"}));
}

} // namespace
} // namespace qx::sys::option
