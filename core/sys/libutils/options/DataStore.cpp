/*
 * Gives the abstract data store its out-of-line virtual destructor, which does nothing.
 */
#include "core/sys/libutils/options/DataStore.h"

namespace qx::sys::option {

DataStore::~DataStore() = default;

} // namespace qx::sys::option
