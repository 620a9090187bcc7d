#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx::test {

// A mode the checker lists: a timing line's active size and its rate rounded to whole Hz.
struct EdidDecodeMode {
    int width = 0;
    int height = 0;
    int refreshHz = 0;

    auto operator<=>(EdidDecodeMode const&) const = default;
};

// What the independent EDID checker (the edid-decode program of the Debian package
// of that name) says about an EDID file.
struct EdidDecodeResult {
    int exitStatus = -1; // 0 conforming, 254 conformity failures, 255 not parsed at all
    std::string output;  // standard output and standard error together
    // The lines of the "Failures:" section that concern the image's structure:
    // header, checksums, the block map and the extension count.
    std::vector<std::string> structuralFailures;
    // Every timing it lists ("DMT ...:", "DTD:", "CVT:" and the like: a size and a rate
    // in Hz), in its order, repeats kept.
    std::vector<EdidDecodeMode> modes;
};

// One axis of a timing that the checker's CVT calculator lists.
struct EdidDecodeCvtAxis {
    int frontPorch = 0;
    int syncWidth = 0;
    int backPorch = 0;
    bool positiveSync = false;
};

// What the checker's CVT calculator (--cvt) lists for one request.
struct EdidDecodeCvt {
    int width = 0;
    int height = 0;
    // Read from the six-decimal MHz text digit by digit, so no double rounds it.
    std::uint32_t clockKHz = 0;
    EdidDecodeCvtAxis horizontal;
    EdidDecodeCvtAxis vertical;
};

// True when the checker can be run; tests that need it skip otherwise.
[[nodiscard]] bool EdidDecodeAvailable();

// Runs the checker with its conformity checks on `path`.
[[nodiscard]] EdidDecodeResult RunEdidDecode(const std::string& path);

// Runs the checker's CVT calculator for a progressive request; blanking 0 normal, 1
// reduced v1, 2 reduced v2. Nothing when it fails or lists no timing in its form.
[[nodiscard]] std::optional<EdidDecodeCvt> RunEdidDecodeCvt(int width, int height, int refreshHz, int blanking);

} // namespace qx::test
