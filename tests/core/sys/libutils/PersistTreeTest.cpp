/*
 * Runs PersistTree against a real hive file in a sandbox directory. It checks how names split into
 * a path and a network path, the default document created by the first load, what load takes from
 * the XML, and what update and remove write back. It also covers bad flags, foreign roots,
 * unreadable hives, ownership, file size limits and concurrent threads. The file is inspected
 * through xmllint XPath queries, and inode numbers tell a replaced hive from one rewritten in
 * place. When run as root, the ownership tests switch the effective user with OrdinaryUser;
 * otherwise the cases that need another user are skipped.
 */
#include "core/sys/libutils/PersistTree.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/sys/libutils/PersistHive.h"
#include "tests/support/HiveSandbox.h"

namespace qx::sys {
namespace {

using qx::test::hiveSandboxDirectory;
using qx::test::readFile;
using qx::test::writeFile;

// CURRENT_USER/software/Quoxel/App holds the entries that loading must sort
// out; names in the path differ in case from what the trees ask for.
const std::string FIXTURE = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<QX_HIVE>
  <node name="HKEY_CURRENT_USER">
    <node name="software">
      <node name="QUOXEL">
        <node name="App">
          <value name="Level">3</value>
          <value name="Empty"></value>
          <value name="Text">a &amp; b</value>
          <values name="Prefixed">p</values>
          <value>nameless value</value>
          <node name="Child"><value name="x">1</value></node>
          <node name="Deep"><node name="Inner"/></node>
          <node name="Flat"><value name="y">2</value></node>
          <value name="Same">v</value>
          <node name="Same"/>
          <other name="Other">o</other>
        </node>
      </node>
    </node>
  </node>
  <node name="HKEY_LOCAL_MACHINE">
    <node name="Software">
      <node name="Quoxel">
        <node name="App"><value name="Level">9</value></node>
      </node>
    </node>
  </node>
</QX_HIVE>
)";

// Reaches App in the CURRENT_USER tree. The two middle nodes are not matched by name because the
// fixture spells them "software" and "QUOXEL", and no XPath here is case-insensitive.
const std::string APP = R"(/QX_HIVE/node[@name="HKEY_CURRENT_USER"]/node/node/node[@name="App"])";

class PersistTreeTest : public ::testing::Test
{
protected:
    // Every test uses the same hive file, so a test that reads it first writes or removes it
    // itself.
    static const std::string& hive() { return hiveLocation(std::string(), std::string()); }
    static void putHive(const std::string& text) { writeFile(hive(), text); }

    // The result of an XPath expression over the hive file.
    static std::string xpath(const std::string& expression)
    {
        // The expression is wrapped in single quotes for the shell, so it must contain none.
        const auto result = qx::test::xmllint("--xpath '" + expression + "' " + hive());
        EXPECT_EQ(result.status, 0) << expression << ": " << result.output;
        std::string value = result.output;
        // xmllint ends its output with a newline; dropping it lets results compare with plain
        // strings.
        if (!value.empty() && value.back() == '\n') {
            value.pop_back();
        }
        return value;
    }

