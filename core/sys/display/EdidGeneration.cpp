/*
 * Builds an EDID image from a monitor identity and a list of display modes. EDID::create removes
 * modes with the same timing, then drives one EdidImageBuilder through a fixed order: identity
 * fields, the descriptors, placement of each mode as an established bit, a standard code or a
 * queued VTB or DisplayID mode, then the VTB blocks and the DisplayID blocks. Extension blocks are
 * written from block 2 on while their tags are recorded, and finish moves a lone block into block
 * 1 or puts a block map there, then sets the count, length and checksum. The queues filled by
 * placeModes are read by the two block writers, so that order must hold.
 */
#include "core/sys/display/EdidGeneration.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <tuple>

#include "core/sys/display/CvtDescriptor.h"
#include "core/sys/display/DisplayIdEdidBaseExtension.h"
#include "core/sys/display/DisplayIdVideoTimingTypeIDescriptor.h"
#include "core/sys/display/DisplayModes.h"
#include "core/sys/display/EdidFeatureSupportParser.h"
#include "core/sys/display/EdidVtbExtension.h"
#include "core/sys/display/EstablishedTimings.h"
#include "core/sys/display/edid.h"

namespace qx::sys {

namespace {

using EdidConstants::BLOCK_SIZE;
using EdidConstants::MAX_EXTENSION_BLOCKS;
using namespace EdidConstants::BaseBlock;
namespace ExtensionTag = EdidConstants::ExtensionTag;
namespace Tag = EdidConstants::MonitorDescriptor;

// "QXV", for a monitor type without a vendor code of its own.
constexpr std::uint8_t DEFAULT_VENDOR_HIGH = 0x47;
constexpr std::uint8_t DEFAULT_VENDOR_LOW = 0x16;
constexpr std::uint8_t EDID_REVISION = 4;
constexpr std::uint8_t ANALOGUE_INPUT = 0x00;
constexpr std::uint8_t GAMMA_NOT_GIVEN = 0xFF;
constexpr std::size_t DESCRIPTOR_TAG = 3;
constexpr std::size_t DESCRIPTOR_TEXT = 5;
constexpr std::size_t DESCRIPTOR_TEXT_SIZE = 13;
constexpr std::uint8_t TEXT_END = 0x0A;
constexpr std::uint8_t TEXT_PAD = 0x20;
// A side longer than this cannot go in a detailed timing descriptor, so routeToExtension sends
// such a mode to DisplayID.
constexpr std::uint16_t LARGEST_DTD_SIDE = 4095;
// Block 1 is kept for the block map until the extensions are counted.
constexpr std::size_t FIRST_MAPPED_BLOCK = 2;

// Returns the byte that makes all 128 bytes sum to zero modulo 256: for a sum of 0x1234 over the
// first 127 bytes it gives 0xCC, and 0x34 + 0xCC = 0x100.
std::uint8_t checksumOf(const std::uint8_t* block) {
    return static_cast<std::uint8_t>(0x100 - std::accumulate(block, block + BLOCK_SIZE - 1, 0u));
}

VideoTiming cvtTiming(DisplayMode const& mode, CvtBlanking::Enum blanking) {
    return VideoTiming(CvtMode{mode.width, mode.height, mode.refreshHz, blanking}, VideoFormat::RGB444);
}

// Largest width first, as the mode order runs backwards.
void sortDescending(std::vector<DisplayMode>& modes) {
    std::sort(modes.begin(), modes.end(), [](DisplayMode const& a, DisplayMode const& b) { return b < a; });
}

// Every timing of a mode is made from its numbers as unsigned 16-bit, so a mode whose
// numbers do not fit is not placed.
bool fitsSixteenBits(DisplayMode const& mode) {
    return sizeAndRateFitSixteenBits(mode.width, mode.height, mode.refreshHz);
}

bool vesaTiming(DisplayMode const& mode, VideoTiming& timing) {
    return timing.vesaInit(static_cast<std::uint16_t>(mode.width), static_cast<std::uint16_t>(mode.height),
                           static_cast<std::uint16_t>(mode.refreshHz));
}

// Zeroes the whole descriptor, sets the tag at byte 3 and copies at most 13 text bytes from byte
// 5; a longer text is cut, and no end marker is added here.
void putText(std::uint8_t* descriptor, std::uint8_t tag, std::string const& text) {
    std::fill(descriptor, descriptor + EDIDMonitorDescriptor::Size, 0x00);
    descriptor[DESCRIPTOR_TAG] = tag;
    const std::size_t length = std::min(text.size(), DESCRIPTOR_TEXT_SIZE);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), descriptor + DESCRIPTOR_TEXT);
}

