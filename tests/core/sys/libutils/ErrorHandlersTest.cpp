#include "core/sys/libutils/ErrorHandlers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/sys/libutils/Flag.h"
#include "core/sys/libutils/logger/Logger.h"
#include "core/sys/libutils/logger/LoggerCore.h"
#include "tests/support/AutoLogSlice.h"

using namespace qx::sys;

namespace {

using qx::test::AutoLogSlice;

// Each case runs the failure in a child process (a death test) and reads back, with the
// independent decoder, the lines the child added to the automatic log.
class ErrorHandlersTest : public ::testing::Test
{
protected:
    [[nodiscard]] std::vector<std::string> childLines() const { return log_.lines(); }
    [[nodiscard]] static std::size_t countContaining(const std::vector<std::string>& lines, const std::string& text)
    {
        return AutoLogSlice::countContaining(lines, text);
    }

    AutoLogSlice log_;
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
        log_.mark();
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
        log_.mark();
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
