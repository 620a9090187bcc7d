/*
 * Checks how a `Manager` routes modules to outputs based on settings stored under the fixed root
 * name. The fixture clears the global "Logger" values and the root's "Logger" node. Each test
 * writes just the values it needs with `putSettings`, builds a fresh manager and inspects either
 * its `Impl` or a module's output list. `routing()` turns output pointers into short names, so a
 * whole routing can be compared in one step. The cases cover size and level parsing, the log
 * directory, module nodes, special output names, a named output taking over the automatic log,
 * rerouting, the process-wide stream outputs and named-output bookkeeping.
 */
#include "core/sys/libutils/logger/Manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sys/libutils/FileLocations.h"
#include "core/sys/libutils/logger/FileOutput.h"
#include "core/sys/libutils/logger/ManagerImpl.h"
#include "core/sys/libutils/logger/Module.h"
#include "tests/core/sys/libutils/logger/LoggerTestSupport.h"
#include "tests/support/ScratchDirectory.h"

namespace qx::sys::Logger {
namespace {

using test::putSettings;
using V = LoggerVerbosity;

// One root name for all: the first manager that looks up a named output fixes where the
// outputs are configured for the rest of the process.
constexpr char ROOT[] = "LoggerRouting";

class LoggerRouting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::removeSettings({"Logger"}, "");
        // Removes each global value in turn, so that each manager starts from the defaults.
        for (const char* value : {"verbosity", "verbosity threshold", "filesize", "directory"}) {
            test::removeSettings({"Logger"}, value);
        }
        // Dropping the root's "Logger" node discards the output and module nodes written by
        // earlier cases.
        test::removeSettings({ROOT}, "Logger");
    }

    // A "directory" value makes the manager use that directory, with a trailing '/' added, as its
    // automatic log location.
    static void useLogDirectory(const std::string& directory) { putSettings({"Logger"}, {{"directory", directory}}); }

    std::unique_ptr<Manager> makeManager(std::uint32_t switches = 0, V verbosity = V::INFO)
    {
        // The default switches are 0, which means no `SWITCH_AUTO_LOG`; without a directory
        // setting such a manager has no automatic log.
        return std::make_unique<Manager>(ROOT, verbosity, switches, LocationAssortment::DEBUG_LOCATION_FIRST, nullptr);
    }

    // The module's outputs as (description, level): file outputs by file name.
    static std::vector<std::pair<std::string, V>> routing(Manager& manager, Module& module)
    {
        std::vector<std::pair<std::string, V>> result;
        for (const OutputSetting& setting : module.outputs()) {
            std::string what;
            // The automatic and stderr outputs are recognized by pointer identity with the
            // manager's own shared objects.
            if (setting.output == manager.impl().getOutputAuto()) {
                what = "auto";
            } else if (setting.output == manager.impl().getOutputStderr()) {
                what = "stderr";
            } else if (const auto* file = dynamic_cast<const FileOutput*>(setting.output)) {
                // A file output shows its base name and mode, e.g. "a.log New"; when there is no
                // '/', `rfind` gives npos, npos + 1 wraps to 0, and the whole path is kept.
                what = file->path().substr(file->path().rfind('/') + 1) + " " + FileOutput::modeToString(file->mode());
            } else {
                what = "other";
            }
            result.emplace_back(what, setting.level);
        }
        return result;
    }

    qx::test::ScratchDirectory logs_;
};

