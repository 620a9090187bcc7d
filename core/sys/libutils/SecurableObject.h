#pragma once

#include <cstdint>

namespace qx::sys {

// Access control has no meaning for this platform's flags and FIFOs; the types only
// carry the interface.
struct SecurityIdentifier
{
};

class ISecurableObject
{
public:
    enum AccessRights : std::uint32_t
    {
        NO_ACCESS = 0,
        READ_ACCESS = 1,
        WRITE_ACCESS = 2,
    };

    virtual ~ISecurableObject() = default;

    // True when the access was changed.
    [[nodiscard]] virtual bool setAccess(SecurityIdentifier& identifier, bool allow, AccessRights rights) = 0;
};

} // namespace qx::sys
