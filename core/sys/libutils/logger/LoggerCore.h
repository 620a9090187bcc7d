#pragma once

// Process-wide state of the logger, shared by its source files only.

#include <atomic>

#include "core/sys/libutils/CriticalSection.h"
#include "core/sys/libutils/logger/FileOutput.h"

namespace qx::sys::Logger {

class Logged;
class Manager;

namespace detail {

// The recursive logger lock. Taken before the settings mutex and the random source's mutex.
[[nodiscard]] CriticalSection& loggerLock();
// The file outputs of named outputs and own log files; outlives every manager.
[[nodiscard]] FileOutputs& fileOutputs();
// The current manager (g_factory); null before the first and after the last.
[[nodiscard]] std::atomic<Manager*>& currentManager();

// The "Version ..." line with which the automatic log and every own log file begin.
void writeVersionLine(const Logged& logged);

} // namespace detail

} // namespace qx::sys::Logger
