#pragma once

// What code that logs needs: LoggerVerbosity, Logged with its LogStream, the Manager, and
// the QX_LOG / QX_LOG_TO / QX_LOG_TEXT / QX_LOG_FILE macros.
#include "core/sys/libutils/logger/Logged.h"
#include "core/sys/libutils/logger/LoggerVerbosity.h"
#include "core/sys/libutils/logger/Manager.h"
#include "core/sys/libutils/logger/StoredText.h"
