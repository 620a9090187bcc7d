#pragma once

#include <map>
#include <string>

#include "core/sys/display/DisplayMode.h"

namespace qx::sys {

// One description per display mode, filled by the block printers of an EDID
// report; a later description of a mode replaces an earlier one.
using ModeDescriptions = std::map<DisplayMode, std::string>;

} // namespace qx::sys
