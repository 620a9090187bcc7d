#include "core/sys/libutils/PersistHive.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/sys/libutils/PersistTree.h"
#include "tests/support/HiveSandbox.h"

namespace qx::sys {
namespace {

using qx::test::hiveSandboxDirectory;
using qx::test::hiveSandboxFallback;
using qx::test::readFile;
using qx::test::writeFile;

// These tests fix the process's hive location themselves, so they need a
// process of their own (as under CTest).
bool locationStillFree()
{
    return test::redirectHive(hiveBaseLocation(), hiveFallbackLocation());
}

const std::string HIVE_WITH_VALUE =
    R"(<QX_HIVE><node name="HKEY_CURRENT_USER"><node name="Software"><node name="Quoxel"><node name="App">)"
    R"(<value name="Where">fallback</value></node></node></node></node></QX_HIVE>)";

std::string loadWhere()
{
    return PersistTree("App", false, false).load(PERSIST_CURRENT_USER, false).getString("Where", "-");
}

TEST(PersistHiveTest, ConfigureFixesTheLocationOnlyBeforeFirstUse)
{
    if (!locationStillFree()) {
        GTEST_SKIP() << "the hive location is already fixed in this process";
    }
    // The logger's manager asks for ".qxua.xml" this way; a directory without
    // a trailing '/' is joined without a separator.
    PersistTree::configure(hiveSandboxDirectory() + "sub", ".qxua.xml");
    PersistTree::configure("/elsewhere/", "other.xml");
    EXPECT_FALSE(locationStillFree());
    const std::string expected = hiveSandboxDirectory() + "sub.qxua.xml";
    EXPECT_EQ(hiveLocation("x", "/y/"), expected);
    EXPECT_TRUE(PersistTree("Logger", false, false).load(PERSIST_CURRENT_USER, false).empty());
    EXPECT_EQ(readFile(expected), std::string(hiveDefaultDocument()));
}

TEST(PersistHiveTest, DefaultLocationIsTheBaseDirectoryAndDotQxXml)
{
    if (!locationStillFree()) {
        GTEST_SKIP() << "the hive location is already fixed in this process";
    }
    EXPECT_EQ(hiveLocation(std::string(), std::string()), hiveSandboxDirectory() + ".qx.xml");
}

// A hive that cannot seek (here a named pipe) is read whole: reading goes on to end of
// file instead of trusting a length taken by seeking.
TEST(PersistHiveTest, HiveIsReadToEndOfFile)
{
    if (!locationStillFree()) {
        GTEST_SKIP() << "the hive location is already fixed in this process";
    }
    const std::string pipe = hiveSandboxDirectory() + "pipe.xml";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    PersistTree::configure(hiveSandboxDirectory(), "pipe.xml");
    std::string hive = HIVE_WITH_VALUE;
    // Longer than one read of the hive layer.
    hive.insert(hive.find("<value"), "<value name=\"Long\">" + std::string(20000, 'l') + "</value>");
    std::thread writer([&] { writeFile(pipe, hive); });
    const PersistMap map = PersistTree("App", false, false).load(PERSIST_CURRENT_USER, false);
    writer.join();
    EXPECT_EQ(map.getString("Where", "-"), "fallback");
    EXPECT_EQ(map.getString("Long", "-").size(), 20000u);
}

TEST(PersistHiveTest, HomeIsExpandedFromHomeOrThePasswordDatabase)
{
    ::setenv("HOME", "/home/tester/", 1);
    const passwd* rootEntry = ::getpwnam("root");
    ASSERT_NE(rootEntry, nullptr);
    const std::string rootHome = rootEntry->pw_dir;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"~", "/home/tester/"},
        {"~/", "/home/tester/"},
        {"~/cfg/.qx.xml", "/home/tester/cfg/.qx.xml"},
        {"~root", rootHome},
        {"~root/x", rootHome + (rootHome.back() == '/' ? "" : "/") + "x"},
        {"~no_such_user_qx/x", "~no_such_user_qx/x"},
        {"/a/~/b", "/a/~/b"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(expandHome(input), expected);
    }
}

// The fallback file lies in a directory that everybody may write to: only our
// own regular file that nobody else can write is read, links are not followed
// and nothing is opened that another user could have planted.
TEST(PersistHiveTest, FallbackIsReadOnlyWhenItIsTrusted)
{
    if (!locationStillFree()) {
        GTEST_SKIP() << "the hive location is already fixed in this process";
    }
    PersistTree::configure(hiveSandboxDirectory() + "missing/", "");
    const std::string fallback = hiveSandboxFallback();
    const std::string decoy = hiveSandboxDirectory() + "decoy.xml";

    struct Case
    {
        const char* label;
        std::function<void()> plant;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"own file", [&] { writeFile(fallback, HIVE_WITH_VALUE); ::chmod(fallback.c_str(), 0600); }, "fallback"},
        {"group writable", [&] { writeFile(fallback, HIVE_WITH_VALUE); ::chmod(fallback.c_str(), 0620); }, "-"},
        {"others writable", [&] { writeFile(fallback, HIVE_WITH_VALUE); ::chmod(fallback.c_str(), 0602); }, "-"},
        {"symbolic link", [&] { writeFile(decoy, HIVE_WITH_VALUE); ASSERT_EQ(::symlink(decoy.c_str(), fallback.c_str()), 0); }, "-"},
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(fallback.c_str(), 0600), 0); }, "-"},
        {"missing", [] {}, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(fallback);
        c.plant();
        EXPECT_EQ(loadWhere(), c.expected);
        struct stat info{};
        ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & (S_IWGRP | S_IWOTH), 0u);
    }
    EXPECT_EQ(readFile(decoy), HIVE_WITH_VALUE);
    EXPECT_FALSE(std::filesystem::exists(hiveSandboxDirectory() + "missing"));

    // Writes go to the fallback too while the location cannot take a file.
    PersistMap map;
    map.addString("Where", "written");
    PersistTree("App", false, false).update(map, PERSIST_CURRENT_USER);
    EXPECT_EQ(loadWhere(), "written");
}

