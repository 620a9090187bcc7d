#pragma once

#include <string>
#include <vector>

namespace qx::test {

struct LogDecodeOptions {
    // Fail when a line neither continues its predecessor's chain nor starts a new one.
    bool checkChain = true;
    // Keep the padding spaces at the end of each text.
    bool keepPadding = false;
    // Show the stored texts that log calls carry encrypted ("@@...@@") in clear.
    bool storedTexts = false;
};

// The plain lines of an encrypted log file, decoded by tests/support/decode_log.py (openssl,
// not the project's code) with the build's log key. Throws std::runtime_error with the
// script's message when it fails (unreadable file, a line that is no log line, a broken chain).
std::vector<std::string> DecodeLogFile(const std::string& path, const LogDecodeOptions& options = {});

// The same for lines held in memory (each without its line feed).
std::vector<std::string> DecodeLogLines(const std::vector<std::string>& lines, const LogDecodeOptions& options = {});

} // namespace qx::test
