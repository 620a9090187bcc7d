/*
 * Tests the file and location helpers against a scratch directory: directory listing with
 * patterns, existence and writability checks, symlink reading, path splitting, the current
 * module's path and the process services. It also tests how the debug location is picked from the
 * candidate location functions that the assortment selects. The assortment and the configured
 * location are global settings, so each test sets them before reading.
 */
#include "core/sys/libutils/FileLocations.h"

#include "core/sys/libutils/FileLocationsPrivate.h"
#include "core/sys/libutils/FileRemovedOrRenamedChecker.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qx::sys {
namespace {

using test::ScratchDirectory;

// Sorts, so that the comparison does not depend on the order in which readDirectory returns names.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

void touch(const std::string& path)
{
    // Creates or truncates the file and writes one byte; the temporary stream closes at the end of
    // the statement.
    std::ofstream(path).put('x');
}

TEST(FileLocationsTest, ReadDirectoryMatchesPatternsAndHidesDotNames)
{
    const ScratchDirectory dir;
    for (const char* name : {"a.log", "b.txt", ".hidden.log", "c.log.old"}) {
        touch(dir.file(name));
    }
    std::filesystem::create_directory(dir.path() / "sub.log");

    struct Case
    {
        const char* pattern;
        std::vector<std::string> expected;
    };
    // An empty pattern lists everything, like "*". Dot names are listed only when the pattern
    // starts with a dot, and a directory such as sub.log matches like a file. "*.log" does not
    // match c.log.old, so the pattern must cover the whole name.
    const Case cases[] = {
        {"", {"a.log", "b.txt", "c.log.old", "sub.log"}},
        {"*", {"a.log", "b.txt", "c.log.old", "sub.log"}},
        {"*.log", {"a.log", "sub.log"}},
        {".*", {".hidden.log"}},
        {"none*", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(sorted(file::readDirectory(dir.path().string(), c.pattern)), c.expected);
    }
    // A missing path and a regular file both give an empty list.
    EXPECT_TRUE(file::readDirectory(dir.file("missing"), "").empty());
    EXPECT_TRUE(file::readDirectory(dir.file("a.log"), "").empty());
}

TEST(FileLocationsTest, DirectoryWritableAndExistenceChecks)
{
    const ScratchDirectory dir;
    touch(dir.file("f"));
    EXPECT_TRUE(file::isDirectory(dir.path().string()));
    EXPECT_FALSE(file::isDirectory(dir.file("f")));
    EXPECT_FALSE(file::isDirectory(dir.file("missing")));
    EXPECT_TRUE(fileExists(dir.file("f")));
    EXPECT_FALSE(fileExists(dir.file("missing")));
    EXPECT_TRUE(locationIsWritable(dir.path().string()));
    EXPECT_FALSE(locationIsWritable(dir.file("missing")));
    // An empty location is not writable, which is why an empty configured location is passed over
    // later.
    EXPECT_FALSE(debugLocationWritable(""));
    EXPECT_TRUE(debugLocationWritable(dir.path().string()));
}

TEST(FileLocationsTest, ReadLinkTargetIsNotCutAtAnyLength)
{
    const ScratchDirectory dir;
    // The 807-character target must come back whole.
    const std::string target = "/" + std::string(600, 'd') + "/" + std::string(200, 'e') + "/tool";
    const std::string link = dir.file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(impl::readLinkTarget(link), target);
    // A path that is not a link gives an empty string.
    EXPECT_EQ(impl::readLinkTarget(dir.file("missing")), "");
}

TEST(FileLocationsTest, ModuleDirectoryAndNameSplitAtTheLastSlash)
{
    struct Case
    {
        const char* path;
        const char* directory;
        const char* name;
    };
    // The split is at the last slash: "/tool" has an empty directory, a path with no slash is
    // taken wholly as the directory with an empty name, and an empty path gives both empty.
    const Case cases[] = {
        {"/opt/x/tool", "/opt/x", "tool"},
        {"/tool", "", "tool"},
        {"tool", "tool", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(impl::directoryOfPath(c.path), c.directory);
        EXPECT_EQ(impl::fileNameOfPath(c.path), c.name);
    }
}

TEST(FileLocationsTest, CurrentModuleIsThisTestProgram)
{
    // /proc/self/exe is the kernel's link to the running executable and gives the expected path.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(currentModulePath(), self.string());
    EXPECT_EQ(currentModuleLocation(), self.parent_path().string());
    EXPECT_EQ(currentModuleName(), self.filename().string());
}

TEST(FileLocationsTest, ProcessServices)
{
    EXPECT_EQ(GetCurrentProcessId(), static_cast<int>(getpid()));
    EXPECT_EQ(pathSeparator(), '/');
    EXPECT_EQ(temporaryLocation(), "/tmp");
    EXPECT_EQ(productSpecificTemporaryLocation(), "/tmp");
    // The checker made for any path reports that the file was neither removed nor renamed.
    EXPECT_FALSE(CreateFileRemovedOrRenamedChecker("/any/file")->fileWasRemovedOrRenamed());

    testing::internal::CaptureStderr();
    printDebugString("line\nno end");
    // The text reaches stderr unchanged, with no newline added.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "line\nno end");
}

std::vector<std::string> candidates()
{
    std::vector<std::string> locations;
    // Calls each function now, so the list reflects the configured location at the time of the
    // call.
    for (const LocationFunction& function : GetLocationFunctions()) {
        locations.push_back(function());
    }
    return locations;
}

// The default debug location is a system directory that tests must not create or write;
// the test programs' support code moves it before any test runs.
TEST(FileLocationsTest, CandidateOrderFollowsTheAssortment)
{
    setDebugLocation("/configured/");
    const std::string executable = currentModuleLocation();
    struct Case
    {
        std::int32_t assortment;
        std::vector<std::string> expected;
    };
    // Assortments 0 and 1 give the configured location, the module directory, then /tmp; 2 puts
    // /tmp first; 3 and -1 give no candidates. The getter returns the value that was set, even an
    // out-of-range one.
    const Case cases[] = {
        {0, {"/configured/", executable, "/tmp"}},
        {1, {"/configured/", executable, "/tmp"}},
        {2, {"/tmp", "/configured/", executable}},
        {3, {}},
        {-1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assortment);
        setDebugLocationAssortment(static_cast<LocationAssortment>(c.assortment));
        EXPECT_EQ(static_cast<std::int32_t>(getDebugLocationAssortment()), c.assortment);
        EXPECT_EQ(candidates(), c.expected);
    }
}

TEST(FileLocationsTest, ConfiguredLocationIsReadWhenTheCandidateIsCalled)
{
    setDebugLocationAssortment(LocationAssortment::DEBUG_LOCATION_FIRST);
    // The functions are taken before the location changes, yet the first one returns the new
    // value, so it reads the setting on each call.
    const std::vector<LocationFunction> functions = GetLocationFunctions();
    setDebugLocation("/somewhere/else");
    EXPECT_EQ(functions.at(0)(), "/somewhere/else");
}

TEST(FileLocationsTest, DebugLocationIsTheFirstWritableCandidate)
{
    const ScratchDirectory dir;
    const std::string missing = dir.file("missing");
    struct Case
    {
        const char* name;
        std::int32_t assortment;
        std::string configured;
        std::string expected;
    };
    // A missing configured directory is passed over for the module directory. With assortment 2,
    // /tmp wins even though the configured directory is writable, and with no candidates the
    // result is empty.
    const Case cases[] = {
        {"configured writable", 0, dir.path().string(), dir.path().string()},
        {"configured missing", 0, missing, currentModuleLocation()},
        {"configured empty", 1, "", currentModuleLocation()},
        {"temporary first", 2, dir.path().string(), "/tmp"},
        {"no candidates", 3, dir.path().string(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDebugLocationAssortment(static_cast<LocationAssortment>(c.assortment));
        setDebugLocation(c.configured);
        EXPECT_EQ(debugLocation(), c.expected);
    }
    // Checking a missing directory's writability does not create it.
    EXPECT_FALSE(std::filesystem::exists(missing)); // nothing is created
}

} // namespace
} // namespace qx::sys
