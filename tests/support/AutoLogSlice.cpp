/*
 * Finds the automatic log file from the logger manager's log location and root name, and counts
 * its lines when constructed and on each mark(). lines() rereads the file, drops that many leading
 * lines and decodes only the rest.
 */
#include "tests/support/AutoLogSlice.h"

#include <fstream>
#include <stdexcept>

#include "core/sys/libutils/logger/Manager.h"
#include "tests/support/LogDecoder.h"

namespace qx::test {

namespace {

std::vector<std::string> readLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    // A missing or unreadable file gives no lines, so mark() then counts zero.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

AutoLogSlice::AutoLogSlice()
{
    const sys::Logger::Manager* manager = sys::Logger::Manager::get();
    if (manager == nullptr) {
        throw std::runtime_error("no logger manager");
    }
    path_ = manager->autoLogLocation() + manager->rootName() + ".log";
    mark();
}

void AutoLogSlice::mark()
{
    linesBefore_ = readLines(path_).size();
}

std::vector<std::string> AutoLogSlice::lines() const
{
    std::vector<std::string> all = readLines(path_);
    // Clamping to the current size means a file that has shrunk since mark() yields nothing, and
    // the erase never runs past the end.
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(linesBefore_, all.size())));
    if (all.empty()) {
        return {};
    }
    return DecodeLogLines(all, {.checkChain = false, .storedTexts = true});
}

std::size_t AutoLogSlice::countContaining(const std::vector<std::string>& lines, const std::string& text)
{
    std::size_t count = 0;
    for (const std::string& line : lines) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

} // namespace qx::test
