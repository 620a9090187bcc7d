#pragma once

#include <string>

namespace qx::sys {

// The naming operations behind Thread::setName and Thread::getName; they work on the
// calling thread, also on threads the system did not start.

// Names the calling thread with the first 15 characters of the name.
void SetCurrentThreadName(const std::string& name);
// The calling thread's name, "*_" unless the name holds a '_', and its id in lower-case hex.
[[nodiscard]] std::string GetCurrentThreadName();

} // namespace qx::sys
