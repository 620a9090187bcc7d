#pragma once

#include <string>

namespace qx::test {

// Moves the calling process into a mount namespace of its own, whose mounts never reach the system
// outside (also inside a chroot whose directory is no mount point). Empty when done; else why not (a text for a skip).
[[nodiscard]] std::string EnterPrivateMountNamespace();

} // namespace qx::test
