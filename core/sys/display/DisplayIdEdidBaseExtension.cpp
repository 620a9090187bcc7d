#include "core/sys/display/DisplayIdEdidBaseExtension.h"

#include <algorithm>
#include <numeric>
#include <sstream>
#include <stdexcept>

#include "core/sys/display/DisplayIdVideoTimingTypeIDescriptor.h"
#include "core/sys/libutils/logger/Logger.h"

namespace qx::sys {

namespace {

// Byte 126 is where a maximal section (5 header bytes plus 121) puts its checksum; byte 127 is the
// EDID block checksum.
constexpr std::size_t SECTION_END = DisplayIdEdidBaseExtension::BLOCK_SIZE - 2; // section checksum at the latest
constexpr std::size_t BLOCK_CHECKSUM = DisplayIdEdidBaseExtension::BLOCK_SIZE - 1;
constexpr std::int32_t REPORT_DEPTH = 24;

unsigned sumOf(const std::uint8_t* first, const std::uint8_t* last) {
    // An unsigned sum; every caller keeps only its low byte.
    return std::accumulate(first, last, 0u);
}

bool isTiledDisplayTag(std::uint8_t tag) {
    return tag == TiledDisplayTopologyDataBlock::V13_BLOCK_TAG || tag == TiledDisplayTopologyDataBlock::V20_BLOCK_TAG;
}

std::uint8_t negatedSum(std::vector<std::uint8_t> const& bytes, std::size_t first) {
    // Two's complement of the low byte, so the bytes from `first` plus this one sum to 0 modulo
    // 256; a sum that is already 0 gives 0x100, which the cast turns into 0.
    return static_cast<std::uint8_t>(0x100 - (sumOf(bytes.data() + first, bytes.data() + bytes.size()) & 0xFF));
}

} // namespace

DisplayIdEdidBaseExtension::DisplayIdEdidBaseExtension(const std::uint8_t* block,
                                                       std::unique_ptr<VideoTimingParsersFactory> factory)
    : m_extensionTag(block[0]), m_version(block[1]), m_sectionLength(block[2]), m_productType(block[3]),
      m_extensionCount(block[4]) {
    // Bytes 1 to 4 (version, length, product type, extension count) precede the blocks, so the
    // blocks start at byte 5 and the section checksum sits at 5 + length.
    std::size_t const sectionEnd = SECTION_HEADER_SIZE + m_sectionLength;
    parseBlocks(block, SECTION_HEADER_SIZE, sectionEnd, *factory);
    // The checks run after parsing and do not stop it: a block with bad checksums is still
    // decoded, and isValid reports the failure.
    verifyChecksums(block, sectionEnd);
}

void DisplayIdEdidBaseExtension::parseBlocks(const std::uint8_t* block, std::size_t start, std::size_t end,
                                             VideoTimingParsersFactory const& factory) {
    // A declared length past 121 would run into the block checksum; clamping keeps every read
    // inside the 128 bytes.
    end = std::min(end, SECTION_END);
    // A block needs its header and at least one more byte to be read.
    for (std::size_t p = start; p + DATA_BLOCK_HEADER_SIZE < end;) {
        std::uint8_t const tag = block[p];
        // The block header is tag, revision and payload length; the revision byte is not read.
        std::uint8_t const length = block[p + 2];
        // A zero tag with zero length is taken as padding, and the rest of the section is not
        // walked.
        if (tag == 0 && length == 0) {
            return;
        }
        std::size_t const payloadStart = p + DATA_BLOCK_HEADER_SIZE;
        // Example: with end 126, a block at 120 declaring 10 bytes would need 123 + 10 = 133, so
        // decoding stops there and keeps the blocks already added.
        if (payloadStart + length > end) {
            QX_LOG(LoggerVerbosity::WARN) << QX_LOG_TEXT("DisplayID data block with tag ") << static_cast<int>(tag)
                                          << QX_LOG_TEXT(" and length ") << static_cast<int>(length)
                                          << QX_LOG_TEXT(" overruns its section");
            return;
        }
        addDataBlock({block + payloadStart, block + payloadStart + length}, tag, factory);
        p = payloadStart + length;
    }
}

void DisplayIdEdidBaseExtension::addDataBlock(std::vector<std::uint8_t> const& payload, std::uint8_t tag,
                                              VideoTimingParsersFactory const& factory) {
    // Every tag, not only timing tags, goes through the factory; its descriptors are appended in
    // block order.
    VideoTimingDescriptors found = factory.createParser(static_cast<VideoTimingType>(tag))->parse(payload);
    m_descriptors.insert(m_descriptors.end(), found.begin(), found.end());
    if (isTiledDisplayTag(tag)) {
        // A later tiled-display block replaces an earlier one.
        m_tiledDisplayTopology = std::make_shared<TiledDisplayTopologyDataBlock>(payload);
    }
}

void DisplayIdEdidBaseExtension::verifyChecksums(const std::uint8_t* block, std::size_t sectionChecksumOffset) {
    std::size_t const k = sectionChecksumOffset;
    // A zero offset is accepted without summing; the constructor always passes at least 5.
    if (k == 0) {
        m_sectionChecksumValid = true;
    } else {
        // The section sum covers bytes 1 through the checksum at k inclusive, leaving out the
        // extension tag.
        m_sectionChecksumValid = k <= SECTION_END && (sumOf(block + 1, block + k + 1) & 0xFF) == 0;
    }
    m_edidChecksumValid = (sumOf(block, block + BLOCK_SIZE) & 0xFF) == 0;
    // The bytes between the section checksum and the block checksum must be zero; at k of 126 or
    // more there are none to check.
    m_fillValid = k >= SECTION_END || std::all_of(block + k + 1, block + BLOCK_CHECKSUM,
                                                   [](std::uint8_t byte) { return byte == 0; });
}

bool DisplayIdEdidBaseExtension::isValid() const {
    return m_extensionTag == EXTENSION_TAG && m_extensionCount == 0 && m_sectionChecksumValid &&
           m_edidChecksumValid && m_fillValid;
}

std::uint8_t DisplayIdEdidBaseExtension::getExtensionVersion() const {
    return m_version;
}

std::string DisplayIdEdidBaseExtension::extensionVersionToString() const {
    // The high nibble is the major version and the low nibble the minor.
    return std::to_string(m_version >> 4) + "." + std::to_string(m_version & 0x0F);
}

std::vector<VideoTiming> DisplayIdEdidBaseExtension::getVideoTimingsFromDetailedTimingDescriptors() const {
    std::vector<VideoTiming> timings;
    for (auto const& descriptor : m_descriptors) {
        VideoTiming timing = descriptor->toVideoTiming();
        if (timing.isValid()) {
            timings.push_back(std::move(timing));
        }
    }
    return timings;
}

// The first preferred descriptor that converts to a valid timing wins; invalid preferred ones are
// skipped.
VideoTiming DisplayIdEdidBaseExtension::getPreferredVideoTiming() const {
    for (auto const& descriptor : m_descriptors) {
        if (!descriptor->isPreferred()) {
            continue;
        }
        VideoTiming timing = descriptor->toVideoTiming();
        if (timing.isValid()) {
            return timing;
        }
    }
    return VideoTiming();
}

MonitorTileSpecification DisplayIdEdidBaseExtension::getTileSpecification() const {
    if (!m_tiledDisplayTopology) {
        return NO_TILING_INFORMATION;
    }
    TiledDisplayTopologyDataBlock const& b = *m_tiledDisplayTopology;
    // The block's tile locations count from 1; subtracting 1 gives a zero-based index.
    geometry::Point_<int> const index{b.getHorizontalTileLocation() - 1, b.getVerticalTileLocation() - 1};
    geometry::Dimension_<int> const totalTiles{b.getTotalNumberOfHorizontalTiles(),
                                               b.getTotalNumberOfVerticalTiles()};
    geometry::Dimension_<int> const dimension{b.getHorizontalSize(), b.getVerticalSize()};
    std::string const topologyId = b.getVendorId() + "_" + std::to_string(b.getProductIdCode()) + "_" +
                                   std::to_string(b.getDisplaySerialNumber());
    // Only the scaled-to-fit behaviour marks the tile as able to show the whole display.
    bool const canFitEntireDisplay =
        b.getOnlyTileBehaviour() == TiledDisplayTopologyDataBlock::OnlyTileBehaviour::ScaledToFit;
    return MonitorTileSpecification(index, totalTiles, dimension, topologyId, canFitEntireDisplay);
}

std::string DisplayIdEdidBaseExtension::toString(ModeDescriptions& descriptions) const {
    std::ostringstream os;
    os << "Found " << m_descriptors.size() << " detailed timing descriptors in DisplayId (v"
       << extensionVersionToString() << ") extension\n";
    for (std::size_t i = 0; i < m_descriptors.size(); ++i) {
        VideoTiming const timing = m_descriptors[i]->toVideoTiming();
        m_descriptors[i]->print(os) << "\n";
        DisplayMode const mode = timing.getDisplayMode(REPORT_DEPTH);
        // Invalid descriptors are still entered, marked with their zero-based position in the
        // descriptor list.
        descriptions[mode] = timing.isValid() ? mode.toString()
                                              : mode.toString() + " - rejected: Detailed Timing descriptor #" +
                                                    std::to_string(i);
        os << "\n";
    }
    if (m_tiledDisplayTopology) {
        os << *m_tiledDisplayTopology;
    }
    return os.str();
}

// --- generator -----------------------------------------------------------------------------

namespace {

constexpr std::uint8_t GENERATED_VERSION = 0x10;
constexpr std::uint8_t TYPE_I_TIMING_TAG = static_cast<std::uint8_t>(VideoTimingType::DisplayIdTypeITiming);
constexpr std::uint8_t TYPE_I_REVISION = 1;
constexpr std::uint8_t TILED_DISPLAY_REVISION = 0;
constexpr std::size_t DESCRIPTOR_SIZE = 20;
// Descriptors must leave the two checksum bytes and at least one more byte.
constexpr std::size_t LAST_DESCRIPTOR_END = 125;

} // namespace

std::vector<std::uint8_t> DisplayIdEdidBaseExtensionGenerator::generate(std::vector<VideoTiming>& timings,
                                                                        VideoTiming const& preferred,
                                                                        MonitorTileSpecification const& tiles) {
    // The length is always 121, so the section checksum lands at byte 126 and the fill covers
    // everything between the last block and it.
    std::vector<std::uint8_t> bytes{DisplayIdEdidBaseExtension::EXTENSION_TAG, GENERATED_VERSION,
                                    DisplayIdEdidBaseExtension::MAX_SECTION_LENGTH, 0x00, 0x00};
    // The caller's list changes only once the block is complete: a failure loses no timing.
    std::vector<VideoTiming> remaining = timings;
    // createTimingBlocks removes placed timings from `remaining` only; the tile encoding can throw
    // before `timings` is touched.
    createTimingBlocks(bytes, remaining, preferred);
    createTileSpec(bytes, tiles);
    // Checked before fill and checksums. With five descriptors the timing block ends at 108,
    // leaving 18 bytes for the tile block and its header.
    if (bytes.size() > SECTION_END) {
        throw std::length_error("DisplayID section of " + std::to_string(bytes.size()) +
                                " bytes before the checksums (at most " + std::to_string(SECTION_END) + ")");
    }
    createInteriorFill(bytes);
    createChecksums(bytes);
    timings = std::move(remaining);
    return bytes;
}

void DisplayIdEdidBaseExtensionGenerator::createTimingBlocks(std::vector<std::uint8_t>& bytes,
                                                             std::vector<VideoTiming>& timings,
                                                             VideoTiming const& preferred) {
    if (timings.empty() && !preferred.isValid()) {
        return;
    }
    // Tag, revision and a length byte that is patched once the descriptors are known. The header
    // is written even when no descriptor then fits, leaving a block of length 0.
    bytes.insert(bytes.end(), {TYPE_I_TIMING_TAG, TYPE_I_REVISION, 0x00});
    std::size_t const lengthPosition = bytes.size() - 1;
    // The preferred timing goes first, with the preferred flag, and is not removed from `timings`.
    std::size_t appended = addTimingBlock(bytes, preferred, true);
    // The loop runs over a copy because entries are erased from `timings` while it runs; erase
    // removes the first equal entry, so duplicates are each placed and removed in turn while room
    // lasts.
    std::vector<VideoTiming> const candidates = timings;
    for (auto const& timing : candidates) {
        std::size_t const added = addTimingBlock(bytes, timing, false);
        if (added != 0) {
            timings.erase(std::find(timings.begin(), timings.end(), timing));
            appended += added;
        }
    }
    // At most five descriptors fit (8 + 5 * 20 = 108; a sixth would end at 128), so the length is
    // at most 100 and fits the byte.
    bytes[lengthPosition] = static_cast<std::uint8_t>(appended);
}

std::size_t DisplayIdEdidBaseExtensionGenerator::addTimingBlock(std::vector<std::uint8_t>& bytes,
                                                                VideoTiming const& timing, bool preferred) {
    // A timing the fields cannot hold would be written cut, as another timing.
    if (!DisplayIdVideoTimingTypeIDescriptor::canCreateFromVideoTiming(timing) ||
        bytes.size() + DESCRIPTOR_SIZE > LAST_DESCRIPTOR_END) {
        return 0;
    }
    std::vector<std::uint8_t> const descriptor = DisplayIdVideoTimingTypeIDescriptor(timing, preferred).toBytes();
    bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
    return descriptor.size();
}

void DisplayIdEdidBaseExtensionGenerator::createTileSpec(std::vector<std::uint8_t>& bytes,
                                                         MonitorTileSpecification const& tiles) {
    if (tiles == NO_TILING_INFORMATION) {
        return;
    }
    TiledDisplayTopologyDataBlock const block(tiles);
    std::vector<std::uint8_t> const& payload = block.getPayload();
    // Always written with the version 1.3 tag and revision 0.
    bytes.insert(bytes.end(), {TiledDisplayTopologyDataBlock::V13_BLOCK_TAG, TILED_DISPLAY_REVISION,
                               static_cast<std::uint8_t>(payload.size())});
    bytes.insert(bytes.end(), payload.begin(), payload.end());
}

void DisplayIdEdidBaseExtensionGenerator::createInteriorFill(std::vector<std::uint8_t>& bytes) {
    // generate has already refused anything longer than 126 bytes, so after this the vector is
    // exactly 126 bytes.
    if (bytes.size() < SECTION_END) {
        bytes.resize(SECTION_END, 0);
    }
}

void DisplayIdEdidBaseExtensionGenerator::createChecksums(std::vector<std::uint8_t>& bytes) {
    // The section checksum comes first, over bytes 1 to 125. The block checksum then covers bytes
    // 0 to 126, including it, so both sums close to 0 modulo 256 and the block is 128 bytes.
    bytes.push_back(negatedSum(bytes, 1));
    bytes.push_back(negatedSum(bytes, 0));
}

} // namespace qx::sys
