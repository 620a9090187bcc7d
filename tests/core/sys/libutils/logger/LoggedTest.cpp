/*
 * Exercises the logging objects against the process's single manager, which the first `Logged`
 * object creates together with an automatic log under the debug location. Each test writes through
 * `QX_LOG_TO` and reads the files back with the decoding helpers, so it compares whole decoded
 * fields. The local helpers build the expected automatic log path, the prefix of the version line
 * and the thread field. The cases cover stored texts, own log files and the `.old.log` they leave
 * behind, a decorated second file, settings that cannot be read, outputs that throw, and which
 * settings file a root name selects.
 */
#include "core/sys/libutils/logger/Logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "core/sys/libutils/FileLocations.h"
#include "core/sys/libutils/ThreadName.h"
#include "core/sys/libutils/Version.h"
#include "core/sys/libutils/logger/ManagerImpl.h"
#include "core/sys/libutils/logger/Module.h"
#include "tests/core/sys/libutils/logger/LoggerTestSupport.h"
#include "tests/support/HiveSandbox.h"

// These tests use the process's one manager as the program gets it; CTest runs each in a
// process of its own.
namespace qx::sys::Logger {
namespace {

namespace fs = std::filesystem;
using test::fields;
using test::readLog;
using V = LoggerVerbosity;

std::string autoLogPath()
{
    // `debugLocation()` serves as a directory prefix, so the file name is appended directly,
    // giving `<debug location><module>.log`.
    return debugLocation() + currentModuleName() + ".log";
}

std::string versionPrefix()
{
    // The version line's text is only compared by this prefix, because the start time follows it.
    return "Version " + DotDecimalVersionNumber + ".Log started at ";
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // `rfind` starting at position 0 can only match at the very start, so this is true exactly
    // when `text` begins with `prefix`.
    return text.rfind(prefix, 0) == 0;
}

std::string threadField()
{
    std::ostringstream text;
    // Builds the same `id:name` form that each log line carries in its second field.
    text << std::this_thread::get_id() << ':' << GetCurrentThreadName();
    return text.str();
}

TEST(LoggedMainRoad, FirstObjectThatLogsMakesTheManagerAndItsAutomaticLog)
{
    // Making the first object that logs is what creates the manager that `Manager::get()` returns
    // below.
    const Logged log("Bus", "usb0");
    Manager* manager = Manager::get();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->rootName(), currentModuleName());
    EXPECT_EQ(manager->autoLogLocation(), debugLocation());
    EXPECT_TRUE(startsWith(debugLocation(), qx::test::hiveSandboxDirectory()));
    // A later init changes nothing.
    EXPECT_EQ(Manager::init("Other", V::VERBOSE, 0, LocationAssortment::DEBUG_LOCATION_FIRST, nullptr), manager);
    EXPECT_EQ(manager->rootName(), currentModuleName());

    // The default threshold is `INFO`, so `INFO` is enabled and `DEBUG` is not.
    EXPECT_TRUE(log.isEnabled(V::INFO));
    EXPECT_FALSE(log.isEnabled(V::DEBUG));
    // This captures the line number of the next statement, which the place field must name as
    // `LoggedTest.cpp:<line>`.
    const int line = __LINE__ + 1;
    QX_LOG_TO(log, V::INFO) << QX_LOG_TEXT("Found firmware ") << 10 << '.' << 3;
    QX_LOG_TO(log, V::DEBUG) << "not written";
    QX_LOG_TO(log, V::WARN);

    const auto lines = readLog(autoLogPath());
    // The `DEBUG` line is dropped, which leaves three lines: the version line, the `INFO` line and
    // the empty `WARN` line.
    ASSERT_EQ(lines.size(), 3u);
    const auto version = fields(lines[0]);
    // `fields` splits at the first six TABs only, so a full line gives seven fields and any TAB
    // inside the text stays in field 6.
    ASSERT_EQ(version.size(), 7u);
    EXPECT_EQ(version[2], currentModuleName());
    EXPECT_EQ(version[4], "ALWAYS");
    EXPECT_TRUE(startsWith(version[6], versionPrefix())) << lines[0];

