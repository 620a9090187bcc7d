#include "tests/support/EdidDecode.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace qx::test {

namespace {

constexpr const char* PROGRAM = "/usr/bin/edid-decode";

// Texts the checker writes for a damaged image rather than a questionable value.
constexpr std::array<const char*, 5> STRUCTURAL = {"checksum", "header", "tag mismatch", "extension block(s)",
                                                   "Block Map"};

std::vector<std::string> structuralLines(std::string const& output) {
    std::vector<std::string> lines;
    const std::size_t failures = output.find("Failures:");
    if (failures == std::string::npos) {
        return lines;
    }
    std::istringstream in(output.substr(failures));
    for (std::string line; std::getline(in, line);) {
        const bool indented = line.rfind("  ", 0) == 0;
        for (const char* marker : STRUCTURAL) {
            if (indented && line.find(marker) != std::string::npos) {
                lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}

// "    DTD:  3840x2160   23.993004 Hz  16:9 ...": the size, then the rate before "Hz".
std::vector<EdidDecodeMode> listedModes(std::string const& output) {
    static const std::regex TIMING(R"(^\s+[A-Za-z][^:]*:\s+(\d+)x(\d+)\s+(\d+(?:\.\d+)?) Hz)");
    std::vector<EdidDecodeMode> modes;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, TIMING)) {
            modes.push_back({std::stoi(match[1]), std::stoi(match[2]),
                             static_cast<int>(std::floor(std::stod(match[3]) + 0.5))});
        }
    }
    return modes;
}

} // namespace

bool EdidDecodeAvailable() { return access(PROGRAM, X_OK) == 0; }

EdidDecodeResult RunEdidDecode(const std::string& path) {
    if (path.find('\'') != std::string::npos) {
        throw std::invalid_argument("a path with a quote cannot be handed to the shell: " + path);
    }
    const std::string command = std::string(PROGRAM) + " --check '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    EdidDecodeResult result;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        result.output.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.structuralFailures = structuralLines(result.output);
    result.modes = listedModes(result.output);
    return result;
}

} // namespace qx::test
