#pragma once

#include "core/sys/libutils/PersistTree.h"
#include "core/sys/libutils/logger/LoggerVerbosity.h"

namespace qx::sys::Logger {

// The node's entries from the current-user branch, else from the local-machine branch.
// Settings are optional: a hive that cannot be read at all ("Cannot create hive" and the
// like) gives an empty map, so the logger runs on its defaults instead of failing.
[[nodiscard]] PersistMap loadSettings(const PersistTree& tree);

// "verbosity", else "verbosity threshold", else the fallback; a present value that names
// no level gives the fallback, without looking at the other one; a node counts as absent.
[[nodiscard]] LoggerVerbosity loadVerbosity(const PersistMap& map, LoggerVerbosity fallback);

} // namespace qx::sys::Logger
