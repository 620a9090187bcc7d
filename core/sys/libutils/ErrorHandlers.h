#pragma once

namespace qx::sys {

namespace Logger {
class Logged;
}

// The process's last line of defence. Each handler logs one FATAL entry (only the first
// failure of the process is logged) and ends the process with abort().

// Call inside an exception handler: logs the exception being handled with the context
// (may be null) through the given log, else through the handlers' own log when
// initErrorHandlers ran; never returns.
[[noreturn]] void handleTopLevelException(const char* context, const Logger::Logged* log);

// Installs the terminate handler and the SIGABRT handler; a second call installs them again.
void initErrorHandlers();
// Nothing to do per thread on this platform.
void initThreadErrorHandlers();

// The crash hook: one ERROR entry through the log when it is enabled for ERROR; this
// platform writes no core file or dump.
void dumpOSCore(const Logger::Logged* log);

// The platform layer's installation points; nothing to install on this platform.
void initOSErrorHandlers(const Logger::Logged* log, bool (*shouldLog)());
void initOSThreadErrorHandlers();

} // namespace qx::sys
