/*
 * Holds the state behind the public Manager: the root name, the settings node, the starting
 * verbosity and switch bits, the optional printer, the automatic log's place and limits, the clock
 * behind now(), and the modules and named outputs by name. getModule is the way in for callers.
 * createModule and calculateModuleSettings work out a module's threshold and ordered outputs from
 * the settings, drawing on the process-wide outputs and on getNamedOutput. updateOptions reruns
 * that routing for the modules already made. Every member assumes the caller already holds the
 * logger lock.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/sys/libutils/PersistTree.h"
#include "core/sys/libutils/logger/Manager.h"
#include "core/sys/libutils/logger/Module.h"
#include "core/sys/libutils/logger/Output.h"

namespace qx::sys::Logger {

// The manager's state. Callers hold the logger lock (the public Manager takes it).
class Manager::Impl
{
public:
    Impl(Manager& owner, std::string rootName, LoggerVerbosity verbosity, std::uint32_t switches,
         LocationAssortment assortment, std::unique_ptr<IPrinter> printer);
    ~Impl();

    [[nodiscard]] Module& getModule(const std::string& name);
    // Hands back a module that is not yet recorded; modules_ is what keeps modules for the
    // manager's lifetime.
    [[nodiscard]] std::unique_ptr<Module> createModule(const std::string& name);
    // Results come back through the two out-parameters, the same pair that Module::update later
    // swaps in.
    void calculateModuleSettings(const std::string& moduleName, LoggerVerbosity& threshold,
                                 std::vector<OutputSetting>& outputs);
    // The output a name of the "Outputs" settings yields, or null; remembered per name.
    [[nodiscard]] Output* getNamedOutput(const std::string& name);
    [[nodiscard]] bool hasNamedOutput(const std::string& name) const;
    void addNamedOutput(const std::string& name, Output* output);
    void registerTracedOutput(std::unique_ptr<Output> output);
    [[nodiscard]] Output* getTracedLogOutput() const { return tracedOutput_.get(); }
    void updateOptions(LoggerVerbosity verbosity, bool standardErrorOn);
    [[nodiscard]] std::int64_t now() const;

    // The process-wide outputs, each made on its first use.
    [[nodiscard]] Output* getOutputStderr();
    [[nodiscard]] Output* getOutputStdout();
    [[nodiscard]] Output* getOutputDebug(Output::LineType lineType);
    [[nodiscard]] Output* getOutputAuto();
    [[nodiscard]] Output* getHelperOutput();
    [[nodiscard]] Output* getAndroidLogOutput();

    [[nodiscard]] const std::string& rootName() const { return rootName_; }
    [[nodiscard]] const std::string& logDirectory() const { return logDirectory_; }
    [[nodiscard]] const std::string& autoLogPath() const { return autoLogPath_; }
    [[nodiscard]] LoggerVerbosity autoVerbosity() const { return autoVerbosity_; }
    [[nodiscard]] std::uint64_t autoSizeLimit() const { return autoSizeLimit_; }

private:
    // Fills the directory, automatic log path, automatic verbosity and size limit from the
    // settings under appLoggerNode_.
    void readGlobalSettings();
    [[nodiscard]] Output* makeNamedOutput(const std::string& name);
    // Adds the outputs named in one settings list to outputs and may change threshold.
    void addOutputsFromList(const PersistMap& list, LoggerVerbosity& threshold, std::vector<OutputSetting>& outputs);

    Manager* owner_;
    std::string rootName_;
    PersistTree appLoggerNode_;
    LoggerVerbosity verbosity_;
    // ManagerSwitch bits; updateOptions can add SWITCH_STDERR but the code shows no way to clear
    // it.
    std::uint32_t switches_;
    std::unique_ptr<IPrinter> printer_;
    std::string autoLogPath_;
    std::string logDirectory_;
    // Tracked apart from verbosity_, because updateOptions may raise it but never lowers it.
    LoggerVerbosity autoVerbosity_;
    std::uint64_t autoSizeLimit_ = 0;
    bool running_ = false;
    // now() reports milliseconds since the manager was made; running_, start_ and accumulated_
    // hold that clock's state.
    std::int64_t start_ = 0;
    std::int64_t accumulated_ = 0;
    // Because these are std::map nodes, the Module& that getModule returns stays valid when later
    // modules are inserted.
    std::map<std::string, std::unique_ptr<Module>> modules_;
    std::map<std::string, Output*> namedOutputs_;
    // Replaced, and the old object deleted, by registerTracedOutput.
    std::unique_ptr<Output> tracedOutput_;
};

} // namespace qx::sys::Logger
