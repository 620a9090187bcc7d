#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sys/libutils/logger/LoggerVerbosity.h"

namespace qx::sys::Logger {

class Manager;
class MultiOutput;
class Output;

// One output of a module: it receives the lines at or below its level.
struct OutputSetting
{
    Output* output = nullptr; // not owned
    LoggerVerbosity level = LoggerVerbosity::ALWAYS;
};

// A named routing entry: threshold and ordered outputs. Lives as long as its manager.
class Module
{
public:
    Module(Manager& manager, std::string name, LoggerVerbosity threshold, std::vector<OutputSetting> outputs);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Writes one line to the outputs of its level, under the logger lock.
    void log(LoggerVerbosity level, const char* file, std::int32_t line, const std::string& instance,
             const std::string& text);
    // New threshold; the outputs are swapped with the given list (the caller gets the old).
    void update(LoggerVerbosity threshold, std::vector<OutputSetting>& outputs);

    // Read without the lock.
    [[nodiscard]] LoggerVerbosity threshold() const
    {
        return static_cast<LoggerVerbosity>(threshold_.load(std::memory_order_relaxed));
    }
    [[nodiscard]] const std::string& name() const { return name_; }
    // Under the logger lock only.
    [[nodiscard]] const std::vector<OutputSetting>& outputs() const { return outputs_; }

private:
    MultiOutput& outputsOfLevel(std::size_t level);

    Manager* manager_;
    std::string name_;
    std::atomic<std::int32_t> threshold_;
    std::vector<OutputSetting> outputs_;
    std::array<std::unique_ptr<MultiOutput>, LoggerVerbosityCount> cache_;
};

} // namespace qx::sys::Logger
