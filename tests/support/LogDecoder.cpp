/*
 * Decodes encrypted log files for tests by running decode_log.py under python3 through a shell and
 * splitting its output into lines. DecodeLogFile builds the command from the options, quoting both
 * the script path and the file path. DecodeLogLines first writes the in-memory lines to a uniquely
 * named temporary file and decodes that. A script that cannot start or exits nonzero raises
 * std::runtime_error carrying its combined output.
 */
#include "tests/support/LogDecoder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace qx::test {

namespace {

std::string supportDir() {
    const char* dir = std::getenv("QX_TEST_SUPPORT_DIR");
    if (dir != nullptr && *dir != '\0') {
        return dir;
    }
    // Run outside CTest: this file sits next to the script.
    return std::filesystem::path(__FILE__).parent_path().string();
}

// Wraps text in single quotes for the shell; each embedded quote closes, escapes and reopens the
// quoting, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Only newline-terminated lines are kept: text after the last newline is dropped, and empty input
// yields no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

std::string run(const std::string& command) {
    struct Closer {
        void operator()(FILE* f) const { (void)pclose(f); }
    };
    FILE* raw = popen((command + " 2>&1").c_str(), "r");
    if (raw == nullptr) {
        throw std::runtime_error("cannot run: " + command);
    }
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), raw)) > 0;) {
        output.append(buffer, n);
    }
    const int status = pclose(raw);
    // pclose gives -1 on its own failure; death by a signal or any nonzero exit also counts as
    // failure.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("log decoding failed: " + output);
    }
    return output;
}

} // namespace

std::vector<std::string> DecodeLogFile(const std::string& path, const LogDecodeOptions& options) {
    std::string command = "python3 " + quoted(supportDir() + "/decode_log.py");
    if (options.checkChain) {
        command += " --check-chain";
    }
    if (options.keepPadding) {
        command += " --keep-padding";
    }
    if (options.storedTexts) {
        command += " --stored-texts";
    }
    // Standard error joins the output only to carry the failure message; on success the
    // script writes nothing there.
    return splitLines(run(command + " " + quoted(path)));
}

std::vector<std::string> DecodeLogLines(const std::vector<std::string>& lines, const LogDecodeOptions& options) {
    static std::atomic<unsigned> counter{0};
    // The process id separates concurrent test processes and the atomic counter separates calls
    // within one, e.g. qx-log-decode-4242-0.log and then qx-log-decode-4242-1.log.
    const auto path = std::filesystem::temp_directory_path() /
                      ("qx-log-decode-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".log");
    {
        std::ofstream out(path, std::ios::binary);
        for (const auto& line : lines) {
            out << line << '\n';
        }
        if (!out) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    // Deletes the temporary file whether DecodeLogFile returns or throws.
    struct Remover {
        std::filesystem::path path;
        ~Remover() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } remover{path};
    return DecodeLogFile(path.string(), options);
}

} // namespace qx::test
