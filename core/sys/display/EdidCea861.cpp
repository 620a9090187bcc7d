/*
 * Decodes a CEA-861 extension block: the header bytes, the data block collection that runs from
 * byte 4 up to the DTD offset, and the detailed timing descriptors from that offset to the
 * checksum byte. dataBlockHeaders walks the collection and keeps only blocks whose payload fits;
 * the timing parsers then revisit those same offsets in order, so both walks must advance by
 * payload length plus one. One VicList is threaded through that walk: video data blocks append
 * each SVD's VIC, and a later YCbCr 4:2:0 capability map selects from them by position.
 */
#include "core/sys/display/EdidCea861.h"

#include <algorithm>
#include <cstring>

#include "core/sys/display/VendorSpecificDataBlock.h"

namespace qx::sys {

namespace {

constexpr std::size_t HEADER_BYTES = 4;
constexpr std::size_t CHECKSUM_INDEX = 127;
// Number of whole descriptors that fit between the header and the checksum byte;
// getDetailedTimingDescriptor rejects indexes at or past it.
constexpr std::size_t MAX_DETAILED_TIMINGS = (CHECKSUM_INDEX - HEADER_BYTES) / EDIDTimingDescriptor::Size;

constexpr std::uint8_t NATIVE_DTD_COUNT_MASK = 0x0F;
constexpr std::uint8_t BASIC_AUDIO = 0x40;
constexpr std::uint8_t QUANTISATION_SELECTABLE = 0x40;

namespace blockTag {
constexpr std::uint8_t VIDEO = 2;
constexpr std::uint8_t VENDOR_SPECIFIC = 3;
constexpr std::uint8_t EXTENDED = 7;
} // namespace blockTag

namespace extendedTag {
constexpr std::uint8_t VIDEO_CAPABILITY = 0;
constexpr std::uint8_t YCBCR420_VIDEO = 14;
constexpr std::uint8_t YCBCR420_CAPABILITY_MAP = 15;
constexpr std::uint8_t HDMI_EXTENSION_OVERRIDE = 120;
} // namespace extendedTag

// An extended-tag block with two payload bytes; the override and the video
// capability blocks are only recognised in that exact form.
constexpr std::uint8_t EXTENDED_HEADER_LENGTH_2 = 0xE2;

// Invalid timings are dropped silently, so a bad entry shortens the result rather than failing it.
void appendIfValid(std::vector<VideoTiming>& timings, VideoTiming const& timing) {
    if (timing.isValid()) {
        timings.push_back(timing);
    }
}

} // namespace

int VicFromShortVideoDescriptor(std::uint8_t svd) {
    // These codes carry no format and give 0.
    if (svd == 0 || svd == 128 || svd >= 254) {
        return 0;
    }
    // For 129 to 192 bit 7 marks a native format and the code is the low bits: 0x90 (144) gives
    // 16. Codes 193 to 253 are returned whole, as are 1 to 127.
    if (svd >= 129 && svd <= 192) {
        return svd - 128;
    }
    return svd;
}

Cea861StandardTimingExtension::Cea861StandardTimingExtension(const std::uint8_t* bytes) {
    if (bytes != nullptr) {
        // Relies on the struct being exactly 128 trivially copyable bytes laid out like the block,
        // which the header's static_asserts check. With null the default zero block stays.
        std::memcpy(static_cast<void*>(this), bytes, Size);
    }
}

// Maps a block index to its field: 4 to 126 land in data at index minus 4. Indexes past 127 are
// not guarded, and callers stay below 127.
std::uint8_t Cea861StandardTimingExtension::byteAt(std::size_t index) const {
    switch (index) {
    case 0:
        return tag;
    case 1:
        return revision;
    case 2:
        return dtdOffset;
    case 3:
        return flags;
    case CHECKSUM_INDEX:
        return checksum;
    default:
        return data[index - HEADER_BYTES];
    }
}

// Sums bytes 0 to 126, leaving out the checksum byte itself.
unsigned Cea861StandardTimingExtension::byteSum() const {
    unsigned sum = 0;
    for (std::size_t i = 0; i < CHECKSUM_INDEX; ++i) {
        sum += byteAt(i);
    }
    return sum;
}

bool Cea861StandardTimingExtension::isValid() const { return tag == TAG && isChecksumValid(); }

// The block is valid when all 128 bytes add up to a multiple of 256.
bool Cea861StandardTimingExtension::isChecksumValid() const { return ((byteSum() + checksum) & 0xFF) == 0; }

std::uint8_t Cea861StandardTimingExtension::getExpectedChecksum() const {
    // For a low sum byte of 0x37 this gives 0xC9. When the low byte is 0, 0x100 narrows to 0.
    return static_cast<std::uint8_t>(0x100 - (byteSum() & 0xFF));
}

std::uint8_t Cea861StandardTimingExtension::getNumberOfNativeDetailedTimingBlocks() const {
    // A DTD offset of 0 means the block holds no detailed timings, whatever the low nibble of the
    // flags says.
    return dtdOffset == 0 ? 0 : static_cast<std::uint8_t>(flags & NATIVE_DTD_COUNT_MASK);
}

bool Cea861StandardTimingExtension::hasDetailedTimingAt(std::size_t offset) const {
    // The whole descriptor must fit before the checksum byte, and a slot whose first two bytes are
    // both zero counts as empty.
    return offset >= HEADER_BYTES && offset + EDIDTimingDescriptor::Size <= CHECKSUM_INDEX &&
           (byteAt(offset) != 0 || byteAt(offset + 1) != 0);
}

EDIDTimingDescriptor Cea861StandardTimingExtension::getDetailedTimingDescriptor(std::size_t index) const {
    // The index bound keeps the offset arithmetic from wrapping.
    const std::size_t offset = dtdOffset + EDIDTimingDescriptor::Size * index;
    if (index >= MAX_DETAILED_TIMINGS || !hasDetailedTimingAt(offset)) {
        return EDIDTimingDescriptor::createBlankEDIDTimingDescriptor();
    }
    // The check above guarantees offset is at least 4 and the descriptor ends by byte 127, so the
    // data index and length stay inside the array.
    return EDIDTimingDescriptor::createFromBytes(&data[offset - HEADER_BYTES], EDIDTimingDescriptor::Size);
}

std::vector<EDIDTimingDescriptor> Cea861StandardTimingExtension::getDetailedTimingDescriptors() const {
    std::vector<EDIDTimingDescriptor> descriptors;
    // Stops at the first empty slot or at the first slot that would cross the checksum byte, so
    // descriptors after a gap are not read.
    for (std::size_t offset = dtdOffset; hasDetailedTimingAt(offset); offset += EDIDTimingDescriptor::Size) {
        descriptors.push_back(
            EDIDTimingDescriptor::createFromBytes(&data[offset - HEADER_BYTES], EDIDTimingDescriptor::Size));
    }
    return descriptors;
}

std::vector<VideoTiming> Cea861StandardTimingExtension::getVideoTimingsFromDetailedTimingDescriptors() const {
    std::vector<VideoTiming> timings;
    for (auto const& descriptor : getDetailedTimingDescriptors()) {
        appendIfValid(timings, videoTimingFrom(descriptor));
    }
    ensureTimingsSortedUnique(timings);
    return timings;
}

std::size_t Cea861StandardTimingExtension::collectionEnd() const {
    // A DTD offset past the checksum byte would let the walk leave the block.
    const std::size_t end = std::min<std::size_t>(dtdOffset, CHECKSUM_INDEX);
    // Offsets of 4 or less, including 0, leave no collection. An offset of 200 is clamped to 127,
    // which gives 123, the whole of data.
    return end <= HEADER_BYTES ? 0 : end - HEADER_BYTES;
}

std::vector<std::size_t> Cea861StandardTimingExtension::dataBlockHeaders() const {
    std::vector<std::size_t> headers;
    const std::size_t end = collectionEnd();
    for (std::size_t p = 0; p < end;) {
        // The header's low 5 bits give the payload length, so a block spans length plus one bytes.
        const std::size_t next = p + static_cast<std::size_t>(payloadLengthOf(data[p])) + 1;
        // A block whose declared payload runs past the collection is truncated:
        // it and anything after it are dropped rather than read from DTD bytes.
        if (next > end) {
            // With end 10, a block at 0 of length 3 moves to 4; a block at 4 of length 7 would end
            // at 12, so only offset 0 is kept.
            break;
        }
        headers.push_back(p);
        p = next;
    }
    return headers;
}

unsigned Cea861StandardTimingExtension::getNumberOfDataBlocks() const {
    return static_cast<unsigned>(dataBlockHeaders().size());
}

std::vector<VideoTiming> Cea861StandardTimingExtension::getVideoTimingsFromCeaExtensionDataBlocks() const {
    std::vector<VideoTiming> timings;
    // Shared across every block of the walk, so a capability map sees the SVDs of all video data
    // blocks that come before it.
    VicList vics;
    // Only the count is used: parseDataBlock returns the same next offset as the header walk, so
    // the loop steps onto each kept header in turn and never reaches a dropped block.
    const std::size_t count = dataBlockHeaders().size();
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        offset = parseDataBlock(offset, timings, vics);
    }
    return timings;
}

