// A Video Timing Block extension from a monitor (its counts untrusted), and the block
// generator over modes of any size: every generated block must carry a right checksum.

#include "core/sys/display/CvtDescriptor.h"
#include "core/sys/display/EdidTimingDescriptor.h"
#include "core/sys/display/EdidVtbExtension.h"
#include "core/sys/display/ModeDescriptions.h"
#include "core/sys/display/cvt.h"
#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <array>
#include <exception>

namespace {

namespace CvtBlanking = qx::sys::CvtBlanking;
using qx::sys::CvtMode;
using qx::sys::VideoTimingBlockExtension;

// Each road is marked only by inputs that reach the condition in its text.
qx::fuzz::MainRoad decodedRoad("a valid block whose timings decoded");
qx::fuzz::MainRoad generatedRoad("generated blocks that read as valid");

// True when the block is valid and names timings.
bool ReadBlock(VideoTimingBlockExtension const& block) {
    // Validity is taken first, but every accessor still runs, so malformed blocks exercise them
    // all.
    const bool valid = block.isValid();
    (void)block.getExpectedChecksum();
    // Fixed index ranges, independent of whatever counts the bytes claim: 8 for detailed and CVT
    // descriptors, and 64 for standard timings below.
    for (std::size_t i = 0; i < 8; ++i) {
        (void)block.getDetailedTimingDescriptor(i).toString();
        for (CvtMode const& mode : block.getCVTDescriptor(i).getCvtModes()) {
            (void)mode;
        }
    }
    for (std::size_t i = 0; i < 64; ++i) {
        (void)block.getStandardTimingDescriptor(i);
    }
    const bool timings = !block.getVideoTimings().empty();
    qx::sys::ModeDescriptions descriptions;
    (void)block.toString(descriptions);
    // True only when the block is valid and also decodes at least one timing.
    return valid && timings;
}

// Modes as an operator or a monitor list might name them, sizes from the input.
std::vector<CvtMode> ModesFrom(qx::fuzz::Input& input) {
    // Between 0 and 23 modes, each taking 6 further bytes of input.
    std::vector<CvtMode> modes(input.u8() % 24);
    for (CvtMode& mode : modes) {
        // The 16-bit values are cast to int16, so anything above 32767 becomes a negative width or
        // height.
        mode.width = static_cast<std::int16_t>(input.u16());
        mode.height = static_cast<std::int16_t>(input.u16());
        mode.refreshHz = input.u8();
        // The remainder by 3 limits the blanking value to 0, 1 or 2.
        mode.blanking = static_cast<CvtBlanking::Enum>(input.u8() % 3);
    }
    return modes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The array is zero-initialised, so a short input leaves the rest of the block zero.
    std::array<std::uint8_t, VideoTimingBlockExtension::Size> raw{};
    std::copy_n(data, std::min(size, raw.size()), raw.begin());
    if (ReadBlock(VideoTimingBlockExtension(raw.data()))) {
        decodedRoad.taken();
    }

    // The generator runs only when bytes remain after one whole block.
    if (size <= raw.size()) {
        return 0;
    }
    qx::fuzz::Input input(data + raw.size(), size - raw.size());
    const std::vector<CvtMode> modes = ModesFrom(input);
    std::vector<VideoTimingBlockExtension> blocks;
    try {
        // GenerateVTBlocks may throw for modes it cannot encode; that ends the run without a
        // failure.
        blocks = VideoTimingBlockExtension::GenerateVTBlocks(modes);
    } catch (std::exception const&) {
        return 0; // a mode that none of the three codes can carry
    }
    for (VideoTimingBlockExtension const& block : blocks) {
        // Every generated block must pass isValid, which covers its checksum.
        qx::fuzz::Check(block.isValid(), "generated block is not valid");
        (void)ReadBlock(block);
    }
    if (!blocks.empty()) {
        generatedRoad.taken();
    }
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    const std::vector<CvtMode> modes{{1920, 1080, 60, CvtBlanking::Normal}, {2560, 1440, 50, CvtBlanking::Normal},
                                     {1280, 1024, 50, CvtBlanking::Normal}, {1920, 1080, 75, CvtBlanking::Normal},
                                     {3840, 2160, 50, CvtBlanking::Normal}};
    const VideoTimingBlockExtension block(modes);
    // The seed block is the constructed object's first Size bytes taken as raw bytes.
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&block);
    const Bytes blockBytes(raw, raw + VideoTimingBlockExtension::Size);
    SeedWriter generate;
    // The generating seed is the block followed by the count byte (5, and 5 % 24 stays 5) and then
    // 6 bytes per mode, in the same order ModesFrom reads them.
    generate.bytes(blockBytes).u8(static_cast<std::uint8_t>(modes.size()));
    for (CvtMode const& mode : modes) {
        generate.u16(static_cast<std::uint16_t>(mode.width)).u16(static_cast<std::uint16_t>(mode.height));
        generate.u8(static_cast<std::uint8_t>(mode.refreshHz)).u8(static_cast<std::uint8_t>(mode.blanking));
    }
    Bytes inflated = blockBytes;
    // Bytes 2 to 4 are set to 0xFF without recomputing the checksum.
    inflated[2] = inflated[3] = inflated[4] = 0xFF;
    return {
        {"five-modes", blockBytes},
        {"five-modes-generate", generate.done()},
        {"inflated-counts", inflated},
    };
}
