#pragma once

// What the USB layer writes into the process's automatic log.

#include "tests/core/sys/libutils/logger/LoggerTestSupport.h"
#include "tests/support/AutoLogSlice.h"

#include <string>
#include <vector>

namespace qx::sys::usb::test {

// Marks the end of the automatic log when made; `texts` decodes only the lines
// written after the mark.
class LogTail {
public:
    // The texts (stored texts in clear) of the new lines that objects of the module
    // wrote at the level ("ERROR", "WARN", ...), oldest first.
    [[nodiscard]] std::vector<std::string> texts(const std::string& module, const std::string& level) const
    {
        std::vector<std::string> texts;
        for (const std::string& line : m_slice.lines()) {
            const std::vector<std::string> fields = Logger::test::fields(line);
            if (fields.size() == 7 && fields[2] == module && fields[4] == level) {
                texts.push_back(fields[6]);
            }
        }
        return texts;
    }

private:
    qx::test::AutoLogSlice m_slice;
};

} // namespace qx::sys::usb::test
