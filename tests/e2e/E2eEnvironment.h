#pragma once

#include <string>

namespace qx::test::e2e {

// Set (not empty, not "0") where the end-to-end tests must run: a test that cannot run then
// fails with the reason instead of skipping.
inline constexpr char REQUIRED_VARIABLE[] = "QX_REQUIRE_E2E";

// Why the end-to-end tests cannot run in this process (empty when they can): not root, no
// umockdev, no private mount namespace.
[[nodiscard]] std::string SkipReason();
[[nodiscard]] bool Required();
// The preload this process runs under (umockdev's, after the sanitizer runtime in an ASan
// build), for the tool it starts; this process's own environment no longer carries it.
[[nodiscard]] std::string& ToolPreload();

} // namespace qx::test::e2e