    const auto found = fields(lines[1]);
    ASSERT_EQ(found.size(), 7u);
    EXPECT_EQ(found[1], threadField());
    EXPECT_EQ(found[2], "Bus");
    EXPECT_EQ(found[3], "usb0");
    EXPECT_EQ(found[4], "INFO");
    EXPECT_EQ(found[5], "LoggedTest.cpp:" + std::to_string(line));
    // The stream pieces are joined in order: "Found firmware " + 10 + '.' + 3 gives "Found
    // firmware 10.3", with the stored part decoded by `readLog`.
    EXPECT_EQ(found[6], "Found firmware 10.3");
    // An empty stream is a line with an empty text.
    EXPECT_EQ(fields(lines[2])[6], "");
}

TEST(LoggedMainRoad, StoredTextsAreCarriedOnlyEncrypted)
{
    // `QX_LOG_TEXT` yields the text wrapped in `@@` markers, with the text in encrypted form
    // between them.
    const std::string stored = QX_LOG_TEXT("qx stored marker 5731");
    ASSERT_TRUE(startsWith(stored, "@@"));
    EXPECT_EQ(stored.substr(stored.size() - 2), "@@");
    // A stored text decrypts like a line of a chain of its own; its padding is NUL.
    std::vector<std::string> clear =
        qx::test::DecodeLogLines({stored.substr(2, stored.size() - 4)}, {.checkChain = false, .keepPadding = true});
    ASSERT_EQ(clear.size(), 1u);
    // Strips the trailing NUL padding so that only the text itself is compared.
    clear[0].erase(clear[0].find_last_not_of('\0') + 1);
    // The expected text is built from two pieces, so the test itself does not put the clear marker
    // into the executable.
    EXPECT_EQ(clear[0], std::string("qx stored ") + "marker 5731");

    // The running executable must hold the stored form but never the clear text.
    const std::string image = qx::test::readFile("/proc/self/exe");
    ASSERT_GT(image.size(), 0u);
    EXPECT_EQ(image.find(std::string("qx stored ") + "marker 5731"), std::string::npos);
    EXPECT_NE(image.find(stored), std::string::npos);
}

TEST(LoggedMainRoad, OwnLogFileStartsAfreshAndTakesTheModulesLines)
{
    const std::string own = debugLocation() + "Tunekit.log";
    // A leftover file stands in for a previous run, so the test can check that it is moved aside.
    qx::test::writeFile(own, "previous run\n");
    const Logged log("UpdateApp", "Tunekit", "Tunekit", 1'048'576, 0);
    QX_LOG_TO(log, V::INFO) << QX_LOG_TEXT("Configuration: ") << "cfg-7";
    // Opening the own file moves its previous contents to `Tunekit.old.log`.
    EXPECT_EQ(qx::test::readFile(debugLocation() + "Tunekit.old.log"), "previous run\n");
    const auto lines = readLog(own);
    // The own file starts with its own version line, which carries the module name "UpdateApp",
    // and is followed by the logged line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(startsWith(fields(lines[0])[6], versionPrefix()));
    EXPECT_EQ(fields(lines[0])[2], "UpdateApp");
    EXPECT_EQ(fields(lines[1])[6], "Configuration: cfg-7");
    EXPECT_EQ(log.module()->threshold(), V::INFO);

    // The module has its file now: another object of it opens none and writes where it does.
    const Logged second("UpdateApp", "", "Second", 1'048'576, 0);
    // A second object of the same module opens no `Second.log`; its line goes to `Tunekit.log`,
    // bringing that file to three lines.
    EXPECT_FALSE(fs::exists(debugLocation() + "Second.log"));
    QX_LOG_TO(second, V::INFO) << "second";
    EXPECT_EQ(readLog(own).size(), 3u);
    // Only the version line reached the automatic log.
    EXPECT_EQ(readLog(autoLogPath()).size(), 1u);
}

TEST(LoggedMainRoad, OwnLogFileNamedLikeTheAutomaticLog)
{
    const Logged first("Early", "");
    QX_LOG_TO(first, V::INFO) << "before";
    // The own file takes the automatic log's name while the automatic log is already writing to
    // that name.
    const Logged own("UpdateApp", "Tunekit", currentModuleName(), 1'048'576, 0);
    QX_LOG_TO(own, V::INFO) << "own line";
    QX_LOG_TO(first, V::INFO) << "after";

    // The automatic log keeps writing into its renamed file.
    const auto old = readLog(debugLocation() + currentModuleName() + ".old.log");
    // The renamed file holds the version line, "before" and "after", because the automatic log
    // goes on writing into it after the rename.
    ASSERT_EQ(old.size(), 3u);
    EXPECT_EQ(fields(old[1])[6], "before");
    EXPECT_EQ(fields(old[2])[6], "after");
    const auto current = readLog(autoLogPath());
    // The fresh file under the automatic name holds only the own version line and "own line".
    ASSERT_EQ(current.size(), 2u);
    EXPECT_EQ(fields(current[1])[6], "own line");
}

TEST(LoggedMainRoad, DecoratedLogOfTheProgramGetsASecondOwnFile)
{
    // Configures an output named "kept" in Decorate mode for the program's root settings node.
    test::putSettings({currentModuleName(), "Logger", "Outputs", "kept"},
                      {{"filename", currentModuleName() + "-kept.log"}, {"Mode", "Decorate"}, {"maxFileCount", "3"}});
    const Logged routed("Routed", "");
    const Logged own("Split", "", "Split", 1'048'576, 0);
    QX_LOG_TO(own, V::INFO) << "to both";

    std::vector<std::string> decorated;
    // Collects every file starting with "Split" other than `Split.log` itself; exactly one such
    // decorated file must exist.
    for (const auto& entry : fs::directory_iterator(debugLocation())) {
        const std::string name = entry.path().filename().string();
        if (startsWith(name, "Split") && name != "Split.log") {
            decorated.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(decorated.size(), 1u);
    for (const std::string& path : {debugLocation() + "Split.log", decorated.front()}) {
        SCOPED_TRACE(path);
        const auto lines = readLog(path);
        ASSERT_EQ(lines.size(), 2u);
        // Both files get their version line plus the same "to both" line.
        EXPECT_EQ(fields(lines[1])[6], "to both");
    }
}

// Settings that cannot be read at all leave the logger on its defaults; making an object
// that logs does not fail.
TEST(LoggedFaults, UnreadableSettingsFallBackToDefaults)
{
    const std::string hive = qx::test::hiveSandboxDirectory() + ".qx.xml";
    const std::string fallback = qx::test::hiveSandboxFallback();
    fs::create_directory(hive);
    fs::create_directory(fallback);
    EXPECT_ANY_THROW((void)PersistTree("Logger", false, false).load(PERSIST_CURRENT_USER, false));

    std::unique_ptr<Logged> log;
    // Construction must still succeed, leaving the module at its default `INFO` threshold.
    EXPECT_NO_THROW(log = std::make_unique<Logged>("Bus", "usb0", "Own", 1'048'576, 0));
    ASSERT_NE(log->module(), nullptr);
    EXPECT_TRUE(log->isEnabled(V::INFO));
    QX_LOG_TO(*log, V::INFO) << "still logging";
    const auto lines = readLog(debugLocation() + "Own.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(fields(lines[1])[6], "still logging");

    // Removes the blocking directories again.
    fs::remove(hive);
    fs::remove(fallback);
}

class ThrowingOutput : public Output
{
public:
    // Every message makes this output throw, so the test can check whether the exception reaches
    // the caller.
    void logMessage(const LogMessage&) override { throw std::runtime_error("device busy"); }
};

// A line whose writing throws is dropped at the end of its stream; the caller goes on.
TEST(LoggedFaults, LogStreamEndSwallowsWhatWritingThrows)
{
    const Logged log("Flash", "");
    Manager::get()->registerTracedOutput(std::make_unique<ThrowingOutput>());
    // `updateOptions` reroutes the modules, so that the traced output receives this module's
    // lines.
    Manager::get()->updateOptions(V::INFO, false);
    EXPECT_NO_THROW({ QX_LOG_TO(log, V::INFO) << "while programming"; });
    // The direct `log` call must also not let the output's exception escape.
    EXPECT_NO_THROW(log.log(V::ERROR, "f", 1, "direct"));

    // Registering `nullptr` replaces the throwing output, and the following `updateOptions`
    // applies that change.
    Manager::get()->registerTracedOutput(nullptr);
    Manager::get()->updateOptions(V::INFO, false);
    QX_LOG_TO(log, V::INFO) << "afterwards";
    const auto lines = readLog(autoLogPath());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(fields(lines.back())[6], "afterwards");
}

TEST(LoggedProcess, SpecialRootNameKeepsItsOwnSettingsFile)
{
    // The name "Quoxel Manager" with a capital M selects `.qxua.xml`; `getModule` makes the
    // manager read its settings, which creates that file.
    Manager manager("Quoxel Manager", V::INFO, 0, LocationAssortment::DEBUG_LOCATION_FIRST, nullptr);
    (void)manager.getModule("M");
    EXPECT_TRUE(fs::exists(qx::test::hiveSandboxDirectory() + ".qxua.xml"));
    EXPECT_FALSE(fs::exists(qx::test::hiveSandboxDirectory() + ".qx.xml"));
}

TEST(LoggedProcess, OtherRootNamesUseTheCommonSettingsFile)
{
    // A name that differs only in case uses the common `.qx.xml`, so the comparison is
    // case-sensitive.
    Manager manager("Quoxel manager", V::INFO, 0, LocationAssortment::DEBUG_LOCATION_FIRST, nullptr);
    (void)manager.getModule("M");
    EXPECT_TRUE(fs::exists(qx::test::hiveSandboxDirectory() + ".qx.xml"));
    EXPECT_FALSE(fs::exists(qx::test::hiveSandboxDirectory() + ".qxua.xml"));
}

} // namespace
} // namespace qx::sys::Logger
