/*
 * Reads and writes the .mem text. Lines are read whole from a stream and split into byte values,
 * and WriteMemFile writes the same format back.
 */
#include "mtt/MemUtil.h"

#include "core/sys/libutils/StringUtils.h"

#include <cstdlib>
#include <iomanip>
#include <stdexcept>

namespace qx::vorn::qx3::mtt {

namespace {

constexpr std::size_t BYTES_PER_LINE = 16;

std::uint8_t RunToByte(const std::string& run) {
    // strtoll also accepts an optional 0x and a sign; "1FF" gives 0x1FF, which is cut to 0xFF, and
    // "-1" also gives 0xFF.
    return static_cast<std::uint8_t>(std::strtoll(run.c_str(), nullptr, 16) & 0xFF);
}

} // namespace

std::vector<std::string> MemFileLinesFromStream(std::istream& stream) {
    if (!stream.good()) {
        throw std::runtime_error("Invalid input stream");
    }
    std::vector<std::string> lines;
    // The loop stops after the first read that fails or reaches the end, and keeps that read's
    // line.
    while (stream.good()) {
        std::string line;
        std::getline(stream, line);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::uint8_t> ConvertTextToBinary(const std::string& line) {
    std::vector<std::string> runs;
    qx::sys::tokenize(line, runs, " ");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(runs.size());
    for (const std::string& run : runs) {
        bytes.push_back(RunToByte(run));
    }
    return bytes;
}

std::ostream& WriteMemFile(std::ostream& stream, const std::vector<std::uint8_t>& data, std::uint32_t address) {
    stream << std::hex << std::uppercase << std::setfill('0');
    stream << '@' << std::setw(8) << address;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Data lines begin with a space and each byte adds another, so address 0x1000 with bytes 1
        // and 0xAB gives "@00001000", then "  01 AB". setw is set before every value because it
        // lasts for only one output.
        if (i % BYTES_PER_LINE == 0) {
            stream << "\n ";
        }
        stream << ' ' << std::setw(2) << static_cast<unsigned>(data[i]);
    }
    stream << '\n' << std::flush;
    return stream;
}

} // namespace qx::vorn::qx3::mtt
