#pragma once

// Pieces of the location functions that tests exercise on paths of their own.

#include <string>

namespace qx::sys::impl {

// The target of a symbolic link however long it is; empty when it cannot be read.
[[nodiscard]] std::string readLinkTarget(const std::string& link);
// Up to the last '/' (the whole path without one).
[[nodiscard]] std::string directoryOfPath(const std::string& path);
// After the last '/' (empty without one).
[[nodiscard]] std::string fileNameOfPath(const std::string& path);

} // namespace qx::sys::impl