// Mode list step: of modes whose known timing is the same only the first stays.
std::vector<DisplayMode> distinctTimingModes(std::vector<DisplayMode> const& modes) {
    std::vector<DisplayMode> kept;
    // Only neighbours are compared, so two modes with the same timing both stay if another mode
    // lies between them in the order from SortedUniqueModes.
    for (DisplayMode const& mode : SortedUniqueModes(modes)) {
        if (!fitsSixteenBits(mode)) {
            continue;
        }
        if (kept.empty() || !modeTimingIsSame(kept.back(), mode)) {
            kept.push_back(mode);
        }
    }
    return kept;
}

// Fills one image block by block, never past the eighth block.
class EdidImageBuilder {
public:
    EdidImageBuilder(MonitorTileSpecification const& tiles, CvtBlanking::Enum blanking)
        : m_tiles(tiles), m_blanking(blanking) {}

    void writeIdentity(display::MonitorId const& id, geometry::Dimension_<int> const& screenSizeCm) {
        std::copy(HEADER.begin(), HEADER.end(), m_edid.raw.begin());
        const auto vendorHigh = static_cast<std::uint8_t>(id.type.vendorCode >> 8);
        const auto vendorLow = static_cast<std::uint8_t>(id.type.vendorCode & 0xFF);
        // Each vendor byte that is zero is replaced on its own by its default byte.
        raw(MANUFACTURER_CODE) = vendorHigh != 0 ? vendorHigh : DEFAULT_VENDOR_HIGH;
        raw(MANUFACTURER_CODE + 1) = vendorLow != 0 ? vendorLow : DEFAULT_VENDOR_LOW;
        // The product code takes two bytes and the serial number four, lowest byte first.
        putLittleEndian(PRODUCT_CODE, id.type.productCode, 2);
        putLittleEndian(SERIAL_NUMBER, id.serialNumber, SERIAL_NUMBER_SIZE);
        raw(WEEK) = id.week;
        // The year is stored as an offset from YEAR_BASE, cut to 8 bits.
        raw(YEAR) = static_cast<std::uint8_t>(id.year - YEAR_BASE);
        raw(VERSION) = 1;
        raw(REVISION) = EDID_REVISION;
        raw(VIDEO_INPUT_DEFINITION) = ANALOGUE_INPUT;
        raw(SCREEN_WIDTH_CM) = static_cast<std::uint8_t>(screenSizeCm.width);
        raw(SCREEN_HEIGHT_CM) = static_cast<std::uint8_t>(screenSizeCm.height);
        raw(GAMMA) = GAMMA_NOT_GIVEN;
    }

    void writeDescriptors(display::MonitorId const& id, std::vector<DisplayMode> const& modes,
                          DisplayMode const& preferred) {
        std::size_t slot = 0;
        const VideoTiming timing = preferredDescriptorTiming(modes, preferred);
        if (timing.isValid()) {
            // The feature byte is set only when a detailed timing goes in slot 0, and then to the
            // default EdidFeatureSupport byte, which holds only the preferred-timing bit.
            raw(FEATURE_SUPPORT) = EdidFeatureSupport().asByte();
            const EDIDTimingDescriptor dtd = EDIDTimingDescriptor::createFromVideoTiming(timing);
            std::copy(dtd.bytes.begin(), dtd.bytes.end(), descriptor(slot++));
        }
        EDIDMonitorDescriptor name;
        fillEdidMonitorDescriptor(name, id.type.name);
        // The name takes the next slot, slot 0 when no preferred timing was found, and the serial
        // text follows it.
        std::copy(name.bytes.begin(), name.bytes.end(), descriptor(slot++));
        putText(descriptor(slot), Tag::SerialNumber, id.serialText);
    }

