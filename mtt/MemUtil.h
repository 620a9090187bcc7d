#pragma once

// Line-level helpers of the .mem text: one flash block as an "@" address line and data
// lines of hexadecimal bytes separated by spaces.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt {

// Every line of the stream, the empty one after a final newline included. Throws
// std::runtime_error "Invalid input stream" when the stream is not good on entry.
[[nodiscard]] std::vector<std::string> MemFileLinesFromStream(std::istream& stream);

// One byte per run of characters other than the space: the run's leading hexadecimal
// number (0 when there is none), cut to its low 8 bits. Only the space separates.
[[nodiscard]] std::vector<std::uint8_t> ConvertTextToBinary(const std::string& line);

// The address line, then the bytes sixteen to a line; flushes the stream and leaves it
// set to upper-case hexadecimal with '0' as fill.
std::ostream& WriteMemFile(std::ostream& stream, const std::vector<std::uint8_t>& data, std::uint32_t address);

} // namespace qx::vorn::qx3::mtt