    // A changed inode shows that the hive was replaced by a new file rather than rewritten in
    // place.
    static ino_t inode()
    {
        struct stat info{};
        EXPECT_EQ(::stat(hive().c_str(), &info), 0);
        return info.st_ino;
    }
};

// Flattens a map into "name=value;" for leaves and "name/;" for nodes, in the map's byte order, so
// a whole load result compares as one string.
std::string mapText(const PersistMap& map)
{
    std::string text;
    for (const auto& [name, object] : map) {
        text += name + (object.isLeaf() ? "=" + object.getValue() : "/") + ";";
    }
    return text;
}

// The network path is the plain path with "Network Persist Settings" inserted before the last
// name. Both "/" and "\\" split a name, and empty pieces are kept. The third constructor argument
// switches the root from "Quoxel" to "Quoxel Persistent Settings".
TEST(PersistTreePathTest, NamesAreSplitIntoPathAndNetworkPath)
{
    using Path = PersistPath;
    const PersistTree parent("P", false, false);
    struct Case
    {
        const char* label;
        PersistTree tree;
        Path path;
        Path network;
    };
    std::vector<Case> cases;
    cases.push_back({"base", PersistTree("Logger", false, false), Path{"Software", "Quoxel", "Logger"},
                     Path{"Software", "Quoxel", "Network Persist Settings", "Logger"}});
    cases.push_back({"persistent root", PersistTree("X", false, true),
                     Path{"Software", "Quoxel Persistent Settings", "X"},
                     Path{"Software", "Quoxel Persistent Settings", "Network Persist Settings", "X"}});
    cases.push_back({"separators", PersistTree(parent, "a/b\\c"), Path{"Software", "Quoxel", "P", "a", "b", "c"},
                     Path{"Software", "Quoxel", "P", "a", "b", "Network Persist Settings", "c"}});
    cases.push_back({"doubled separator", PersistTree(parent, "a//b"), Path{"Software", "Quoxel", "P", "a", "", "b"},
                     Path{"Software", "Quoxel", "P", "a", "", "Network Persist Settings", "b"}});
    cases.push_back({"empty name", PersistTree(parent, ""), Path{"Software", "Quoxel", "P", ""},
                     Path{"Software", "Quoxel", "P", "Network Persist Settings", ""}});
    cases.push_back({"from a state", PersistTree(getBaseState(nullptr, true), "S"), Path{"Software", "Quoxel", "S"},
                     Path{"Software", "Quoxel", "Network Persist Settings", "S"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The reference form of dynamic_cast throws std::bad_cast if the state is of another type,
        // so a wrong type fails the test here.
        const auto& state = dynamic_cast<const PersistTreeState&>(*c.tree.state());
        EXPECT_EQ(state.path(), c.path);
        EXPECT_EQ(state.networkPath(), c.network);
        EXPECT_EQ(state.userContext(), nullptr);
    }
    // The last case is the one built from getBaseState(nullptr, true); its flag is expected to be
    // carried into the tree's state.
    const auto& flagged = dynamic_cast<const PersistTreeState&>(*cases.back().tree.state());
    EXPECT_TRUE(flagged.flag());
}

// The expected bytes are rebuilt from indent width and text, each line ending in CRLF. For
// example, the first line is 43 characters plus CRLF, which makes 45; all eleven lines add up to
// 273.
TEST_F(PersistTreeTest, DefaultDocumentIsTheElevenCrlfLines)
{
    const std::vector<std::pair<int, const char*>> lines = {
        {0, R"(<?xml version="1.0" encoding="ISO-8859-1"?>)"},
        {0, "<QX_HIVE>"},
        {4, R"(<node name="HKEY_CURRENT_USER">)"},
        {4, "</node>"},
        {4, R"(<node name="HKEY_LOCAL_MACHINE">)"},
        {8, R"(<node name="Software">)"},
        {12, R"(<node name="Quoxel">)"},
        {12, "</node>"},
        {8, "</node>"},
        {4, "</node>"},
        {0, "</QX_HIVE>"},
    };
    std::string expected;
    for (const auto& [spaces, text] : lines) {
        expected += std::string(static_cast<std::size_t>(spaces), ' ') + text + "\r\n";
    }
    EXPECT_EQ(expected.size(), 273u);
    EXPECT_EQ(std::string(hiveDefaultDocument()), expected);
}

TEST_F(PersistTreeTest, FirstLoadCreatesTheDefaultDocument)
{
    ::unlink(hive().c_str());
    // Neither root holds any entries yet, and the second load must leave the file created by the
    // first unchanged.
    EXPECT_TRUE(PersistTree("Logger", false, false).load(PERSIST_CURRENT_USER, false).empty());
    EXPECT_TRUE(PersistTree("Logger", false, false).load(PERSIST_LOCAL_MACHINE, false).empty());
    EXPECT_EQ(readFile(hive()), std::string(hiveDefaultDocument()));
    const auto lint = qx::test::xmllint("--noout " + hive());
    EXPECT_EQ(lint.status, 0) << lint.output;
}

// Only named elements with text are taken as values, so "Empty", the nameless value and the
// element named other are left out. The element named values still counts. The node "Same" wins
// over the value "Same", path names match regardless of case, and load never writes the file.
TEST_F(PersistTreeTest, LoadTakesNamedValuesWithTextAndChildNodesOnly)
{
    putHive(FIXTURE);
    const PersistTree app("App", false, false);
    EXPECT_EQ(mapText(app.load(PERSIST_CURRENT_USER, false)),
              "Child/;Deep/;Flat/;Level=3;Prefixed=p;Same/;Text=a & b;");
    EXPECT_EQ(mapText(app.load(PERSIST_LOCAL_MACHINE, false)), "Level=9;");
    EXPECT_TRUE(PersistTree(app, "No/Such").load(PERSIST_CURRENT_USER, false).empty());
    EXPECT_EQ(readFile(hive()), FIXTURE);
}

// Load descends into the nameless node in front of App and reads its values, so App's own "B" is
// not reached.
TEST_F(PersistTreeTest, NamelessNodeIsEnteredBeforeALaterNamedSibling)
{
    putHive(R"(<QX_HIVE><node name="HKEY_CURRENT_USER"><node name="Software"><node name="Quoxel">)"
            R"(<node><value name="A">nameless</value></node>)"
            R"(<node name="App"><value name="B">named</value></node>)"
            R"(</node></node></node></QX_HIVE>)");
    EXPECT_EQ(mapText(PersistTree("App", false, false).load(PERSIST_CURRENT_USER, false)), "A=nameless;");
}

// Each bad flag must throw PersistBadFlags before the file is touched.
// PERSIST_LOCAL_MACHINE_NETWORK is rejected by load here, though update accepts it further down.
TEST_F(PersistTreeTest, UnknownFlagsLeaveTheFileUntouched)
{
    putHive(FIXTURE);
    PersistTree app("App", false, false);
    PersistMap map;
    map.addString("Level", "8");
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"load network", [&] { (void)app.load(PERSIST_LOCAL_MACHINE_NETWORK, false); }},
        {"load 7", [&] { (void)app.load(static_cast<PersistFlags>(7), false); }},
        {"load -1", [&] { (void)app.load(static_cast<PersistFlags>(-1), false); }},
        {"update 3", [&] { app.update(map, static_cast<PersistFlags>(3)); }},
        {"remove 3", [&] { app.remove("Level", static_cast<PersistFlags>(3), true); }},
    };
    for (const auto& [label, call] : calls) {
        SCOPED_TRACE(label);
        EXPECT_THROW(call(), PersistBadFlags);
        EXPECT_EQ(readFile(hive()), FIXTURE);
    }
}

// "level" updates the existing "Level" and keeps its stored spelling, while a new name is appended
// as the last child. The markup characters must be escaped and read back intact. Node entries in
// the map are skipped, and untouched values such as "Text" stay as they were.
TEST_F(PersistTreeTest, UpdateWritesValuesCaseInsensitivelyAndCreatesThePath)
{
    putHive(FIXTURE);
    PersistTree app("App", false, false);
    PersistMap map;
    map.addString("level", "5");
    map.addString("New", "<&>\"'");
    map.add("IgnoredNode", PersistObject::Node());
    app.update(map, PERSIST_CURRENT_USER);

    EXPECT_EQ(qx::test::xmllint("--noout " + hive()).status, 0);
    EXPECT_EQ(xpath("string(" + APP + "/value[@name=\"Level\"])"), "5");
    EXPECT_EQ(xpath("count(" + APP + "/value[@name=\"level\"])"), "0");
    EXPECT_EQ(xpath("string(" + APP + "/*[last()]/@name)"), "New");
    EXPECT_EQ(xpath("string(" + APP + "/value[@name=\"New\"])"), "<&>\"'");
    EXPECT_EQ(xpath("count(//*[@name=\"IgnoredNode\"])"), "0");
    EXPECT_EQ(xpath("string(" + APP + "/value[@name=\"Text\"])"), "a & b");
    EXPECT_EQ(app.load(PERSIST_CURRENT_USER, false).getString("New"), "<&>\"'");

    // An empty map still creates the missing nodes; the network path puts its
    // extra node before the last name.
    PersistTree(app, "Deep/er\\most").update(PersistMap(), PERSIST_LOCAL_MACHINE_NETWORK);
    EXPECT_EQ(xpath("count(/QX_HIVE/node[@name=\"HKEY_LOCAL_MACHINE\"]/node[@name=\"Software\"]/node[@name=\"Quoxel\"]"
                    "/node[@name=\"App\"]/node[@name=\"Deep\"]/node[@name=\"er\"]"
                    "/node[@name=\"Network Persist Settings\"]/node[@name=\"most\"])"),
              "1");
}

// "Deep" holds the child node "Inner", so only a recursive remove deletes it. "Flat" holds just a
// value, so it goes even without recursion. A name matches both a value and a node ("Same") and
// matches regardless of case ("DEEP", "level").
TEST_F(PersistTreeTest, RemoveDeletesValueAndNodeUnlessNodeHasChildNodes)
{
    struct Case
    {
        const char* name;
        const char* stored;
        bool recursive;
        const char* valuesLeft;
        const char* nodesLeft;
    };
    const std::vector<Case> cases = {
        {"Deep", "Deep", false, "0", "1"},
        {"Deep", "Deep", true, "0", "0"},
        {"DEEP", "Deep", true, "0", "0"},
        {"Flat", "Flat", false, "0", "0"},
        {"Same", "Same", false, "0", "0"},
        {"level", "Level", false, "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.recursive ? " recursive" : ""));
        putHive(FIXTURE);
        PersistTree("App", false, false).remove(c.name, PERSIST_CURRENT_USER, c.recursive);
        const std::string named = std::string("[@name=\"") + c.stored + "\"])";
        EXPECT_EQ(xpath("count(" + APP + "/value" + named), c.valuesLeft);
        EXPECT_EQ(xpath("count(" + APP + "/node" + named), c.nodesLeft);
        EXPECT_EQ(xpath("count(" + APP + "/value[@name=\"Text\"])"), "1");
    }

    // Nothing to delete: the path is still created and the file rewritten.
    putHive(FIXTURE);
    const ino_t before = inode();
    PersistTree("Fresh", false, false).remove("Nothing", PERSIST_CURRENT_USER, true);
    EXPECT_NE(inode(), before);
    EXPECT_EQ(xpath("count(//node[@name=\"QUOXEL\"]/node[@name=\"Fresh\"])"), "1");
}

// A wrong root (including lower-case "qx_hive"), an empty file or broken XML makes update and
// remove throw Failure and leave the bytes as they were. Only load replaces such a file with the
// default document and returns an empty map.
TEST_F(PersistTreeTest, ForeignRootIsRepairedByLoadOnly)
{
    const std::vector<std::string> contents = {
        "<OTHER><node name=\"HKEY_CURRENT_USER\"/></OTHER>",
        "<qx_hive/>",
        "",
        "<QX_HIVE><node",
        "\x01\x02 not xml",
    };
    PersistTree app("App", false, false);
    PersistMap map;
    map.addString("Level", "1");
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        putHive(content);
        EXPECT_THROW(app.update(map, PERSIST_CURRENT_USER), Failure);
        EXPECT_THROW(app.remove("Level", PERSIST_CURRENT_USER, true), Failure);
        EXPECT_EQ(readFile(hive()), content);
        EXPECT_TRUE(app.load(PERSIST_CURRENT_USER, false).empty());
        EXPECT_EQ(readFile(hive()), std::string(hiveDefaultDocument()));
    }
}

// Used as both the uid and the gid of the ordinary user whenever the test runs as root.
constexpr uid_t NOBODY = 65534;
// A further group of the ordinary user, so that it may share files with root.
constexpr gid_t SHARED_GROUP = 4242;

// Root reads and writes everything: while alive, the test acts as an ordinary user
// (with its own group and SHARED_GROUP) who owns the given paths. Not root: the
// test already is an ordinary user.
class OrdinaryUser
{
public:
    // The paths are given away while still root, because an ordinary user could not chown them.
    // The root groups are saved for the destructor. setegid must come before seteuid, since once
    // the effective uid is no longer 0 the process can no longer pick an arbitrary group.
    explicit OrdinaryUser(std::vector<std::string> paths = {}) : m_paths(std::move(paths))
    {
        if (::geteuid() != 0) {
            return;
        }
        m_root = true;
        for (const std::string& path : m_paths) {
            EXPECT_EQ(::chown(path.c_str(), NOBODY, NOBODY), 0) << path;
        }
        // getgroups(0, nullptr) returns the number of groups, or -1 on error, which the max turns
        // into 0.
        m_groups.resize(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        EXPECT_EQ(::getgroups(static_cast<int>(m_groups.size()), m_groups.data()), static_cast<int>(m_groups.size()));
        const gid_t groups[] = {NOBODY, SHARED_GROUP};
        EXPECT_EQ(::setgroups(2, groups), 0);
        EXPECT_EQ(::setegid(NOBODY), 0);
        EXPECT_EQ(::seteuid(NOBODY), 0);
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;
    ~OrdinaryUser()
    {
        if (!m_root) {
            return;
        }
        // seteuid(0) comes first; it works because only the effective uid was changed, and it is
        // needed before the gid, the groups and the owners can be restored.
        EXPECT_EQ(::seteuid(0), 0);
        EXPECT_EQ(::setegid(0), 0);
        EXPECT_EQ(::setgroups(m_groups.size(), m_groups.data()), 0);
        for (const std::string& path : m_paths) {
            EXPECT_EQ(::chown(path.c_str(), 0, 0), 0) << path;
        }
    }

private:
    std::vector<std::string> m_paths;
    std::vector<gid_t> m_groups;
    bool m_root = false;
};

// A hive that exists but cannot be read this time still holds the settings: it
// must not be replaced by the default document, neither while reading nor by the
// repair of load, whatever goes wrong with the fallback file.
TEST_F(PersistTreeTest, UnreadableHiveIsNotReplaced)
{
    const std::string sandbox = hiveSandboxDirectory();
    const std::string fallbackDirectory = sandbox + "tmp";
    const std::string fallback = qx::test::hiveSandboxFallback();
    struct Case
    {
        const char* label;
        bool fallbackIsDirectory; // else the fallback's directory is closed
        std::string expected;     // what load throws
    };
    const std::vector<Case> cases = {
        {"fallback cannot be created", false, "Cannot create hive"},
        {"fallback is a directory", true, "Cannot write hive \"" + fallback + "\": " + std::strerror(EISDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        putHive(FIXTURE);
        // Mode 0200 means the owner may write but not read, so load cannot read the hive yet must
        // not overwrite it.
        ASSERT_EQ(::chmod(hive().c_str(), 0200), 0); // writable, not readable
        std::vector<std::string> owned = {sandbox, hive()};
        if (c.fallbackIsDirectory) {
            ASSERT_TRUE(std::filesystem::create_directory(fallback));
            owned.insert(owned.end(), {fallbackDirectory, fallback});
        } else {
            // As root the directory stays root's, so 0700 already shuts out the ordinary user.
            // Otherwise the user owns it and must lose the write bit, hence 0500.
            ASSERT_EQ(::chmod(fallbackDirectory.c_str(), ::geteuid() == 0 ? 0700 : 0500), 0);
        }
        std::string thrown;
        {
            const OrdinaryUser user(owned);
            // Load's failure may arrive as a bare C string or as a Failure, so both are caught to
            // compare the text.
            try {
                (void)PersistTree("App", false, false).load(PERSIST_CURRENT_USER, false);
            } catch (const char* text) {
                thrown = text;
            } catch (const Failure& failure) {
                thrown = failure.what();
            }
        }
        ::chmod(fallbackDirectory.c_str(), 0700);
        ::chmod(hive().c_str(), 0600);
        std::filesystem::remove(fallback);
        EXPECT_EQ(thrown, c.expected);
        EXPECT_EQ(readFile(hive()), FIXTURE);
    }
}

// Who owns a file or acts in a case: root, or the ordinary user of OrdinaryUser
// (the test's own user when the test does not run as root). A file's group is its
// owner's own or SHARED_GROUP.
enum class Who { Root, User };
enum class Group { Own, Shared };

uid_t uidOf(Who who)
{
    if (who == Who::Root) {
        return 0;
    }
    // When the test is not root, its own user stands in as the ordinary user, so no switch is
    // needed.
    return ::geteuid() == 0 ? NOBODY : ::geteuid();
}

gid_t gidOf(Who who, Group group)
{
    // A shared group is the same for either owner, so it is tested before the owner.
    if (group == Group::Shared) {
        return SHARED_GROUP;
    }
    if (who == Who::Root) {
        return 0;
    }
    return ::geteuid() == 0 ? NOBODY : ::getegid();
}

// The text of what operation threw, empty when it threw nothing.
std::string thrownBy(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const char* text) {
        return text;
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

std::string thrownActingAs(Who who, const std::function<void()>& operation)
{
    if (who == Who::Root) {
        return thrownBy(operation);
    }
    // When the test is not root, OrdinaryUser changes nothing and the operation runs as the
    // current user.
    const OrdinaryUser user;
    return thrownBy(operation);
}

// An update must land where the next load looks, and the hive must stay its owner's:
// normally a new file with the old one's owner, group and permissions is renamed over
// it; when the directory takes no new file or the owner cannot be kept on one, the
// hive is written in place; only a hive that cannot be written at all sends the
// update to the fallback file. The hive's directory is the sandbox.
TEST_F(PersistTreeTest, UpdateStaysInTheHiveOfItsOwner)
{
    struct Case
    {
        const char* label;
        Who directoryOwner;
        mode_t directoryMode;
        Who hiveOwner;
        Group hiveGroup;
        mode_t hiveMode;
        Who writer;
        const char* loaded; // "Level" as the hive's owner loads it afterwards
        bool toFallback;    // the update went to the fallback file
        bool replaced;      // the hive is a new file, not the old one rewritten
    };
    // For example, "read-only hive, closed directory" (0444 hive in a 0555 directory) sends the
    // update to the fallback file, so the owner still loads "3" from the hive. "group member
    // updates root's hive" writes in place through the 0660 group bit, keeping the inode.
    const std::vector<Case> cases = {
        {"own hive, own directory", Who::User, 0755, Who::User, Group::Own, 0644, Who::User, "7", false, true},
        {"own hive, directory of root", Who::Root, 0755, Who::User, Group::Own, 0644, Who::User, "7", false, false},
        {"own hive, own closed directory", Who::User, 0555, Who::User, Group::Own, 0644, Who::User, "7", false, false},
        {"read-only hive, closed directory", Who::User, 0555, Who::User, Group::Own, 0444, Who::User, "3", true, false},
        {"root updates a user's hive", Who::Root, 0755, Who::User, Group::Shared, 0640, Who::Root, "7", false, true},
        {"group member updates root's hive", Who::User, 0755, Who::Root, Group::Shared, 0660, Who::User, "7", false,
         false},
    };
    const std::string sandbox = hiveSandboxDirectory();
    const std::string fallbackDirectory = sandbox + "tmp";
    const std::string fallback = qx::test::hiveSandboxFallback();
    const auto reset = [&] {
        EXPECT_EQ(::chmod(sandbox.c_str(), 0700), 0);
        EXPECT_EQ(::chown(sandbox.c_str(), ::geteuid(), ::getegid()), 0);
        EXPECT_EQ(::chown(fallbackDirectory.c_str(), ::geteuid(), ::getegid()), 0);
        std::filesystem::remove(hive());
        std::filesystem::remove(fallback);
    };
    PersistMap map;
    map.addString("Level", "7");
    // Counts the cases that need root and could not run, so the skip is reported after the other
    // cases have been checked.
    int needRoot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Any root-owned file, root writer or shared group needs chown or a user switch, which
        // only root can do.
        const bool othersInvolved = c.directoryOwner == Who::Root || c.hiveOwner == Who::Root ||
                                    c.writer == Who::Root || c.hiveGroup == Group::Shared;
        if (othersInvolved && ::geteuid() != 0) {
            ++needRoot;
            continue;
        }
        reset();
        putHive(FIXTURE);
        // Owner, group and mode are set before the update so that the checks afterwards show the
        // update preserved them.
        ASSERT_EQ(::chown(hive().c_str(), uidOf(c.hiveOwner), gidOf(c.hiveOwner, c.hiveGroup)), 0);
        ASSERT_EQ(::chmod(hive().c_str(), c.hiveMode), 0);
        ASSERT_EQ(::chown(fallbackDirectory.c_str(), uidOf(Who::User), gidOf(Who::User, Group::Own)), 0);
        ASSERT_EQ(::chown(sandbox.c_str(), uidOf(c.directoryOwner), gidOf(c.directoryOwner, Group::Own)), 0);
        ASSERT_EQ(::chmod(sandbox.c_str(), c.directoryMode), 0);
        const ino_t before = inode();

        EXPECT_EQ(thrownActingAs(c.writer, [&] { PersistTree("App", false, false).update(map, PERSIST_CURRENT_USER); }),
                  "");
        struct stat after{};
        ASSERT_EQ(::stat(hive().c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, uidOf(c.hiveOwner));
        EXPECT_EQ(after.st_gid, gidOf(c.hiveOwner, c.hiveGroup));
        EXPECT_EQ(after.st_mode & 07777, c.hiveMode);
        EXPECT_EQ(after.st_ino != before, c.replaced);
        EXPECT_EQ(std::filesystem::exists(fallback), c.toFallback);
        if (c.toFallback) {
            EXPECT_NE(readFile(fallback).find("\"Level\">7<"), std::string::npos);
        }
        const std::filesystem::path hivePath(hive());
        for (const auto& entry : std::filesystem::directory_iterator(hivePath.parent_path())) {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 returns 0 only when the name starts with the hive's name plus
            // a dot, so this fails if such a file is left behind.
            EXPECT_NE(name.rfind(hivePath.filename().string() + ".", 0), 0u) << name; // no new file left beside it
        }
        std::string level;
        EXPECT_EQ(thrownActingAs(c.hiveOwner, [&] {
                      level = PersistTree("App", false, false).load(PERSIST_CURRENT_USER, false).getString("Level");
                  }),
                  "");
        EXPECT_EQ(level, c.loaded);
    }
    reset();
    if (needRoot > 0) {
        GTEST_SKIP() << needRoot << " cases need root, to give files to another user and to act as that user";
    }
}

TEST_F(PersistTreeTest, FailedWriteKeepsTheOldFile)
{
    putHive(FIXTURE);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Room for the fixture plus 64 bytes is too little for the 4096-byte value, so writing the new
    // file must fail.
    small.rlim_cur = FIXTURE.size() + 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    PersistMap map;
    map.addString("Big", std::string(4096, 'x'));
    std::string error;
    try {
        PersistTree("App", false, false).update(map, PERSIST_CURRENT_USER);
    } catch (const Failure& failure) {
        error = failure.what();
    }
    // The old limit is restored before any assertion that could return early and leave it in
    // place.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_NE(error.find(hive()), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
    EXPECT_EQ(readFile(hive()), FIXTURE);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(hiveSandboxDirectory())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    // "log" is the test run's log directory, made by the test main.
    EXPECT_EQ(left, (std::vector<std::string>{".qx.xml", "log", "tmp"}));
    EXPECT_FALSE(std::filesystem::exists(qx::test::hiveSandboxFallback()));
}

// The 4 threads × 25 updates each write a distinct name, so all 100 must survive; a lost
// read-modify-write between threads would leave fewer. The file is removed first so that only
// these names count.
TEST_F(PersistTreeTest, ConcurrentUpdatesAreAllKept)
{
    ::unlink(hive().c_str());
    constexpr int THREADS = 4;
    constexpr int UPDATES = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            PersistTree tree("Shared", false, false);
            for (int i = 0; i < UPDATES; ++i) {
                PersistMap map;
                map.addInt("v" + std::to_string(t) + "_" + std::to_string(i), i);
                tree.update(map, PERSIST_CURRENT_USER);
                (void)tree.load(PERSIST_CURRENT_USER, false);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(PersistTree("Shared", false, false).load(PERSIST_CURRENT_USER, false).size(),
              static_cast<std::size_t>(THREADS * UPDATES));
}

} // namespace
} // namespace qx::sys
