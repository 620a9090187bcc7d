/*
 * Implements EdidUtils over std::span views, with file-local helpers doing the byte work. Each
 * public function first checks that the buffer holds one whole 128-byte block and otherwise
 * returns its neutral value, and each setter ends by recomputing byte 127 so the base block again
 * sums to 0 modulo 256. Descriptor lookups search only the four 18-byte slots of the base block;
 * extension blocks are only summed and printed.
 */
#include "mtt/EdidUtils.h"

#include "mtt/LittleEndian.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

namespace qx::vorn::qx3::mtt::edidutils {

namespace {

// The fixed eight-byte header with which every EDID base block starts.
constexpr std::array<std::uint8_t, 8> HEADER{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t SERIAL_NUMBER_OFFSET = 12;
constexpr std::size_t WEEK_OFFSET = 16;
constexpr std::size_t YEAR_OFFSET = 17;
constexpr std::size_t CHECKSUM_OFFSET = EdidUtils::BLOCK_SIZE - 1;
// The four 18-byte descriptor slots of the base block; the last ends at byte 126, just before the
// checksum byte.
constexpr std::array<std::size_t, 4> DESCRIPTOR_OFFSETS{54, 72, 90, 108};

// Within a display descriptor.
constexpr std::size_t TAG_OFFSET = 3;
constexpr std::size_t TEXT_OFFSET = 5;

constexpr char TEXT_END = '\n';
constexpr char TEXT_PAD = ' ';

constexpr std::size_t BYTES_PER_LINE = 8;

bool HoldsBlock(std::span<const std::uint8_t> edid) {
    return edid.size() >= EdidUtils::BLOCK_SIZE;
}

std::uint8_t ByteSum(std::span<const std::uint8_t> bytes) {
    // Summed in unsigned int and cut to 8 bits, which is the sum modulo 256.
    return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

std::uint8_t ChecksumOf(std::span<const std::uint8_t> block) {
    // The negated sum of bytes 0..126: if they sum to 0x1234, the low byte is 0x34 and the
    // checksum is 0xCC, so all 128 bytes sum to 0x100, which is 0 modulo 256.
    return static_cast<std::uint8_t>(0u - ByteSum(block.first(CHECKSUM_OFFSET)));
}

void FixBaseChecksum(std::span<std::uint8_t> edid) {
    edid[CHECKSUM_OFFSET] = ChecksumOf(edid);
}

// Display descriptors have a zero pixel clock where a detailed timing keeps a non-zero one,
// so a timing never matches, whatever its byte 3.
bool IsDisplayDescriptor(std::span<const std::uint8_t> descriptor, std::uint8_t tag) {
    return descriptor[0] == 0 && descriptor[1] == 0 && descriptor[2] == 0 && descriptor[TAG_OFFSET] == tag &&
           descriptor[TAG_OFFSET + 1] == 0;
}

std::optional<std::size_t> FindDescriptorOffset(std::span<const std::uint8_t> edid, std::uint8_t tag) {
    if (!HoldsBlock(edid)) {
        return std::nullopt;
    }
    for (std::size_t offset : DESCRIPTOR_OFFSETS) {
        if (IsDisplayDescriptor(edid.subspan(offset, EdidUtils::DESCRIPTOR_SIZE), tag)) {
            return offset;
        }
    }
    return std::nullopt;
}

void WriteSerialStringDescriptor(std::span<std::uint8_t> descriptor, const std::string& text) {
    // Bytes 0..4 become a display descriptor header, zero clock and zero reserved bytes, with the
    // serial string tag at byte 3.
    std::fill(descriptor.begin(), descriptor.begin() + TEXT_OFFSET, 0);
    descriptor[TAG_OFFSET] = EdidUtils::SERIAL_STRING_TAG;
    const auto field = descriptor.subspan(TEXT_OFFSET);
    std::fill(field.begin(), field.end(), TEXT_PAD);
    // In the 13-byte text field a 5-character text gives 5 characters, '\n', then 7 spaces; a
    // 13-character text fills it with no terminator.
    if (text.size() < field.size()) {
        field[text.size()] = TEXT_END;
    }
    std::copy(text.begin(), text.end(), field.begin());
}

void PrintByte(std::ostream& out, std::uint8_t value) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    out << DIGITS[value >> 4] << DIGITS[value & 0x0F] << ' ';
}

} // namespace

bool EdidUtils::SizeIsValid(std::size_t size) {
    // 128, 256 and 1024 pass; 0, 100 and 1152 fail.
    return size > 0 && size <= MAX_BLOCKS * BLOCK_SIZE && size % BLOCK_SIZE == 0;
}

bool EdidUtils::HeaderIsValid(std::span<const std::uint8_t> edid) {
    return HoldsBlock(edid) && std::equal(HEADER.begin(), HEADER.end(), edid.begin());
}

std::uint8_t EdidUtils::CalculateBlockChecksum(std::span<const std::uint8_t> block) {
    return HoldsBlock(block) ? ChecksumOf(block) : 0;
}

bool EdidUtils::CheckBlockChecksum(std::span<const std::uint8_t> block) {
    return HoldsBlock(block) && block[CHECKSUM_OFFSET] == ChecksumOf(block);
}

bool EdidUtils::CheckEdidChecksums(std::span<const std::uint8_t> edid) {
    // With 300 bytes, the blocks at 0 and 128 are summed and the last 44 bytes are skipped.
    for (std::size_t start = 0; start + BLOCK_SIZE <= edid.size(); start += BLOCK_SIZE) {
        // A block summed with its own checksum byte gives 0 exactly when that byte is right, so no
        // separate comparison is needed.
        if (ByteSum(edid.subspan(start, BLOCK_SIZE)) != 0) {
            return false;
        }
    }
    return true;
}

std::span<const std::uint8_t> EdidUtils::FindDescriptor(std::span<const std::uint8_t> edid, std::uint8_t tag) {
    const auto offset = FindDescriptorOffset(edid, tag);
    return offset ? edid.subspan(*offset, DESCRIPTOR_SIZE) : std::span<const std::uint8_t>{};
}

bool EdidUtils::SetSerialNumber(std::span<std::uint8_t> edid, std::uint32_t serial) {
    if (!HoldsBlock(edid)) {
        return false;
    }
    WriteLe32(&edid[SERIAL_NUMBER_OFFSET], serial);
    FixBaseChecksum(edid);
    return true;
}

std::uint32_t EdidUtils::GetSerialNumber(std::span<const std::uint8_t> edid) {
    return HoldsBlock(edid) ? ReadLe32(&edid[SERIAL_NUMBER_OFFSET]) : 0;
}

bool EdidUtils::SetSerialString(std::span<std::uint8_t> edid, const std::string& text) {
    if (!HoldsBlock(edid) || text.size() > SERIAL_STRING_MAX) {
        return false;
    }
    const auto serial = FindDescriptorOffset(edid, SERIAL_STRING_TAG);
    // Zeroing the whole descriptor leaves bytes 0..4 zero, which is exactly a descriptor of
    // FREE_DESCRIPTOR_TAG, so a later serial string can take the slot again.
    if (text.empty()) {
        if (serial) {
            const auto descriptor = edid.subspan(*serial, DESCRIPTOR_SIZE);
            std::fill(descriptor.begin(), descriptor.end(), 0);
            FixBaseChecksum(edid);
        }
        return true;
    }
    // An existing serial string descriptor is rewritten in place, else the first free slot is
    // used; with neither, the edit is refused before any byte changes.
    const auto slot = serial ? serial : FindDescriptorOffset(edid, FREE_DESCRIPTOR_TAG);
    if (!slot) {
        return false;
    }
    WriteSerialStringDescriptor(edid.subspan(*slot, DESCRIPTOR_SIZE), text);
    FixBaseChecksum(edid);
    return true;
}

bool EdidUtils::GetSerialString(std::span<const std::uint8_t> edid, std::string& text) {
    text.clear();
    const auto descriptor = FindDescriptor(edid, SERIAL_STRING_TAG);
    if (descriptor.empty()) {
        return false;
    }
    const auto field = descriptor.subspan(TEXT_OFFSET);
    // Without a '\n' the whole 13-byte field is the text, so a 13-character string reads back in
    // full.
    const auto end = std::find(field.begin(), field.end(), static_cast<std::uint8_t>(TEXT_END));
    text.assign(field.begin(), end);
    return true;
}

bool EdidUtils::SetManufacturingDate(std::span<std::uint8_t> edid, std::uint8_t week, std::uint32_t year) {
    if (!HoldsBlock(edid) || year < FIRST_YEAR || year > LAST_YEAR) {
        return false;
    }
    edid[WEEK_OFFSET] = week;
    // Year 1990 + n is stored as n, so the byte's 0..255 covers exactly the accepted years.
    edid[YEAR_OFFSET] = static_cast<std::uint8_t>(year - FIRST_YEAR);
    FixBaseChecksum(edid);
    return true;
}

void EdidUtils::GetManufacturingDate(std::span<const std::uint8_t> edid, std::uint8_t& week, std::uint32_t& year) {
    if (!HoldsBlock(edid)) {
        week = 0;
        year = 0;
        return;
    }
    week = edid[WEEK_OFFSET];
    year = FIRST_YEAR + edid[YEAR_OFFSET];
}

void EdidUtils::Print(std::span<const std::uint8_t> edid, std::ostream& out) {
    if (edid.empty()) {
        return;
    }
    if (!SizeIsValid(edid.size())) {
        // std::to_string keeps the size decimal whatever base the caller left the stream in.
        out << "ERROR: EDID size not valid (" << std::to_string(edid.size()) << ")\n";
        return;
    }
    // A line break after every 8th byte, and a second one after every 128th, give the empty line
    // between blocks.
    for (std::size_t i = 0; i < edid.size(); ++i) {
        PrintByte(out, edid[i]);
        if ((i + 1) % BYTES_PER_LINE == 0) {
            out << '\n';
        }
        if ((i + 1) % BLOCK_SIZE == 0) {
            out << '\n';
        }
    }
}

} // namespace qx::vorn::qx3::mtt::edidutils
