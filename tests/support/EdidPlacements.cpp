/*
 * Walks an EDID image block by block and lists every mode it advertises together with where it
 * sits, decoding the byte layouts directly. Reader keeps a view of the image and appends to one
 * list. It reads the base block first: established bits in table order, then the eight standard
 * codes, then the four 18-byte descriptors. Each later whole 128-byte block is then read as a VTB
 * or DisplayID block by its tag byte, and any other block is skipped. Timing descriptors get their
 * refresh from WholeRefreshHz over the decoded totals and clock, while standard codes and CVT
 * descriptors are read through the EdidCarriage helpers. An image shorter than one block gives an
 * empty list.
 */
#include "tests/support/EdidPlacements.h"

#include <algorithm>
#include <array>
#include <utility>

#include "tests/support/EdidCarriage.h"

namespace qx::test {

namespace {

constexpr std::size_t BLOCK = 128;

// Base block.
constexpr std::size_t ESTABLISHED = 35;
// Standard codes take bytes 38 to 53, two per slot. The four descriptors then take bytes 54 to 125
// (54 + 4 × 18 = 126), so none of these reads reaches byte 126 or 127.
constexpr std::size_t STANDARD_CODES = 38;
constexpr std::size_t STANDARD_SLOTS = 8;
constexpr std::size_t DESCRIPTORS = 54;
constexpr std::size_t DESCRIPTOR_SLOTS = 4;
constexpr std::size_t DTD_SIZE = 18;

// Extension tags.
constexpr std::uint8_t VTB_TAG = 0x10;
constexpr std::uint8_t DISPLAYID_TAG = 0x70;

// VTB block: counts in bytes 2 to 4, entries from byte 5, checksum in byte 127.
constexpr std::size_t VTB_ENTRIES = 5;
constexpr std::size_t CVT_SIZE = 3;
constexpr std::size_t STANDARD_SIZE = 2;

// DisplayID block: section length in byte 2, data blocks from byte 5.
constexpr std::size_t DISPLAYID_SECTION = 5;
// With data starting at byte 5, the cap of 121 puts the section's exclusive end at 126 however
// large byte 2 is.
constexpr std::size_t DISPLAYID_MAX_SECTION = 121;
constexpr std::size_t DATA_BLOCK_HEADER = 3;
constexpr std::uint8_t TYPE_I_TAG = 0x03;
constexpr std::size_t TYPE_I_SIZE = 20;
// Both descriptor kinds store the pixel clock in 10 kHz units.
constexpr std::uint64_t TYPE_I_CLOCK_UNIT_KHZ = 10;
constexpr std::uint64_t DTD_CLOCK_UNIT_KHZ = 10;

struct EstablishedBit {
    std::size_t byte;
    int bit;
    CodedMode mode;
};

// Each entry gives a byte offset from ESTABLISHED, a bit and the mode it stands for. The 17
// entries cover all 16 bits of bytes 35 and 36 and the top bit of byte 37, most significant first.
// Established modes are listed in this table's order.
constexpr std::array<EstablishedBit, 17> ESTABLISHED_BITS = {{
    {0, 7, {720, 400, 70}},   {0, 6, {720, 400, 88}},   {0, 5, {640, 480, 60}},   {0, 4, {640, 480, 67}},
    {0, 3, {640, 480, 72}},   {0, 2, {640, 480, 75}},   {0, 1, {800, 600, 56}},   {0, 0, {800, 600, 60}},
    {1, 7, {800, 600, 72}},   {1, 6, {800, 600, 75}},   {1, 5, {832, 624, 75}},   {1, 4, {1024, 768, 87}},
    {1, 3, {1024, 768, 60}},  {1, 2, {1024, 768, 70}},  {1, 1, {1024, 768, 75}},  {1, 0, {1280, 1024, 75}},
    {2, 7, {1152, 870, 75}},
}};

// CVT descriptor: rate bits of byte 2, normal blanking but for the last (reduced, 60 Hz).
constexpr std::array<std::pair<int, int>, 5> CVT_RATE_BITS = {{{4, 50}, {3, 60}, {2, 75}, {1, 85}, {0, 60}}};

// Reader does not own the image. Each read() call appends to the same m_modes, so one Reader is
// meant for a single read.
class Reader {
public:
    Reader(const std::uint8_t* image, std::size_t length) : m_image(image), m_length(length) {}

