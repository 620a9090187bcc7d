// The scripts that take the log key from make_secret_store.py load it as a module. Python
// would cache that module's bytecode in a __pycache__ directory beside it, so a build or a
// test run would write into the source tree. Each script runs here from a copy of the tree's
// layout, without the environment variable that would hide the fault.

#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> KEY_SCRIPTS{
    "core/sys/libutils/make_secret_store.py",
    "core/sys/libutils/logger/make_stored_text_key.py",
    "tests/support/decode_log.py",
};

fs::path SourceRoot()
{
    const char* support = std::getenv("QX_TEST_SUPPORT_DIR");
    if (support == nullptr || *support == '\0') {
        throw std::runtime_error("QX_TEST_SUPPORT_DIR is not set");
    }
    return fs::path(support).parent_path().parent_path();
}

void CopyScripts(const fs::path& into)
{
    for (const std::string& script : KEY_SCRIPTS) {
        fs::create_directories((into / script).parent_path());
        fs::copy_file(SourceRoot() / script, into / script);
    }
}

std::vector<std::string> BytecodeDirectories(const fs::path& tree)
{
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
        if (entry.path().filename() == "__pycache__") {
            found.push_back(fs::relative(entry.path(), tree).string());
        }
    }
    return found;
}

TEST(KeyScripts, LeaveNoBytecodeBesideTheirSources)
{
    struct Case {
        const char* script;
        std::string arguments;
    };
    const std::vector<Case> cases{
        {"core/sys/libutils/logger/make_stored_text_key.py", "--header StoredTextKey.h"},
        {"tests/support/decode_log.py", "empty.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ScratchDirectory tree("qx-key-scripts");
        CopyScripts(tree.path());
        std::ofstream(tree.file("empty.log")).flush();
        const std::string command = "cd '" + tree.path().string() + "' && env -u PYTHONDONTWRITEBYTECODE python3 " +
                                    c.script + " " + c.arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(BytecodeDirectories(tree.path()), std::vector<std::string>{});
    }
}

} // namespace
} // namespace qx::test
