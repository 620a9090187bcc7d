// A DisplayID extension block (Type I and VII timings, tiled-display topology) from a
// monitor: decoding, the report, and a round trip through the generator: what the
// generator places must decode to the same timings and tile.

#include "core/sys/display/DisplayIdEdidBaseExtension.h"
#include "core/sys/display/ModeDescriptions.h"
#include "core/sys/display/MonitorTileSpecification.h"
#include "core/sys/display/TiledDisplayTopologyDataBlock.h"
#include "core/sys/display/VideoTiming.h"
#include "core/sys/display/VideoTimingParsers.h"
#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <sstream>
#include <stdexcept>

namespace {

using qx::fuzz::Bytes;
using qx::sys::DisplayIdEdidBaseExtension;
using qx::sys::DisplayIdEdidBaseExtensionGenerator;
using qx::sys::MonitorTileSpecification;
using qx::sys::VideoTiming;
using Block = std::array<std::uint8_t, DisplayIdEdidBaseExtension::BLOCK_SIZE>;

// Marked taken in CheckRoundTrip only when the generator placed at least one timing and the
// decoded block gave them back within 10 kHz.
qx::fuzz::MainRoad timingsRoad("timings that came back alike through the generator");
// Marked taken in CheckRoundTrip only when the tile survived the round trip and is not
// NO_TILING_INFORMATION.
qx::fuzz::MainRoad tileRoad("a tile that came back alike through the generator");

DisplayIdEdidBaseExtension Decode(const std::uint8_t* block) {
    return DisplayIdEdidBaseExtension(block, qx::sys::createDisplayIdVideoTimingParsersFactory());
}

// Takes the vector by value, so the caller's list stays as it was; sorting and deduplicating both
// sides makes the round-trip comparison independent of descriptor order and repeats.
std::vector<VideoTiming> SortedUnique(std::vector<VideoTiming> timings) {
    qx::sys::ensureTimingsSortedUnique(timings);
    return timings;
}

// Type I descriptors, which the generator writes, carry the clock in 10 kHz units; Type
// VII ones in 1 kHz units.
bool SameTo10KHz(std::vector<VideoTiming> const& a, std::vector<VideoTiming> const& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Both lists must already be sorted the same way, since elements are paired by index.
    for (std::size_t i = 0; i < a.size(); ++i) {
        VideoTiming other = b[i];
        // The larger clock is subtracted from the smaller, so the unsigned difference cannot wrap.
        const std::uint32_t difference = a[i].pixelClockKHz > other.pixelClockKHz
                                             ? a[i].pixelClockKHz - other.pixelClockKHz
                                             : other.pixelClockKHz - a[i].pixelClockKHz;
        // With the copy's clock overwritten by a's, the equality below compares every other field
        // exactly. For example, 148500 against 148509 kHz passes, while 148500 against 148510
        // fails on the difference.
        other.pixelClockKHz = a[i].pixelClockKHz;
        if (difference >= 10 || !(other == a[i])) {
            return false;
        }
    }
    return true;
}

void CheckRoundTrip(DisplayIdEdidBaseExtension const& extension) {
    // Not const: the code after generate treats each timing missing from this vector after the
    // call as one the generator placed.
    std::vector<VideoTiming> timings = extension.getVideoTimingsFromDetailedTimingDescriptors();
    // Keeps the full decoded list, since `timings` may be altered by generate.
    const std::vector<VideoTiming> given = timings;
    const MonitorTileSpecification tile = extension.getTileSpecification();
    Bytes generated;
    try {
        generated = DisplayIdEdidBaseExtensionGenerator::generate(timings, extension.getPreferredVideoTiming(), tile);
    } catch (std::exception const&) {
        return; // more than a block holds, or a tile the encoder refuses
    }
    qx::fuzz::Check(generated.size() == DisplayIdEdidBaseExtension::BLOCK_SIZE, "generated block is not 128 bytes");
    std::vector<VideoTiming> placed;
    // A timing counts as placed when it appears in `given` but no longer in `timings`.
    for (VideoTiming const& timing : given) {
        if (std::find(timings.begin(), timings.end(), timing) == timings.end()) {
            placed.push_back(timing);
        }
    }
    const DisplayIdEdidBaseExtension again = Decode(generated.data());
    qx::fuzz::Check(again.isValid(), "generated block does not decode as valid");
    qx::fuzz::Check(again.getTileSpecification() == tile, "tile changed in a round trip");
    // Only the placed timings are expected back, not every decoded one, because a block may hold
    // fewer than were given.
    const std::vector<VideoTiming> decoded = SortedUnique(again.getVideoTimingsFromDetailedTimingDescriptors());
    if (!SameTo10KHz(decoded, SortedUnique(placed))) {
        // The message lists both sides, so a failing input shows which timing was lost or altered.
        std::ostringstream text;
        text << "timings changed in a round trip: placed ";
        for (VideoTiming const& timing : SortedUnique(placed)) {
            text << "[" << timing << "] ";
        }
        text << "decoded ";
        for (VideoTiming const& timing : decoded) {
            text << "[" << timing << "] ";
        }
        qx::fuzz::Fail(text.str());
    }
    if (!placed.empty()) {
        timingsRoad.taken();
    }
    if (tile != qx::sys::NO_TILING_INFORMATION) {
        tileRoad.taken();
    }
}

// Builds a data block with a three-byte header: the tag, a zero byte, then the payload length in
// one byte.
Bytes DataBlock(std::uint8_t tag, Bytes const& payload) {
    Bytes block{tag, 0x00, static_cast<std::uint8_t>(payload.size())};
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

// Gives the byte that brings the range's sum to a multiple of 256. For example, a sum of 0x1234
// keeps 0x34, and 0x100 - 0x34 = 0xCC. When the sum is already a multiple of 256, 0x100 casts to
// 0.
std::uint8_t NegatedSum(const std::uint8_t* first, const std::uint8_t* last) {
    return static_cast<std::uint8_t>(0x100 - (std::accumulate(first, last, 0u) & 0xFF));
}

// A section of length 121 holding `data`, both checksums right.
Bytes ExtensionBlock(Bytes const& data, std::uint8_t version = 0x20) {
    Block b{};
    b[0] = DisplayIdEdidBaseExtension::EXTENSION_TAG;
    b[1] = version;
    // Bytes 3 and 4 stay zero from the value-initialised array; the data starts at offset 5.
    b[2] = DisplayIdEdidBaseExtension::MAX_SECTION_LENGTH;
    std::copy(data.begin(), data.end(), b.begin() + 5);
    // The section checksum at byte 126 covers bytes 1 to 125. It is written before the block
    // checksum because byte 127 sums over it.
    b[5 + 121] = NegatedSum(b.data() + 1, b.data() + 5 + 121);
    b[127] = NegatedSum(b.data(), b.data() + 127);
    return Bytes(b.begin(), b.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Input shorter than a block is padded with zeros; only the first 128 bytes reach the decoder.
    Block raw{};
    std::copy_n(data, std::min(size, raw.size()), raw.begin());
    const DisplayIdEdidBaseExtension extension = Decode(raw.data());
    qx::sys::ModeDescriptions descriptions;
    std::ostringstream sink;
    // Streams into a sink that is never read, only so that every report path runs on arbitrary
    // bytes.
    sink << extension.toString(descriptions) << extension.extensionVersionToString() << extension.getTileSpecification();
    (void)extension.getPreferredVideoTiming();
    // The round trip is only asked of blocks the decoder accepts.
    if (extension.isValid()) {
        CheckRoundTrip(extension);
    }
    // The tiled-display block on its own, with a payload of any length.
    if (size > raw.size()) {
        // Every byte past the first block goes to the tiled-display block as its payload.
        const qx::sys::TiledDisplayTopologyDataBlock tiles(Bytes(data + raw.size(), data + size));
        sink << tiles;
    }
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    const Bytes typeVII1080p60 = {0x14, 0x44, 0x02, 0x04, 0x7F, 0x07, 0x17, 0x01, 0x57, 0x80,
                                  0x2B, 0x00, 0x37, 0x04, 0x2C, 0x00, 0x03, 0x00, 0x04, 0x00};
    Bytes preferred = typeVII1080p60;
    // A copy that differs only in byte 3, so the block holds two unequal descriptors.
    preferred[3] = 0x80;
    // Right half of a display of two 1920x2160 tiles.
    const Bytes rightHalf = {0x80, 0x10, 0x10, 0x00, 0x7F, 0x07, 0x6F, 0x08, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x41, 0x42, 0x43, 0xD2, 0x04, 0x15, 0x03, 0x00, 0x00};
    // A data block tagged 0x22 holding both descriptors, followed by one tagged 0x28 holding the
    // tile payload.
    Bytes twoTimingsAndTile = DataBlock(0x22, [&] {
        Bytes both = typeVII1080p60;
        both.insert(both.end(), preferred.begin(), preferred.end());
        return both;
    }());
    const Bytes tileBlock = DataBlock(0x28, rightHalf);
    twoTimingsAndTile.insert(twoTimingsAndTile.end(), tileBlock.begin(), tileBlock.end());

    std::vector<VideoTiming> timings = {VideoTiming(1920, 1080, 60, qx::sys::VideoFormat::RGB444),
                                        VideoTiming(1280, 720, 60, qx::sys::VideoFormat::RGB444)};
    const MonitorTileSpecification tile({1, 0}, {2, 1}, {1920, 2160}, "ABC_1234_789", false);
    // Output of the generator itself, so one seed already has the layout that CheckRoundTrip
    // produces.
    const Bytes typeI = DisplayIdEdidBaseExtensionGenerator::generate(timings, VideoTiming(1920, 1080, 60,
                                                                                       qx::sys::VideoFormat::RGB444),
                                                                      tile);
    Bytes withTilePayload = ExtensionBlock(twoTimingsAndTile);
    // Longer than one block, so this seed also reaches the tiled-display path.
    withTilePayload.insert(withTilePayload.end(), rightHalf.begin(), rightHalf.end());
    return {
        {"type-vii-and-tile", ExtensionBlock(twoTimingsAndTile)},
        {"type-i-generated", typeI},
        {"version-1", ExtensionBlock(twoTimingsAndTile, 0x10)},
        {"tile-payload", withTilePayload},
    };
}