TEST(PersistHiveTest, FallbackOfAnotherUserIsNeitherReadNorReplaced)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to give a file to another user";
    }
    if (!locationStillFree()) {
        GTEST_SKIP() << "the hive location is already fixed in this process";
    }
    PersistTree::configure(hiveSandboxDirectory() + "missing/", "");
    const std::string fallback = hiveSandboxFallback();
    writeFile(fallback, HIVE_WITH_VALUE);
    ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(fallback.c_str(), 0644), 0);
    const char* thrown = nullptr;
    try {
        (void)loadWhere();
    } catch (const char* text) {
        thrown = text;
    }
    ASSERT_NE(thrown, nullptr);
    EXPECT_STREQ(thrown, "Cannot create hive");
    EXPECT_EQ(readFile(fallback), HIVE_WITH_VALUE);
}

TEST(PersistHiveTest, WriteKeepsPermissionsAndLinkOfTheHive)
{
    if (!locationStillFree()) {
        GTEST_SKIP() << "the hive location is already fixed in this process";
    }
    const std::string real = hiveSandboxDirectory() + "real.xml";
    writeFile(real, std::string(hiveDefaultDocument()));
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink(real.c_str(), (hiveSandboxDirectory() + "link.xml").c_str()), 0);
    PersistTree::configure(hiveSandboxDirectory(), "link.xml");

    PersistMap map;
    map.addString("Where", "through link");
    PersistTree("App", false, false).update(map, PERSIST_CURRENT_USER);
    EXPECT_EQ(loadWhere(), "through link");
    struct stat info{};
    ASSERT_EQ(::lstat((hiveSandboxDirectory() + "link.xml").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

} // namespace
} // namespace qx::sys
