/*
 * Builds and runs the assertion failure handlers. create loads the integer handler setting from
 * the registry store at each failure. It then fills a CompositeAssertHandler with one handler per
 * set bit, in a fixed order: log, standard error, crash hook, abort. A thread-local flag, set by
 * QxAssertsAsExceptions, replaces all of them with a single thrower.
 */
#include "core/sys/libutils/AssertHandlers.h"

#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "core/sys/libutils/Assert.h"
#include "core/sys/libutils/ErrorHandlers.h"
#include "core/sys/libutils/ObfuscatedString.h"
#include "core/sys/libutils/logger/Logger.h"
#include "core/sys/libutils/options/RegistryDataStore.h"
#include "core/sys/libutils/options/TypedOptions.h"

namespace qx::sys {

namespace {

// Each thread has its own flag, so a guard in one test thread leaves other threads' failures on
// the normal handlers. It is a plain bool, not a count.
thread_local bool ThrowOnQxAssert = false;

// Each call gets a fresh stream, so formatting left behind by streaming a String cannot reach the
// next piece of text.
std::string narrow(const String& text)
{
    std::ostringstream os;
    os << text;
    return os.str();
}

} // namespace

namespace test {

QxAssertsAsExceptions::QxAssertsAsExceptions()
{
    ThrowOnQxAssert = true;
}

QxAssertsAsExceptions::~QxAssertsAsExceptions()
{
    ThrowOnQxAssert = false;
}

} // namespace test

std::string assertHandlerSettingName()
{
    return QX_OBFUSCATED("AssertionHandler").plain();
}

// The line is written with to_string: a String streamed before it may have left
// the stream in hexadecimal.
std::string assertShortText(const String& file, std::uint32_t line)
{
    return "Assert failure at line " + std::to_string(line) + " in file " + narrow(file);
}

std::string assertLongText(const String& text, const String& file, std::uint32_t line)
{
    return "Assert failure: " + narrow(text) + " at line " + std::to_string(line) + " in file " + narrow(file);
}

IAssertFailureHandler::~IAssertFailureHandler() = default;

std::unique_ptr<IAssertFailureHandler> IAssertFailureHandler::create()
{
    // Read at every failure, so a changed setting counts from the next one on.
    option::RegistryDataStore store(ASSERT_SETTINGS_NODE, false, false, false);
    option::Int setting(assertHandlerSettingName(), ASSERT_HANDLERS_DEFAULT, std::string(), std::string());
    setting.load(store);

    auto handlers = std::make_unique<CompositeAssertHandler>();
    // The setting is still loaded in this case but then ignored. Only the thrower runs, so a
    // failure under test neither logs nor aborts.
    if (ThrowOnQxAssert) {
        handlers->add(std::make_unique<AssertThrower>());
        return handlers;
    }
    // Each set bit adds one handler, in the order below. For example, 13 (1+4+8) gives logger,
    // messager, aborter, so the abort comes after the other two. A value of 0 gives an empty set,
    // and the failure then returns to the call site having done nothing.
    const std::int32_t bits = setting.getValue();
    if ((bits & ASSERT_LOG) != 0) {
        handlers->add(std::make_unique<AssertLogger>());
    }
    if ((bits & ASSERT_MESSAGE) != 0) {
        handlers->add(std::make_unique<AssertMessager>());
    }
    if ((bits & ASSERT_CRASH_DUMP) != 0) {
        handlers->add(std::make_unique<AssertCrashDumper>());
    }
    if ((bits & ASSERT_ABORT) != 0) {
        handlers->add(std::make_unique<AssertAborter>());
    }
    return handlers;
}

void CompositeAssertHandler::add(std::unique_ptr<IAssertFailureHandler> handler)
{
    handlers.push_back(std::move(handler));
}

void CompositeAssertHandler::handleAssert(const String& file, std::uint32_t line)
{
    // A handler that throws or aborts ends the loop, so the handlers after it do not run.
    for (const auto& handler : handlers) {
        handler->handleAssert(file, line);
    }
}

void CompositeAssertHandler::handleAssert(const String& text, const String& file, std::uint32_t line)
{
    for (const auto& handler : handlers) {
        handler->handleAssert(text, file, line);
    }
}

void AssertThrower::handleAssert(const String& file, std::uint32_t line)
{
    // The exception's text is the same one AssertMessager writes, so a test can check the message.
    throw std::logic_error(assertShortText(file, line));
}

void AssertThrower::handleAssert(const String& text, const String& file, std::uint32_t line)
{
    throw std::logic_error(assertLongText(text, file, line));
}

AssertLogger::AssertLogger() : Identity(QX_OBFUSCATED("AssertLogging").plain(), std::string(), nullptr)
{
}

void AssertLogger::handleAssert(const String& file, std::uint32_t line)
{
    // The line goes through to_string, so a stream state left by a streamed String cannot change
    // how the number is written.
    QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Assertion failed at line ") << std::to_string(line)
                                   << QX_LOG_TEXT(" in file ") << file;
}

void AssertLogger::handleAssert(const String& text, const String& file, std::uint32_t line)
{
    QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Assertion failed: ") << text << QX_LOG_TEXT(" at line ")
                                   << std::to_string(line) << QX_LOG_TEXT(" in file ") << file;
}

AssertMessager::AssertMessager() : Identity(QX_OBFUSCATED("AssertMessaging").plain(), std::string(), nullptr)
{
}

void AssertMessager::handleAssert(const String& file, std::uint32_t line)
{
    QX_LOG(LoggerVerbosity::VERBOSE) << QX_LOG_TEXT("Assertion reported on standard error");
    // No line end is written; std::cerr is unit-buffered, so the text still appears at once.
    std::cerr << assertShortText(file, line);
}

void AssertMessager::handleAssert(const String& text, const String& file, std::uint32_t line)
{
    QX_LOG(LoggerVerbosity::VERBOSE) << QX_LOG_TEXT("Assertion reported on standard error");
    std::cerr << assertLongText(text, file, line);
}

AssertCrashDumper::AssertCrashDumper()
    : Identity(QX_OBFUSCATED("AssertCrashDumping").plain(), std::string(), nullptr)
{
}

void AssertCrashDumper::handleAssert(const String& /*file*/, std::uint32_t /*line*/)
{
    // File and line are not passed on; dumpOSCore gets this handler as the log object it reports
    // with.
    dumpOSCore(this);
}

void AssertCrashDumper::handleAssert(const String& /*text*/, const String& file, std::uint32_t line)
{
    // The text is dropped; both forms lead to the same crash hook.
    handleAssert(file, line);
}

void AssertAborter::handleAssert(const String& /*file*/, std::uint32_t /*line*/)
{
    // std::abort runs no destructors or exit handlers and does not flush streams, so earlier
    // handlers must have finished their output.
    std::abort();
}

void AssertAborter::handleAssert(const String& /*text*/, const String& /*file*/, std::uint32_t /*line*/)
{
    std::abort();
}

} // namespace qx::sys
