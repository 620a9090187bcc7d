#pragma once

#include <string>

#include <tinyxml2.h>

#include "core/sys/libutils/PersistException.h"
#include "core/sys/libutils/PersistMap.h"
#include "core/sys/libutils/PersistTree.h"

// The hive's element structure: QX_HIVE / node(name=branch) / node(name=...)
// ... with value(name=...) elements holding texts. Names are matched ignoring
// ASCII case; new elements get the wanted name unchanged.
namespace qx::sys::xml {

inline constexpr char HIVE_ROOT[] = "QX_HIVE";
inline constexpr char CURRENT_USER_BRANCH[] = "HKEY_CURRENT_USER";
inline constexpr char LOCAL_MACHINE_BRANCH[] = "HKEY_LOCAL_MACHINE";

// The document's first element is missing or is not QX_HIVE: the one failure that
// load repairs by writing the default document.
class NotRecognised : public Failure
{
public:
    NotRecognised();
};

// The first "node" child of parent named name (a "node" without a name
// attribute matches any name); when none and not noCreate, a new last child.
[[nodiscard]] tinyxml2::XMLElement* getNode(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* parent,
                                            const std::string& name, bool noCreate);

// The element of branch / path, or null. Throws NotRecognised.
[[nodiscard]] tinyxml2::XMLElement* getXmlTree(tinyxml2::XMLDocument& doc, const std::string& branch,
                                               const PersistPath& path, bool noCreate);

// Fills map with the node's entries; a missing node leaves it untouched.
void loadXml(tinyxml2::XMLDocument& doc, const std::string& branch, const PersistPath& path, PersistMap& map);

// Writes the map's value entries into the node, creating the path; throws
// PersistBadAccess when the node cannot be reached.
void updateXml(tinyxml2::XMLDocument& doc, const std::string& branch, const PersistPath& path,
               const PersistMap& map);

// Deletes the first value and the first child node named name; a child node
// that has child nodes stays unless recursive.
void removeXml(tinyxml2::XMLDocument& doc, const std::string& branch, const PersistPath& path,
               const std::string& name, bool recursive);

} // namespace qx::sys::xml
