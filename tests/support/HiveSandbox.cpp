/*
 * Sets up one settings-hive sandbox per process, plus file and xmllint helpers for tests that
 * inspect what lands in it. installHiveSandbox either reuses the directory a parent named in the
 * environment variable or creates and exports a fresh one, then hands it with its fallback path to
 * redirectHive. All functions share the single static Sandbox, so the directory and fallback
 * getters mean something only after installHiveSandbox has run, and removeHiveSandbox deletes only
 * a directory this process made.
 */
#include "tests/support/HiveSandbox.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include "core/sys/libutils/PersistHive.h"

namespace qx::test {

namespace {

constexpr std::size_t READ_BLOCK_SIZE = 1 << 20;

struct Sandbox
{
    std::string directory;
    // True only for a directory made by this process; an inherited one belongs to the parent and
    // is left in place.
    bool owned = false;
};

Sandbox& sandbox()
{
    static Sandbox instance;
    return instance;
}

std::string makeTemporaryDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qx-hive-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("Cannot create the settings sandbox from " + pattern);
    }
    return std::string(buffer.data());
}

} // namespace

void installHiveSandbox()
{
    Sandbox& box = sandbox();
    if (const char* inherited = std::getenv(HIVE_SANDBOX_VARIABLE); inherited != nullptr && *inherited != '\0') {
        box.directory = inherited;
    } else {
        // The trailing slash lets names be appended directly, as hiveSandboxFallback does with
        // "tmp/.qx.log".
        box.directory = makeTemporaryDirectory() + "/";
        box.owned = true;
        ::setenv(HIVE_SANDBOX_VARIABLE, box.directory.c_str(), 1);
        ::mkdir((box.directory + "tmp").c_str(), 0700);
    }
    if (!qx::sys::test::redirectHive(box.directory, hiveSandboxFallback())) {
        throw std::runtime_error("The settings hive was used before the test main could redirect it");
    }
}

void removeHiveSandbox()
{
    Sandbox& box = sandbox();
    if (box.owned) {
        std::error_code ignored;
        std::filesystem::remove_all(box.directory, ignored);
        box.owned = false;
    }
}

const std::string& hiveSandboxDirectory()
{
    return sandbox().directory;
}

std::string hiveSandboxFallback()
{
    return sandbox().directory + "tmp/.qx.log";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Cannot read " + path);
    }
    // In blocks: tests also read their own executable, about 100 MB in the sanitizer build,
    // which a character at a time takes many seconds over.
    std::string bytes;
    std::vector<char> block(READ_BLOCK_SIZE);
    // A short final read sets failbit yet leaves gcount above zero, so its bytes are still
    // appended; the loop ends at the first read that yields nothing.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Only badbit marks a real read error; failbit and eofbit are expected at end of file.
    if (in.bad()) {
        throw std::runtime_error("Cannot read " + path);
    }
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
        throw std::runtime_error("Cannot write " + path);
    }
}

CommandResult xmllint(const std::string& arguments)
{
    const std::string command = "xmllint " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("Cannot run " + command);
    }
    std::string output;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, count);
    }
    const int status = ::pclose(pipe);
    // -1 when xmllint did not exit normally, for example when a signal killed it.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

} // namespace qx::test
