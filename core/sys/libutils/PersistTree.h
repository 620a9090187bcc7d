#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/sys/libutils/PersistException.h"
#include "core/sys/libutils/PersistMap.h"

// Persistent settings: a tree of named nodes and text values kept in the XML
// hive file (see PersistHive.h for where it lives). There is no cache: every
// load, update and remove reads the whole file again under the process-wide
// settings mutex, and update and remove write it back whole.
namespace qx::sys {

// Branch and node path of one operation. load accepts the first two values,
// update and remove all three; anything else throws PersistBadFlags and leaves
// the file untouched.
enum PersistFlags : int {
    PERSIST_LOCAL_MACHINE = 0,         // "HKEY_LOCAL_MACHINE", the tree's path
    PERSIST_CURRENT_USER = 1,          // "HKEY_CURRENT_USER", the tree's path
    PERSIST_LOCAL_MACHINE_NETWORK = 2, // "HKEY_LOCAL_MACHINE", the network path
};

// Second path element of the ordinary settings base "Software" / "Quoxel".
inline constexpr char PersistBaseName[] = "Quoxel";
inline constexpr char PersistSoftwareName[] = "Software";
inline constexpr char PersistRootName[] = "Quoxel Persistent Settings";
inline constexpr char PersistNetworkName[] = "Network Persist Settings";

using PersistPath = std::vector<std::string>;

// Opaque to the settings layer: passed along as a pointer, never used.
class PersistTreeUserContext;

template <typename T>
class IStateTemplate
{
public:
    virtual ~IStateTemplate() = default;
    [[nodiscard]] virtual std::unique_ptr<IStateTemplate<T>> createSubState(const std::string& name) const = 0;
    [[nodiscard]] virtual PersistMap load(const PersistFlags& flags, bool loadFlag) = 0;
    virtual void update(const PersistMap& map, PersistFlags flags) = 0;
    virtual void remove(const std::string& name, PersistFlags flags, bool recursive) = 0;

    [[nodiscard]] static PersistPath append(const PersistPath& list, const std::string& name)
    {
        PersistPath result = list;
        result.push_back(name);
        return result;
    }
};

class PersistTreeState : public IStateTemplate<PersistTreeState>
{
public:
    // The context is not kept; every state holds a null context.
    PersistTreeState(PersistTreeUserContext* context, bool flag);

    // Splits name at every '/' and '\' (empty pieces included) and adds each
    // piece as one more path element.
    [[nodiscard]] std::unique_ptr<IStateTemplate<PersistTreeState>> createSubState(const std::string& name) const override;
    [[nodiscard]] PersistMap load(const PersistFlags& flags, bool loadFlag) override;
    void update(const PersistMap& map, PersistFlags flags) override;
    void remove(const std::string& name, PersistFlags flags, bool recursive) override;

    // Fixes the hive location unless a settings access fixed it already.
    static void configure(const std::string& directory, const std::string& fileName);

    [[nodiscard]] const PersistPath& path() const { return m_path; }
    [[nodiscard]] const PersistPath& networkPath() const { return m_networkPath; }
    [[nodiscard]] PersistTreeUserContext* userContext() const { return m_userContext; }
    [[nodiscard]] bool flag() const { return m_flag; }

private:
    PersistPath m_path;
    PersistPath m_networkPath;
    PersistTreeUserContext* m_userContext = nullptr;
    bool m_flag = false;
};

using PersistStatePtr = std::unique_ptr<IStateTemplate<PersistTreeState>>;

// A state with empty path and network path.
[[nodiscard]] PersistStatePtr createState(PersistTreeUserContext* context, bool flag);
// The state of "Software" / PersistBaseName.
[[nodiscard]] PersistStatePtr getBaseState(PersistTreeUserContext* context, bool flag);

// A handle on one node path of the settings. Operations may throw the
// Persist* exceptions, Failure, or the plain texts of the hive layer.
class PersistTree
{
public:
    // "Software" / "Quoxel" / name, or "Software" / "Quoxel Persistent
    // Settings" / name when persistentRoot is set.
    PersistTree(const std::string& name, bool flag, bool persistentRoot);
    // "Software" / "Quoxel" / name.
    PersistTree(const std::string& name, PersistTreeUserContext* context, bool flag);
    // The parent's path, then name.
    PersistTree(const PersistTree& parent, const std::string& name);
    // The state's path, then name; the given state is not kept.
    PersistTree(const PersistStatePtr& state, const std::string& name);
    PersistTree(PersistTree&&) noexcept = default;
    PersistTree& operator=(PersistTree&&) noexcept = default;
    virtual ~PersistTree();

    // Fixes the hive location (empty texts: the defaults) when nothing has used
    // the settings yet; afterwards it has no effect.
    static void configure(const std::string& directory, const std::string& fileName);

    // The node's direct entries; a missing node gives an empty map. A hive
    // whose root is not recognised is replaced by the default document first.
    [[nodiscard]] PersistMap load(PersistFlags flags, bool loadFlag) const;
    // Writes the map's values (not its child nodes) into the node, creating
    // the node path when missing.
    void update(const PersistMap& map, PersistFlags flags);
    // Deletes the value and the child node named name (not split into a
    // path); a child node with child nodes stays unless recursive.
    void remove(const std::string& name, PersistFlags flags, bool recursive);

    [[nodiscard]] const PersistStatePtr& state() const { return m_state; }

private:
    PersistStatePtr m_state;
};

} // namespace qx::sys