std::size_t Cea861StandardTimingExtension::parseDataBlock(std::size_t offset, std::vector<VideoTiming>& timings,
                                                          VicList& vics) const {
    const std::uint8_t header = data[offset];
    const int length = payloadLengthOf(header);
    // The top 3 bits of the header are the block tag.
    switch (tagOf(header)) {
    case blockTag::EXTENDED:
        parseExtendedBlock(timings, offset, length, vics);
        break;
    case blockTag::VENDOR_SPECIFIC:
        parseVendorSpecificDataBlock(timings, offset);
        break;
    case blockTag::VIDEO:
        parseVideoDataBlock(timings, offset + 1, length, VideoFormat::RGB444, vics);
        break;
    default:
        break;
    }
    // Returns the offset of the next block header, matching the step used by dataBlockHeaders.
    return offset + static_cast<std::size_t>(length) + 1;
}

void Cea861StandardTimingExtension::parseVideoDataBlock(std::vector<VideoTiming>& timings, std::size_t first,
                                                        int count, VideoFormat format, VicList& vics) const {
    for (int i = 0; i < count; ++i) {
        const int vic = VicFromShortVideoDescriptor(data[first + static_cast<std::size_t>(i)]);
        // Even VIC 0 takes its place: capability-map bits index SVD positions.
        vics.push_back(vic);
        // VideoTiming is built from the decoded VIC, so a zero VIC still pushes an entry but
        // yields a timing only if it is valid.
        appendIfValid(timings, VideoTiming(vic, format));
    }
}

