/*
 * Exercises the named-element map behind IntMap, in which elements are kept in a list, found
 * through a name index, saved into a sub-store named after the map and loaded back from it. The
 * support header supplies the Int map, a recording in-memory store and failedAssertion, which runs
 * a lambda and returns the text of any assertion it trips, or "no assertion" when none fires. The
 * cases check that the index keeps only the first element of each name and follows erase and
 * rename. They also check that copies and assignment index their own elements, and that missing
 * names or indices leave the map unchanged.
 */
#include "core/sys/libutils/options/MapImpl.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/sys/libutils/options/ContainerTestSupport.h"

namespace qx::sys::option {
namespace {

using qx::test::codeInt;
using qx::test::failedAssertion;
using qx::test::IntMap;
using qx::test::MemoryDataStore;

// Gathers the names in the order the store received them, so a test can check both which elements
// were saved and in what sequence.
std::vector<std::string> writtenNames(const MemoryDataStore& store)
{
    std::vector<std::string> names;
    for (const auto& write : store.writes) {
        names.push_back(std::get<0>(write));
    }
    return names;
}

TEST(MapImplTest, SavesIndexedElementsInNameOrderAndLoadsThemBack)
{
    IntMap map("map");
    // add by name returns the new element through its base type, and the cast reaches Int's
    // setValue; that gives "b" a CODE source, which survives the round trip checked further down.
    dynamic_cast<Int&>(map.add("b")).setValue(2);
    map.add(codeInt("a", 1));
    // Kept out of the index by the first "a": listed, but neither found nor saved.
    map.add(codeInt("a", 9));
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.find("a")->toString(), "1");

    MemoryDataStore store;
    // A value already sitting in the sub-store must be gone after save (source NONE below), so
    // saving leaves no earlier entry behind.
    store.getSub("map", true)->setSourcedValue("stale", "1", Source::CODE);
    map.save(store);
    ASSERT_NE(store.sub("map"), nullptr);
    // "a" comes out before "b" although "b" was added first, so saving follows name order; the
    // shadowed second "a" is not written at all.
    EXPECT_EQ(writtenNames(*store.sub("map")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(store.sub("map")->getSourcedValue("stale").first, Source::NONE);

    // load discards the element the map already had ("old") and rebuilds from the sub-store,
    // ending with exactly the two saved names.
    IntMap loaded("map");
    loaded.add(codeInt("old", 5));
    loaded.load(store);
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.find("old"), nullptr);
    EXPECT_EQ(loaded["a"].toString(), "1");
    EXPECT_EQ(loaded["b"].getSource(), Source::CODE);

    // A map whose name has no sub-store in the store keeps its own elements on load.
    IntMap untouched("other");
    untouched.add(codeInt("x", 1));
    untouched.load(store);
    EXPECT_NE(untouched.find("x"), nullptr);

    // clear drops the map's whole sub-store from the parent store.
    map.clear(store);
    EXPECT_EQ(store.sub("map"), nullptr);
}

TEST(MapImplTest, MissingNamesAndIndicesChangeNothing)
{
    IntMap map("map");
    map.add(codeInt("a", 1));
    EXPECT_EQ(map.find("absent"), nullptr);
    map.erase("absent");
    // Neither a missing name nor index 1, one past the only element, removes anything.
    map.erase(1);
    EXPECT_EQ(map.size(), 1u);

    // erase(2) must report an assertion, and the same call made directly must still leave the
    // single element in place.
    EXPECT_NE(failedAssertion([&] { map.erase(2); }), "no assertion");
    map.erase(2);
    EXPECT_EQ(map.size(), 1u);

    // operator[] on a missing name asserts on a null lookup result, and the captured text shows
    // the pointer expanded as null.
    const std::string text = failedAssertion([&] { (void)map["absent"]; });
    EXPECT_NE(text.find("with expansion: {null ptr}"), std::string::npos) << text;
    // When the assertion returns there is still nothing to refer to.
    const IntMap& constant = map;
    // The const overload reports the missing name by throwing std::out_of_range.
    EXPECT_THROW((void)constant["absent"], std::out_of_range);
    EXPECT_EQ(map.find("absent"), nullptr);

    // Saving into a NoSubStore must trip an assertion whose expansion compares a null pointer with
    // 0.
    qx::test::NoSubStore store;
    EXPECT_NE(failedAssertion([&] { map.save(store); }).find("{null ptr} != 0"), std::string::npos);
}

TEST(MapImplTest, ErasingKeepsTheIndexOnLiveElements)
{
    IntMap map("map");
    map.add(codeInt("a", 1));
    map.add(codeInt("a", 2));
    map.add(codeInt("x", 3));

    // The second "a" takes the place of the first.
    map.erase("a");
    ASSERT_NE(map.find("a"), nullptr);
    EXPECT_EQ(map.find("a")->toString(), "2");

    // A renamed element leaves no entry under its old name behind.
    map["x"].setName("y");
    // Erasing by the new name removes the element, and the old name then finds nothing, so no
    // index entry outlives the rename.
    map.erase("y");
    EXPECT_EQ(map.find("x"), nullptr);
    EXPECT_EQ(map.size(), 1u);

    // Erasing the last element by index also removes its "a" entry from the index.
    map.erase(0);
    EXPECT_EQ(map.find("a"), nullptr);
    EXPECT_EQ(map.size(), 0u);
}

TEST(MapImplTest, CopiesIndexTheirOwnElements)
{
    IntMap map("map");
    map.add(codeInt("a", 1));
    map.add(codeInt("a", 2));
    map.add(codeInt("b", 3));

    // clone makes a deep copy: setting the copy's "a" to 10 leaves the original's at 1.
    const auto copy = map.clone();
    IntMap& copied = dynamic_cast<IntMap&>(*copy);
    dynamic_cast<Int&>(copied["a"]).setValue(10);
    EXPECT_EQ(map["a"].toString(), "1");
    // at(0) is the first element added and is also the "a" found by name, because the index points
    // at the first of each name.
    EXPECT_EQ(copied.at(0).getValue(), 10);

    IntMap assigned("assigned");
    assigned.add(codeInt("z", 0));
    // Assignment replaces "z" with copies of all three elements, the shadowed "a" included, and
    // keeps its own map name, so the save below lands in "assigned". The erase on the original
    // afterwards must not reach these copies.
    assigned = copied;
    map.erase("b");
    EXPECT_EQ(assigned.find("z"), nullptr);
    EXPECT_EQ(assigned.size(), 3u);
    EXPECT_EQ(assigned["a"].toString(), "10");
    EXPECT_EQ(assigned["b"].toString(), "3");

    MemoryDataStore store;
    assigned.save(store);
    EXPECT_EQ(writtenNames(*store.sub("assigned")), (std::vector<std::string>{"a", "b"}));
}

} // namespace
} // namespace qx::sys::option
