// A whole EDID, base block and extension blocks, as a monitor or an EDID file supplies
// it: the extension collection (direct or through a block map), every timing gatherer,
// the preferred timing and tiles, and the serialiser. An EDID written as hexadecimal text
// or as a file reads back as the same EDID.

#include "core/sys/display/DisplayIdEdidBaseExtension.h"
#include "core/sys/display/EdidCea861.h"
#include "core/sys/display/EdidSerialiser.h"
#include "core/sys/display/EdidVtbExtension.h"
#include "core/sys/display/edid.h"
#include "tests/core/sys/display/Cea861BlockBuilder.h"
#include "tests/core/sys/display/EdidImageBuilder.h"
#include "tests/core/sys/display/EdidTestImage.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/support/HiveSandbox.h"

#include <sstream>
#include <stdexcept>

namespace {

using qx::sys::EDID;
using qx::sys::EdidSerialiser;
using qx::sys::VideoTiming;
namespace edidtest = qx::sys::edidtest;

// Marked only when a binary input of 128 to 1024 bytes yields at least one collected extension
// block and also passes the serialiser round trips.
qx::fuzz::MainRoad extensionsRoad("an EDID with extension blocks read back from text and a file");
// Marked when an input outside the binary size range reads as hexadecimal text.
qx::fuzz::MainRoad hexRoad("an EDID read from hexadecimal text");

// The number of extension blocks collected.
std::size_t GatherTimings(EDID const& edid) {
    // Every gatherer's result is streamed into this sink so that each one runs and is printed. The
    // text itself is never checked.
    std::ostringstream sink;
    sink << edid.getVideoTimings() << edid.getDisplayPortVideoTimings() << edid.getEstablishedTimings()
         << edid.getDetailedTimings() << edid.getStandardTimings() << edid.getExtensionBlockTimings()
         << edid.getCea861TimingsFromDetailedTimingDescriptors() << edid.getCea861TimingsFromCeaExtensionDataBlocks();
    (void)edid.getCea861TimingsFromCeaExtensionDataBlocks();
    // Eight slots, the number of standard timing entries a base block holds in the EDID layout.
    for (std::size_t slot = 0; slot < 8; ++slot) {
        (void)edid.getStandardTimingCode(slot);
    }
    sink << edid.getPreferredTiming() << edid.getMonitorTileSpecification();
    (void)edid.hasPreferredTiming();
    (void)edid.supportsBasicAudio();
    (void)edid.requireHDMIComplianceMode();
    // Each extension type is collected separately, and the three counts are summed into the return
    // value.
    const std::size_t cea = edid.getEdidExtensions<qx::sys::Cea861StandardTimingExtension>().size();
    const std::size_t vtb = edid.getEdidExtensions<qx::sys::VideoTimingBlockExtension>().size();
    const std::size_t displayId = edid.getEdidExtensions<qx::sys::DisplayIdEdidBaseExtension>().size();
    // A binary input is at most 1024 bytes, which is 8 blocks of 128: the base block and at most 7
    // extensions.
    qx::fuzz::Check(displayId <= 7, "more extension blocks than an EDID holds");
    return cea + vtb + displayId;
}

// The EDID must survive two round trips: one through hexadecimal text and one through a file. Each
// reads into a fresh EDID and compares it with operator==.
void CheckSerialiser(EDID const& edid) {
    std::string text;
    EdidSerialiser::writeToHexString(edid, text);
    EDID fromText;
    qx::fuzz::Check(EdidSerialiser::readFromHexString(fromText, text), "hexadecimal text of an EDID does not read");
    qx::fuzz::Check(fromText == edid, "EDID differs after a round trip through hexadecimal text");
    (void)EdidSerialiser::getFileName(edid);

    // Static, so the path is built once per process and the same file is overwritten on every run.
    static const std::string file = qx::test::hiveSandboxDirectory() + "fuzz.edid";
    qx::fuzz::Check(EdidSerialiser::writeToFile(edid, file), "EDID file not written");
    EDID fromFile;
    qx::fuzz::Check(EdidSerialiser::readFromFile(fromFile, file) && fromFile == edid,
                    "EDID differs after a round trip through a file");
}

// Seeds must carry exactly the image, so the raw data is cut to getLength(). This relies on
// getLength() not exceeding the raw size.
std::vector<std::uint8_t> BytesOf(EDID const& edid) {
    const std::vector<std::uint8_t> raw = edid.getRawData();
    return {raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(edid.getLength())};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Inputs outside the range are read as text instead. For example, a 100-byte input or a
    // 2000-character hexadecimal string takes this branch.
    if (size < 128 || size > 1024) {
        // Hexadecimal text of any length instead.
        EDID edid;
        // The bytes are copied into a string by range, so the input needs no terminator.
        if (EdidSerialiser::readFromHexString(edid, std::string(data, data + size))) {
            (void)GatherTimings(edid);
            hexRoad.taken();
        }
        return 0;
    }
    // Only this binary path runs the serialiser checks and can mark extensionsRoad.
    const EDID edid(data, size);
    const std::size_t extensions = GatherTimings(edid);
    CheckSerialiser(edid);
    if (extensions != 0) {
        extensionsRoad.taken();
    }
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    const edidtest::Block base = edidtest::monitorBlock();
    const VideoTiming fhd(1920, 1080, 60, qx::sys::VideoFormat::RGB444);
    const VideoTiming uhd(3840, 2160, 30, qx::sys::VideoFormat::RGB444);
    // A CEA block holding one video data block that lists the three values 16, 4 and 97.
    const edidtest::Block cea = qx::sys::test::Cea861BlockBuilder().block(qx::sys::test::VIDEO, {16, 4, 97}).bytes();
    const edidtest::Block displayId =
        edidtest::currentDisplayIdBlock({fhd, uhd}, fhd, edidtest::twoByOneTile({1, 0}));
    const edidtest::Block vtb = edidtest::tagOnlyBlock(qx::sys::VideoTimingBlockExtension::TAG);
    edidtest::Block oldBase = base;
    oldBase[19] = 1; // revision 1.1: extensions are found through the block map
    // Text of more than 1024 characters, so the target reads it as text: five blocks.
    std::string hex;
    // Five blocks are 640 bytes, and at two hexadecimal characters per byte that is at least 1280
    // characters, which is over the binary limit.
    EdidSerialiser::writeToHexString(edidtest::imageOf(base, {cea, displayId, vtb, cea}), hex);
    return {
        {"cea", BytesOf(edidtest::imageOf(base, {cea}))},
        {"cea-displayid-vtb", BytesOf(edidtest::imageOf(base, {cea, displayId, vtb}))},
        {"block-map", BytesOf(edidtest::imageOf(oldBase, {edidtest::blockMap({0x02, 0x70}), cea, displayId}))},
        {"count-beyond-blocks", BytesOf(edidtest::imageOf(base, {cea}, 5))},
        {"hex-text", Bytes(hex.begin(), hex.end())},
    };
}
