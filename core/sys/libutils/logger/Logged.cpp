#include "core/sys/libutils/logger/Logged.h"

#include <algorithm>

#include "core/sys/libutils/ClockTime.h"
#include "core/sys/libutils/Version.h"
#include "core/sys/libutils/logger/FileOutput.h"
#include "core/sys/libutils/logger/LoggerCore.h"
#include "core/sys/libutils/logger/Manager.h"
#include "core/sys/libutils/logger/ManagerImpl.h"
#include "core/sys/libutils/logger/Module.h"

namespace qx::sys::Logger {

namespace detail {

void writeVersionLine(const Logged& logged)
{
    QX_LOG_TO(logged, LoggerVerbosity::ALWAYS)
        << "Version " << DotDecimalVersionNumber << "." << QX_LOG_TEXT("Log started at ") << clock::now();
}

} // namespace detail

namespace {

// Binding to a module never lets an exception out of a constructor, also not one from
// making the manager itself: an object that cannot be bound simply logs nothing, and the
// next object that logs tries again.
Module* moduleOf(Manager* given, const std::string& name) noexcept
{
    try {
        Manager* manager = given != nullptr ? given : Manager::get();
        return manager != nullptr ? &manager->getModule(name) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

} // namespace

Logged::Logged()
    : module_(moduleOf(nullptr, Identity::GetModuleName(this)))
{
}

Logged::Logged(const std::string& moduleName, const std::string& instanceName, const std::string& logFileName,
               std::uint64_t sizeLimit, std::uint8_t fileCount)
{
    setModuleName(moduleName);
    if (!instanceName.empty()) {
        setInstanceName(instanceName);
    }
    module_ = moduleOf(nullptr, moduleName);
    if (module_ != nullptr && !logFileName.empty()) {
        try {
            openOwnLogFile(moduleName, logFileName, sizeLimit, fileCount);
        } catch (...) {
            // The module keeps the outputs it had; its lines are not lost, only not split off.
        }
    }
}

Logged::Logged(Manager& manager, const std::string& moduleName, const std::string& instanceName)
{
    if (!moduleName.empty()) {
        setModuleName(moduleName);
    }
    if (!instanceName.empty()) {
        setInstanceName(instanceName);
    }
    module_ = moduleOf(&manager, moduleName.empty() ? Identity::GetModuleName(this) : moduleName);
}

Logged::~Logged() = default;

bool Logged::isEnabled(LoggerVerbosity level) const
{
    // After the manager ended at exit its modules are gone.
    return module_ != nullptr && detail::currentManager().load(std::memory_order_relaxed) != nullptr &&
           module_->threshold() >= level;
}

void Logged::log(LoggerVerbosity level, const char* file, std::int32_t line, const std::string& text) const
{
    if (module_ == nullptr || detail::currentManager().load() == nullptr) {
        return;
    }
    try {
        module_->log(level, file, line, Identity::GetInstanceName(this), text);
    } catch (...) {
        // A line that cannot be written is dropped: logging never ends the program, also
        // not in the middle of programming a device's flash.
    }
}

void Logged::openOwnLogFile(const std::string& moduleName, const std::string& logFileName, std::uint64_t sizeLimit,
                            std::uint8_t fileCount)
{
    CriticalSectionLock lock(detail::loggerLock());
    Manager* manager = detail::currentManager().load();
    if (manager == nullptr) {
        return;
    }
    Manager::Impl& impl = manager->impl();
    const std::string path = impl.logDirectory() + logFileName + ".log";

    if (impl.hasNamedOutput(moduleName)) {
        QX_LOG_TO(*this, LoggerVerbosity::DEBUG) << QX_LOG_TEXT("Module has its log file already: ") << moduleName;
        return;
    }
    QX_LOG_TO(*this, LoggerVerbosity::DEBUG)
        << QX_LOG_TEXT("Module ") << moduleName << QX_LOG_TEXT(" writes its own log file ") << logFileName;

    FileOutputs& files = detail::fileOutputs();
    files.push_back(std::make_unique<FileOutput>(Output::FULL_LINE, path, FileOutput::NEW, sizeLimit, fileCount));
    FileOutput* own = files.back().get();
    std::vector<OutputSetting> outputs{{own, LoggerVerbosity::INFO}};

    // A kept log of this program (appended or decorated) gets the module's lines as well,
    // in a second file next to the own one.
    FileOutput* second = nullptr;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileOutput& candidate = *files[i];
        if (candidate.path().find(impl.rootName()) == std::string::npos || candidate.mode() == FileOutput::NEW) {
            continue;
        }
        const FileOutput::Mode mode = candidate.mode();
        const std::uint64_t limit = std::max(sizeLimit, candidate.sizeLimit());
        const std::uint8_t count = std::max(fileCount, candidate.fileCount());
        files.push_back(std::make_unique<FileOutput>(Output::FULL_LINE, path, mode, limit, count));
        second = files.back().get();
        outputs.push_back({second, LoggerVerbosity::INFO});
        break;
    }

    module_->update(LoggerVerbosity::INFO, outputs);
    impl.addNamedOutput(moduleName, second != nullptr ? second : own);
    detail::writeVersionLine(*this);
}

Logged::LogStream::LogStream(const Logged& logged, LoggerVerbosity level, const char* file, std::int32_t line)
    : logged_(&logged), level_(level), file_(file), line_(line)
{
}

Logged::LogStream::~LogStream()
{
    try {
        logged_->log(level_, file_, line_, str());
    } catch (...) {
        // Nothing may leave a destructor; the line is dropped.
    }
}

} // namespace qx::sys::Logger
