/*
 * Turns .mem text into one ProgrammingData block. The stream is split into lines, each line is
 * trimmed, comments and blanks are dropped, and the rest go to ReadLine in order. An address line
 * sets the block address and each data line appends its bytes, so readData alone decides at the
 * end whether the block is complete.
 */
#include "mtt/MemFileReader.h"

#include "mtt/MemUtil.h"

#include <boost/algorithm/string/trim.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace qx::vorn::qx3::mtt {

namespace {

constexpr char COMMENT_MARK = '#';
constexpr char ADDRESS_MARK = '@';

// "%x" semantics: leading white space, an optional 0x, digits up to the first other
// character. No number at all gives 0, which the reader treats as no address.
std::uint32_t ParseAddress(const std::string& line) {
    unsigned int address = 0;
    // Skipping the first character drops the '@'; "@1A00" gives 0x1A00 and "@zz" gives 0.
    if (std::sscanf(line.c_str() + 1, "%x", &address) != 1) {
        return 0;
    }
    return address;
}

void ReadLine(const std::string& line, ProgrammingData& block) {
    if (line.front() == ADDRESS_MARK) {
        // Several address lines before any data are accepted, and the last one wins.
        if (!block.data.empty()) {
            throw std::runtime_error("ERROR: Invalid .mem file format. Expected only one data block present.");
        }
        block.address = ParseAddress(line);
        return;
    }
    if (block.address == 0) {
        throw std::runtime_error("ERROR: Invalid .mem file format. No address is specified for data block.");
    }
    const auto bytes = ConvertTextToBinary(line);
    block.data.insert(block.data.end(), bytes.begin(), bytes.end());
}

} // namespace

ProgrammingData MemFileReader::readData(std::istream& stream) const {
    ProgrammingData block;
    for (std::string line : MemFileLinesFromStream(stream)) {
        // Trimming also removes a carriage return left by CRLF line ends, and it gives ReadLine a
        // non-empty line.
        boost::algorithm::trim(line);
        if (!line.empty() && line.front() != COMMENT_MARK) {
            ReadLine(line, block);
        }
    }
    if (block.address == 0 || block.data.empty()) {
        throw std::runtime_error("ERROR: Invalid .mem file format.");
    }
    return block;
}

MemFileReader::~MemFileReader() = default;

} // namespace qx::vorn::qx3::mtt
