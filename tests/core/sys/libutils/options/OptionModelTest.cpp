/*
 * Exercises the shared option model: the source and hidden state of an option, help-line layout,
 * joining of quoted command-line tokens, quote trimming, and the MultiOption base that holds child
 * options. Children is a small MultiOption that only exposes the protected child list, so save,
 * load, copy and assignment run as MultiOption implements them. Table-driven cases run under
 * SCOPED_TRACE so that a failure names its case.
 */
#include "core/sys/libutils/options/BaseOption.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sys/libutils/options/Quoting.h"
#include "core/sys/libutils/options/TypedOptions.h"
#include "tests/core/sys/libutils/options/MemoryDataStore.h"

namespace qx::sys::option {
namespace {

using qx::test::MemoryDataStore;

TEST(OptionModelTest, NewOptionHasDefaultSourceAndHidesForGood)
{
    Flag flag("batch", "");
    EXPECT_EQ(flag.getSource(), Source::DEFAULT);
    EXPECT_FALSE(flag.isHidden());
    flag.hide();
    // Setting a value after hide neither unhides the option nor is refused; the resulting CODE
    // source is carried into the clone along with the hidden flag.
    flag.setValue(true);
    EXPECT_TRUE(flag.isHidden());

    const auto copy = flag.clone();
    EXPECT_TRUE(copy->isHidden());
    EXPECT_EQ(copy->getSource(), Source::CODE);
}

TEST(OptionModelTest, HelpLineAlignsDescriptionAfterWidth)
{
    struct Case
    {
        std::string name, arguments, description;
        std::int32_t width;
        std::int32_t expectedWidth;
        std::string expectedLine;
    };
    // findFormattingWidth grows with name and argument length, for example 8 for "batch" and for
    // "size" with "N", and 9 for "count" with "N".
    const std::vector<Case> cases = {
        // An empty description still gets its padding: the line ends in blanks.
        {"batch", "", "", 8, 8, "-batch   \n"},
        {"help", "", "", 8, 7, "-help    \n"},
        {"x", "", "desc", 10, 4, "-x         desc\n"},
        {"size", "N", "how many", 8, 8, "-size N  how many\n"},
        // Narrower than the option's own text: the description follows its blank.
        {"count", "N", "how many", 3, 9, "-count N how many\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const String option(c.name, "", c.description, c.arguments);
        EXPECT_EQ(option.findFormattingWidth(), c.expectedWidth);
        std::ostringstream os;
        // The description starts after width + 1 characters: with width 8, "-size N" (7
        // characters) gets two blanks, while "-count N" against width 3 is already longer and gets
        // a single blank.
        option.print(os, 5, c.width);
        EXPECT_EQ(os.str(), c.expectedLine);
    }
}

TEST(OptionModelTest, QuotedValueJoinsTokensUntilTheQuoteCloses)
{
    struct Case
    {
        std::vector<const char*> tokens;
        std::string expectedValue;
        std::int32_t expectedCount;
    };
    // count goes in as the number of tokens and comes out as the number consumed, the option token
    // included; the value starts at the second token, and a token beginning with a quote joins the
    // following tokens with single blanks until one ends with a quote.
    const std::vector<Case> cases = {
        {{"-s", "plain", "next"}, "plain", 2},
        {{"-s", "\"ab\"", "next"}, "\"ab\"", 2},
        {{"-s", "\"a", "b", "c\"", "next"}, "\"a b c\"", 4},
        {{"-s", "\"a", "b\"", "next"}, "\"a b\"", 3},
        // Never closed: every remaining token is joined.
        {{"-s", "\"a", "b", "c"}, "\"a b c", 4},
        // A lone quote opens and closes at once.
        {{"-s", "\"", "next"}, "\"", 2},
        // Only an opening quote counts; one inside a word does not join.
        {{"-s", "a\"", "b"}, "a\"", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedValue);
        auto count = static_cast<std::int32_t>(c.tokens.size());
        EXPECT_EQ(parseOptionWithQuotationMarks(count, c.tokens.data()), c.expectedValue);
        EXPECT_EQ(count, c.expectedCount);
    }

    // An empty value token is rejected with this exact message instead of being returned as an
    // empty value.
    const char* empty[] = {"-s", "", "x"};
    std::int32_t count = 3;
    EXPECT_THROW(
        {
            try {
                (void)parseOptionWithQuotationMarks(count, empty);
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Invalid empty string passed");
                // Rethrown so that EXPECT_THROW still sees the exception type after the message
                // has been checked.
                throw;
            }
        },
        std::invalid_argument);
}

TEST(OptionModelTest, TrimRemovesOnlyAnEnclosingPair)
{
    // Quotes are removed only when one opens and one closes the text; a quote at just one end is
    // kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"a b\"", "a b"}, {"\"\"", ""},  {"\"ab", "\"ab"}, {"ab\"", "ab\""},
        {"ab", "ab"},       {"", ""},
        // A lone quote is not a pair: kept, not a substring error.
        {"\"", "\""},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(trimQuotationMarks(text), expected);
    }
}

// A minimal container: the real ones build on MultiOption the same way.
class Children : public MultiOption
{
public:
    Children(const std::string& name) : MultiOption(name, "children") {}
    [[nodiscard]] std::unique_ptr<Option> clone() const override { return std::make_unique<Children>(*this); }
    // These overrides do nothing, leaving the child list and MultiOption's handling of it as the
    // only behaviour under test.
    void setOption(std::int32_t&, const char* const*) override {}
    [[nodiscard]] std::string toString() const override { return {}; }
    [[nodiscard]] std::string toCommandLine() const override { return {}; }
    void clear(DataStore&) const override {}

