/*
 * Holds the process-wide logger: at most one Manager is current, made by get with defaults or by
 * init with the caller's values, and its constructor publishes it in g_factory under the logger
 * lock. Its Impl reads the global settings at construction and makes each module on first request,
 * computing the module's threshold and outputs from persisted settings. Named outputs are made
 * once and cached, failed ones as null, and live in detail::fileOutputs beyond every manager. The
 * stderr, stdout, debug, automatic, helper and Android outputs are function statics shared by
 * every manager. updateOptions recomputes every existing module. The logger lock is recursive, so
 * these calls may nest inside one another.
 */
#include "core/sys/libutils/logger/Manager.h"

#include <algorithm>
#include <iostream>

#include "core/sys/libutils/FileLocations.h"
#include "core/sys/libutils/Random.h"
#include "core/sys/libutils/StopWatch.h"
#include "core/sys/libutils/StringUtils.h"
#include "core/sys/libutils/logger/FileOutput.h"
#include "core/sys/libutils/logger/Logged.h"
#include "core/sys/libutils/logger/LoggerCore.h"
#include "core/sys/libutils/logger/LoggerSettings.h"
#include "core/sys/libutils/logger/ManagerImpl.h"

namespace qx::sys::Logger {

namespace {

// 1'048'576 bytes: the default and the floor of the automatic log's size limit.
constexpr std::uint64_t MIN_AUTO_SIZE = 1'048'576;
// The ceiling of a configured "filesize".
constexpr std::uint64_t MAX_AUTO_SIZE = 104'857'600;
// Byte limit of a named output file without "max size".
constexpr std::int32_t DEFAULT_NAMED_SIZE = 65'536;
constexpr char SPECIAL_ROOT_NAME[] = "Quoxel Manager";
constexpr char SPECIAL_HIVE_FILE[] = ".qxua.xml";

// constinit makes it null before any dynamic initialiser runs, so static initialisers in other
// units can test it safely.
constinit std::atomic<Manager*> g_factory{nullptr};

// Before main, in this order: the random source (brought up by one draw), the list of
// file outputs, the logger lock. The accessors make them on first use as well, so an
// object that logs from another unit's static initialiser finds them.
struct StaticStart
{
    StaticStart()
    {
        try {
            unused = encryption::Random::rand32();
        } catch (...) {
            // The random source retries at its next use; logging must not end the program.
        }
        (void)detail::fileOutputs();
        (void)detail::loggerLock();
    }
    std::uint32_t unused = 0;
};
const StaticStart staticStart;

// A higher value is less important, so the maximum is the more verbose level: larger(WARN, DEBUG)
// gives DEBUG.
LoggerVerbosity larger(LoggerVerbosity a, LoggerVerbosity b)
{
    return std::max(a, b);
}

bool hasSeparator(const std::string& path)
{
    return path.find(pathSeparator()) != std::string::npos;
}

// Example: "append" gives APPEND; an unknown or empty text gives DECORATE when decorated is set,
// NEW otherwise.
FileOutput::Mode modeFromText(const std::string& text, bool decorated)
{
    for (FileOutput::Mode mode : {FileOutput::NEW, FileOutput::DECORATE, FileOutput::APPEND}) {
        if (stricmp(text.c_str(), FileOutput::enumNames[mode]) == 0) {
            return mode;
        }
    }
    return decorated ? FileOutput::DECORATE : FileOutput::NEW;
}

} // namespace

namespace detail {

CriticalSection& loggerLock()
{
    // Function-local statics are made on first call, so whichever unit's static initialiser calls
    // first gets a finished object.
    static CriticalSection g_loggerCrit;
    return g_loggerCrit;
}

FileOutputs& fileOutputs()
{
    static FileOutputs s_fileOutputs;
    return s_fileOutputs;
}

std::atomic<Manager*>& currentManager()
{
    return g_factory;
}

} // namespace detail

// ---- Manager -------------------------------------------------------------------------

Manager* Manager::get()
{
    // The recursive lock lets the Manager constructor and the getModule it triggers take it again
    // on this thread.
    CriticalSectionLock lock(detail::loggerLock());
    if (g_factory.load() == nullptr) {
        // Made at most once; after it ended at exit this leaves the current manager empty.
        static Manager fallbackFactory(currentModuleName(), LoggerVerbosity::INFO, SWITCH_AUTO_LOG,
                                       LocationAssortment::DEBUG_LOCATION_FIRST, nullptr);
    }
    // Returns whichever manager is current, one made by init as well as the fallback.
    return g_factory.load();
}

Manager* Manager::init(const std::string& rootName, LoggerVerbosity verbosity, std::uint32_t switches,
                       LocationAssortment assortment, std::unique_ptr<IPrinter> printer)
{
    CriticalSectionLock lock(detail::loggerLock());
    // An init after a manager already exists ignores its arguments and returns the current one;
    // later init calls never reach the static again.
    if (g_factory.load() == nullptr) {
        static Manager explicitFactory(rootName, verbosity, switches, assortment, std::move(printer));
    }
    return g_factory.load();
}

Manager::Manager(const std::string& rootName, LoggerVerbosity verbosity, std::uint32_t switches,
                 LocationAssortment assortment, std::unique_ptr<IPrinter> printer)
{
    CriticalSectionLock lock(detail::loggerLock());
    impl_ = std::make_unique<Impl>(*this, rootName, verbosity, switches, assortment, std::move(printer));
    // Current before the version line: making its Logged asks Manager::get again.
    g_factory.store(this);
    if ((switches & SWITCH_AUTO_LOG) != 0) {
        // An empty log file name opens no own file; the line reaches the root module's outputs,
        // among them the automatic log.
        const Logged versionLog(rootName, std::string(), std::string(), MIN_AUTO_SIZE, 0);
        detail::writeVersionLine(versionLog);
    }
}

Manager::~Manager()
{
    CriticalSectionLock lock(detail::loggerLock());
    Manager* self = this;
    (void)g_factory.compare_exchange_strong(self, nullptr);
    // Cleared before the Impl goes, so Logged::isEnabled and log see no manager before its modules
    // disappear.
    impl_.reset();
}

Module& Manager::getModule(const std::string& name)
{
    return impl_->getModule(name);
}

void Manager::updateOptions(LoggerVerbosity verbosity, bool standardErrorOn)
{
    impl_->updateOptions(verbosity, standardErrorOn);
}

std::int64_t Manager::now() const
{
    return impl_->now();
}

std::string Manager::autoLogLocation() const
{
    CriticalSectionLock lock(detail::loggerLock());
    return impl_->logDirectory();
}

std::string Manager::rootName() const
{
    return impl_->rootName();
}

bool Manager::hasNamedOutput(const std::string& name) const
{
    CriticalSectionLock lock(detail::loggerLock());
    return impl_->hasNamedOutput(name);
}

void Manager::addNamedOutput(const std::string& name, Output* output)
{
    CriticalSectionLock lock(detail::loggerLock());
    impl_->addNamedOutput(name, output);
}

void Manager::registerTracedOutput(std::unique_ptr<Output> output)
{
    CriticalSectionLock lock(detail::loggerLock());
    impl_->registerTracedOutput(std::move(output));
}

// ---- Manager::Impl ---------------------------------------------------------------------

Manager::Impl::Impl(Manager& owner, std::string rootName, LoggerVerbosity verbosity, std::uint32_t switches,
                    LocationAssortment assortment, std::unique_ptr<IPrinter> printer)
    : owner_(&owner), rootName_(std::move(rootName)), appLoggerNode_(PersistTree(rootName_, false, false), "Logger"),
      verbosity_(verbosity), switches_(switches), printer_(std::move(printer)), autoVerbosity_(verbosity)
{
    setDebugLocationAssortment(assortment);
    if (rootName_ == SPECIAL_ROOT_NAME) {
        // Before the first settings read, which fixes the hive's location for the process.
        PersistTree::configure(std::string(), SPECIAL_HIVE_FILE);
    }
    readGlobalSettings();
    accumulated_ = 0;
    start_ = StopWatch::Now();
    running_ = true;
}

Manager::Impl::~Impl() = default;

void Manager::Impl::readGlobalSettings()
{
    // The top-level "Logger" node, not this application's rootName_/Logger node kept in
    // appLoggerNode_.
    const PersistMap global = loadSettings(PersistTree("Logger", false, false));
    autoVerbosity_ = loadVerbosity(global, verbosity_);

    // Missing gives 1'048'576; 500 is raised to that floor and 200'000'000 lowered to 104'857'600.
    autoSizeLimit_ = MIN_AUTO_SIZE;
    if (global.isLeaf("filesize")) {
        const auto size = static_cast<std::int64_t>(global.getInt("filesize"));
        autoSizeLimit_ = static_cast<std::uint64_t>(std::clamp(size, static_cast<std::int64_t>(MIN_AUTO_SIZE),
                                                               static_cast<std::int64_t>(MAX_AUTO_SIZE)));
    }

    if (global.isLeaf("directory")) {
        logDirectory_ = global.getString("directory");
    }
    // Without the auto-log switch and without a "directory" setting the directory stays empty,
    // autoLogPath_ stays empty, and no module gets the automatic log.
    if ((switches_ & SWITCH_AUTO_LOG) != 0 && logDirectory_.empty()) {
        logDirectory_ = debugLocation();
    }
    // With '/' as separator, "logs" and root "App" give "logs/App.log".
    if (!logDirectory_.empty() && logDirectory_.back() != pathSeparator()) {
        logDirectory_ += pathSeparator();
    }
    if (!logDirectory_.empty()) {
        autoLogPath_ = logDirectory_ + rootName_ + ".log";
    }
}

std::int64_t Manager::Impl::now() const
{
    const std::int64_t ticks = accumulated_ + (running_ ? StopWatch::Now() - start_ : 0);
    // Milliseconds since start; multiplying before dividing keeps the fraction, e.g. 25'000'000
    // ticks at 10'000'000 per second gives 2500.
    return ticks * 1000 / StopWatch::GetTicksPerSecond();
}

Module& Manager::Impl::getModule(const std::string& name)
{
    CriticalSectionLock lock(detail::loggerLock());
    auto found = modules_.find(name);
    if (found == modules_.end()) {
        // The module is made under the lock, so two threads asking for one name get the same
        // module.
        found = modules_.emplace(name, createModule(name)).first;
    }
    return *found->second;
}

std::unique_ptr<Module> Manager::Impl::createModule(const std::string& name)
{
    LoggerVerbosity threshold = verbosity_;
    std::vector<OutputSetting> outputs;
    calculateModuleSettings(name, threshold, outputs);
    return std::make_unique<Module>(*owner_, name, threshold, std::move(outputs));
}

void Manager::Impl::addOutputsFromList(const PersistMap& list, LoggerVerbosity& threshold,
                                       std::vector<OutputSetting>& outputs)
{
    // Each listed name raises the threshold to its level, also one that yields no output.
    LoggerVerbosity highest = threshold;
    for (const auto& [name, entry] : list) {
        // An unparsable or node entry takes the incoming threshold, not the running highest.
        // Example: threshold WARN with A=DEBUG and B=ERROR raises the threshold to DEBUG while A's
        // output gets DEBUG and B's ERROR.
        const LoggerVerbosity level = entry.isLeaf() ? verbosityFromString(entry.getValue(), threshold) : threshold;
        highest = larger(highest, level);
        if (Output* output = getNamedOutput(name)) {
            outputs.push_back({output, level});
        }
    }
    threshold = highest;
}

void Manager::Impl::calculateModuleSettings(const std::string& moduleName, LoggerVerbosity& threshold,
                                            std::vector<OutputSetting>& outputs)
{
    // Later steps override earlier ones: the manager's verbosity, then that of the Modules node,
    // then that of the module's own node (or "default"), then a leaf named after the module.
    threshold = verbosity_;
    outputs.clear();

    const PersistTree modulesNode(appLoggerNode_, "Modules");
    const PersistMap modules = loadSettings(modulesNode);
    threshold = loadVerbosity(modules, threshold);

    // A node named after the module wins over a "default" node; with neither there is no list.
    const char* key = modules.isNode(moduleName) ? moduleName.c_str() : modules.isNode("default") ? "default" : nullptr;
    PersistMap list;
    if (key != nullptr) {
        const PersistTree moduleNode(modulesNode, key);
        PersistMap own = loadSettings(moduleNode);
        threshold = loadVerbosity(own, threshold);
        if (own.isNode("Outputs")) {
            list = loadSettings(PersistTree(moduleNode, "Outputs"));
        } else {
            // Without an "Outputs" child, the node's remaining entries are themselves the output
            // list, so its verbosity keys and "default" must not be taken for outputs.
            for (const char* setting : {"verbosity", "verbosity threshold", "default"}) {
                own.remove(setting);
            }
            list = std::move(own);
        }
    }
    if (modules.isLeaf(moduleName)) {
        threshold = verbosityFromString(modules.getString(moduleName), threshold);
    }

    // An empty list gives every output of the application's Outputs node, each at the module's
    // threshold.
    if (!list.empty()) {
        addOutputsFromList(list, threshold, outputs);
    } else {
        for (const auto& entry : loadSettings(PersistTree(appLoggerNode_, "Outputs"))) {
            if (Output* output = getNamedOutput(entry.first)) {
                outputs.push_back({output, threshold});
            }
        }
    }

    if ((switches_ & SWITCH_STDERR) != 0) {
        outputs.push_back({getOutputStderr(), threshold});
    }
    if ((switches_ & SWITCH_ANDROID) != 0) {
        outputs.push_back({getAndroidLogOutput(), threshold});
    }
    // Named outputs were looked up above, so a named output that took the automatic file over has
    // already cleared autoLogPath_ for this module.
    if (!autoLogPath_.empty()) {
        // The module's threshold rises to the automatic log's level, so that log gets its lines
        // even when every other output wants fewer.
        threshold = larger(threshold, autoVerbosity_);
        outputs.push_back({getOutputAuto(), autoVerbosity_});
    }
    if (printer_ != nullptr) {
        outputs.push_back({getHelperOutput(), threshold});
    }
    if (tracedOutput_ != nullptr) {
        // The traced output gets the automatic level without raising the threshold, so it sees
        // only lines the module already passes.
        outputs.push_back({tracedOutput_.get(), autoVerbosity_});
    }
}

Output* Manager::Impl::getNamedOutput(const std::string& name)
{
    const auto known = namedOutputs_.find(name);
    if (known != namedOutputs_.end()) {
        return known->second;
    }
    Output* output = nullptr;
    try {
        // Only PersistException is caught; any other exception leaves the name uncached and it is
        // tried again next time.
        output = makeNamedOutput(name);
    } catch (const PersistException&) {
        output = nullptr; // e.g. no "filename": the name yields no output, for good
    }
    // A null result is cached too, so a name that failed is never made again.
    namedOutputs_.emplace(name, output);
    return output;
}

Output* Manager::Impl::makeNamedOutput(const std::string& name)
{
    // The first manager that looks up a named output fixes where the outputs are configured.
    static const PersistTree allOutputsTree(appLoggerNode_, "Outputs");
    const PersistMap settings = loadSettings(PersistTree(allOutputsTree, name));

    std::string fileName = settings.getString("filename");
    // Example: "app.log" with log directory "logs/" becomes "logs/app.log"; a name holding a
    // separator stays as it is.
    if (!hasSeparator(fileName)) {
        fileName = logDirectory_ + fileName;
    }
    const bool decorated = settings.getBool("decorated filename", false);
    // A "Mode" text wins over "decorated filename"; the flag only picks the default text and the
    // fallback.
    const FileOutput::Mode mode = modeFromText(settings.getString("Mode", decorated ? "Decorate" : "New"), decorated);
    const auto lineType = static_cast<Output::LineType>(settings.getInt("line type", 0));

    // A bare name has the log directory in front by now, so the file name matches these
    // words only when there is no log directory.
    const auto names = [&](const char* word) { return name == word || fileName == word; };
    if (names("stderr")) {
        return getOutputStderr();
    }
    if (names("stdout")) {
        return getOutputStdout();
    }
    if (names("debug")) {
        return getOutputDebug(lineType);
    }
    // Only a non-decorated name writes to the very path of the automatic log, so only that case
    // makes the automatic output step aside for modules made from now on.
    if (mode != FileOutput::DECORATE && fileName == autoLogPath_) {
        autoLogPath_.clear(); // the named output takes the automatic log's file over
    }
    // A negative "max size" widens to a very large limit.
    const auto sizeLimit = static_cast<std::uint64_t>(static_cast<std::int64_t>(settings.getInt("max size", DEFAULT_NAMED_SIZE)));
    // Only the low 8 bits are kept: 300 becomes 44.
    const auto fileCount = static_cast<std::uint8_t>(settings.getInt("maxFileCount", 0) & 0xFF);
    auto& files = detail::fileOutputs();
    // Owned by the process-wide list; namedOutputs_ keeps only the raw pointer.
    files.push_back(std::make_unique<FileOutput>(lineType, fileName, mode, sizeLimit, fileCount));
    return files.back().get();
}

bool Manager::Impl::hasNamedOutput(const std::string& name) const
{
    return namedOutputs_.count(name) != 0;
}

void Manager::Impl::addNamedOutput(const std::string& name, Output* output)
{
    // emplace leaves an existing entry in place, so a name keeps its first output, a cached null
    // included.
    namedOutputs_.emplace(name, output);
}

void Manager::Impl::registerTracedOutput(std::unique_ptr<Output> output)
{
    tracedOutput_ = std::move(output);
}

void Manager::Impl::updateOptions(LoggerVerbosity verbosity, bool standardErrorOn)
{
    CriticalSectionLock lock(detail::loggerLock());
    verbosity_ = verbosity;
    // The automatic level only rises: automatic INFO with new WARN stays INFO.
    autoVerbosity_ = larger(autoVerbosity_, verbosity);
    // The stderr switch can be turned on here but never off.
    if (standardErrorOn) {
        switches_ |= SWITCH_STDERR;
    }
    // Named outputs are cached, so the recomputation opens no new files for names already looked
    // up.
    for (auto& [name, module] : modules_) {
        LoggerVerbosity threshold = verbosity_;
        std::vector<OutputSetting> outputs;
        calculateModuleSettings(name, threshold, outputs);
        module->update(threshold, outputs);
    }
}

// ---- the process-wide outputs -------------------------------------------------------

Output* Manager::Impl::getOutputStderr()
{
    // Function statics, made once and shared by every manager.
    static OutputImpl output(std::make_unique<StreamOutputWriter>(std::cerr), Output::SHORT_LINE);
    return &output;
}

Output* Manager::Impl::getOutputStdout()
{
    static OutputImpl output(std::make_unique<StreamOutputWriter>(std::cout), Output::SHORT_LINE);
    return &output;
}

Output* Manager::Impl::getOutputDebug(Output::LineType lineType)
{
    static DebugOStream debugOStreamOfChar;
    // Later calls get this output whatever line type they ask for.
    static OutputImpl output(std::make_unique<StreamOutputWriter>(debugOStreamOfChar), lineType);
    return &output;
}

Output* Manager::Impl::getOutputAuto()
{
    // Made on the first call with that manager's path and limit; later managers share this file,
    // continued on open and moved aside on each restart.
    static FileOutput fileOutput(Output::FULL_LINE, autoLogPath_, FileOutput::APPEND, autoSizeLimit_, 0);
    return &fileOutput;
}

Output* Manager::Impl::getHelperOutput()
{
    // Keeps the printer of the first manager that asks.
    static HelperOStream helperOStreamOfChar(printer_.get());
    static OutputImpl output(std::make_unique<StreamOutputWriter>(helperOStreamOfChar), Output::FULL_LINE);
    return &output;
}

Output* Manager::Impl::getAndroidLogOutput()
{
    // Made with the root name of the first manager that asks.
    static OutputImpl output(std::make_unique<AndroidLogOutputWriter>(rootName_), Output::SHORT_LINE);
    return &output;
}

} // namespace qx::sys::Logger
