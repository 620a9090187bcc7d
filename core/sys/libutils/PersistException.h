#pragma once

#include <exception>
#include <string>

// Exceptions of the persistent settings. The hive layer also throws the plain
// texts "Cannot create hive" and "Still cannot open hive" (const char*), which
// callers catch as such.
namespace qx::sys {

// Base of the settings errors; carries no text of its own.
class PersistException : public std::exception
{
};

// A getter without default asked for a name the map does not hold.
class PersistNotFound : public PersistException
{
public:
    const char* what() const noexcept override;
};

// A value operation met a child node.
class PersistBadLeaf : public PersistException
{
public:
    const char* what() const noexcept override;
};

// The PersistFlags value is not valid for the operation; nothing was written.
class PersistBadFlags : public PersistException
{
public:
    const char* what() const noexcept override;
};

// The node of an update or remove could not be reached; nothing was written.
class PersistBadAccess : public PersistException
{
public:
    const char* what() const noexcept override;
};

// A failure with a text of its own, e.g. "Hive format not recognised".
class Failure : public std::exception
{
public:
    explicit Failure(std::string text);
    const char* what() const noexcept override;

private:
    std::string m_text;
};

} // namespace qx::sys
