#pragma once

#include <string>

namespace qx::sys {

// Module name, instance name and parent of an object that logs. Names keep only
// a-z, A-Z, 0-9, '_', '-' and '^'; every other byte becomes '_'.
class Identity
{
public:
    // Empty module name; the instance name is this object's address in 16 hex digits.
    Identity();
    // An empty instance name is taken from the parent, else from this object's address.
    Identity(const std::string& moduleName, const std::string& instanceName, const Identity* parent = nullptr);
    // The instance name is the parent's, else this object's address.
    Identity(const std::string& moduleName, const Identity* parent);
    // Copies all three fields as they are (the address text too).
    Identity(const Identity& other) = default;
    Identity& operator=(const Identity& other) = default;
    virtual ~Identity() = default;

    void setModuleName(const std::string& name);
    // An empty name stays empty until a later setParent.
    void setInstanceName(const std::string& name);
    // The parent is not owned and must outlive this identity.
    void setParent(const Identity* parent);

    [[nodiscard]] static std::string Sanitise(std::string text);
    // "module_instance"; "(NULL)" for a null pointer.
    [[nodiscard]] static std::string GetFullName(const Identity* identity);
    [[nodiscard]] static std::string GetModuleName(const Identity* identity);
    [[nodiscard]] static std::string GetInstanceName(const Identity* identity);

private:
    [[nodiscard]] std::string addressText() const;

    std::string moduleName_;
    std::string instanceName_;
    const Identity* parent_ = nullptr;
};

} // namespace qx::sys
