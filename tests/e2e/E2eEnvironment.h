#pragma once

#include <string>

namespace qx::test::e2e {

// Why the end-to-end tests cannot run in this process (empty when they can): not root, no
// umockdev, no private mount namespace.
[[nodiscard]] std::string SkipReason();
// The preload this process runs under (umockdev's, after the sanitizer runtime in an ASan
// build), for the tool it starts; this process's own environment no longer carries it.
[[nodiscard]] std::string& ToolPreload();

} // namespace qx::test::e2e
