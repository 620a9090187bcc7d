/*
 * Routes a module's log calls to its outputs, grouped per verbosity level. For each level, a
 * MultiOutput listing the outputs whose setting reaches that level is built on first use and kept
 * in cache_. update swaps in new routing and empties that cache, so the next call rebuilds it.
 * Both log and update run under the process-wide logger lock, while the threshold is an atomic
 * that can be read without it.
 */
#include "core/sys/libutils/logger/Module.h"

#include <thread>

#include "core/sys/libutils/ThreadName.h"
#include "core/sys/libutils/logger/LoggerCore.h"
#include "core/sys/libutils/logger/Manager.h"
#include "core/sys/libutils/logger/Output.h"

namespace qx::sys::Logger {

Module::Module(Manager& manager, std::string name, LoggerVerbosity threshold, std::vector<OutputSetting> outputs)
    : manager_(&manager), name_(std::move(name)), threshold_(static_cast<std::int32_t>(threshold)),
      outputs_(std::move(outputs))
{
}

Module::~Module() = default;

// Call only under the logger lock, because this fills cache_. For example, settings at levels 2
// and 4 with a request for level 3 keep only the level-4 output. If nothing qualifies, an empty
// MultiOutput is cached and writes nothing.
MultiOutput& Module::outputsOfLevel(std::size_t level)
{
    auto& slot = cache_[level];
    if (slot == nullptr) {
        std::vector<Output*> chosen;
        for (const OutputSetting& setting : outputs_) {
            if (static_cast<std::size_t>(setting.level) >= level) {
                chosen.push_back(setting.output);
            }
        }
        slot = std::make_unique<MultiOutput>(std::move(chosen));
    }
    return *slot;
}

void Module::log(LoggerVerbosity level, const char* file, std::int32_t line, const std::string& instance,
                 const std::string& text)
{
    const auto index = static_cast<std::size_t>(level);
    // A level outside the cache array is dropped before the lock is taken.
    if (index >= LoggerVerbosityCount) {
        return;
    }
    // Holding the lock until the write is done stops update from replacing outputs_ or cache_
    // partway through.
    CriticalSectionLock lock(detail::loggerLock());
    // LogMessage holds string_views, so the thread name must live in this local until the write
    // returns.
    const std::string threadName = GetCurrentThreadName();
    LogMessage message;
    message.time = manager_->now();
    message.level = level;
    message.file = file != nullptr ? file : "";
    message.line = line;
    message.module = name_;
    message.instance = instance;
    message.threadId = std::this_thread::get_id();
    message.threadName = threadName;
    message.text = text;
    outputsOfLevel(index).logMessage(message);
}

void Module::update(LoggerVerbosity threshold, std::vector<OutputSetting>& outputs)
{
    CriticalSectionLock lock(detail::loggerLock());
    threshold_.store(static_cast<std::int32_t>(threshold), std::memory_order_relaxed);
    // The cached MultiOutputs point at the old outputs, so every slot is cleared to force a
    // rebuild from the new list.
    outputs_.swap(outputs);
    for (auto& slot : cache_) {
        slot.reset();
    }
}

} // namespace qx::sys::Logger
