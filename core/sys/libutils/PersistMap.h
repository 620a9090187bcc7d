#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/sys/libutils/PersistException.h"

namespace qx::sys {

// One entry of a settings node: a value (leaf) with its text, or a child node.
class PersistObject
{
public:
    PersistObject() = default;
    PersistObject(bool leaf, std::string value);

    [[nodiscard]] static PersistObject Value(std::string text);
    [[nodiscard]] static PersistObject Node();

    [[nodiscard]] bool isLeaf() const { return m_leaf; }
    // Both throw PersistBadLeaf on a child node.
    [[nodiscard]] std::string getValue() const;
    void setValue(const std::string& text);

private:
    bool m_leaf = false;
    std::string m_value;
};

// The direct entries of one settings node, by name (byte-wise, case-sensitive,
// ascending order). Values carry no type: integers are decimal text, booleans
// "yes" / "no".
class PersistMap
{
public:
    using Entries = std::map<std::string, PersistObject>;

    [[nodiscard]] bool isPresent(const std::string& name) const;
    [[nodiscard]] bool isNode(const std::string& name) const;
    [[nodiscard]] bool isLeaf(const std::string& name) const;

    // Without default: PersistNotFound when absent, PersistBadLeaf for a node.
    [[nodiscard]] std::string getString(const std::string& name) const;
    // The default also stands in for a child node.
    [[nodiscard]] std::string getString(const std::string& name, const std::string& defaultValue) const;
    // strtol base 10 cut to 32 bits; no digits give 0.
    [[nodiscard]] std::int32_t getInt(const std::string& name) const;
    // The default stands in only for an absent name; a node throws PersistBadLeaf.
    [[nodiscard]] std::int32_t getInt(const std::string& name, std::int32_t defaultValue) const;
    // True when the text begins with 'T', 't', 'Y' or 'y'.
    [[nodiscard]] bool getBool(const std::string& name) const;
    [[nodiscard]] bool getBool(const std::string& name, bool defaultValue) const;

    void addString(const std::string& name, const std::string& text);
    void addInt(const std::string& name, std::int32_t value);
    void addBool(const std::string& name, bool value);
    void add(const std::string& name, const PersistObject& object);
    // Adds the other map's entries whose names are not present yet.
    void add(const PersistMap& other);
    void remove(const std::string& name);

    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] Entries::const_iterator begin() const { return m_entries.begin(); }
    [[nodiscard]] Entries::const_iterator end() const { return m_entries.end(); }

private:
    // Null when absent; throws PersistBadLeaf for a node.
    [[nodiscard]] const PersistObject* findLeaf(const std::string& name) const;
    [[nodiscard]] const PersistObject& getLeaf(const std::string& name) const;

    Entries m_entries;
};

} // namespace qx::sys