    // Established bit, standard code, else the VTB or the DisplayID list. A mode
    // without a valid timing, or one that no block can carry, is left out.
    void placeModes(std::vector<DisplayMode> const& modes) {
        std::size_t standardCodes = 0;
        for (DisplayMode const& mode : modes) {
            VideoTiming timing;
            // A mode without a valid VESA timing is dropped; one for which addEstablishedTiming
            // returns true needs nothing more.
            if (!vesaTiming(mode, timing) || !timing.isValid() ||
                addEstablishedTiming(timing, &raw(ESTABLISHED_TIMINGS))) {
                continue;
            }
            std::uint16_t code = 0;
            if (standardCodes < STANDARD_TIMING_SLOTS && StandardTimingCarries(cvtMode(mode), code)) {
                // Each code takes two bytes, so the third code lands at bytes 42 and 43.
                putLittleEndian(STANDARD_TIMINGS + 2 * standardCodes++, code, 2);
                continue;
            }
            routeToExtension(mode);
        }
        // Slots left over are filled with UNUSED_STANDARD_TIMING.
        for (; standardCodes < STANDARD_TIMING_SLOTS; ++standardCodes) {
            putLittleEndian(STANDARD_TIMINGS + 2 * standardCodes, UNUSED_STANDARD_TIMING, 2);
        }
    }

    void writeVtbBlocks() {
        if (m_vtbModes.empty()) {
            return;
        }
        for (VideoTimingBlockExtension const& block :
             VideoTimingBlockExtension::GenerateVTBlocks(toCvtModes(m_vtbModes, m_blanking))) {
            // Blocks that no longer fit are left out; VTB blocks are written first and so take
            // room before DisplayID.
            if (!hasRoom()) {
                return;
            }
            std::memcpy(nextBlock(ExtensionTag::VTB), &block, BLOCK_SIZE);
        }
    }

    void writeDisplayIdBlocks(DisplayMode const& preferred) {
        // Tile information alone is enough to write a DisplayID block, even with no modes.
        if (m_displayIdModes.empty() && m_tiles == NO_TILING_INFORMATION) {
            return;
        }
        sortDescending(m_displayIdModes);
        VideoTiming preferredTiming;
        std::vector<VideoTiming> timings;
        for (DisplayMode const& mode : m_displayIdModes) {
            // The preferred mode is passed to the generator on its own and is kept out of the
            // timings list.
            if (mode == preferred) {
                preferredTiming = cvtTiming(mode, m_blanking);
            } else {
                timings.push_back(cvtTiming(mode, m_blanking));
            }
        }
        // The generator never places a timing that its descriptor cannot hold.
        std::erase_if(timings, [](VideoTiming const& timing) {
            return !DisplayIdVideoTimingTypeIDescriptor::canCreateFromVideoTiming(timing);
        });
        std::size_t before = 0;
        // Each pass writes one block; the loop goes on while timings remain and the last pass
        // shortened the list, so a pass that places none ends it, as does running out of room.
        do {
            if (!hasRoom()) {
                return;
            }
            before = timings.size();
            const std::vector<std::uint8_t> block =
                DisplayIdEdidBaseExtensionGenerator::generate(timings, preferredTiming, m_tiles);
            std::copy(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(BLOCK_SIZE),
                      nextBlock(ExtensionTag::DISPLAYID));
        } while (!timings.empty() && timings.size() < before);
    }

