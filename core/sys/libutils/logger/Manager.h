#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/sys/libutils/FileLocations.h"
#include "core/sys/libutils/logger/LoggerVerbosity.h"

namespace qx::sys::Logger {

class IPrinter;
class Module;
class Output;

// Switch bits of a manager, given at creation (may be combined).
enum ManagerSwitch : std::uint32_t
{
    // Without a "directory" setting the log directory is debugLocation(); the manager
    // writes its version line when it is made.
    SWITCH_AUTO_LOG = 1,
    // Every module also writes to standard error at its own threshold.
    SWITCH_STDERR = 2,
    // Every module also writes to the Android output (which writes nothing here).
    SWITCH_ANDROID = 4,
};

// The process's one logger manager: modules by name, their routing from the settings,
// the automatic log and the named outputs. Every operation runs on the calling thread
// under the process-wide recursive logger lock.
class Manager
{
public:
    class Impl;

    // The current manager; the first call without an earlier init makes one for the
    // program file's name with INFO, SWITCH_AUTO_LOG and assortment 0. Null only after
    // that manager ended at process exit. Never throws for settings trouble.
    [[nodiscard]] static Manager* get();
    // Makes the current manager from the arguments when none exists yet; otherwise
    // changes nothing (the printer is dropped). Returns the current manager.
    static Manager* init(const std::string& rootName, LoggerVerbosity verbosity, std::uint32_t switches,
                         LocationAssortment assortment, std::unique_ptr<IPrinter> printer);

    Manager(const std::string& rootName, LoggerVerbosity verbosity, std::uint32_t switches,
            LocationAssortment assortment, std::unique_ptr<IPrinter> printer);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // The module of that name, made from the settings on first use.
    [[nodiscard]] Module& getModule(const std::string& name);
    // New starting verbosity (the automatic log's never drops); standardErrorOn sets
    // SWITCH_STDERR for good. Every module's routing is worked out again.
    void updateOptions(LoggerVerbosity verbosity, bool standardErrorOn);
    // Milliseconds since this manager was made.
    [[nodiscard]] std::int64_t now() const;
    // The log directory (ending with the path separator) or empty.
    [[nodiscard]] std::string autoLogLocation() const;
    [[nodiscard]] std::string rootName() const;

    [[nodiscard]] bool hasNamedOutput(const std::string& name) const;
    // Records the output under the name unless the name is recorded already.
    void addNamedOutput(const std::string& name, Output* output);
    // Replaces (and deletes) the traced output; modules pick it up when their routing is
    // worked out next.
    void registerTracedOutput(std::unique_ptr<Output> output);

    [[nodiscard]] Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace qx::sys::Logger
