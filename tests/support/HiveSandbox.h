#pragma once

#include <string>

// Keeps every test process away from the real settings hive ("/var/log/quoxel/"
// and "/tmp/.qx.log"): the test main redirects the hive into a temporary
// directory of its own before any test runs.
namespace qx::test {

// Names the sandbox directory to hand on to child processes (death tests).
inline constexpr char HIVE_SANDBOX_VARIABLE[] = "QX_TEST_HIVE_DIR";

// Creates (or, when the variable above is set, reuses) the sandbox and points
// the hive's base directory and fallback file into it. Called by the test main.
void installHiveSandbox();
// Removes the sandbox when this process created it.
void removeHiveSandbox();

// The sandbox directory, ending in '/': the hive's base location (".qx.xml").
[[nodiscard]] const std::string& hiveSandboxDirectory();
// The fallback file inside the sandbox: "<sandbox>tmp/.qx.log".
[[nodiscard]] std::string hiveSandboxFallback();

// Whole-file helpers for tests that check what the settings layer wrote.
// readFile throws std::runtime_error when the file cannot be read.
[[nodiscard]] std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Runs xmllint with the given arguments (shell words); its exit status and
// standard output.
struct CommandResult
{
    int status;
    std::string output;
};
[[nodiscard]] CommandResult xmllint(const std::string& arguments);

} // namespace qx::test
