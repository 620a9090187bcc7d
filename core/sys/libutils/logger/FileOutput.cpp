/*
 * Writes log lines into one file through an OutputImpl over an ofstream. Before each line,
 * logMessage asks needsRestart whether the file passed its size limit, was removed or renamed, or
 * an earlier restart broke off, and then reopens the file through createStream and writes a
 * restart line first. createStream applies the mode: DECORATE prunes older decorated files and
 * opens a name carrying time and process id, NEW moves an existing file to its old-file name,
 * APPEND opens the file as it is. inner_ writes through a reference to *stream_, so inner_ is
 * always made after and dropped before the stream.
 */
#include "core/sys/libutils/logger/FileOutput.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sstream>

#include "core/sys/libutils/ClockTime.h"
#include "core/sys/libutils/Enumeration.h"
#include "core/sys/libutils/FileLocations.h"
#include "core/sys/libutils/Version.h"

namespace qx::sys::Logger {

namespace {

struct SplitPath
{
    std::string stem;
    std::string extension;
};

// The extension starts at the last '.' of the whole path, directories included.
SplitPath splitExtension(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return {path, {}};
    }
    return {path.substr(0, dot), path.substr(dot)};
}

// Being able to open the path for reading is how the code tells that a file already stands there.
bool canOpenForReading(const std::string& path)
{
    std::ifstream probe(path, std::ios::in | std::ios::binary);
    return probe.is_open();
}

// The first line of every restarted file, so a reader sees where one run of the file ends.
std::string restartText()
{
    std::ostringstream text;
    text << "Version " << DotDecimalVersionNumber << "." << "Log file restarted at " << clock::now();
    return text.str();
}

} // namespace

// Indexed by the Mode value 0 to 2, for streaming and for modeFromText.
const char* const FileOutput::enumNames[3] = {"New", "Decorate", "Append"};

std::string FileOutput::modeToString(Mode mode)
{
    std::ostringstream text;
    text << mode;
    return text.str();
}

std::ostream& operator<<(std::ostream& os, FileOutput::Mode mode)
{
    return enumeration::StreamOut(os, FileOutput::enumNames, mode);
}

std::string oldFileName(const std::string& path)
{
    const SplitPath parts = splitExtension(path);
    return parts.stem + ".old" + parts.extension;
}

std::string decorateFilename(const std::string& path, std::int64_t time, std::uint32_t processId)
{
    const SplitPath parts = splitExtension(path);
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm local{};
    char date[32] = {};
    // When localtime_r fails the date stays empty, giving stem + "_" + process id + extension;
    // otherwise it is 15 characters, well inside the buffer.
    if (::localtime_r(&seconds, &local) != nullptr) {
        (void)std::strftime(date, sizeof(date), "%Y%m%d-%H%M%S", &local);
    }
    return parts.stem + date + "_" + std::to_string(processId) + parts.extension;
}

void removeOlderLogs(const std::string& path, std::uint8_t fileCount)
{
    if (fileCount == 0 || path.empty()) {
        return;
    }
    const std::size_t slash = path.find_last_of("/\\");
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = path.substr(directory.size());
    const std::size_t dot = name.rfind('.');
    const std::string stem = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    // A path with no directory part is never pruned.
    if (directory.empty()) {
        return;
    }
    // The "*-*" matches the '-' of the decorated date; the names come back bare and are joined to
    // the directory below.
    std::vector<std::string> names = file::readDirectory(directory, stem + "*-*" + extension);
    if (names.size() <= fileCount) {
        return;
    }
    // The decorated date makes newer names sort first.
    std::sort(names.begin(), names.end(), std::greater<>());
    // Example: fileCount 2 and five matches deletes the three smallest names. Pruning runs before
    // the new file is made, so fileCount older files stay beside it.
    for (std::size_t i = fileCount; i < names.size(); ++i) {
        (void)std::remove((directory + names[i]).c_str()); // a file that will not go stays
    }
}

FileOutput::FileOutput(LineType lineType, std::string path, Mode mode, std::uint64_t sizeLimit,
                       std::uint8_t fileCount)
    : path_(std::move(path)), mode_(mode), sizeLimit_(sizeLimit), lineType_(lineType), fileCount_(fileCount)
{
    // The stream comes first because the writer keeps a reference to it.
    stream_ = createStream(path_, mode_, fileCount_);
    inner_ = std::make_unique<OutputImpl>(std::make_unique<StreamOutputWriter>(*stream_), lineType_);
}

FileOutput::~FileOutput()
{
    // The writer goes before the stream it refers to; the checker of the opened name goes last.
    inner_.reset();
    stream_.reset();
    checker_.reset();
}

// Also replaces checker_, so each new stream is watched under the name it was really opened with.
std::unique_ptr<std::ofstream> FileOutput::createStream(const std::string& path, Mode mode, std::uint8_t fileCount)
{
    std::string name = path;
    if (mode == DECORATE) {
        removeOlderLogs(path, fileCount);
        name = decorateFilename(path, static_cast<std::int64_t>(std::time(nullptr)),
                                static_cast<std::uint32_t>(GetCurrentProcessId()));
    } else if (mode == NEW && canOpenForReading(path)) {
        // rename(2) replaces an earlier old file atomically, so no generation is lost before
        // the new one is in place; when the rename fails the file is simply continued.
        (void)std::rename(path.c_str(), oldFileName(path).c_str());
    }
    // Append mode creates a missing file and continues an existing one; the seek to the end makes
    // tellp report the whole size from the first line on, so an appended file counts its old bytes
    // against the limit.
    auto stream = std::make_unique<std::ofstream>(name, std::ios::out | std::ios::app | std::ios::binary);
    checker_ = CreateFileRemovedOrRenamedChecker(name);
    stream->seekp(0, std::ios::end);
    return stream;
}

bool FileOutput::needsRestart()
{
    if (stream_ == nullptr || inner_ == nullptr) {
        return true; // an earlier restart was cut short
    }
    // A failed stream reports -1, which passes every limit: it is retried before each line.
    if (sizeLimit_ != 0 && static_cast<std::uint64_t>(static_cast<std::streamoff>(stream_->tellp())) > sizeLimit_) {
        return true;
    }
    // Without a checker only the size and the missing stream can cause a restart.
    return checker_ != nullptr && checker_->fileWasRemovedOrRenamed();
}

void FileOutput::restart(const LogMessage& message)
{
    // If createStream or the OutputImpl throws, stream_ or inner_ stays null, needsRestart returns
    // true, and the next line tries again.
    inner_.reset();
    stream_.reset();
    // APPEND turns into NEW here, so a file that passed its limit is moved to its old-file name
    // instead of growing on; DECORATE gets a fresh time-stamped name and prunes.
    stream_ = createStream(path_, mode_ == APPEND ? NEW : mode_, fileCount_);
    inner_ = std::make_unique<OutputImpl>(std::make_unique<StreamOutputWriter>(*stream_), lineType_);

    const std::string text = restartText();
    // The copy keeps the triggering message's other fields; only level and text are replaced.
    LogMessage restartLine = message;
    restartLine.level = LoggerVerbosity::ALWAYS;
    restartLine.text = text;
    inner_->logMessage(restartLine);
}

void FileOutput::logMessage(const LogMessage& message)
{
    // The triggering line is written after the restart line, into the new file.
    if (needsRestart()) {
        restart(message);
    }
    inner_->logMessage(message);
}

} // namespace qx::sys::Logger
