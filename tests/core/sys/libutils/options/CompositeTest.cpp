/*
 * Tests Composite, an option that holds copies of child options and acts on them together. Its
 * command line and text join the children's. getOption finds the first child by name, and
 * optionally by class. print nests the children under the composite's name. save, load and clear
 * work on the children inside a sub-store named after the composite. RefusingStore makes removing
 * the composite's node fail, to check which failure clear lets through.
 */
#include "core/sys/libutils/options/Composite.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sys/libutils/PersistException.h"
#include "core/sys/libutils/options/RegistryDataStore.h"
#include "core/sys/libutils/options/TypedOptions.h"
#include "tests/core/sys/libutils/options/ContainerTestSupport.h"

namespace qx::sys::option {
namespace {

using qx::test::failedAssertion;
using qx::test::MemoryDataStore;

// Removing the composite's own node fails the way the settings tree reports it.
class RefusingStore : public MemoryDataStore
{
public:
    // persistFailure picks which exception remove throws; the name is recorded first either way,
    // so the test can see the attempt.
    explicit RefusingStore(bool persistFailure) : persistFailure(persistFailure) {}
    void remove(const std::string& name) override
    {
        removed.push_back(name);
        if (persistFailure) {
            throw PersistBadAccess();
        }
        throw Failure("Hive format not recognised");
    }

private:
    bool persistFailure;
};

TEST(CompositeTest, CommandLineJoinsTheChildrenThatGiveText)
{
    Composite composite("c", "");
    composite.add(Flag("a", "")).add(Point("p", {1, 2}, ""));
    // The unset flag gives no text, so only the point's part appears.
    EXPECT_EQ(composite.toCommandLine(), "-p  ");

    Composite quiet("q", "");
    quiet.add(Flag("a", ""));
    // A composite whose children give no text gives an empty command line, without a trailing
    // blank.
    EXPECT_EQ(quiet.toCommandLine(), "");

    Flag a("a", "");
    a.setValue(true);
    Composite both("b", "");
    both.add(a).add(Int("b", 1, "", ""));
    // Each child's part ends with a blank, and a set flag contributes just its name.
    EXPECT_EQ(both.toCommandLine(), "-a -b 1 ");
    EXPECT_EQ(both.toString(), both.toCommandLine());

    std::int32_t count = 3;
    const char* tokens[] = {"-b", "x", "y"};
    // The composite takes no tokens itself, so count comes back unchanged.
    both.setOption(count, tokens);
    EXPECT_EQ(count, 3);
}

TEST(CompositeTest, DuplicateNameIsAnAssertionFailureAndTheFirstChildIsFound)
{
    Composite composite("c", "");
    Option& first = composite.addAndGet(Int("x", 1, "", ""));
    EXPECT_EQ(composite.getOption("x"), &first);

    const std::string text = failedAssertion([&] { (void)composite.addAndGet(Int("x", 2, "", "")); });
    // The failed check compares the existing child's pointer with null, which means the name was
    // already taken.
    EXPECT_NE(text.find("with expansion: {not null pointer} == 0"), std::string::npos) << text;

    // With the default handlers the assertion returns and the clone is added.
    Option& second = composite.addAndGet(Int("x", 2, "", ""));
    EXPECT_NE(&second, &first);
    EXPECT_EQ(composite.toCommandLine(), "-x 1 -x 2 ");
    // getOption returns the first child added under the name, so the value read is 1, not 2.
    ASSERT_NE(composite.getOption<Int>("x"), nullptr);
    EXPECT_EQ(composite.getOption<Int>("x")->getValue(), 1);
    EXPECT_EQ(composite.getOption("absent"), nullptr);
    // A child of another class is not handed out as this one.
    EXPECT_EQ(composite.getOption<String>("x"), nullptr);
}

TEST(CompositeTest, PrintNestsCompositesTwoBlanksPerLevel)
{
    Composite inner("inner", "");
    inner.add(Flag("b", "on"));
    Composite outer("outer", "");
    Int count("count", 0, "how many", "N");
    // count is hidden before it is added, yet its line is still printed below.
    count.hide();
    outer.add(count).add(inner);

    // With a width of 9, descriptions start one column after it. "-count N" (8 characters) gets
    // two blanks and "-b" gets eight, and the inner composite adds a two-blank indent on top.
    EXPECT_EQ(outer.findFormattingWidth(), 9);
    EXPECT_EQ(Composite("empty", "").findFormattingWidth(), 0);
    std::ostringstream os;
    outer.print(os, 0, 9);
    EXPECT_EQ(os.str(), "\nouter\n"
                        "-count N  how many\n"
                        "\n  inner\n"
                        "  -b        on\n");
}

TEST(CompositeTest, ClonesSavesAndLoadsItsChildrenInItsSubStore)
{
    Composite composite("c", "");
    composite.add(Int("n", 1, "", "")).add(String("s", "text", "", ""));
    composite.getOption<Int>("n")->setValue(5);

    // The clone is independent: changing the original to 6 afterwards does not reach the saved 5.
    const auto copy = composite.clone();
    composite.getOption<Int>("n")->setValue(6);
    MemoryDataStore store;
    copy->save(store);
    ASSERT_NE(store.sub("c"), nullptr);
    // Children are written inside the sub-store "c" under their own names and sources.
    EXPECT_EQ(store.sub("c")->getSourcedValue("n"), (SourcedValue{Source::CODE, "5"}));

    composite.load(store);
    EXPECT_EQ(composite.getOption<Int>("n")->getValue(), 5);
    // s is still its default "text" after the load.
    EXPECT_EQ(composite.getOption<String>("s")->getValue(), "text");
}

TEST(CompositeTest, ClearEmptiesTheSubStoreAndIgnoresOnlyASettingsError)
{
    Composite composite("c", "");
    composite.add(Int("n", 1, "", "")).add(Flag("f", ""));

    RefusingStore refusing(true);
    (void)refusing.getSub("c", true);
    // PersistBadAccess from removing the node is swallowed; each child has already been removed
    // from the sub-store, in order.
    composite.clear(refusing);
    EXPECT_EQ(refusing.removed, (std::vector<std::string>{"c"}));
    EXPECT_EQ(refusing.sub("c")->removed, (std::vector<std::string>{"n", "f"}));

    // A store without the sub-store still has the node removed.
    RefusingStore failing(false);
    // Any other exception from removing the node propagates to the caller.
    EXPECT_THROW(composite.clear(failing), Failure);
    EXPECT_EQ(failing.removed, (std::vector<std::string>{"c"}));
}

TEST(CompositeTest, RoundTripsThroughTheSettingsAndClearRemovesItsNode)
{
    const std::string node = "CompositeRoundTrip";
    Composite composite("c", "");
    composite.add(Int("n", 1, "", "")).add(Int("kept", 2, "", ""));
    composite.getOption<Int>("n")->setValue(42);
    {
        // Each store lives in its own block, so it is destroyed before the next store opens the
        // same node.
        RegistryDataStore store(node, false, false, false);
        composite.save(store);
    }
    Composite loaded("c", "");
    loaded.add(Int("n", 0, "", "")).add(Int("kept", 7, "", ""));
    loaded.load(RegistryDataStore(node, false, false, false));
    EXPECT_EQ(loaded.getOption<Int>("n")->getValue(), 42);
    // Values read back from this store report LOCAL_MACHINE as their source.
    EXPECT_EQ(loaded.getOption<Int>("n")->getSource(), Source::LOCAL_MACHINE);
    // Only what the program set is written to the settings.
    EXPECT_EQ(loaded.getOption<Int>("kept")->getValue(), 7);

    {
        RegistryDataStore store(node, false, false, false);
        composite.clear(store);
    }
    // After clear the composite's node is gone, so asking for it without creating it gives null.
    EXPECT_EQ(RegistryDataStore(node, false, false, false).getSub("c", false), nullptr);
}

} // namespace
} // namespace qx::sys::option
