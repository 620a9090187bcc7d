/*
 * Defines the empty virtual destructor of the abstract option interface.
 */
#include "core/sys/libutils/options/Option.h"

namespace qx::sys::option {

Option::~Option() = default;

} // namespace qx::sys::option