    void add(std::unique_ptr<Option> child) { getChildren().push_back(std::move(child)); }
    [[nodiscard]] Int& child(std::size_t i) const { return dynamic_cast<Int&>(*getChildren().at(i)); }
    [[nodiscard]] std::size_t size() const { return getChildren().size(); }
    // eraseAndDelete is the MultiOption helper that removes one child from the list by index.
    void erase(std::size_t i) { eraseAndDelete(getChildren(), i); }
};

TEST(OptionModelTest, MultiOptionSavesAndLoadsChildrenInItsSubStore)
{
    Children group("group");
    group.add(std::make_unique<Int>("a", 1, "", ""));
    group.add(std::make_unique<Int>("b", 2, "", ""));
    group.child(0).setValue(10);

    MemoryDataStore store;
    // save writes each child into a sub-store named after the group, each with its own source ("b"
    // is still DEFAULT), and writes nothing at the top level.
    group.save(store);
    ASSERT_NE(store.sub("group"), nullptr);
    EXPECT_EQ(store.sub("group")->getSourcedValue("a"), (SourcedValue{Source::CODE, "10"}));
    EXPECT_EQ(store.sub("group")->getSourcedValue("b"), (SourcedValue{Source::DEFAULT, "2"}));
    EXPECT_TRUE(store.values.empty());

    Children loaded("group");
    loaded.add(std::make_unique<Int>("a", 0, "", ""));
    loaded.add(std::make_unique<Int>("c", 7, "", ""));
    // load sets only children whose names the sub-store holds: "a" takes 10, while "c" keeps its
    // default 7 and its DEFAULT source; the stored "b" has no child here and is skipped.
    loaded.load(store);
    EXPECT_EQ(loaded.child(0).getValue(), 10);
    EXPECT_EQ(loaded.child(1).getValue(), 7);
    EXPECT_EQ(loaded.child(1).getSource(), Source::DEFAULT);

    // No sub-store of that name: nothing changes, none is made.
    Children other("other");
    other.add(std::make_unique<Int>("a", 3, "", ""));
    other.load(store);
    EXPECT_EQ(other.child(0).getValue(), 3);
    EXPECT_EQ(store.sub("other"), nullptr);
}

TEST(OptionModelTest, MultiOptionCopiesChildrenDeeplyAndAssignmentKeepsOwnFields)
{
    Children source("source");
    source.add(std::make_unique<Int>("a", 1, "", ""));
    source.hide();

    // The copy constructor takes the name and the hidden flag and clones each child, so changing
    // the copy leaves the source child at 1.
    Children copy(source);
    EXPECT_EQ(copy.getName(), "source");
    EXPECT_TRUE(copy.isHidden());
    copy.child(0).setValue(5);
    EXPECT_EQ(source.child(0).getValue(), 1);

    Children target("target");
    target.add(std::make_unique<Int>("old", 0, "", ""));
    target.add(std::make_unique<Int>("older", 0, "", ""));
    // Assignment replaces both old children with clones of the other's, but keeps the target's own
    // name and its unhidden state.
    target = copy;
    EXPECT_EQ(target.getName(), "target");
    EXPECT_FALSE(target.isHidden());
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(target.child(0).getName(), "a");
    EXPECT_EQ(target.child(0).getValue(), 5);

    // Self-assignment must leave the single child intact and usable, as the erase after it shows.
    target = target;
    ASSERT_EQ(target.size(), 1u);
    target.erase(0);
    EXPECT_EQ(target.size(), 0u);
}

} // namespace
} // namespace qx::sys::option