TEST_F(LoggerRouting, GlobalSettings)
{
    struct Case
    {
        const char* name;
        test::Values values;
        V autoVerbosity;
        std::uint64_t sizeLimit;
    };
    // The size limit is clamped to the range 1'048'576 to 104'857'600; 0, a negative value or text
    // without digits gives the 1'048'576 default.
    const std::vector<Case> cases = {
        {"defaults", {}, V::INFO, 1'048'576},
        {"size 0 clamps up", {{"filesize", "0"}}, V::INFO, 1'048'576},
        {"size clamps down", {{"filesize", "500000000"}}, V::INFO, 104'857'600},
        {"size without digits", {{"filesize", "lots"}}, V::INFO, 1'048'576},
        {"size in range", {{"filesize", "2000000"}}, V::INFO, 2'000'000},
        {"negative size", {{"filesize", "-5"}}, V::INFO, 1'048'576},
        {"level in any case", {{"verbosity", "dEbUg"}}, V::DEBUG, 1'048'576},
        {"threshold alone", {{"verbosity threshold", "error"}}, V::ERROR, 1'048'576},
        {"bad verbosity hides threshold", {{"verbosity", "loud"}, {"verbosity threshold", "ERROR"}}, V::INFO, 1'048'576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calling `SetUp` again for each case clears the values the previous case wrote.
        SetUp();
        if (!c.values.empty()) {
            putSettings({"Logger"}, c.values);
        }
        const auto manager = makeManager();
        EXPECT_EQ(manager->impl().autoVerbosity(), c.autoVerbosity);
        EXPECT_EQ(manager->impl().autoSizeLimit(), c.sizeLimit);
        // With neither a directory setting nor the switch, there is no automatic log location or
        // path.
        EXPECT_EQ(manager->autoLogLocation(), "");
        EXPECT_EQ(manager->impl().autoLogPath(), "");
    }
}

TEST_F(LoggerRouting, LogDirectory)
{
    const std::string dir = logs_.file("logs");
    useLogDirectory(dir);
    auto configured = makeManager();
    // The configured directory gets a trailing '/', so the automatic log becomes
    // `<dir>/LoggerRouting.log`.
    EXPECT_EQ(configured->autoLogLocation(), dir + "/");
    EXPECT_EQ(configured->impl().autoLogPath(), dir + "/" + ROOT + ".log");
    configured.reset();

    // Without the setting, only the automatic-log switch looks for a writable location.
    SetUp();
    // With only the switch set, the writable location found is the debug location.
    EXPECT_EQ(makeManager(0)->autoLogLocation(), "");
    const auto automatic = makeManager(SWITCH_AUTO_LOG);
    EXPECT_EQ(automatic->autoLogLocation(), debugLocation());
    EXPECT_EQ(automatic->impl().autoLogPath(), debugLocation() + ROOT + ".log");
}

TEST_F(LoggerRouting, ModuleWithoutSettingsGetsEveryOutputAndTheAutomaticLog)
{
    useLogDirectory(logs_.path().string());
    putSettings({"Logger"}, {{"verbosity", "DEBUG"}});
    putSettings({ROOT, "Logger", "Outputs", "b"}, {{"filename", "b.log"}, {"Mode", "append"}});
    putSettings({ROOT, "Logger", "Outputs", "a"}, {{"filename", "a.log"}});
    // An output node without "filename" produces no output, so "none" is absent from the routing.
    putSettings({ROOT, "Logger", "Outputs", "none"}, {{"max size", "5"}}); // no filename: no output
    const auto manager = makeManager(0, V::WARN);
    Module& module = manager->getModule("M");
    // Named outputs listen at the manager's `WARN` and the automatic log at the global `DEBUG`,
    // while the mode "append" is shown as "Append"; "a" comes before "b" even though "b" was
    // written first.
    EXPECT_EQ(routing(*manager, module),
              (std::vector<std::pair<std::string, V>>{{"a.log New", V::WARN}, {"b.log Append", V::WARN}, {"auto", V::DEBUG}}));
    // The module threshold follows the most verbose output, which is the automatic log at `DEBUG`.
    EXPECT_EQ(module.threshold(), V::DEBUG);
    // Asking again for the same name returns the same module object.
    EXPECT_EQ(&manager->getModule("M"), &module);
}

TEST_F(LoggerRouting, ModuleNodesChooseOutputsAndLevels)
{
    putSettings({ROOT, "Logger", "Modules"}, {{"verbosity", "ERROR"}, {"Valued", "VERBOSE"}});
    putSettings({ROOT, "Logger", "Modules", "Listed"}, {{"verbosity", "WARN"}, {"A", "DEBUG"}});
    putSettings({ROOT, "Logger", "Modules", "Listed", "B"}, {});
    putSettings({ROOT, "Logger", "Modules", "Nested"}, {{"A", "FATAL"}});
    putSettings({ROOT, "Logger", "Modules", "Nested", "Outputs"}, {{"B", "ALWAYS"}});
    putSettings({ROOT, "Logger", "Modules", "Unnamed"}, {{"Z", "VERBOSE"}});
    putSettings({ROOT, "Logger", "Modules", "default"}, {{"A", "INFO"}});
    putSettings({ROOT, "Logger", "Outputs", "A"}, {{"filename", "/dev/null/a.log"}});
    putSettings({ROOT, "Logger", "Outputs", "B"}, {{"filename", "/dev/null/b.log"}});
    putSettings({ROOT, "Logger", "Outputs", "Z"}, {{"line type", "1"}});
    // No directory is configured here, so no automatic log joins any routing.
    const auto manager = makeManager();

    struct Case
    {
        const char* module;
        V threshold;
        std::vector<std::pair<std::string, V>> outputs;
    };
    // In "Nested" and "Other" the `ERROR` from the Modules node's "verbosity" is the base level;
    // "Other" has `A` at `INFO` from "default", which raises its threshold to `INFO`.
    const std::vector<Case> cases = {
        // A value gives its level, a child node the module's threshold; the threshold rises.
        {"Listed", V::DEBUG, {{"a.log New", V::DEBUG}, {"b.log New", V::WARN}}},
        // A child "Outputs" replaces the entries beside it.
        {"Nested", V::ERROR, {{"b.log New", V::ALWAYS}}},
        // A name without a file adds nothing but still raises the threshold.
        {"Unnamed", V::VERBOSE, {}},
        // "default" stands in for a module without a node; a value named after the module
        // sets its threshold.
        {"Valued", V::VERBOSE, {{"a.log New", V::INFO}}},
        {"Other", V::INFO, {{"a.log New", V::INFO}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        Module& module = manager->getModule(c.module);
        EXPECT_EQ(module.threshold(), c.threshold);
        EXPECT_EQ(routing(*manager, module), c.outputs);
    }
}

TEST_F(LoggerRouting, SpecialOutputNames)
{
    // An output named "stderr" whose file is `x.log`, and an output named "err" whose file is
    // named "stderr".
    putSettings({ROOT, "Logger", "Outputs", "stderr"}, {{"filename", "x.log"}});
    putSettings({ROOT, "Logger", "Outputs", "err"}, {{"filename", "stderr"}});
    putSettings({ROOT, "Logger", "Modules", "M", "stderr"}, {});
    putSettings({ROOT, "Logger", "Modules", "M", "err"}, {});
    {
        const auto manager = makeManager();
        // Without a directory, both outputs resolve to standard error.
        EXPECT_EQ(routing(*manager, manager->getModule("M")),
                  (std::vector<std::pair<std::string, V>>{{"stderr", V::INFO}, {"stderr", V::INFO}}));
    }
    // With a log directory the bare "stderr" is a file in it; the output's own name still
    // means standard error. (The named outputs are per manager.)
    useLogDirectory(logs_.path().string());
    // A new manager is needed because named outputs are resolved per manager; the directory also
    // adds the automatic log.
    const auto manager = makeManager();
    EXPECT_EQ(routing(*manager, manager->getModule("M")),
              (std::vector<std::pair<std::string, V>>{{"stderr New", V::INFO}, {"stderr", V::INFO}, {"auto", V::INFO}}));
}

TEST_F(LoggerRouting, NamedOutputTakesTheAutomaticLogOverUnlessDecorated)
{
    useLogDirectory(logs_.path().string());
    const std::string autoFile = std::string(ROOT) + ".log";
    struct Case
    {
        const char* mode;
        bool keepsAutoLog;
    };
    // Modes are matched regardless of case: New and APPEND take over the automatic log's file,
    // while Decorate leaves it in place.
    for (const Case& c : {Case{"New", false}, Case{"APPEND", false}, Case{"Decorate", true}}) {
        SCOPED_TRACE(c.mode);
        putSettings({ROOT, "Logger", "Outputs", "same"}, {{"filename", autoFile}, {"Mode", c.mode}});
        const auto manager = makeManager();
        const std::string autoPath = manager->impl().autoLogPath();
        (void)manager->getModule("First");
        // After the takeover the automatic log path is empty, and later modules no longer get
        // "auto" as their last output.
        EXPECT_EQ(manager->impl().autoLogPath(), c.keepsAutoLog ? autoPath : "");
        EXPECT_EQ(routing(*manager, manager->getModule("Second")).back().first == "auto", c.keepsAutoLog);
    }
}

class ThrowingOutput : public Output
{
public:
    // It is registered only so the test can identify it by pointer; no message is logged to it
    // here.
    void logMessage(const LogMessage&) override { throw std::runtime_error("disk on fire"); }
};

TEST_F(LoggerRouting, UpdateOptionsReroutesEveryModule)
{
    const auto manager = makeManager();
    Module& module = manager->getModule("M");
    EXPECT_EQ(module.threshold(), V::INFO);
    // Without settings, switches or a directory, a module has no outputs and keeps the manager's
    // `INFO`.
    EXPECT_TRUE(module.outputs().empty());

    auto traced = std::make_unique<ThrowingOutput>();
    Output* tracedOutput = traced.get();
    manager->registerTracedOutput(std::move(traced));
    // The `true` argument adds standard error at the given level as the first output; the traced
    // output comes after it.
    manager->updateOptions(V::DEBUG, true);
    ASSERT_EQ(module.outputs().size(), 2u);
    EXPECT_EQ(module.outputs()[0].output, manager->impl().getOutputStderr());
    EXPECT_EQ(module.outputs()[0].level, V::DEBUG);
    // The traced output listens at the automatic level and does not raise the threshold.
    EXPECT_EQ(module.outputs()[1].output, tracedOutput);
    EXPECT_EQ(module.outputs()[1].level, V::DEBUG);
    EXPECT_EQ(module.threshold(), V::DEBUG);

    // The standard-error switch stays; the automatic verbosity never drops.
    manager->updateOptions(V::WARN, false);
    EXPECT_EQ(module.threshold(), V::WARN);
    EXPECT_EQ(module.outputs()[0].output, manager->impl().getOutputStderr());
    EXPECT_EQ(manager->impl().autoVerbosity(), V::DEBUG);
}

// The process-wide outputs encrypt too; each writes its form of the line to its stream.
TEST_F(LoggerRouting, ProcessWideOutputsWriteEncryptedLinesToTheirStreams)
{
    const auto manager = makeManager();
    Manager::Impl& impl = manager->impl();
    // The debug output keeps the line type it was first asked for.
    Output* debug = impl.getOutputDebug(Output::FULL_LINE);
    EXPECT_EQ(impl.getOutputDebug(Output::SHORT_LINE), debug);

    const LogMessage message{.time = 61'001, .level = V::WARN, .file = "m.cpp", .line = 3, .module = "Bus",
                             .instance = {}, .threadId = {}, .threadName = "main", .text = "to a stream"};
    // The debug output's expected content is the full formatted line.
    const std::string full = formatLine(message, Output::FULL_LINE);
    struct Case
    {
        const char* name;
        Output* output;
        std::vector<std::string> onStdout;
        std::vector<std::string> onStderr;
    };
    // stderr and stdout write the short "[Bus] text" form, debug writes the full line to standard
    // error, and the Android output writes to neither stream.
    const std::vector<Case> cases = {
        {"stderr", impl.getOutputStderr(), {}, {"[Bus] to a stream"}},
        {"stdout", impl.getOutputStdout(), {"[Bus] to a stream"}, {}},
        {"debug", debug, {}, {full}},
        {"android", impl.getAndroidLogOutput(), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        c.output->logMessage(message);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Neither stream may contain the clear text; only the decoded lines are compared.
        EXPECT_EQ(out.find("to a stream"), std::string::npos);
        EXPECT_EQ(err.find("to a stream"), std::string::npos);
        const auto decoded = [](const std::string& text) {
            // An empty capture maps to no lines rather than being passed to the decoder.
            return text.empty() ? std::vector<std::string>() : qx::test::DecodeLogLines(test::splitLines(text));
        };
        EXPECT_EQ(decoded(out), c.onStdout);
        EXPECT_EQ(decoded(err), c.onStderr);
    }
}

TEST_F(LoggerRouting, NamedOutputBookkeeping)
{
    const auto manager = makeManager();
    EXPECT_FALSE(manager->hasNamedOutput("n"));
    Output* first = manager->impl().getOutputStderr();
    manager->addNamedOutput("n", first);
    // A second registration under the same name is ignored; the first output stays.
    manager->addNamedOutput("n", manager->impl().getOutputStdout());
    EXPECT_TRUE(manager->hasNamedOutput("n"));
    EXPECT_EQ(manager->impl().getNamedOutput("n"), first);
    // A name that yields nothing is remembered as such.
    EXPECT_EQ(manager->impl().getNamedOutput("missing"), nullptr);
    EXPECT_TRUE(manager->hasNamedOutput("missing"));
}

} // namespace
} // namespace qx::sys::Logger
