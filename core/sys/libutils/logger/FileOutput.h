#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/sys/libutils/FileRemovedOrRenamedChecker.h"
#include "core/sys/libutils/logger/Output.h"

namespace qx::sys::Logger {

// An output that writes full or short lines into one file, restarting it when it passes
// its size limit. Used under the logger lock only.
class FileOutput : public Output
{
public:
    enum Mode : std::int32_t
    {
        NEW = 0,      // an existing file is first renamed to its old-file name
        DECORATE = 1, // a time-decorated name; older decorated files are pruned first
        APPEND = 2,   // an existing file is continued
    };
    static const char* const enumNames[3];
    [[nodiscard]] static std::string modeToString(Mode mode);

    // sizeLimit 0: no limit. fileCount: decorated files that survive a new start (0: all).
    FileOutput(LineType lineType, std::string path, Mode mode, std::uint64_t sizeLimit, std::uint8_t fileCount);
    ~FileOutput() override;

    void logMessage(const LogMessage& message) override;

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] Mode mode() const { return mode_; }
    [[nodiscard]] std::uint64_t sizeLimit() const { return sizeLimit_; }
    [[nodiscard]] LineType lineType() const { return lineType_; }
    [[nodiscard]] std::uint8_t fileCount() const { return fileCount_; }

private:
    [[nodiscard]] std::unique_ptr<std::ofstream> createStream(const std::string& path, Mode mode,
                                                              std::uint8_t fileCount);
    [[nodiscard]] bool needsRestart();
    void restart(const LogMessage& message);

    std::unique_ptr<FileRemovedOrRenamedChecker> checker_;
    std::unique_ptr<std::ofstream> stream_;
    std::unique_ptr<OutputImpl> inner_;
    std::string path_;
    Mode mode_;
    std::uint64_t sizeLimit_;
    LineType lineType_;
    std::uint8_t fileCount_;
};

std::ostream& operator<<(std::ostream& os, FileOutput::Mode mode);

// The file outputs the logger made for named outputs and own log files; it owns them.
using FileOutputs = std::vector<std::unique_ptr<FileOutput>>;

// "dir/X.log" -> "dir/X.old.log"; "X" -> "X.old" (the last '.' of the whole path counts).
[[nodiscard]] std::string oldFileName(const std::string& path);
// Stem + local time "%Y%m%d-%H%M%S" + "_" + process id + extension.
[[nodiscard]] std::string decorateFilename(const std::string& path, std::int64_t time, std::uint32_t processId);
// Deletes all but the fileCount newest decorated files of the path; 0 keeps all.
void removeOlderLogs(const std::string& path, std::uint8_t fileCount);

} // namespace qx::sys::Logger
