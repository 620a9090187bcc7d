#include "core/sys/libutils/PersistHive.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/sys/libutils/PersistTree.h"
#include "tests/support/FileSystemFaults.h"
#include "tests/support/HiveSandbox.h"
#include "tests/support/PrivateMounts.h"

namespace qx::sys {
namespace {

using qx::test::hiveSandboxDirectory;
using qx::test::hiveSandboxFallback;
using qx::test::readFile;
using qx::test::writeFile;
namespace faults = qx::test::faults;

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

// The in-place rewrite runs where a new file cannot take the hive's place. Each case
// builds its own file systems in a child process with a mount namespace of its own,
// so that nothing it mounts reaches the rest of the system and the mounts go with it.

std::string systemFailure(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// What a child process reports: 'R' it ran, 'S' the namespace could not be made (the
// text says why), 'F' its case could not be set up (the text says why).
struct ChildReport
{
    char kind;
    std::string text;
};

// Runs body in a child process inside a private mount namespace. GoogleTest assertions
// of a child do not reach this process, so the child only observes and the caller judges.
ChildReport runWithPrivateMounts(const std::function<std::string()>& body)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        return {'F', systemFailure("pipe")};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string report = "R";
        try {
            const std::string reason = qx::test::EnterPrivateMountNamespace();
            report = reason.empty() ? "R" + body() : "S" + reason;
        } catch (const std::exception& error) {
            report = std::string("F") + error.what();
        }
        FILE* out = ::fdopen(channel[1], "w");
        if (out != nullptr) {
            (void)std::fwrite(report.data(), 1, report.size(), out);
            (void)std::fclose(out);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    if (FILE* in = ::fdopen(channel[0], "r"); in != nullptr) {
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
            report.append(buffer, count);
        }
        (void)std::fclose(in);
    } else {
        ::close(channel[0]);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || report.empty()) {
        return {'F', "the child process gave no report"};
    }
    return {report.front(), report.substr(1)};
}

void mountOrThrow(const char* source, const std::string& target, const char* type, unsigned long flags,
                  const char* options)
{
    if (::mount(source, target.c_str(), type, flags, options) != 0) {
        throw std::runtime_error(systemFailure(std::string("mounting ") + source + " on " + target));
    }
}

// Takes every free inode of the file system of directory: no file can be created there.
void takeEveryInode(const std::string& directory)
{
    for (int i = 0;; ++i) {
        const int fd = ::open((directory + "inode" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            break;
        }
        ::close(fd);
    }
    struct statvfs room{};
    if (::statvfs(directory.c_str(), &room) != 0 || room.f_favail != 0) {
        throw std::runtime_error("the file system of " + directory + " has free inodes");
    }
}

// Takes every free block of the file system of directory and, when inodesToo, every
// free inode as well: nothing more can be created or grown there.
void fillFileSystem(const std::string& directory, bool inodesToo)
{
    {
        FILE* filler = std::fopen((directory + "filler").c_str(), "w");
        if (filler == nullptr) {
            throw std::runtime_error(systemFailure("creating the filler"));
        }
        std::setvbuf(filler, nullptr, _IONBF, 0);
        const std::string page(4096, 'f');
        while (std::fwrite(page.data(), 1, page.size(), filler) == page.size()) {
        }
        (void)std::fclose(filler);
    }
    if (inodesToo) {
        takeEveryInode(directory);
    }
    struct statvfs room{};
    if (::statvfs(directory.c_str(), &room) != 0 || room.f_bavail != 0) {
        throw std::runtime_error("the file system of " + directory + " is not full");
    }
}

// About 4 KB, in the layout the printer gives it, so that a rewrite changes its length
// only by what an update changes: 30 values of 80 characters in App of the current user.
std::string fourKilobyteHive()
{
    std::string values;
    for (int i = 0; i < 30; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "K%02d", i);
        values += "                    <value name=\"" + std::string(name) + "\">" +
                  std::string(80, static_cast<char>('a' + i % 26)) + "</value>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
           "<QX_HIVE>\n"
           "    <node name=\"HKEY_CURRENT_USER\">\n"
           "        <node name=\"Software\">\n"
           "            <node name=\"Quoxel\">\n"
           "                <node name=\"App\">\n" +
           values +
           "                </node>\n"
           "            </node>\n"
           "        </node>\n"
           "    </node>\n"
           "</QX_HIVE>\n";
}

// The App entries of a hive as "name=value;" in name order, read with xmllint.
std::string appValuesOf(const std::string& path)
{
    const auto names = qx::test::xmllint("--xpath '//node[@name=\"App\"]/value/@name' " + path);
    std::string text;
    for (std::size_t at = 0; (at = names.output.find("name=\"", at)) != std::string::npos;) {
        at += 6;
        const std::string name = names.output.substr(at, names.output.find('"', at) - at);
        const auto value = qx::test::xmllint("--xpath 'string(//node[@name=\"App\"]/value[@name=\"" + name +
                                             "\"])' " + path);
        const std::string& line = value.output;
        text += name + "=" + line.substr(0, line.size() - (!line.empty() && line.back() == '\n' ? 1 : 0)) + ";";
    }
    return text;
}

std::string appValuesLoaded()
{
    std::string text;
    for (const auto& [name, object] : PersistTree("App", false, false).load(PERSIST_CURRENT_USER, false)) {
        text += name + "=" + object.getValue() + ";";
    }
    return text;
}

// Where the hive of a case lies.
enum class Layout {
    Roomy,         // in a file system with room: a new file can take its place
    FullNoInode,   // in a full file system without a free inode
    NoInode,       // in a file system with free blocks but without a free inode
    Full,          // in a full file system with free inodes
    BoundFromFull, // a file of a full file system bind-mounted onto the location
    BoundRoomy,    // a file of a file system with room bind-mounted onto the location
    BoundRamfs,    // a file of a file system that reserves no space (ramfs) bind-mounted
};

// What a child saw of one update.
struct InPlaceOutcome
{
    std::string thrown;    // what the update threw, empty when nothing
    std::string bytes;     // the hive's bytes right after it
    std::string loaded;    // App's values as the next load gives them, or what it threw
    std::string leftovers; // files left beside the hive by the update
    bool bound = false;    // the location still shows the bind-mounted file
    bool struck = false;   // the case's file-system fault happened
};

// Each field as its length, ':' and its bytes: a hive left with zero bytes in it must not
// cut the report short.
std::string encode(const InPlaceOutcome& outcome)
{
    std::string text;
    for (const std::string& field : {outcome.thrown, outcome.bytes, outcome.loaded, outcome.leftovers,
                                     std::string(outcome.bound ? "1" : "0"), std::string(outcome.struck ? "1" : "0")}) {
        text += std::to_string(field.size()) + ":" + field;
    }
    return text;
}

InPlaceOutcome decode(const std::string& text)
{
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t colon = text.find(':', at);
        const std::size_t length = std::stoul(text.substr(at, colon - at));
        fields.push_back(text.substr(colon + 1, length));
        at = colon + 1 + length;
    }
    fields.resize(6);
    return {fields[0], fields[1], fields[2], fields[3], fields[4] == "1", fields[5] == "1"};
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first{};
    struct stat second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// A file-system call of the update that fails on purpose.
struct Injected
{
    faults::Call call;
    int error;
    std::size_t partial = 0; // see faults::Fault
    bool onSibling = false;  // the new file beside the hive instead of the hive itself
};

// In the child: builds the layout with the hive at directory + ".qx.xml" (a bind source
// in store), sets K07 to a text of newLength characters, with the fault armed, and observes.
std::string updateInLayout(Layout layout, const std::string& directory, const std::string& store,
                           std::size_t newLength, const std::optional<Injected>& injected)
{
    const std::string hive = directory + ".qx.xml";
    const std::string source = store + "hive.xml";
    if (layout == Layout::Roomy) {
        mountOrThrow("none", directory, "tmpfs", 0, "size=1m");
        writeFile(hive, fourKilobyteHive());
    } else if (layout == Layout::NoInode) {
        mountOrThrow("none", directory, "tmpfs", 0, "size=1m,nr_inodes=16");
        writeFile(hive, fourKilobyteHive());
        takeEveryInode(directory);
    } else if (layout == Layout::FullNoInode || layout == Layout::Full) {
        mountOrThrow("none", directory, "tmpfs", 0, layout == Layout::Full ? "size=64k" : "size=64k,nr_inodes=16");
        writeFile(hive, fourKilobyteHive());
        fillFileSystem(directory, layout == Layout::FullNoInode);
    } else {
        mountOrThrow("none", directory, "tmpfs", 0, "size=1m");
        writeFile(hive, "");
        mountOrThrow("none", store, layout == Layout::BoundRamfs ? "ramfs" : "tmpfs", 0,
                     layout == Layout::BoundRamfs ? "" : "size=64k");
        writeFile(source, fourKilobyteHive());
        if (layout == Layout::BoundFromFull) {
            fillFileSystem(store, false);
        }
        mountOrThrow(source.c_str(), hive, nullptr, MS_BIND, nullptr);
    }
    PersistMap map;
    map.addString("K07", std::string(newLength, 'n'));
    if (injected) {
        faults::Arm({injected->call, injected->onSibling ? hive + "." : hive, injected->onSibling, injected->error,
                     injected->partial});
    }
    InPlaceOutcome outcome;
    try {
        PersistTree("App", false, false).update(map, PERSIST_CURRENT_USER);
    } catch (const char* text) {
        outcome.thrown = text;
    } catch (const std::exception& error) {
        outcome.thrown = error.what();
    }
    outcome.struck = faults::Struck();
    faults::Disarm();
    outcome.bytes = readFile(hive);
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".qx.xml.", 0) == 0) {
            outcome.leftovers += name + " ";
        }
    }
    outcome.bound = sameFile(hive, source);
    try {
        outcome.loaded = appValuesLoaded();
    } catch (const char* text) {
        outcome.loaded = text;
    } catch (const std::exception& error) {
        outcome.loaded = error.what();
    }
    return encode(outcome);
}

