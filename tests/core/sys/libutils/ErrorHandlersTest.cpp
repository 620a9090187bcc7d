#include "core/sys/libutils/ErrorHandlers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/sys/libutils/Flag.h"
#include "core/sys/libutils/PersistTree.h"
#include "core/sys/libutils/logger/Logger.h"
#include "core/sys/libutils/logger/LoggerCore.h"
#include "tests/support/HiveSandbox.h"
#include "tests/support/LogDecoder.h"

using namespace qx::sys;

namespace {

std::vector<std::string> readLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::size_t countContaining(const std::vector<std::string>& lines, const std::string& text)
{
    std::size_t count = 0;
    for (const std::string& line : lines) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

// Each case runs the failure in a child process (a death test) and reads back, with the
// independent decoder, the lines the child added to the automatic log.
class ErrorHandlersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Takes effect when this process makes its logger here; a logger made earlier
        // keeps its directory, which autoLogLocation reports all the same.
        const std::string directory = qx::test::hiveSandboxDirectory() + "logs/";
        std::filesystem::create_directories(directory);
        PersistMap settings;
        settings.addString("directory", directory);
        PersistTree("Logger", false, false).update(settings, PERSIST_CURRENT_USER);

        Logger::Manager* manager = Logger::Manager::get();
        ASSERT_NE(manager, nullptr);
        logPath_ = manager->autoLogLocation() + manager->rootName() + ".log";
        linesBefore_ = readLines(logPath_).size();
    }

    // The child's lines; the slice starts inside a chain, so the chain is not checked.
    std::vector<std::string> childLines() const
    {
        std::vector<std::string> lines = readLines(logPath_);
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(linesBefore_));
        return qx::test::DecodeLogLines(lines, {.checkChain = false, .storedTexts = true});
    }

    std::string logPath_;
    std::size_t linesBefore_ = 0;
};

const auto abortedBySignal = ::testing::KilledBySignal(SIGABRT);

[[noreturn]] void failOnAThread()
{
    // An exception that leaves a thread's function ends in std::terminate.
    std::thread([] { throw std::runtime_error("escaped"); }).join();
    std::abort();
}

} // namespace

TEST_F(ErrorHandlersTest, TopLevelExceptionWritesOneFatalEntryAndEndsTheProcess)
{
    struct Case
    {
        const char* context;
        bool installHandlers;
        const char* expected;     // in the FATAL line
        const char* notExpected;  // absent from it
    };
    // With the handlers installed, the abort() that ends the process meets the SIGABRT
    // handler, which must stay silent: the failure was logged already.
    const std::vector<Case> cases = {
        {"device scan", false, "Unhandled exception in device scan: disk gone", nullptr},
        {"device scan", true, "Unhandled exception in device scan: disk gone", nullptr},
        {nullptr, false, "Unhandled exception in ", "disk gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context != nullptr ? c.context : "(null)");
        SCOPED_TRACE(c.installHandlers);
        linesBefore_ = readLines(logPath_).size();
        EXPECT_EXIT(
            {
                if (c.installHandlers) {
                    initErrorHandlers();
                }
                const Logger::Logged log("HandlerTest", "");
                try {
                    throw std::runtime_error("disk gone");
                } catch (...) {
                    handleTopLevelException(c.context, &log);
                }
            },
            abortedBySignal, "");
        const std::vector<std::string> lines = childLines();
        EXPECT_EQ(countContaining(lines, "FATAL"), 1u);
        EXPECT_EQ(countContaining(lines, "ERROR"), 0u);
        EXPECT_EQ(countContaining(lines, c.expected), 1u);
        if (c.notExpected != nullptr) {
            EXPECT_EQ(countContaining(lines, c.notExpected), 0u);
        }
    }
}

TEST_F(ErrorHandlersTest, WithoutAnyLogTheProcessStillEnds)
{
    EXPECT_EXIT(
        {
            try {
                throw 42;
            } catch (...) {
                handleTopLevelException("nothing to log to", nullptr);
            }
        },
        abortedBySignal, "");
    EXPECT_EQ(countContaining(childLines(), "FATAL"), 0u);
}

// Uncaught exceptions and abort() both end up in a handler that writes one FATAL entry and
// the crash hook's ERROR entry.
TEST_F(ErrorHandlersTest, InstalledHandlersLogTerminateAndAbortOnce)
{
    struct Case
    {
        const char* name;
        void (*fail)();
    };
    const std::vector<Case> cases = {
        {"uncaught exception", &failOnAThread},
        {"abort", [] { std::abort(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linesBefore_ = readLines(logPath_).size();
        EXPECT_EXIT(
            {
                initErrorHandlers();
                c.fail();
            },
            abortedBySignal, "");
        const std::vector<std::string> lines = childLines();
        EXPECT_EQ(countContaining(lines, "FATAL"), 1u);
        EXPECT_EQ(countContaining(lines, "ERROR"), 1u);
    }
}

// The abort comes from an exit hook, after static destruction has begun: the handlers'
// log must still be there (AddressSanitizer reports a use after free otherwise).
TEST_F(ErrorHandlersTest, AbortDuringStaticDestructionFindsTheLogIntact)
{
    EXPECT_EXIT(
        {
            std::atexit([] { std::abort(); });
            initErrorHandlers();
            std::exit(0);
        },
        abortedBySignal, "");
    EXPECT_LE(countContaining(childLines(), "FATAL"), 1u);
}

// A thread holding the logger lock for good must not hang the abort: the entry is given up.
TEST_F(ErrorHandlersTest, AbortWhileAnotherThreadHoldsTheLoggerLockEndsWithoutLogging)
{
    EXPECT_EXIT(
        {
            initErrorHandlers();
            AutoFlag held;
            std::thread([&held] {
                Logger::detail::loggerLock().enter();
                held.raise();
                for (;;) {
                    pause();
                }
            }).detach();
            (void)held.wait(WAIT_INFINITE);
            std::abort();
        },
        abortedBySignal, "");
    EXPECT_EQ(countContaining(childLines(), "FATAL"), 0u);
}

TEST_F(ErrorHandlersTest, CrashHookWritesOneErrorEntryThroughTheGivenLog)
{
    dumpOSCore(nullptr);
    const Logger::Logged log("HandlerTest", "");
    dumpOSCore(&log);
    const std::vector<std::string> lines = childLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ERROR"), std::string::npos) << lines[0];
}
