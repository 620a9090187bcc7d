/*
 * Reads and edits the hive's XML document in place through tinyxml2. getXmlTree checks the root
 * element, then walks the branch and each path step with getNode, either creating missing nodes or
 * stopping at the first missing one. loadXml, updateXml and removeXml all find their node this
 * way. Names are compared with sameName, which ignores ASCII case only, and the functions change
 * only the document passed in.
 */
#include "core/sys/libutils/PersistXml.h"

#include <cstring>

#include "core/sys/libutils/PersistException.h"

namespace qx::sys::xml {

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

constexpr char NODE_TAG[] = "node";
constexpr char VALUE_TAG[] = "value";
constexpr char NAME_ATTRIBUTE[] = "name";

// Names in the hive are matched ignoring ASCII case only, whatever the locale.
bool sameName(const char* stored, const std::string& wanted)
{
    // Lengths are compared first: "Foo" and "fOO" go on to the byte loop and match, while "Foo"
    // and "Foos" fail at once; bytes outside A to Z, UTF-8 included, must be identical.
    const std::size_t length = std::strlen(stored);
    if (length != wanted.size()) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(stored[i]) != lower(wanted[i])) {
            return false;
        }
    }
    return true;
}

// The first child named tag whose name attribute matches; children without a
// name attribute never match.
XMLElement* findNamedChild(XMLElement* parent, const char* tag, const std::string& name)
{
    // Unlike getNode, this passes over a child that has no name attribute, so values and nodes are
    // found here only by an actual name.
    for (XMLElement* child = parent->FirstChildElement(tag); child != nullptr; child = child->NextSiblingElement(tag)) {
        const char* childName = child->Attribute(NAME_ATTRIBUTE);
        if (childName != nullptr && sameName(childName, name)) {
            return child;
        }
    }
    return nullptr;
}

XMLElement* appendNamedChild(XMLDocument& doc, XMLElement* parent, const char* tag, const std::string& name)
{
    // The new element is appended last and keeps the caller's spelling of the name.
    XMLElement* child = doc.NewElement(tag);
    child->SetAttribute(NAME_ATTRIBUTE, name.c_str());
    parent->InsertEndChild(child);
    return child;
}

XMLElement* reachNode(XMLDocument& doc, const std::string& branch, const PersistPath& path)
{
    // noCreate is false, so every missing node on the way is created before the node is returned.
    XMLElement* node = getXmlTree(doc, branch, path, false);
    if (node == nullptr) {
        throw PersistBadAccess();
    }
    return node;
}

} // namespace

NotRecognised::NotRecognised() : Failure("Hive format not recognised")
{
}

XMLElement* getNode(XMLDocument& doc, XMLElement* parent, const std::string& name, bool noCreate)
{
    for (XMLElement* child = parent->FirstChildElement(NODE_TAG); child != nullptr;
         child = child->NextSiblingElement(NODE_TAG)) {
        const char* childName = child->Attribute(NAME_ATTRIBUTE);
        // A nameless node has always stood for whatever name is looked for.
        if (childName == nullptr || sameName(childName, name)) {
            return child;
        }
    }
    return noCreate ? nullptr : appendNamedChild(doc, parent, NODE_TAG, name);
}

XMLElement* getXmlTree(XMLDocument& doc, const std::string& branch, const PersistPath& path, bool noCreate)
{
    XMLElement* root = doc.FirstChildElement();
    // Only the first element is checked; an empty document or a different root tag throws before
    // any node is touched.
    if (root == nullptr || std::strcmp(root->Name(), HIVE_ROOT) != 0) {
        throw NotRecognised();
    }
    XMLElement* node = getNode(doc, root, branch, noCreate);
    // With noCreate, a missing step makes getNode return null, which ends the walk: for branch/a/b
    // where a is absent, null comes back without b being looked for.
    for (auto step = path.begin(); node != nullptr && step != path.end(); ++step) {
        node = getNode(doc, node, *step, noCreate);
    }
    return node;
}

void loadXml(XMLDocument& doc, const std::string& branch, const PersistPath& path, PersistMap& map)
{
    XMLElement* node = getXmlTree(doc, branch, path, true);
    if (node == nullptr) {
        return;
    }
    // Only direct children are read; a child node becomes an empty Node entry, and its own
    // contents are not loaded.
    for (XMLElement* child = node->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        const char* name = child->Attribute(NAME_ATTRIBUTE);
        if (name == nullptr) {
            continue;
        }
        if (std::strncmp(child->Name(), VALUE_TAG, 5) == 0) {
            // A value element without text, such as <value name="x"/>, adds no entry.
            if (const char* text = child->GetText()) {
                map.add(name, PersistObject::Value(text));
            }
        } else if (std::strncmp(child->Name(), NODE_TAG, 4) == 0) {
            map.add(name, PersistObject::Node());
        }
    }
}

void updateXml(XMLDocument& doc, const std::string& branch, const PersistPath& path, const PersistMap& map)
{
    XMLElement* node = reachNode(doc, branch, path);
    for (const auto& [name, object] : map) {
        // Only leaf entries are written; Node entries in the map create no elements.
        if (!object.isLeaf()) {
            continue;
        }
        XMLElement* value = findNamedChild(node, VALUE_TAG, name);
        if (value == nullptr) {
            value = appendNamedChild(doc, node, VALUE_TAG, name);
        }
        value->SetText(object.getValue().c_str());
    }
}

void removeXml(XMLDocument& doc, const std::string& branch, const PersistPath& path, const std::string& name,
               bool recursive)
{
    XMLElement* node = reachNode(doc, branch, path);
    if (XMLElement* value = findNamedChild(node, VALUE_TAG, name)) {
        node->DeleteChild(value);
    }
    XMLElement* child = findNamedChild(node, NODE_TAG, name);
    // Only child node elements count here. A node that holds values but no nodes is deleted even
    // when recursive is false, while one with a nested node stays.
    if (child != nullptr && (recursive || child->FirstChildElement(NODE_TAG) == nullptr)) {
        node->DeleteChild(child);
    }
}

} // namespace qx::sys::xml
