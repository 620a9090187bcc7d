#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::test {

// Runs make_package.py (from $QX_TEST_SUPPORT_DIR) into a temporary directory and returns the bytes
// of the package it wrote. Throws std::runtime_error when the script fails.
[[nodiscard]] std::vector<std::uint8_t> runPackageGenerator(const std::string& variant = "valid",
                                                            const std::string& extraArguments = "");

// The same bytes, from one run of the script per process for each argument string that writes every
// variant at once (the script is deterministic). Throws std::runtime_error for an unknown variant.
[[nodiscard]] std::vector<std::uint8_t> generatePackage(const std::string& variant = "valid",
                                                        const std::string& extraArguments = "");

} // namespace qx::test
