#pragma once

#include <string>
#include <vector>

namespace qx::test {

// What the independent EDID checker (the edid-decode program of the Debian package
// of that name) says about an EDID file.
struct EdidDecodeResult {
    int exitStatus = -1; // 0 conforming, 254 conformity failures, 255 not parsed at all
    std::string output;  // standard output and standard error together
    // The lines of the "Failures:" section that concern the image's structure:
    // header, checksums, the block map and the extension count.
    std::vector<std::string> structuralFailures;
};

// True when the checker can be run; tests that need it skip otherwise.
[[nodiscard]] bool EdidDecodeAvailable();

// Runs the checker with its conformity checks on `path`.
[[nodiscard]] EdidDecodeResult RunEdidDecode(const std::string& path);

} // namespace qx::test