// A hive rewritten in place must never give up its old content: an update that cannot be
// stored throws naming the hive and the reason, and leaves the hive byte for byte as it was,
// so that the next load finds every old value; an update reported stored is there whole. The
// cases that cannot make a new file beside the hive or rename it over the hive (no free
// inode; no room for the new file; a bind-mounted hive, which is a mount point) go in place,
// and are stored there when the blocks allow. Some cases make one file-system call of the
// update fail on purpose, the way a full or failing disk or a file system without the call
// answers it.
TEST(PersistHiveTest, InPlaceWriteKeepsTheOldHiveUntilTheNewOneFits)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to mount file systems in a private mount namespace";
    }
    if (!locationStillFree()) {
        GTEST_SKIP() << "the hive location is already fixed in this process";
    }
    const std::string directory = hiveSandboxDirectory() + "inplace/";
    const std::string store = hiveSandboxDirectory() + "store/";
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    ASSERT_TRUE(std::filesystem::create_directory(store));
    PersistTree::configure(directory, "");
    const std::string hive = hiveLocation(std::string(), std::string());

    const std::string before = fourKilobyteHive();
    ASSERT_LT(before.size(), 4096u); // one page: growing it by 220 bytes needs another
    const std::string beforePath = hiveSandboxDirectory() + "before.xml";
    writeFile(beforePath, before);
    const std::string oldValues = appValuesOf(beforePath);
    const std::string k07 = "K07=" + std::string(80, 'h') + ";";
    ASSERT_NE(oldValues.find(k07), std::string::npos);
    const auto valuesWithK07 = [&](std::size_t length) {
        std::string values = oldValues;
        return values.replace(values.find(k07), k07.size(), "K07=" + std::string(length, 'n') + ";");
    };

    using faults::Call;
    struct Case
    {
        const char* label;
        Layout layout;
        std::size_t newLength; // of K07, 80 before
        int error;             // what the update reports, 0 when it is stored
        std::optional<Injected> injected = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"full, no free inode, document grows", Layout::FullNoInode, 300, ENOSPC},
        {"full, free inodes, document grows", Layout::Full, 300, ENOSPC},
        {"full, free inodes, document shrinks", Layout::Full, 1, 0},
        {"no free inode, free blocks, document grows", Layout::NoInode, 300, 0},
        {"bind-mounted from a full file system, document grows", Layout::BoundFromFull, 300, ENOSPC},
        {"bind-mounted from a full file system, document shrinks", Layout::BoundFromFull, 1, 0},
        {"bind-mounted, document grows", Layout::BoundRoomy, 300, 0},
        {"bind-mounted from ramfs, document outgrows its blocks", Layout::BoundRamfs, 300, 0},
        {"bind-mounted from ramfs, document shrinks", Layout::BoundRamfs, 1, 0},
        {"no room for the new file beside the hive: written in place", Layout::Roomy, 300, 0,
         Injected{Call::Pwrite, ENOSPC, 0, true}},
        {"no quota for the new file beside the hive: written in place", Layout::Roomy, 1, 0,
         Injected{Call::Fsync, EDQUOT, 0, true}},
        {"reservation refused after the file grew by part of it", Layout::BoundRoomy, 300, ENOSPC,
         Injected{Call::Fallocate, ENOSPC, before.size() + 100}},
        {"no reservation on this file system, room to grow", Layout::BoundRoomy, 300, 0,
         Injected{Call::Fallocate, EOPNOTSUPP}},
        {"no reservation on this file system, no room to grow", Layout::BoundFromFull, 300, ENOSPC,
         Injected{Call::Fallocate, EOPNOTSUPP}},
        {"no reservation on this file system, document shrinks", Layout::BoundFromFull, 1, 0,
         Injected{Call::Fallocate, EOPNOTSUPP}},
        {"first write fails", Layout::BoundRoomy, 300, EIO, Injected{Call::Pwrite, EIO}},
        {"write fails halfway, after the reservation", Layout::BoundRoomy, 300, EIO,
         Injected{Call::Pwrite, EIO, 2048}},
        {"cut fails while the document shrinks", Layout::BoundRoomy, 1, EIO, Injected{Call::Ftruncate, EIO}},
        {"sync fails", Layout::BoundRoomy, 300, EIO, Injected{Call::Fsync, EIO}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ChildReport report = runWithPrivateMounts(
            [&] { return updateInLayout(c.layout, directory, store, c.newLength, c.injected); });
        if (report.kind == 'S') {
            GTEST_SKIP() << "no private mount namespace: " << report.text;
        }
        ASSERT_EQ(report.kind, 'R') << report.text;
        const InPlaceOutcome outcome = decode(report.text);
        EXPECT_EQ(outcome.struck, c.injected.has_value());
        const std::string thrown = c.error == 0 ? "" : "Cannot write hive \"" + hive + "\": " + std::strerror(c.error);
        EXPECT_EQ(outcome.thrown, thrown);
        EXPECT_EQ(outcome.leftovers, "");
        EXPECT_EQ(outcome.bound, c.layout == Layout::BoundFromFull || c.layout == Layout::BoundRoomy ||
                                     c.layout == Layout::BoundRamfs);
        if (c.error != 0) {
            EXPECT_TRUE(outcome.bytes == before) << "the hive was left with " << outcome.bytes.size() << " of "
                                                 << before.size() << " bytes";
            EXPECT_EQ(outcome.loaded, oldValues);
            continue;
        }
        // A shorter document written over a longer one leaves no tail of the old.
        EXPECT_EQ(outcome.bytes.size() < before.size(), c.newLength < 80);
        const std::string afterPath = hiveSandboxDirectory() + "after.xml";
        writeFile(afterPath, outcome.bytes);
        const auto lint = qx::test::xmllint("--noout " + afterPath);
        EXPECT_EQ(lint.status, 0) << lint.output;
        EXPECT_EQ(appValuesOf(afterPath), valuesWithK07(c.newLength));
        EXPECT_EQ(outcome.loaded, valuesWithK07(c.newLength));
    }
}

} // namespace
} // namespace qx::sys
