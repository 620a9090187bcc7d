/*
 * Exercises RegistryDataStore, a DataStore over the persisted settings tree with a machine layer
 * and an optional user layer above it, along with its volatile variant. The seed helpers write
 * straight into one branch of a node through PersistTree, bypassing the store. Each test can then
 * read the data back through a store and check value, reporting layer, name lists, writes,
 * sub-stores and reload. The second constructor argument turns the user layer on or off.
 */
#include "core/sys/libutils/options/RegistryDataStore.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sys/libutils/PersistTree.h"
#include "core/sys/libutils/options/TypedOptions.h"

// Every store here works on a node of its own in the sandbox settings hive that the test main
// sets up in a temporary directory.
namespace qx::sys::option {
namespace {

// Writes all the pairs as string values into the node in a single update of the given branch.
void seed(const std::string& node, PersistFlags branch, const std::vector<std::pair<std::string, std::string>>& values)
{
    PersistMap map;
    for (const auto& [name, text] : values) {
        map.addString(name, text);
    }
    PersistTree(node, false, false).update(map, branch);
}

// Creates a child node holding the one value "inside", so the name exists as a node and not as a
// value.
void seedChild(const std::string& node, const std::string& child, PersistFlags branch)
{
    PersistMap map;
    map.addString("inside", "1");
    PersistTree(PersistTree(node, false, false), child).update(map, branch);
}

TEST(RegistryDataStoreTest, UserLayerTakesPrecedenceAndEachValueReportsItsLayer)
{
    const std::string node = "StoreLayers";
    seed(node, PERSIST_LOCAL_MACHINE, {{"shared", "machine"}, {"machineOnly", "m"}, {"nodeInUser", "machine value"}});
    seed(node, PERSIST_CURRENT_USER, {{"shared", "user"}, {"userOnly", "u"}});
    seedChild(node, "nodeInUser", PERSIST_CURRENT_USER);
    seedChild(node, "childInMachine", PERSIST_LOCAL_MACHINE);

    // both reads the user layer above the machine layer; machineOnly sees the machine layer alone.
    const RegistryDataStore both(node, true, false, false);
    const RegistryDataStore machineOnly(node, false, false, false);
    const VolatileRegistryDataStore volatileBoth(node, true);
    struct Case
    {
        const DataStore& store;
        std::string name;
        SourcedValue expected;
    };
    // Reads fall back from the user layer to the machine layer, and a name that exists only as a
    // child node reads as NONE with empty text; the raw read must report the same layer and the
    // same bytes.
    const std::vector<Case> cases = {
        {both, "shared", {Source::CURRENT_USER, "user"}},
        {both, "machineOnly", {Source::LOCAL_MACHINE, "m"}},
        {both, "userOnly", {Source::CURRENT_USER, "u"}},
        // A child node in the user layer hides nothing.
        {both, "nodeInUser", {Source::LOCAL_MACHINE, "machine value"}},
        {both, "childInMachine", {Source::NONE, ""}},
        {both, "absent", {Source::NONE, ""}},
        {machineOnly, "shared", {Source::LOCAL_MACHINE, "machine"}},
        {machineOnly, "userOnly", {Source::NONE, ""}},
        {volatileBoth, "shared", {Source::CURRENT_USER, "user"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.store.getSourcedValue(c.name), c.expected);
        const RawSourcedValue raw = c.store.getRawSourcedValue(c.name);
        EXPECT_EQ(raw.first, c.expected.first);
        EXPECT_EQ(std::string(raw.second.begin(), raw.second.end()), c.expected.second);
    }

    // User layer first, then machine layer, each sorted; nothing is emptied or merged.
    NameList names{"kept"};
    both.getValueNames(names);
    EXPECT_EQ(names, (NameList{"kept", "shared", "userOnly", "machineOnly", "nodeInUser", "shared"}));
    NameList subs;
    both.getSubNames(subs);
    // Child names come from both layers: the user-layer child first, then the machine-layer one.
    EXPECT_EQ(subs, (NameList{"nodeInUser", "childInMachine"}));
}

TEST(RegistryDataStoreTest, OnlyValuesTheProgramSetAreWrittenAndAtOnce)
{
    const std::string node = "StoreWrites";
    seed(node, PERSIST_LOCAL_MACHINE, {{"kept", "machine"}});
    RegistryDataStore store(node, true, false, false);

    // Every source but CODE is ignored on write, so after each attempt the store still reports the
    // machine value.
    for (const Source::Enum ignored : {Source::NONE, Source::DEFAULT, Source::LOCAL_MACHINE, Source::CURRENT_USER,
                                       Source::COMMAND_LINE}) {
        SCOPED_TRACE(ignored);
        store.setSourcedValue("kept", "changed", ignored);
        EXPECT_EQ(store.getSourcedValue("kept"), (SourcedValue{Source::LOCAL_MACHINE, "machine"}));
        // A freshly built store reads the settings anew, so its unchanged value shows nothing
        // reached the settings either.
        EXPECT_EQ(RegistryDataStore(node, true, false, false).getSourcedValue("kept").second, "machine");
    }

    // Written into the active (user) branch; the machine value stays underneath.
    store.setSourcedValue("kept", "code", Source::CODE);
    EXPECT_EQ(RegistryDataStore(node, true, false, false).getSourcedValue("kept"),
              (SourcedValue{Source::CURRENT_USER, "code"}));
    EXPECT_EQ(RegistryDataStore(node, false, false, false).getSourcedValue("kept"),
              (SourcedValue{Source::LOCAL_MACHINE, "machine"}));
}

TEST(RegistryDataStoreTest, TypedOptionsRoundTripThroughTheSettings)
{
    using Make = std::function<std::unique_ptr<Option>(bool set)>;
    struct Case
    {
        Make make;
        std::string expected;
    };
    // Each case builds an option either at its default or set by the program; the expected text is
    // what toString gives after loading, which is why the String with a blank shows quotes.
    const std::vector<Case> cases = {
        {[](bool set) {
             auto option = std::make_unique<Int>("count", 3, "", "");
             if (set) {
                 option->setValue(-17);
             }
             return option;
         },
         "-17"},
        {[](bool set) {
             auto option = std::make_unique<String>("title", "", "", "");
             if (set) {
                 option->setValue("two words");
             }
             return option;
         },
         "\"two words\""},
        {[](bool set) {
             auto option = std::make_unique<Bool>("enabled", false, "");
             if (set) {
                 option->setValue(true);
             }
             return option;
         },
         "true"},
        {[](bool set) {
             auto option = std::make_unique<Point>("origin", Point::Value{}, "");
             if (set) {
                 option->setValue({-4, 9});
             }
             return option;
         },
         "-4,9"},
        {[](bool set) {
             auto option = std::make_unique<Double>("ratio", 0.0, "", "");
             if (set) {
                 option->setValue(0.125);
             }
             return option;
         },
         "0.125"},
    };
    // Runs once with the user layer off and once with it on, each in its own node, so the loaded
    // value reports whichever layer was written.
    for (const bool userLayer : {false, true}) {
        const std::string node = userLayer ? "StoreRoundTripUser" : "StoreRoundTripMachine";
        const Source::Enum expectedSource = userLayer ? Source::CURRENT_USER : Source::LOCAL_MACHINE;
        for (const Case& c : cases) {
            SCOPED_TRACE(node + " " + c.expected);
            {
                RegistryDataStore store(node, userLayer, false, false);
                c.make(true)->save(store);
                // A value that did not come from the program is not written back.
                auto untouched = c.make(false);
                untouched->saveTo(store, "untouched");
            }
            const RegistryDataStore store(node, userLayer, false, false);
            auto loaded = c.make(false);
            loaded->load(store);
            EXPECT_EQ(loaded->toString(), c.expected);
            EXPECT_EQ(loaded->getSource(), expectedSource);
            EXPECT_EQ(store.getSourcedValue("untouched").first, Source::NONE);
        }
    }
}

TEST(RegistryDataStoreTest, SubStoresAreCachedReadTheirNodeAndGoWithRemoveAndReload)
{
    const std::string node = "StoreSubs";
    seed(node, PERSIST_LOCAL_MACHINE, {{"plain", "value"}});
    seedChild(node, "child", PERSIST_LOCAL_MACHINE);
    RegistryDataStore store(node, false, false, false);

    // A plain value is not a sub-store, and without create a missing name gives nullptr.
    EXPECT_EQ(store.getSub("plain", false), nullptr);
    EXPECT_EQ(store.getSub("missing", false), nullptr);
    DataStore* child = store.getSub("child", false);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->getSourcedValue("inside"), (SourcedValue{Source::LOCAL_MACHINE, "1"}));
    // Asking for the same child again, even with create, returns the same cached pointer.
    EXPECT_EQ(store.getSub("child", true), child);

    // With create a new child node is made; its CODE write reaches the settings at once, as a
    // separate store on that child confirms.
    DataStore* made = store.getSub("made", true);
    ASSERT_NE(made, nullptr);
    made->setSourcedValue("deep", "x", Source::CODE);
    EXPECT_EQ(RegistryDataStore(PersistTree(node, false, false), "made", false, false).getSourcedValue("deep").second,
              "x");

    // The file loses the child with everything below it; a fresh look finds nothing.
    store.remove("made");
    EXPECT_EQ(store.getSub("made", false), nullptr);
    EXPECT_EQ(RegistryDataStore(node, false, false, false).getSub("made", false), nullptr);

    // Another writer's change shows only after a reload.
    seed(node, PERSIST_LOCAL_MACHINE, {{"plain", "newer"}});
    EXPECT_EQ(store.getSourcedValue("plain").second, "value");
    // reload rereads the node, so the value seeded by the other writer now shows.
    store.reload();
    EXPECT_EQ(store.getSourcedValue("plain").second, "newer");
}

} // namespace
} // namespace qx::sys::option
