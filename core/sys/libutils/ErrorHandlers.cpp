#include "core/sys/libutils/ErrorHandlers.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <ios>
#include <string>

#include "core/sys/libutils/Exception.h"
#include "core/sys/libutils/logger/Logger.h"
#include "core/sys/libutils/logger/LoggerCore.h"

namespace qx::sys {

namespace {

using SignalHandler = void (*)(int);

constexpr std::uint64_t HANDLERS_LOG_SIZE_LIMIT = 1'048'576;

std::atomic<const Logger::Logged*> errorHandlerLog{nullptr};
// Goes from false to true once: only the first failure of the process is logged, and a
// handler that a failing handler sets off (abort() inside onTerminate) stays silent.
std::atomic<bool> isAborting{false};
// Kept as the platform keeps it; nothing calls it again.
std::atomic<SignalHandler> previousSignalHandler{nullptr};

bool shouldLog()
{
    return !isAborting.exchange(true);
}

// Never destroyed: an abort from an exit hook runs after static destruction has begun,
// and the handlers must not find their log gone then. Once the logger itself has ended the
// object simply reports itself disabled.
const Logger::Logged& handlersLog()
{
    static const Logger::Logged* const log =
        new Logger::Logged("ErrorHandlers", std::string(), std::string(), HANDLERS_LOG_SIZE_LIMIT, 0);
    return *log;
}

void logFatalAndDump(const Logger::Logged* log)
{
    if (log != nullptr && log->isEnabled(LoggerVerbosity::FATAL)) {
        QX_LOG_TO(*log, LoggerVerbosity::FATAL) << QX_LOG_TEXT("Fatal error: the process ends");
    }
    dumpOSCore(log);
}

void onTerminate()
{
    if (shouldLog()) {
        try {
            logFatalAndDump(errorHandlerLog.load());
        } catch (...) {
            // The process ends below in any case.
        }
    }
    std::abort();
}

void abortSignalHandler(int /*signal*/)
{
    if (!shouldLog()) {
        return;
    }
    // A thread that holds the logger lock may be the one that aborted, or stuck for good:
    // waiting for it here would hang the abort, so the entry is given up instead.
    CriticalSection& loggerLock = Logger::detail::loggerLock();
    if (!loggerLock.tryEnterNow()) {
        return;
    }
    try {
        logFatalAndDump(errorHandlerLog.load());
    } catch (...) {
        // abort() goes on to end the process when this handler returns.
    }
    loggerLock.leave();
}

std::string describeCurrentException()
{
    return std::current_exception() != nullptr ? describeException() : std::string("no exception");
}

} // namespace

void handleTopLevelException(const char* context, const Logger::Logged* log)
{
    if (!shouldLog()) {
        std::abort();
    }
    try {
        const Logger::Logged* target = log != nullptr ? log : errorHandlerLog.load();
        if (target != nullptr && target->isEnabled(LoggerVerbosity::FATAL)) {
            Logger::Logged::LogStream entry(*target, LoggerVerbosity::FATAL, QX_LOG_FILE, __LINE__);
            entry << QX_LOG_TEXT("Unhandled exception in ");
            if (context == nullptr) {
                // The entry keeps only the text before it.
                entry.setstate(std::ios::badbit);
            } else {
                entry << context;
            }
            entry << QX_LOG_TEXT(": ") << describeCurrentException();
        }
    } catch (...) {
        // The process ends below in any case.
    }
    std::abort();
}

void initErrorHandlers()
{
    const Logger::Logged* log = &handlersLog();
    errorHandlerLog.store(log);
    initOSErrorHandlers(log, &shouldLog);
    std::set_terminate(&onTerminate);
    previousSignalHandler.store(std::signal(SIGABRT, &abortSignalHandler));
    initOSThreadErrorHandlers();
}

void initThreadErrorHandlers() {}

void dumpOSCore(const Logger::Logged* log)
{
    if (log != nullptr && log->isEnabled(LoggerVerbosity::ERROR)) {
        QX_LOG_TO(*log, LoggerVerbosity::ERROR) << QX_LOG_TEXT("Crash hook: no core dump is written on this platform");
    }
}

void initOSErrorHandlers(const Logger::Logged* /*log*/, bool (*/*shouldLog*/)()) {}

void initOSThreadErrorHandlers() {}

} // namespace qx::sys
