#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sys/display/ModeDescriptions.h"
#include "core/sys/display/MonitorTileSpecification.h"
#include "core/sys/display/TiledDisplayTopologyDataBlock.h"
#include "core/sys/display/VideoTiming.h"
#include "core/sys/display/VideoTimingParsers.h"
#include "core/sys/libutils/logger/Logged.h"

namespace qx::sys {

// One decoded DisplayID section carried in a 128-byte EDID extension block (tag
// 0x70). Copies share the decoded descriptors and tile block. Every length the
// section declares is checked against the block: a damaged section yields fewer
// data blocks, never a read outside the 128 bytes.
class DisplayIdEdidBaseExtension : public Logger::Logged {
public:
    static constexpr std::size_t BLOCK_SIZE = 128;
    static constexpr std::uint8_t EXTENSION_TAG = 0x70;
    static constexpr std::size_t SECTION_HEADER_SIZE = 5;
    static constexpr std::size_t DATA_BLOCK_HEADER_SIZE = 3;
    // The section checksum must precede the block checksum at byte 127.
    static constexpr std::uint8_t MAX_SECTION_LENGTH = 121;

    // Decodes all 128 bytes at `block`, whatever their tag or checksums; the factory
    // is used during construction only.
    DisplayIdEdidBaseExtension(const std::uint8_t* block, std::unique_ptr<VideoTimingParsersFactory> factory);

    // Walks the data blocks from `start` up to `end`; `end` is cut to the section's
    // last possible byte (126).
    void parseBlocks(const std::uint8_t* block, std::size_t start, std::size_t end,
                     VideoTimingParsersFactory const& factory);
    // `sectionChecksumOffset` past 126 leaves no room for the section: its check fails.
    void verifyChecksums(const std::uint8_t* block, std::size_t sectionChecksumOffset);

    [[nodiscard]] bool isValid() const;
    [[nodiscard]] std::uint8_t getExtensionVersion() const;
    // "2.0" for 0x20.
    [[nodiscard]] std::string extensionVersionToString() const;
    [[nodiscard]] std::vector<VideoTiming> getVideoTimingsFromDetailedTimingDescriptors() const;
    // The default timing when no preferred descriptor gives a valid one.
    [[nodiscard]] VideoTiming getPreferredVideoTiming() const;
    [[nodiscard]] MonitorTileSpecification getTileSpecification() const;
    // The text dump; every descriptor's mode goes into `descriptions`.
    [[nodiscard]] std::string toString(ModeDescriptions& descriptions) const;

private:
    void addDataBlock(std::vector<std::uint8_t> const& payload, std::uint8_t tag,
                      VideoTimingParsersFactory const& factory);

    std::uint8_t m_extensionTag = 0;
    std::uint8_t m_version = 0;
    std::uint8_t m_sectionLength = 0;
    std::uint8_t m_productType = 0;
    std::uint8_t m_extensionCount = 0;
    bool m_sectionChecksumValid = false;
    bool m_edidChecksumValid = false;
    bool m_fillValid = false;
    VideoTimingDescriptors m_descriptors;
    std::shared_ptr<TiledDisplayTopologyDataBlock> m_tiledDisplayTopology;
};

// Builds DisplayID extension blocks of Type I timings and a tiled-display block.
class DisplayIdEdidBaseExtensionGenerator {
public:
    // One 128-byte block; the timings it placed leave `timings`. Throws
    // std::length_error when the timings and the tile block overflow the section,
    // and the tile encoding's exceptions; `timings` is then left as it was.
    [[nodiscard]] static std::vector<std::uint8_t> generate(std::vector<VideoTiming>& timings,
                                                            VideoTiming const& preferred,
                                                            MonitorTileSpecification const& tiles);

    static void createTimingBlocks(std::vector<std::uint8_t>& bytes, std::vector<VideoTiming>& timings,
                                   VideoTiming const& preferred);
    // 20 when a descriptor was appended, else 0 (an invalid timing, one the fields
    // cannot hold, or no room).
    static std::size_t addTimingBlock(std::vector<std::uint8_t>& bytes, VideoTiming const& timing, bool preferred);
    static void createTileSpec(std::vector<std::uint8_t>& bytes, MonitorTileSpecification const& tiles);
    static void createInteriorFill(std::vector<std::uint8_t>& bytes);
    static void createChecksums(std::vector<std::uint8_t>& bytes);
};

} // namespace qx::sys