    std::vector<PlacedMode> read() {
        if (m_length < BLOCK) {
            return m_modes;
        }
        readBaseBlock();
        // offset + BLOCK <= m_length keeps a trailing partial block unread. The extension count in
        // the base block is not consulted; every whole block present is examined.
        for (std::size_t offset = BLOCK; offset + BLOCK <= m_length; offset += BLOCK) {
            const std::uint8_t* block = m_image + offset;
            if (block[0] == VTB_TAG) {
                readVtb(block);
            } else if (block[0] == DISPLAYID_TAG) {
                readDisplayId(block);
            }
        }
        return m_modes;
    }

private:
    void add(CodedMode mode, EdidPlacement placement) {
        m_modes.push_back({mode.width, mode.height, mode.refreshHz, placement});
    }

    void readBaseBlock() {
        for (EstablishedBit const& e : ESTABLISHED_BITS) {
            // Shift binds tighter than &, so this is (byte >> bit) & 1.
            if ((m_image[ESTABLISHED + e.byte] >> e.bit & 1) != 0) {
                add(e.mode, EdidPlacement::Established);
            }
        }
        readStandardCodes(m_image + STANDARD_CODES, STANDARD_SLOTS, EdidPlacement::StandardCode);
        for (std::size_t slot = 0; slot < DESCRIPTOR_SLOTS; ++slot) {
            readDtd(m_image + DESCRIPTORS + slot * DTD_SIZE, EdidPlacement::BaseBlockDtd);
        }
    }

    void readStandardCodes(const std::uint8_t* codes, std::size_t count, EdidPlacement placement) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* code = codes + STANDARD_SIZE * i;
            // Slots holding the unused pattern are skipped, so no mode is listed for them.
            if (!IsUnusedStandardCode(code[0], code[1])) {
                add(ReadStandardCode(code[0], code[1]), placement);
            }
        }
    }

    // 18 bytes: a zero clock marks a display descriptor; only a progressive timing with
    // digital separate sync is a timing.
    void readDtd(const std::uint8_t* d, EdidPlacement placement) {
        // Little-endian 16-bit count of 10 kHz. For example, bytes 0x02 0x3A give 0x3A02 = 14850,
        // so 148500 kHz.
        const std::uint64_t clockKHz = (d[0] | d[1] << 8) * DTD_CLOCK_UNIT_KHZ;
        // A zero clock marks a display descriptor rather than a timing. A set bit 7 of byte 17
        // (interlace) or sync bits 4..3 other than 0b11 also cause the descriptor to be passed
        // over.
        if (clockKHz == 0 || (d[17] & 0x80) != 0 || (d[17] >> 3 & 3) != 3) {
            return;
        }
        // Each count has 12 bits: the low 8 sit in their own byte and the high 4 in a shared
        // nibble of byte 4 or byte 7 (active high, blank low). For 3840 the low byte is 0x00 and
        // the high nibble is 0xF.
        const int hActive = d[2] | (d[4] >> 4) << 8;
        const int hBlank = d[3] | (d[4] & 0x0F) << 8;
        const int vActive = d[5] | (d[7] >> 4) << 8;
        const int vBlank = d[6] | (d[7] & 0x0F) << 8;
        // The totals are active plus blank, without the border fields.
        add({hActive, vActive, WholeRefreshHz(hActive + hBlank, vActive + vBlank, clockKHz)}, placement);
    }

    void readCvtDescriptor(const std::uint8_t* d) {
        // Lines are stored as lines / 2 − 1 in 12 bits: the low 8 bits in byte 0 and the high
        // nibble of byte 1. For 2160 the stored value is 1079 = 0x437, and (0x437 × 2) + 2 = 2160.
        const int lines = ((d[1] >> 4) << 8 | d[0]) * 2 + 2;
        // Bits 3..2 of byte 1 select the aspect. The width is derived from lines and aspect rather
        // than stored.
        const int width = CvtDescriptorWidth(lines, d[1] >> 2 & 3);
        if (width == 0) {
            return; // aspect bits that name no ratio advertise nothing
        }
        // One mode is added per set rate bit, in the order of CVT_RATE_BITS. A descriptor with
        // both the normal and the reduced 60 Hz bits set therefore yields two 60 Hz entries.
        for (auto const& [bit, rate] : CVT_RATE_BITS) {
            if ((d[2] >> bit & 1) != 0) {
                add({width, lines, rate}, EdidPlacement::VtbCvtDescriptor);
            }
        }
    }

