#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "core/sys/libutils/LogEncryptor.h"
#include "core/sys/libutils/logger/LoggerVerbosity.h"
#include "core/sys/libutils/logger/OutputWriter.h"

namespace qx::sys::Logger {

// The pieces of one log message as the logger core hands them to an output.
struct LogMessage
{
    std::int64_t time = 0; // milliseconds since the manager was made
    LoggerVerbosity level = LoggerVerbosity::ALWAYS;
    const char* file = "";
    std::int32_t line = 0;
    std::string_view module;
    std::string_view instance;
    std::thread::id threadId;
    std::string_view threadName;
    std::string_view text;
};

// Receives one message at a time; callers hold the logger lock.
class Output
{
public:
    // 0 is the short form; every other value the full form.
    enum LineType : std::int32_t
    {
        SHORT_LINE = 0,
        FULL_LINE = 1,
    };

    virtual ~Output() = default;
    virtual void logMessage(const LogMessage& message) = 0;
};

// The plain line before encryption, without a line end:
// full  "hh:mm:ss.mmm\t<thread id>:<thread name>\t<module>\t<instance>\t<LEVEL>\t<file>:<line>\t<text>"
// short "[<module> <instance>] <text>" ("[<module>] <text>" without instance).
[[nodiscard]] std::string formatLine(const LogMessage& message, Output::LineType lineType);

// Formats, encrypts with an encryptor of its own and hands the line to its writer.
class OutputImpl : public Output
{
public:
    OutputImpl(std::unique_ptr<OutputWriter> writer, LineType lineType);
    ~OutputImpl() override;
    void logMessage(const LogMessage& message) override;

private:
    std::unique_ptr<OutputWriter> writer_;
    LineType lineType_;
    std::unique_ptr<LogEncryptor> encryptor_;
};

// The outputs of one level of a module, in routing order; owns none of them.
class MultiOutput : public Output
{
public:
    explicit MultiOutput(std::vector<Output*> outputs) : outputs_(std::move(outputs)) {}
    void logMessage(const LogMessage& message) override;

private:
    std::vector<Output*> outputs_;
};

} // namespace qx::sys::Logger
