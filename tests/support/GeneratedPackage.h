#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::test {

// Runs make_package.py (from $QX_TEST_SUPPORT_DIR) into a temporary directory and returns the bytes
// of the package it wrote. Throws std::runtime_error when the script fails.
[[nodiscard]] std::vector<std::uint8_t> generatePackage(const std::string& variant = "valid",
                                                        const std::string& extraArguments = "");

} // namespace qx::test
