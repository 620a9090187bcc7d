/*
 * Tests CollectionImpl through IntList, a list of Int options. save replaces the list's sub-store
 * with entries named by position, and load rebuilds the elements from that sub-store's names
 * through createElement. clear deletes the sub-store. Elements are added as copies or made empty
 * with add(), and erased by name or by position.
 */
#include "core/sys/libutils/options/CollectionImpl.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/sys/libutils/options/ContainerTestSupport.h"

namespace qx::sys::option {
namespace {

using qx::test::codeInt;
using qx::test::failedAssertion;
using qx::test::IntList;
using qx::test::MemoryDataStore;

TEST(CollectionImplTest, SavesNumberedEntriesInAFreshSubStoreAndLoadsThemBack)
{
    IntList list("list");
    list.add(codeInt("a", 10));
    list.add(codeInt("b", 20));
    list.add(codeInt("c", 30));
    // Each element's text is followed by a blank, the last one included.
    EXPECT_EQ(list.toString(), "10 20 30 ");

    MemoryDataStore store;
    // A stale entry that save must not carry over.
    store.getSub("list", true)->setSourcedValue("stale", "1", Source::CODE);
    list.save(store);
    // save removes the whole sub-store first, so afterwards only the numbered entries remain.
    EXPECT_EQ(store.removed, (std::vector<std::string>{"list"}));
    ASSERT_NE(store.sub("list"), nullptr);
    NameList names;
    store.sub("list")->getValueNames(names);
    EXPECT_EQ(names, (NameList{"0", "1", "2"}));

    IntList loaded("list");
    loaded.add(codeInt("old", 1));
    // The existing "old" element is dropped; elements come back named "0" to "2" with their stored
    // values and the CODE source they were saved with.
    loaded.load(store);
    ASSERT_EQ(loaded.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(loaded.at(i).getName(), std::to_string(i));
        EXPECT_EQ(loaded.at(i).getValue(), 10 * static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(loaded.at(i).getSource(), Source::CODE);
    }

    list.clear(store);
    EXPECT_EQ(store.sub("list"), nullptr);
}

TEST(CollectionImplTest, LoadingReplacesOnlyWhenTheSubStoreExists)
{
    IntList list("list");
    list.add(codeInt("a", 1));
    MemoryDataStore store;
    // Without a sub-store, load leaves the list as it was.
    list.load(store);
    EXPECT_EQ(list.size(), 1u);

    (void)store.getSub("list", true);
    // An empty sub-store empties the list.
    list.load(store);
    EXPECT_EQ(list.size(), 0u);
}

TEST(CollectionImplTest, AddsAndErasesElements)
{
    IntList list("list");
    Option& made = list.add();
    EXPECT_EQ(made.getName(), "");
    EXPECT_EQ(made.toString(), "-1");
    list.add(codeInt("x", 1));
    list.add(codeInt("x", 2));
    list.add(codeInt("y", 3));

    // Erasing by name removes only the first match, leaving x=2; an absent name changes nothing.
    list.erase("x");
    list.erase("absent");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.at(1).getValue(), 2);

    list.erase(0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.at(0).getName(), "x");

    // Beyond the last element: an assertion failure, and nothing goes.
    EXPECT_NE(failedAssertion([&] { list.erase(2); }), "no assertion");
    list.erase(2);
    EXPECT_EQ(list.toString(), "2 3 ");
}

TEST(CollectionImplTest, AStoreWithoutSubStoreIsAnAssertionFailureAndGetsNothing)
{
    IntList list("list");
    list.add(codeInt("a", 1));
    qx::test::NoSubStore store;
    const std::string text = failedAssertion([&] { list.save(store); });
    EXPECT_NE(text.find("with expansion: {null ptr} != 0"), std::string::npos) << text;

    list.save(store);
    EXPECT_TRUE(store.writes.empty());
}

} // namespace
} // namespace qx::sys::option
