#include "core/sys/libutils/PersistTree.h"

#include <mutex>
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
    static tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    return document;
}

std::recursive_mutex& settingsMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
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

PersistMap loadNode(const Target& target)
{
    PersistMap map;
    xml::loadXml(parseHive(), target.branch, target.path, map);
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
    try {
        return loadNode(target);
    } catch (const Failure&) {
        // Only a hive whose root is not ours is replaced; any other failure
        // (a file that cannot be read, no memory) must not cost the settings.
    }
    writeXml(location(), hiveDefaultDocument());
    return loadNode(target);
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
