#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/sys/display/DisplayIdEdidBaseExtension.h"
#include "core/sys/display/MonitorTileSpecification.h"
#include "tests/core/sys/display/EdidTestImage.h"

// Whole EDID images, base block and extension blocks, for the tests of the
// members that look beyond the base block.
namespace qx::sys::edidtest {

inline Block withRevision(Block base, std::uint8_t revision) {
    base[19] = revision;
    return base;
}

// The base block with the count set to `count` (the number of blocks when
// negative) and its checksum repaired, then the blocks.
inline EDID imageOf(Block base, std::vector<Block> const& extensions, int count = -1) {
    base[126] = static_cast<std::uint8_t>(count < 0 ? static_cast<int>(extensions.size()) : count);
    repairChecksum(base.data());
    std::vector<std::uint8_t> bytes(base.begin(), base.end());
    for (Block const& block : extensions) {
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return EDID(bytes.data(), bytes.size());
}

// A block map naming the tags of blocks 2, 3, ... in its entries 1, 2, ...
inline Block blockMap(std::vector<std::uint8_t> const& tags) {
    Block map{};
    map[0] = 0xF0;
    std::copy(tags.begin(), tags.end(), map.begin() + 1);
    repairChecksum(map.data());
    return map;
}

inline Block tagOnlyBlock(std::uint8_t tag) {
    Block block{};
    block[0] = tag;
    repairChecksum(block.data());
    return block;
}

// A DisplayID block of Type I timings as the generator makes it (version 1.0), with
// a tiled-display block unless `tile` is NO_TILING_INFORMATION.
inline Block displayIdBlock(std::vector<VideoTiming> timings, VideoTiming const& preferred,
                            MonitorTileSpecification const& tile) {
    const std::vector<std::uint8_t> bytes = DisplayIdEdidBaseExtensionGenerator::generate(timings, preferred, tile);
    Block block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

// The tile at `index` of a display of two by one tiles.
inline MonitorTileSpecification twoByOneTile(geometry::Point_<int> index) {
    return MonitorTileSpecification(index, {2, 1}, {1920, 2160}, "ABC_1234_5678", false);
}

// The same block claiming another DisplayID version; both checksums stay right.
inline Block withDisplayIdVersion(Block block, std::uint8_t version) {
    const auto change = static_cast<std::uint8_t>(block[1] - version);
    block[1] = version;
    block[126] = static_cast<std::uint8_t>(block[126] + change); // the section checksum
    return block;
}

// Version 2.0: only such blocks give an EDID timings, a preferred timing and tiles.
inline Block currentDisplayIdBlock(std::vector<VideoTiming> timings, VideoTiming const& preferred,
                                   MonitorTileSpecification const& tile) {
    return withDisplayIdVersion(displayIdBlock(std::move(timings), preferred, tile), 0x20);
}

} // namespace qx::sys::edidtest
