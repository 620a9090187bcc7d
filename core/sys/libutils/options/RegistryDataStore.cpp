/*
 * Implements a data store over a persisted tree with a machine layer and, when asked, a user
 * layer, loaded into in-memory maps at construction and on reload. Reads prefer the user layer
 * over the machine layer. Writes and removals go to the active layer (user when present, else
 * machine), and only values the program set are written. Sub-stores are made on demand, cached by
 * name and owned by this store; reload and remove drop them from the cache. Every constructor ends
 * in the first, which loads the layers.
 */
#include "core/sys/libutils/options/RegistryDataStore.h"

#include <utility>

namespace qx::sys::option {

RegistryDataStore::RegistryDataStore(PersistTree nodeTree, bool hasUserLayer, bool loadFlagValue)
    : userLayer(hasUserLayer), loadFlag(loadFlagValue), tree(std::move(nodeTree))
{
    // Loads at construction, so reads work right away.
    loadLayers();
}

RegistryDataStore::RegistryDataStore(const std::string& name, bool hasUserLayer, bool loadFlagValue,
                                     bool persistentRoot)
    : RegistryDataStore(PersistTree(name, false, persistentRoot), hasUserLayer, loadFlagValue)
{
}

// A user context turns the user layer on and the load flag off.
RegistryDataStore::RegistryDataStore(const std::string& name, PersistTreeUserContext* context)
    : RegistryDataStore(PersistTree(name, context, false), true, false)
{
}

RegistryDataStore::RegistryDataStore(const PersistTree& parent, const std::string& name, bool hasUserLayer,
                                     bool loadFlagValue)
    : RegistryDataStore(PersistTree(parent, name), hasUserLayer, loadFlagValue)
{
}

RegistryDataStore::RegistryDataStore(const std::string& name, PersistTreeUserContext* context, bool hasUserLayer,
                                     bool treeFlag, bool loadFlagValue)
    : RegistryDataStore(PersistTree(name, context, treeFlag), hasUserLayer, loadFlagValue)
{
}

RegistryDataStore::~RegistryDataStore() = default;

PersistFlags RegistryDataStore::activeBranch() const
{
    // activeBranch and activeLayer choose by the same flag, so a layer is always written back to
    // its own branch.
    return userLayer ? PERSIST_CURRENT_USER : PERSIST_LOCAL_MACHINE;
}

PersistMap& RegistryDataStore::activeLayer() const
{
    return userLayer ? user : machine;
}

void RegistryDataStore::loadLayers() const
{
    machine = tree.load(PERSIST_LOCAL_MACHINE, loadFlag);
    // Without a user layer the user map is empty, so the lookups in it elsewhere find nothing.
    user = userLayer ? tree.load(PERSIST_CURRENT_USER, loadFlag) : PersistMap();
}

DataStore* RegistryDataStore::getSub(const std::string& name, bool create) const
{
    // A cached sub-store is returned whether or not create is set.
    if (const auto cached = subStores.find(name); cached != subStores.end()) {
        return cached->second.get();
    }
    // Without create, a name needs a node in one of the layers to give a sub-store.
    if (!create && !user.isNode(name) && !machine.isNode(name)) {
        return nullptr;
    }
    // The new node is added to the in-memory layer only; this call does not update the persisted
    // tree.
    if (create && !activeLayer().isPresent(name)) {
        activeLayer().add(name, PersistObject::Node());
    }
    // The sub-store uses a child tree of this one and the same layer and load settings, and loads
    // its own layers in its constructor.
    auto sub = std::make_unique<RegistryDataStore>(tree, name, userLayer, loadFlag);
    DataStore* result = sub.get();
    subStores.emplace(name, std::move(sub));
    return result;
}

void RegistryDataStore::reload() const
{
    loadLayers();
    // Clearing the cache destroys every sub-store made so far, so pointers getSub returned before
    // reload no longer point at live stores.
    subStores.clear();
}

void RegistryDataStore::appendNames(const PersistMap& layer, bool values, NameList& names)
{
    for (const auto& [name, entry] : layer) {
        // values true selects leaves (values); false selects nodes (sub-stores).
        if (entry.isLeaf() == values) {
            names.push_back(name);
        }
    }
}

void RegistryDataStore::getValueNames(NameList& names) const
{
    // User names come first; a name in both layers is appended twice.
    appendNames(user, true, names);
    appendNames(machine, true, names);
}

void RegistryDataStore::getSubNames(NameList& names) const
{
    appendNames(user, false, names);
    appendNames(machine, false, names);
}

SourcedValue RegistryDataStore::getSourcedValue(const std::string& name) const
{
    // A child node of that name in the user layer hides nothing: the machine
    // layer's value still counts.
    if (userLayer && user.isLeaf(name)) {
        // The user layer is read only when this store has one.
        return {Source::CURRENT_USER, user.getString(name)};
    }
    if (machine.isLeaf(name)) {
        return {Source::LOCAL_MACHINE, machine.getString(name)};
    }
    return {Source::NONE, std::string()};
}

RawSourcedValue RegistryDataStore::getRawSourcedValue(const std::string& name) const
{
    const auto [source, text] = getSourcedValue(name);
    // The raw bytes are the characters of the text value; a missing name gives NONE and no bytes.
    return {source, std::vector<std::uint8_t>(text.begin(), text.end())};
}

void RegistryDataStore::setSourcedValue(const std::string& name, const std::string& value, Source::Enum source)
{
    // Only what the program set is written; values from the file, the default or
    // the command line stay where they came from.
    if (source != Source::CODE) {
        return;
    }
    try {
        // The whole active layer is written back to its branch after each change.
        activeLayer().addString(name, value);
        tree.update(activeLayer(), activeBranch());
    } catch (const PersistException&) {
        // The value stays set in memory; the next successful write carries it.
    }
}

void RegistryDataStore::remove(const std::string& name)
{
    // Removes from the persisted branch first, then from memory, then from the sub-store cache, so
    // a later getSub builds the sub-store anew.
    tree.remove(name, activeBranch(), true);
    activeLayer().remove(name);
    subStores.erase(name);
}

// Without a user context; the tree flag is true and the load flag false.
VolatileRegistryDataStore::VolatileRegistryDataStore(const std::string& name, bool userLayer)
    : RegistryDataStore(name, nullptr, userLayer, true, false)
{
}

// With a user context the user layer is on; the tree flag is true and the load flag false.
VolatileRegistryDataStore::VolatileRegistryDataStore(const std::string& name, PersistTreeUserContext* context)
    : RegistryDataStore(name, context, true, true, false)
{
}

VolatileRegistryDataStore::~VolatileRegistryDataStore() = default;

} // namespace qx::sys::option
