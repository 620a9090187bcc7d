/*
 * Runs an external EDID checker program through a shell pipe and turns its text output into plain
 * structures for tests. runChecker captures standard output and standard error as one text
 * together with the exit status. RunEdidDecode passes a single-quoted path with --check, then
 * scans that text twice: once for structural failure lines after "Failures:" and once for every
 * listed timing. RunEdidDecodeCvt asks the calculator for one mode and parses its size, clock and
 * both axes, giving nothing when any of these is missing. All parsing is done by regular
 * expressions over the text.
 */
#include "tests/support/EdidDecode.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace qx::test {

namespace {

constexpr const char* PROGRAM = "/usr/bin/edid-decode";

// Texts the checker writes for a damaged image rather than a questionable value.
constexpr std::array<const char*, 5> STRUCTURAL = {"checksum", "header", "tag mismatch", "extension block(s)",
                                                   "Block Map"};

// Only the text from the first "Failures:" onward is searched, so the same words earlier in the
// output are ignored. Without that section the list is empty.
std::vector<std::string> structuralLines(std::string const& output) {
    std::vector<std::string> lines;
    const std::size_t failures = output.find("Failures:");
    if (failures == std::string::npos) {
        return lines;
    }
    std::istringstream in(output.substr(failures));
    for (std::string line; std::getline(in, line);) {
        // rfind at position 0 is a prefix test: only lines indented by at least two spaces count.
        // The break keeps a line that holds two markers from being added twice.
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
    // Each line is matched on its own, so ^ anchors to the line start. The pattern is a label
    // starting with a letter and ending in a colon, then WIDTHxHEIGHT, then a whole or decimal
    // rate before " Hz".
    static const std::regex TIMING(R"(^\s+[A-Za-z][^:]*:\s+(\d+)x(\d+)\s+(\d+(?:\.\d+)?) Hz)");
    std::vector<EdidDecodeMode> modes;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, TIMING)) {
            // The rate is rounded half up: 23.993004 + 0.5 floors to 24, and 59.94 gives 60.
            modes.push_back({std::stoi(match[1]), std::stoi(match[2]),
                             static_cast<int>(std::floor(std::stod(match[3]) + 0.5))});
        }
    }
    return modes;
}

// The checker's output (standard error too) for `arguments`, and its exit status.
std::pair<std::string, int> runChecker(std::string const& arguments) {
    // Standard error is merged so that messages on either stream land in the one text that the
    // scanners read.
    const std::string command = std::string(PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string output;
    std::array<char, 4096> buffer{};
    // Reads in 4 KiB chunks until fread returns 0, which happens at end of stream.
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        output.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    // pclose gives a wait status. A program that did not exit normally, for instance one killed by
    // a signal, is reported as -1.
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// "2068.660000" MHz: whole MHz and the first three decimals are the kHz.
std::uint32_t kHzOfMHzText(std::string const& whole, std::string const& decimals) {
    // For "2068.660000" the whole part gives 2068000 and the first three decimals give 660, so
    // 2068660 kHz. The regex demands at least three decimals, so substr always has three digits.
    // Later digits are dropped, not rounded.
    return static_cast<std::uint32_t>(std::stoul(whole) * 1000 + std::stoul(decimals.substr(0, 3)));
}

// "           Hfront    8 Hsync  32 Hback   40 Hpol P" and its V line.
std::optional<EdidDecodeCvtAxis> cvtAxis(std::string const& output, char axis) {
    // Built on each call because the axis letter varies. For 'H' it matches " Hfront 8 Hsync 32
    // Hback 40 Hpol P" and captures the three counts and the polarity letter.
    const std::regex line(std::string(R"(\s)") + axis +
                          R"(front\s+(\d+) [HV]sync\s+(\d+) [HV]back\s+(\d+) [HV]pol ([PN]))");
    std::smatch match;
    if (!std::regex_search(output, match, line)) {
        return std::nullopt;
    }
    // The first matching line anywhere in the output is taken.
    return EdidDecodeCvtAxis{std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), match[4] == "P"};
}

} // namespace

// Only tests that the fixed path is executable; the program is not run.
bool EdidDecodeAvailable() { return access(PROGRAM, X_OK) == 0; }

EdidDecodeResult RunEdidDecode(const std::string& path) {
    // The path is wrapped in single quotes for the shell. A quote inside it would end that quoting
    // early, so such a path is refused with an exception.
    if (path.find('\'') != std::string::npos) {
        throw std::invalid_argument("a path with a quote cannot be handed to the shell: " + path);
    }
    EdidDecodeResult result;
    std::tie(result.output, result.exitStatus) = runChecker("--check '" + path + "'");
    result.structuralFailures = structuralLines(result.output);
    result.modes = listedModes(result.output);
    return result;
}

std::optional<EdidDecodeCvt> RunEdidDecodeCvt(int width, int height, int refreshHz, int blanking) {
    std::ostringstream arguments;
    // For example 1920, 1080, 60, 2 becomes "--cvt w=1920,h=1080,fps=60,rb=2".
    arguments << "--cvt w=" << width << ",h=" << height << ",fps=" << refreshHz << ",rb=" << blanking;
    const auto [output, status] = runChecker(arguments.str());
    // The size and the MHz clock must sit on the same "CVT:" line, because . does not cross a
    // newline. The integer and decimal parts of the clock are captured apart so that kHzOfMHzText
    // can combine them exactly.
    static const std::regex TIMING(R"(CVT:\s+(\d+)x(\d+)\s.*\s(\d+)\.(\d{3,}) MHz)");
    std::smatch match;
    // A non-zero exit status or a missing timing line both give nothing.
    if (status != 0 || !std::regex_search(output, match, TIMING)) {
        return std::nullopt;
    }
    const auto horizontal = cvtAxis(output, 'H');
    const auto vertical = cvtAxis(output, 'V');
    // Both axis lines are required; a timing with either one missing gives nothing.
    if (!horizontal || !vertical) {
        return std::nullopt;
    }
    return EdidDecodeCvt{std::stoi(match[1]), std::stoi(match[2]), kHzOfMHzText(match[3], match[4]), *horizontal,
                         *vertical};
}

} // namespace qx::test
