#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/sys/libutils/PersistMap.h"
#include "core/sys/libutils/PersistTree.h"
#include "core/sys/libutils/options/DataStore.h"

namespace qx::sys::option {

// The option store over one node of the persistent settings. It keeps the node's
// entries in memory in the machine layer and, when made with it, the user layer,
// which is read first. Only values whose source is CODE are written back, and a
// write puts the whole active layer (the user layer when there is one) into the
// file. Between a load (construction, reload, a new sub-store) and a write the
// layers are a snapshot: a write can put back older texts of the node's other
// values. Not guarded: one thread uses a store and its sub-stores at a time.
class RegistryDataStore : public DataStore
{
public:
    // "Software" / "Quoxel" (or the persistent root) / name.
    RegistryDataStore(const std::string& name, bool userLayer, bool loadFlag, bool persistentRoot);
    // With the user layer.
    RegistryDataStore(const std::string& name, PersistTreeUserContext* context);
    // The parent's node path followed by name.
    RegistryDataStore(const PersistTree& parent, const std::string& name, bool userLayer, bool loadFlag);
    RegistryDataStore(const std::string& name, PersistTreeUserContext* context, bool userLayer, bool treeFlag,
                      bool loadFlag);
    RegistryDataStore(const RegistryDataStore&) = delete;
    RegistryDataStore& operator=(const RegistryDataStore&) = delete;

    // Cached by name; a plain RegistryDataStore of this node's path and name. The
    // pointer is valid until this store is destroyed or reloaded, or removes name.
    [[nodiscard]] DataStore* getSub(const std::string& name, bool create) const override;
    ~RegistryDataStore() override;
    // Reads both layers again and drops every sub-store.
    void reload() const override;
    // User layer first, then machine layer, each in ascending byte order; a name
    // held in both is listed twice.
    void getValueNames(NameList& names) const override;
    void getSubNames(NameList& names) const override;
    // CURRENT_USER, LOCAL_MACHINE or NONE; a child node reads as no value.
    [[nodiscard]] SourcedValue getSourcedValue(const std::string& name) const override;
    [[nodiscard]] RawSourcedValue getRawSourcedValue(const std::string& name) const override;
    // Ignores every source but CODE; swallows PersistException (the value then
    // stays changed in memory only).
    void setSourcedValue(const std::string& name, const std::string& value, Source::Enum source) override;
    // Value and child node (recursively) in the active branch; failures pass.
    void remove(const std::string& name) override;

private:
    RegistryDataStore(PersistTree tree, bool userLayer, bool loadFlag);

    [[nodiscard]] PersistFlags activeBranch() const;
    [[nodiscard]] PersistMap& activeLayer() const;
    void loadLayers() const;
    static void appendNames(const PersistMap& layer, bool values, NameList& names);

    bool userLayer;
    bool loadFlag;
    PersistTree tree;
    mutable PersistMap machine;
    mutable PersistMap user;
    mutable std::map<std::string, std::unique_ptr<RegistryDataStore>> subStores;
};

// Made through other constructors; reads and writes the settings file exactly
// like a RegistryDataStore.
class VolatileRegistryDataStore : public RegistryDataStore
{
public:
    VolatileRegistryDataStore(const std::string& name, bool userLayer);
    VolatileRegistryDataStore(const std::string& name, PersistTreeUserContext* context);
    ~VolatileRegistryDataStore() override;
};

} // namespace qx::sys::option
