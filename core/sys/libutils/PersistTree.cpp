#include "core/sys/libutils/PersistTree.h"

#include <mutex>
#include <optional>
#include <utility>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <tinyxml2.h>

#include "core/sys/libutils/PersistHive.h"
#include "core/sys/libutils/PersistXml.h"

namespace qx::sys {

namespace {

// The one settings document and its mutex. Built on first use so that an
// object that reads settings from its own static initialiser finds them made.
// The document's content means nothing between operations: each one parses
// the file afresh while holding the mutex.
tinyxml2::XMLDocument& settingsDocument()
{
    static tinyxml2::XMLDocument g_xmlDoc(true, tinyxml2::PRESERVE_WHITESPACE);
    return g_xmlDoc;
}

std::recursive_mutex& settingsMutex()
{
    static std::recursive_mutex g_xml_mutex;
    return g_xml_mutex;
}

struct Target
{
    const char* branch;
    const PersistPath& path;
};

// Branch and node path for flags; network paths only where allowed.
Target chooseTarget(PersistFlags flags, const PersistPath& path, const PersistPath& networkPath, bool networkAllowed)
{
    switch (flags) {
    case PERSIST_LOCAL_MACHINE:
        return {xml::LOCAL_MACHINE_BRANCH, path};
    case PERSIST_CURRENT_USER:
        return {xml::CURRENT_USER_BRANCH, path};
    case PERSIST_LOCAL_MACHINE_NETWORK:
        if (networkAllowed) {
            return {xml::LOCAL_MACHINE_BRANCH, networkPath};
        }
        break;
    }
    throw PersistBadFlags();
}

const std::string& location()
{
    return hiveLocation(std::string(), std::string());
}

tinyxml2::XMLDocument& parseHive()
{
    tinyxml2::XMLDocument& document = settingsDocument();
    const std::string text = readXml(location());
    // A text that does not parse leaves an empty document, which the hive
    // functions report as not recognised; the parser's own verdict adds nothing.
    (void)document.Parse(text.data(), text.size());
    return document;
}

void saveHive(tinyxml2::XMLDocument& document)
{
    tinyxml2::XMLPrinter printer(nullptr, false);
    document.Print(&printer);
    writeXml(location(), std::string_view(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1)));
}

// The node's entries, or nothing when the hive's root is not ours and the caller may
// repair that. Only that case is repairable: a hive that cannot be read or created
// fails in parseHive, and that failure reaches the caller with the file as it is.
std::optional<PersistMap> loadNode(const Target& target, bool repairable)
{
    tinyxml2::XMLDocument& document = parseHive();
    PersistMap map;
    try {
        xml::loadXml(document, target.branch, target.path, map);
    } catch (const xml::NotRecognised&) {
        if (repairable) {
            return std::nullopt;
        }
        throw;
    }
    return map;
}

} // namespace

PersistTreeState::PersistTreeState(PersistTreeUserContext* /*context*/, bool flag) : m_flag(flag)
{
}

std::unique_ptr<IStateTemplate<PersistTreeState>> PersistTreeState::createSubState(const std::string& name) const
{
    PersistPath pieces;
    boost::split(pieces, name, boost::is_any_of("/\\"));
    auto state = std::make_unique<PersistTreeState>(*this);
    for (const std::string& piece : pieces) {
        state->m_networkPath = append(append(state->m_path, PersistNetworkName), piece);
        state->m_path = append(state->m_path, piece);
    }
    return state;
}

PersistMap PersistTreeState::load(const PersistFlags& flags, bool /*loadFlag*/)
{
    std::lock_guard lock(settingsMutex());
    const Target target = chooseTarget(flags, m_path, m_networkPath, false);
    std::optional<PersistMap> map = loadNode(target, true);
    if (!map) {
        writeXml(location(), hiveDefaultDocument());
        map = loadNode(target, false);
    }
    return std::move(*map);
}

void PersistTreeState::update(const PersistMap& map, PersistFlags flags)
{
    std::lock_guard lock(settingsMutex());
    const Target target = chooseTarget(flags, m_path, m_networkPath, true);
    tinyxml2::XMLDocument& document = parseHive();
    xml::updateXml(document, target.branch, target.path, map);
    saveHive(document);
}

void PersistTreeState::remove(const std::string& name, PersistFlags flags, bool recursive)
{
    std::lock_guard lock(settingsMutex());
    const Target target = chooseTarget(flags, m_path, m_networkPath, true);
    tinyxml2::XMLDocument& document = parseHive();
    xml::removeXml(document, target.branch, target.path, name, recursive);
    saveHive(document);
}

void PersistTreeState::configure(const std::string& directory, const std::string& fileName)
{
    (void)hiveLocation(fileName, directory);
}

PersistStatePtr createState(PersistTreeUserContext* context, bool flag)
{
    return std::make_unique<PersistTreeState>(context, flag);
}

PersistStatePtr getBaseState(PersistTreeUserContext* context, bool flag)
{
    return createState(context, flag)->createSubState(PersistSoftwareName)->createSubState(PersistBaseName);
}

namespace {

PersistStatePtr treeState(const std::string& name, bool flag, bool persistentRoot)
{
    if (!persistentRoot) {
        return getBaseState(nullptr, flag)->createSubState(name);
    }
    return createState(nullptr, flag)
        ->createSubState(PersistSoftwareName)
        ->createSubState(PersistRootName)
        ->createSubState(name);
}

} // namespace

PersistTree::PersistTree(const std::string& name, bool flag, bool persistentRoot)
    : m_state(treeState(name, flag, persistentRoot))
{
}

PersistTree::PersistTree(const std::string& name, PersistTreeUserContext* context, bool flag)
    : m_state(getBaseState(context, flag)->createSubState(name))
{
}

PersistTree::PersistTree(const PersistTree& parent, const std::string& name)
    : m_state(parent.m_state->createSubState(name))
{
}

PersistTree::PersistTree(const PersistStatePtr& state, const std::string& name) : m_state(state->createSubState(name))
{
}

PersistTree::~PersistTree() = default;

void PersistTree::configure(const std::string& directory, const std::string& fileName)
{
    PersistTreeState::configure(directory, fileName);
}

PersistMap PersistTree::load(PersistFlags flags, bool loadFlag) const
{
    return m_state->load(flags, loadFlag);
}

void PersistTree::update(const PersistMap& map, PersistFlags flags)
{
    m_state->update(map, flags);
}

void PersistTree::remove(const std::string& name, PersistFlags flags, bool recursive)
{
    m_state->remove(name, flags, recursive);
}

} // namespace qx::sys
