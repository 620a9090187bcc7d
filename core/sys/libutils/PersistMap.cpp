/*
 * Implements the settings entries: PersistObject holds a leaf's text or marks a child node, and
 * PersistMap keeps one node's entries in a std::map keyed by name. Reads go through findLeaf,
 * which gives null for an absent name and throws PersistBadLeaf for a node; getLeaf turns that
 * null into PersistNotFound. Integers and booleans are stored as text and parsed again on every
 * read.
 */
#include "core/sys/libutils/PersistMap.h"

#include <cstdlib>
#include <utility>

#include "core/sys/libutils/StringUtils.h"

namespace qx::sys {

PersistObject::PersistObject(bool leaf, std::string value) : m_leaf(leaf), m_value(std::move(value))
{
}

PersistObject PersistObject::Value(std::string text)
{
    return PersistObject(true, std::move(text));
}

PersistObject PersistObject::Node()
{
    // A node's empty text is never handed out, because getValue and setValue refuse nodes.
    return PersistObject(false, std::string());
}

std::string PersistObject::getValue() const
{
    if (!m_leaf) {
        throw PersistBadLeaf();
    }
    return m_value;
}

void PersistObject::setValue(const std::string& text)
{
    if (!m_leaf) {
        throw PersistBadLeaf();
    }
    m_value = text;
}

namespace {

// strtol semantics (leading blanks, sign, no digits give 0), cut to 32 bits
// as stored values have always been read.
std::int32_t parseInt(const std::string& text)
{
    return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

bool parseBool(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    const char first = text.front();
    // Only the first character counts: "yes", "True" and "y" give true, while "no", "1" and "on"
    // give false.
    return first == 'T' || first == 't' || first == 'Y' || first == 'y';
}

} // namespace

bool PersistMap::isPresent(const std::string& name) const
{
    return m_entries.find(name) != m_entries.end();
}

bool PersistMap::isNode(const std::string& name) const
{
    const auto found = m_entries.find(name);
    return found != m_entries.end() && !found->second.isLeaf();
}

bool PersistMap::isLeaf(const std::string& name) const
{
    const auto found = m_entries.find(name);
    return found != m_entries.end() && found->second.isLeaf();
}

const PersistObject* PersistMap::findLeaf(const std::string& name) const
{
    const auto found = m_entries.find(name);
    if (found == m_entries.end()) {
        return nullptr;
    }
    if (!found->second.isLeaf()) {
        throw PersistBadLeaf();
    }
    return &found->second;
}

const PersistObject& PersistMap::getLeaf(const std::string& name) const
{
    const PersistObject* leaf = findLeaf(name);
    if (leaf == nullptr) {
        throw PersistNotFound();
    }
    return *leaf;
}

std::string PersistMap::getString(const std::string& name) const
{
    return getLeaf(name).getValue();
}

std::string PersistMap::getString(const std::string& name, const std::string& defaultValue) const
{
    // isLeaf is checked first, so a child node yields the default instead of throwing. The
    // default-taking getInt and getBool throw for a node instead. at() cannot throw here because
    // isLeaf has just found the name.
    return isLeaf(name) ? m_entries.at(name).getValue() : defaultValue;
}

std::int32_t PersistMap::getInt(const std::string& name) const
{
    return parseInt(getLeaf(name).getValue());
}

std::int32_t PersistMap::getInt(const std::string& name, std::int32_t defaultValue) const
{
    const PersistObject* leaf = findLeaf(name);
    return leaf == nullptr ? defaultValue : parseInt(leaf->getValue());
}

bool PersistMap::getBool(const std::string& name) const
{
    return parseBool(getLeaf(name).getValue());
}

bool PersistMap::getBool(const std::string& name, bool defaultValue) const
{
    const PersistObject* leaf = findLeaf(name);
    return leaf == nullptr ? defaultValue : parseBool(leaf->getValue());
}

void PersistMap::addString(const std::string& name, const std::string& text)
{
    add(name, PersistObject::Value(text));
}

void PersistMap::addInt(const std::string& name, std::int32_t value)
{
    // Decimal text that parseInt reads back unchanged, for example -7 becomes "-7".
    addString(name, stringprintf("%d", value));
}

void PersistMap::addBool(const std::string& name, bool value)
{
    addString(name, value ? "yes" : "no");
}

void PersistMap::add(const std::string& name, const PersistObject& object)
{
    // An existing entry of the same name is replaced, whether it was a leaf or a node.
    m_entries.insert_or_assign(name, object);
}

void PersistMap::add(const PersistMap& other)
{
    // A range insert skips names already present, so this map's own entries win over the other's.
    m_entries.insert(other.m_entries.begin(), other.m_entries.end());
}

void PersistMap::remove(const std::string& name)
{
    // Erasing an absent name does nothing.
    m_entries.erase(name);
}

} // namespace qx::sys