    EDID finish() {
        std::uint8_t* first = m_edid.raw.data() + BLOCK_SIZE;
        // A lone extension goes straight into block 1 and block 2 is cleared; with several, block
        // 1 holds the block map.
        if (m_tags.size() == 1) {
            std::uint8_t* second = first + BLOCK_SIZE;
            std::copy(second, second + BLOCK_SIZE, first);
            std::fill(second, second + BLOCK_SIZE, 0x00);
        } else if (m_tags.size() > 1) {
            const EdidBlockMapExtension map(m_tags);
            std::copy(map.bytes.begin(), map.bytes.end(), first);
        }
        // The map counts as an extension: three tags give a count of 4 and a length of 128 × 5 =
        // 640 bytes, while no extensions give 0 and 128.
        const std::size_t count = m_tags.size() > 1 ? m_tags.size() + 1 : m_tags.size();
        raw(EXTENSION_COUNT) = static_cast<std::uint8_t>(count);
        m_edid.length = BLOCK_SIZE * (count + 1);
        // Only the base block checksum is set here, after every other base byte is final.
        raw(CHECKSUM) = checksumOf(m_edid.raw.data());
        return m_edid;
    }

private:
    std::uint8_t& raw(std::size_t offset) { return m_edid.raw[offset]; }

    // Descriptor slots follow each other from byte 54, each EDIDMonitorDescriptor::Size bytes
    // long.
    std::uint8_t* descriptor(std::size_t slot) {
        return &raw(DESCRIPTORS + slot * EDIDMonitorDescriptor::Size);
    }

    void putLittleEndian(std::size_t offset, std::uint32_t value, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            raw(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }

    [[nodiscard]] CvtMode cvtMode(DisplayMode const& mode) const {
        return CvtMode{mode.width, mode.height, mode.refreshHz, m_blanking};
    }

    // By the CVT timing with the caller's blanking: one too large for a detailed timing
    // descriptor goes to DisplayID, as does one whose VTB entry cannot be written.
    void routeToExtension(DisplayMode const& mode) {
        const VideoTiming cvt = cvtTiming(mode, m_blanking);
        // tooLargeForDtd holds only for a valid CVT timing; a mode not too large that the VTB can
        // carry goes there, otherwise to DisplayID if its descriptor can hold the timing, and else
        // nowhere.
        const bool tooLargeForDtd =
            cvt.isValid() && (cvt.pixelClockKHz >= EDIDTimingDescriptor::MaxPixelClock ||
                              mode.width > LARGEST_DTD_SIDE || mode.height > LARGEST_DTD_SIDE);
        if (!tooLargeForDtd && VideoTimingBlockExtension::CanCarry(cvtMode(mode))) {
            m_vtbModes.push_back(mode);
        } else if (DisplayIdVideoTimingTypeIDescriptor::canCreateFromVideoTiming(cvt)) {
            m_displayIdModes.push_back(mode);
        }
    }

    VideoTiming preferredDescriptorTiming(std::vector<DisplayMode> const& modes, DisplayMode const& preferred) const {
        // A preferred mode with zero width or height means no preferred timing and so no detailed
        // descriptor.
        if (preferred.width == 0 || preferred.height == 0) {
            return VideoTiming();
        }
        const VideoTiming timing = cvtTiming(preferred, m_blanking);
        if (fitsSixteenBits(preferred) && EDIDTimingDescriptor::holdsVideoTiming(timing)) {
            return timing;
        }
        // If the preferred mode's timing does not fit, the largest listed mode whose timing does
        // is used.
        return findPreferredModeForEdidTimingDescriptor(modes, m_blanking);
    }

    // Blocks 2 to 7 are free: with six tags, 2 + 6 = 8 exceeds 7, so there is no room.
    [[nodiscard]] bool hasRoom() const { return FIRST_MAPPED_BLOCK + m_tags.size() <= MAX_EXTENSION_BLOCKS; }

    std::uint8_t* nextBlock(std::uint8_t tag) {
        // The block index is 2 plus the tags so far, and the tag is recorded before the caller
        // fills the block.
        std::uint8_t* block = &raw((FIRST_MAPPED_BLOCK + m_tags.size()) * BLOCK_SIZE);
        m_tags.push_back(tag);
        return block;
    }

    EDID m_edid;
    // Refers to the caller's object, so the builder must not outlive it; EDID::create keeps both
    // within one call.
    MonitorTileSpecification const& m_tiles;
    const CvtBlanking::Enum m_blanking;
    std::vector<DisplayMode> m_vtbModes;
    std::vector<DisplayMode> m_displayIdModes;
    std::vector<std::uint8_t> m_tags; // of the blocks from block 2 on
};

} // namespace

