/*
 * Reads the logger's optional settings: loadSettings falls back from the current-user to the
 * local-machine branch and turns any exception into an empty map, and loadVerbosity takes the
 * first verbosity leaf present.
 */
#include "core/sys/libutils/logger/LoggerSettings.h"

namespace qx::sys::Logger {

PersistMap loadSettings(const PersistTree& tree)
{
    try {
        PersistMap map = tree.load(PERSIST_CURRENT_USER, false);
        if (map.empty()) {
            map = tree.load(PERSIST_LOCAL_MACHINE, false);
        }
        return map;
    } catch (...) {
        return {};
    }
}

LoggerVerbosity loadVerbosity(const PersistMap& map, LoggerVerbosity fallback)
{
    // The first leaf found decides, even when its text names no level.
    for (const char* name : {"verbosity", "verbosity threshold"}) {
        if (map.isLeaf(name)) {
            return verbosityFromString(map.getString(name, std::string()), fallback);
        }
    }
    return fallback;
}

} // namespace qx::sys::Logger
