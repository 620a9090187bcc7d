/*
 * Gives each settings error a fixed text; Failure returns the text it was built with.
 */
#include "core/sys/libutils/PersistException.h"

#include <utility>

namespace qx::sys {

const char* PersistNotFound::what() const noexcept
{
    return "Persistent value not found";
}

const char* PersistBadLeaf::what() const noexcept
{
    return "Persistent name is not a leaf";
}

const char* PersistBadFlags::what() const noexcept
{
    return "PersistFlags not valid for operation";
}

const char* PersistBadAccess::what() const noexcept
{
    return "Persistent access failure";
}

Failure::Failure(std::string text) : m_text(std::move(text))
{
}

const char* Failure::what() const noexcept
{
    // The pointer stays valid only as long as this exception object lives.
    return m_text.c_str();
}

} // namespace qx::sys
