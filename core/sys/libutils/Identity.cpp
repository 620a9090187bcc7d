/*
 * Keeps an object's sanitised module and instance names and a parent pointer it does not own. The
 * constructors and setParent fill a missing instance name from the parent, or else from the
 * object's own address in hex. The static getters accept null and answer "(NULL)".
 */
#include "core/sys/libutils/Identity.h"

#include "core/sys/libutils/HexConversions.h"

namespace qx::sys {

namespace {

const char* const NULL_IDENTITY_TEXT = "(NULL)";

bool isAllowedNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == '^';
}

} // namespace

// addressText reads only the value of this pointer, so it can run before the members are set.
Identity::Identity()
    : instanceName_(addressText())
{
}

Identity::Identity(const std::string& moduleName, const std::string& instanceName, const Identity* parent)
    : moduleName_(Sanitise(moduleName))
    , parent_(parent)
{
    if (!instanceName.empty()) {
        instanceName_ = Sanitise(instanceName);
    } else if (parent != nullptr) {
        // The parent's name is copied once, so a later rename of the parent is not followed.
        instanceName_ = parent->instanceName_;
    } else {
        instanceName_ = addressText();
    }
}

Identity::Identity(const std::string& moduleName, const Identity* parent)
    : Identity(moduleName, std::string(), parent)
{
}

void Identity::setModuleName(const std::string& name)
{
    moduleName_ = Sanitise(name);
}

void Identity::setInstanceName(const std::string& name)
{
    instanceName_ = Sanitise(name);
}

void Identity::setParent(const Identity* parent)
{
    parent_ = parent;
    // Only an empty instance name is replaced, so a name set earlier survives a new parent.
    if (parent != nullptr && instanceName_.empty()) {
        instanceName_ = parent->instanceName_;
    }
}

std::string Identity::Sanitise(std::string text)
{
    for (char& c : text) {
        if (!isAllowedNameChar(c)) {
            // Each byte is replaced in place, so the length is kept: "a.b c" becomes "a_b_c".
            c = '_';
        }
    }
    return text;
}

std::string Identity::GetFullName(const Identity* identity)
{
    if (identity == nullptr) {
        return NULL_IDENTITY_TEXT;
    }
    return identity->moduleName_ + "_" + identity->instanceName_;
}

std::string Identity::GetModuleName(const Identity* identity)
{
    return identity == nullptr ? NULL_IDENTITY_TEXT : identity->moduleName_;
}

std::string Identity::GetInstanceName(const Identity* identity)
{
    return identity == nullptr ? NULL_IDENTITY_TEXT : identity->instanceName_;
}

std::string Identity::addressText() const
{
    return PointerToHexString(this);
}

} // namespace qx::sys