void Cea861StandardTimingExtension::parseCapabilityMapDataBlock(std::vector<VideoTiming>& timings, std::size_t first,
                                                                int count, VicList const& vics) const {
    for (int i = 0; i < count; ++i) {
        const std::uint8_t bitmap = data[first + static_cast<std::size_t>(i)];
        for (std::size_t bit = 0; bit < 8; ++bit) {
            const std::size_t entry = 8 * static_cast<std::size_t>(i) + bit;
            // Bit b of payload byte i selects SVD 8i+b; a first byte of 0x05 selects entries 0 and
            // 2. Bits past the VICs collected so far are ignored.
            if ((bitmap & (1U << bit)) != 0 && entry < vics.size()) {
                appendIfValid(timings, VideoTiming(vics[entry], VideoFormat::YUV420));
            }
        }
    }
}

void Cea861StandardTimingExtension::parseVendorSpecificDataBlock(std::vector<VideoTiming>& timings,
                                                                 std::size_t offset) const {
    // Given the block's header byte, not its payload; the resulting timings are appended in the
    // order they come back.
    const auto hdmiTimings = VendorSpecificDataBlock(&data[offset]).getVideoTimings();
    timings.insert(timings.end(), hdmiTimings.begin(), hdmiTimings.end());
}

void Cea861StandardTimingExtension::parseExtendedBlock(std::vector<VideoTiming>& timings, std::size_t offset,
                                                       int length, VicList const& vics) const {
    // Without a payload byte there is no extended tag to read.
    if (length < 1) {
        return;
    }
    // The byte at offset+1 is the extended tag, so the extended payload starts one byte later and
    // is one byte shorter than the block's length.
    const std::size_t first = offset + 2;
    switch (data[offset + 1]) {
    case extendedTag::YCBCR420_CAPABILITY_MAP:
        parseCapabilityMapDataBlock(timings, first, length - 1, vics);
        break;
    case extendedTag::YCBCR420_VIDEO: {
        // These formats are YCbCr 4:2:0 only, so a capability map must not select them.
        VicList ownVics;
        parseVideoDataBlock(timings, first, length - 1, VideoFormat::YUV420, ownVics);
        break;
    }
    default:
        break;
    }
}

// Tests bit 0x40 of the header flags byte.
bool Cea861StandardTimingExtension::supportsBasicAudio() const { return (flags & BASIC_AUDIO) != 0; }

bool Cea861StandardTimingExtension::isHdmiExtensionOverrideDataBlock() const {
    // Only data[0] and data[1] are read, so only an override block placed first in the collection
    // is found.
    return data[0] == EXTENDED_HEADER_LENGTH_2 && data[1] == extendedTag::HDMI_EXTENSION_OVERRIDE;
}

// count is written only when true is returned; it takes the first payload byte after the extended
// tag.
bool Cea861StandardTimingExtension::checkForExtendedEdidCount(int& count) const {
    if (!isHdmiExtensionOverrideDataBlock()) {
        return false;
    }
    count = data[2];
    return true;
}

bool Cea861StandardTimingExtension::isVideoCapabilityHeaderAt(std::size_t offset) const {
    // Called only on headers from the walk, and a header of this form has two payload bytes, so
    // offset+1 and offset+2 lie inside the collection.
    return data[offset] == EXTENDED_HEADER_LENGTH_2 && data[offset + 1] == extendedTag::VIDEO_CAPABILITY;
}

bool Cea861StandardTimingExtension::isVideoCapabilityDataBlock() const {
    const auto headers = dataBlockHeaders();
    return std::any_of(headers.begin(), headers.end(),
                       [this](std::size_t offset) { return isVideoCapabilityHeaderAt(offset); });
}

bool Cea861StandardTimingExtension::rgbQuantisationSelectable() const {
    const auto headers = dataBlockHeaders();
    const auto last = std::find_if(headers.rbegin(), headers.rend(),
                                   [this](std::size_t offset) { return isVideoCapabilityHeaderAt(offset); });
    // When several capability blocks are present the last one decides; its first byte after the
    // extended tag carries the selectable bit.
    return last != headers.rend() && (data[*last + 2] & QUANTISATION_SELECTABLE) != 0;
}

} // namespace qx::sys