void fillEdidMonitorDescriptor(EDIDMonitorDescriptor& descriptor, std::string const& text) {
    putText(descriptor.bytes.data(), Tag::MonitorName, text);
    // A text shorter than 13 bytes is ended by 0x0A and padded with 0x20: "ABC" fills bytes 5 to
    // 7, byte 8 gets 0x0A and the rest 0x20. A 13-byte text fills the field with no end marker.
    if (text.size() < DESCRIPTOR_TEXT_SIZE) {
        std::uint8_t* end = descriptor.bytes.data() + DESCRIPTOR_TEXT + text.size();
        *end = TEXT_END;
        std::fill(end + 1, descriptor.bytes.end(), TEXT_PAD);
    }
}

EdidBlockMapExtension::EdidBlockMapExtension(std::vector<std::uint8_t> const& tags) {
    bytes[0] = ExtensionTag::BLOCK_MAP;
    // At most 126 tags fit between the tag byte and the checksum byte.
    const std::size_t count = std::min(tags.size(), BLOCK_SIZE - 2);
    std::copy(tags.begin(), tags.begin() + static_cast<std::ptrdiff_t>(count), bytes.begin() + 1);
    // The checksum is set last, once all the tags are in place.
    bytes[BLOCK_SIZE - 1] = getExpectedChecksum();
}

std::uint8_t EdidBlockMapExtension::getExpectedChecksum() const { return checksumOf(bytes.data()); }

std::vector<CvtMode> toCvtModes(std::vector<DisplayMode> const& modes, CvtBlanking::Enum blanking) {
    std::vector<CvtMode> cvtModes;
    for (DisplayMode const& mode : modes) {
        cvtModes.push_back(CvtMode{mode.width, mode.height, mode.refreshHz, blanking});
    }
    // Sorting and then dropping entries equal on all four fields leaves each CVT mode once, in
    // ascending order.
    const auto key = [](CvtMode const& m) { return std::tie(m.width, m.height, m.refreshHz, m.blanking); };
    std::sort(cvtModes.begin(), cvtModes.end(), [&key](CvtMode const& a, CvtMode const& b) { return key(a) < key(b); });
    cvtModes.erase(std::unique(cvtModes.begin(), cvtModes.end(),
                               [&key](CvtMode const& a, CvtMode const& b) { return key(a) == key(b); }),
                   cvtModes.end());
    return cvtModes;
}

VideoTiming findPreferredModeForEdidTimingDescriptor(std::vector<DisplayMode> modes, CvtBlanking::Enum blanking) {
    // Largest first, so the first mode whose CVT timing fits in a detailed descriptor is the
    // largest that fits.
    sortDescending(modes);
    for (DisplayMode const& mode : modes) {
        const VideoTiming timing = cvtTiming(mode, blanking);
        if (EDIDTimingDescriptor::holdsVideoTiming(timing)) {
            return timing;
        }
    }
    return VideoTiming();
}

bool modeTimingIsSame(DisplayMode const& first, DisplayMode const& second) {
    VideoTiming firstTiming;
    VideoTiming secondTiming;
    // False if either mode has no VESA timing, so such modes never count as the same.
    return vesaTiming(first, firstTiming) && vesaTiming(second, secondTiming) && firstTiming == secondTiming;
}

EDID EDID::create(display::MonitorId const& id, std::vector<DisplayMode> const& modes, DisplayMode const& preferred,
                  geometry::Dimension_<int> const& screenSizeCm, MonitorTileSpecification const& tiles,
                  CvtBlanking::Enum blanking) {
    // Every later step works on this reduced list.
    const std::vector<DisplayMode> list = distinctTimingModes(modes);
    EdidImageBuilder builder(tiles, blanking);
    builder.writeIdentity(id, screenSizeCm);
    builder.writeDescriptors(id, list, preferred);
    builder.placeModes(list);
    builder.writeVtbBlocks();
    builder.writeDisplayIdBlocks(preferred);
    return builder.finish();
}

} // namespace qx::sys
