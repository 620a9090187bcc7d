#pragma once

// Reads .mem text: exactly one block, an "@" address line followed by its data lines;
// "#" lines are comments, blank lines are skipped.

#include "mtt/ProgrammingData.h"

#include <istream>

namespace qx::vorn::qx3::mtt {

class MemFileReader {
public:
    // Throws std::runtime_error with an "ERROR: Invalid .mem file format" text for data
    // without an address (address 0 counts as none), a second address after data, and
    // a text without address or bytes; "Invalid input stream" for a stream not good on
    // entry.
    [[nodiscard]] virtual ProgrammingData readData(std::istream& stream) const;
    virtual ~MemFileReader();
};

} // namespace qx::vorn::qx3::mtt
