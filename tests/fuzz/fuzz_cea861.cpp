// A CEA-861 extension block from a monitor: every decoder and the printed report. The
// block declares its own offsets and lengths; none may lead outside its 128 bytes.

#include "core/sys/display/EdidCea861.h"
#include "core/sys/display/EdidTimingDescriptor.h"
#include "core/sys/display/ModeDescriptions.h"
#include "core/sys/display/VideoTiming.h"
#include "tests/core/sys/display/Cea861BlockBuilder.h"
#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

using qx::sys::Cea861StandardTimingExtension;
using qx::sys::EDIDTimingDescriptor;
using qx::sys::VideoFormat;
using qx::sys::VideoTiming;
namespace test = qx::sys::test;

// Builds the block and takes the first Size bytes of its storage as the seed, the same number of
// bytes the target copies into `raw` and reads back as a block at 342.
qx::fuzz::Bytes BlockBytes(test::Cea861BlockBuilder const& builder) {
    const Cea861StandardTimingExtension block = builder.build();
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&block);
    return qx::fuzz::Bytes(raw, raw + Cea861StandardTimingExtension::Size);
}

// A detailed timing descriptor made from the timing of video code `vic` in RGB 4:4:4, so seeds
// carry descriptors the decoder can turn back into valid timings.
EDIDTimingDescriptor DtdOf(int vic) {
    return EDIDTimingDescriptor::createFromVideoTiming(VideoTiming(vic, VideoFormat::RGB444));
}

// Each road counts only blocks that pass isValid(), so a corpus of refused or garbled blocks
// cannot satisfy the replay.
qx::fuzz::MainRoad detailedRoad("a valid block whose detailed timings decoded");
qx::fuzz::MainRoad dataBlockRoad("a valid block whose data blocks gave timings");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly one block: shorter input is zero-filled, as a cut transfer would leave it.
    std::array<std::uint8_t, Cea861StandardTimingExtension::Size> raw{};
    // Copies at most one block and ignores bytes past it; a size of zero copies nothing and leaves
    // the all-zero block.
    std::copy_n(data, std::min(size, raw.size()), raw.begin());
    const Cea861StandardTimingExtension block(raw.data());

    // Taken before the other calls so that both roads below depend on the block's own validity,
    // not on what the decoders return.
    const bool valid = block.isValid();
    (void)block.getExpectedChecksum();
    (void)block.getNumberOfNativeDetailedTimingBlocks();
    (void)block.getNumberOfDataBlocks();
    (void)block.supportsBasicAudio();
    // Starts at zero because checkForExtendedEdidCount receives it by reference and may leave it
    // as it is.
    int count = 0;
    (void)block.checkForExtendedEdidCount(count);
    (void)block.isHdmiExtensionOverrideDataBlock();
    (void)block.isVideoCapabilityDataBlock();
    (void)block.rgbQuantisationSelectable();
    for (EDIDTimingDescriptor const& dtd : block.getDetailedTimingDescriptors()) {
        (void)dtd.toString();
    }
    // Asks for all eight indices whatever the block declares, so indices past its real detailed
    // timings are exercised too.
    for (std::size_t i = 0; i < 8; ++i) {
        (void)block.getDetailedTimingDescriptor(i);
    }
    // The one decoder whose output is checked: every timing it returns must report itself valid,
    // or the input is a finding.
    const std::vector<VideoTiming> detailed = block.getVideoTimingsFromDetailedTimingDescriptors();
    for (VideoTiming const& timing : detailed) {
        qx::fuzz::Check(timing.isValid(), "an invalid timing among the valid detailed timings");
    }
    // Only whether any timing came out matters here; it feeds the second road.
    const bool fromDataBlocks = !block.getVideoTimingsFromCeaExtensionDataBlocks().empty();
    qx::sys::ModeDescriptions descriptions;
    (void)block.toString(descriptions);
    (void)block.modeDescriptionsFromTimingDescriptors(descriptions);
    (void)block.flagsToString();
    (void)block.rawReservedDataBlockToString(static_cast<int>(size % 160) - 16);
    if (valid && !detailed.empty()) {
        detailedRoad.taken();
    }
    if (valid && fromDataBlocks) {
        dataBlockRoad.taken();
    }
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    // Detailed timings only, for video codes 16 and 4, with no data blocks.
    test::Cea861BlockBuilder dtdsOnly;
    dtdsOnly.flags = 0xF2;
    dtdsOnly.dtds = {DtdOf(16), DtdOf(4)};

    // One data block of each kind the builder knows, several extended ones, then a block with tag
    // 0 and no bytes, plus a single detailed timing.
    test::Cea861BlockBuilder everyKind;
    everyKind.block(test::VIDEO, {0x90, 0x10, 0x00})
        .block(test::AUDIO, {0x09, 0x07, 0x05, 0x15, 0x04, 0x50, 0x78, 0x00, 0x0A, 0xFF})
        .block(test::EXTENDED, {0, 0x40})
        .block(test::SPEAKER, {0x01, 0x00, 0x00})
        .block(test::EXTENDED, {15, 0x01})
        .block(test::EXTENDED, {14, 0x04})
        .block(test::VENDOR, {0x00, 0x00, 0x01, 0xAB})
        .block(0, {});
    everyKind.dtds = {DtdOf(97)};

    test::Cea861BlockBuilder hdmi;
    hdmi.block(test::VENDOR, {0x03, 0x0C, 0x00, 0x10, 0x00, 0x78, 0x20, 0x20, 0x01, 0x03})
        .block(test::VENDOR, {0xD8, 0x5D, 0xC4, 0x01, 0x78, 0x80, 0x03})
        .block(test::EXTENDED, {0x78, 0x03, 0x01})
        .block(test::EXTENDED, {13, 0x01, 0x02, 0x03})
        .block(test::VIDEO, {0x01, 0x02, 0x03, 0x84, 0x05, 0x5F, 0x60, 0x61});

    // The same blocks, but the detailed timings are declared to start at offset 126, two bytes
    // before the end of the 128-byte block.
    test::Cea861BlockBuilder badOffset = everyKind;
    badOffset.dtdOffset = 126;

    // WriteSeeds stores each as "seed-<name>" in the corpus directory.
    return {
        {"dtds-only", BlockBytes(dtdsOnly)},
        {"every-kind", BlockBytes(everyKind)},
        {"hdmi", BlockBytes(hdmi)},
        {"bad-offset", BlockBytes(badOffset)},
    };
}