    // Entries past the block's 122 data bytes are not read.
    void readVtb(const std::uint8_t* block) {
        const std::size_t dtds = block[2];
        const std::size_t cvts = block[3];
        const std::size_t codes = block[4];
        // Every entry must end by byte 126, the block's last byte being excluded; otherwise the
        // whole block is skipped. For example, six DTDs need 5 + 108 = 113 bytes and are read,
        // while seven need 131 and nothing in the block is read.
        if (VTB_ENTRIES + DTD_SIZE * dtds + CVT_SIZE * cvts + STANDARD_SIZE * codes > BLOCK - 1) {
            return;
        }
        // DTDs, CVT descriptors and standard codes follow one another with no gaps, so one cursor
        // walks all three kinds.
        const std::uint8_t* entry = block + VTB_ENTRIES;
        for (std::size_t i = 0; i < dtds; ++i, entry += DTD_SIZE) {
            readDtd(entry, EdidPlacement::VtbDtd);
        }
        for (std::size_t i = 0; i < cvts; ++i, entry += CVT_SIZE) {
            readCvtDescriptor(entry);
        }
        readStandardCodes(entry, codes, EdidPlacement::VtbStandardCode);
    }

    // Reads a little-endian 16-bit field stored minus one. The uint16 cast wraps a stored 0xFFFF
    // to 0 instead of 65536.
    static int plusOne(const std::uint8_t* word, int mask = 0xFFFF) {
        return static_cast<std::uint16_t>(((word[0] | word[1] << 8) & mask) + 1);
    }

    void readTypeI(const std::uint8_t* d) {
        // The clock is 24 bits, little-endian, in 10 kHz units.
        const std::uint64_t clockKHz = (d[0] | d[1] << 8 | d[2] << 16) * TYPE_I_CLOCK_UNIT_KHZ;
        // A zero clock, or a set bit 4 of byte 3, passes the descriptor over.
        if (clockKHz == 0 || (d[3] & 0x10) != 0) {
            return;
        }
        // Active counts are at bytes 4 and 12 and blank counts at 6 and 14. Totals are cut to 16
        // bits, so a sum past 65535 wraps.
        const int hActive = plusOne(d + 4);
        const int vActive = plusOne(d + 12);
        const int hTotal = static_cast<std::uint16_t>(hActive + plusOne(d + 6));
        const int vTotal = static_cast<std::uint16_t>(vActive + plusOne(d + 14));
        add({hActive, vActive, WholeRefreshHz(hTotal, vTotal, clockKHz)}, EdidPlacement::DisplayId);
    }

    void readDisplayId(const std::uint8_t* block) {
        // Byte 2 gives the section length, which is capped as noted above.
        const std::size_t end = DISPLAYID_SECTION + std::min<std::size_t>(block[2], DISPLAYID_MAX_SECTION);
        // The walk continues while a whole 3-byte data block header still fits before the section
        // end.
        for (std::size_t p = DISPLAYID_SECTION; p + DATA_BLOCK_HEADER <= end;) {
            const std::uint8_t tag = block[p];
            const std::size_t length = block[p + 2];
            // A zero tag with zero length is treated as padding and ends the walk. So does a data
            // block whose payload would overrun the section; nothing after it is read.
            if ((tag == 0 && length == 0) || p + DATA_BLOCK_HEADER + length > end) {
                return;
            }
            if (tag == TYPE_I_TAG && length % TYPE_I_SIZE == 0) {
                for (std::size_t d = 0; d < length; d += TYPE_I_SIZE) {
                    readTypeI(block + p + DATA_BLOCK_HEADER + d);
                }
            }
            p += DATA_BLOCK_HEADER + length;
        }
    }

    const std::uint8_t* m_image;
    std::size_t m_length;
    std::vector<PlacedMode> m_modes;
};

} // namespace

// Gives a readable name for each placement in test messages. A value outside the enumerators
// prints as "placement N".
std::ostream& operator<<(std::ostream& os, EdidPlacement placement) {
    switch (placement) {
    case EdidPlacement::Established:
        return os << "established bit";
    case EdidPlacement::StandardCode:
        return os << "standard code";
    case EdidPlacement::BaseBlockDtd:
        return os << "base-block DTD";
    case EdidPlacement::VtbDtd:
        return os << "VTB DTD";
    case EdidPlacement::VtbCvtDescriptor:
        return os << "VTB CVT descriptor";
    case EdidPlacement::VtbStandardCode:
        return os << "VTB standard code";
    case EdidPlacement::DisplayId:
        return os << "DisplayID";
    }
    return os << "placement " << static_cast<int>(placement);
}

// A fresh Reader per call, so no state is carried between images.
std::vector<PlacedMode> ReadPlacedModes(const std::uint8_t* image, std::size_t length) {
    return Reader(image, length).read();
}

} // namespace qx::test
