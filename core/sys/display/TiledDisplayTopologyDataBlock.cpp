/*
 * Reads and writes the payload of an EDID tiled display topology data block and prints it as a
 * report. A block wraps raw payload bytes, either given or encoded from a
 * MonitorTileSpecification. Every getter reads through byteAt, so a payload too short for a field
 * reads that field as zero bytes. The getters of counts, locations and sizes add one to the stored
 * field, with six-bit counts and locations split between a nibble in byte 1 or 2 and a two-bit
 * pair in byte 3. The stream operator prints tiles, bezels only when flagged, the topology id and
 * the behaviour flags, in that order.
 */
#include "core/sys/display/TiledDisplayTopologyDataBlock.h"

#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/sys/libutils/ObfuscatedString.h"

namespace qx::sys {

namespace {

// Byte offsets within the payload; the topology id spans bytes 13-15 for the vendor, 16-17 for the
// product and 18-21 for the serial.
constexpr std::size_t FLAGS = 0;
constexpr std::size_t TILE_COUNTS = 1;
constexpr std::size_t TILE_LOCATION = 2;
constexpr std::size_t HIGH_BITS = 3;
constexpr std::size_t WIDTH = 4;
constexpr std::size_t HEIGHT = 6;
constexpr std::size_t PIXEL_MULTIPLIER = 8;
constexpr std::size_t TOP_BEZEL = 9;
constexpr std::size_t BOTTOM_BEZEL = 10;
constexpr std::size_t RIGHT_BEZEL = 11;
constexpr std::size_t LEFT_BEZEL = 12;
constexpr std::size_t VENDOR = 13;
constexpr std::size_t VENDOR_LENGTH = 3;
constexpr std::size_t PRODUCT = 16;
constexpr std::size_t SERIAL = 18;

// Flag byte 0: bit 7 single enclosure, bit 6 bezel data present, bits 4-3 the tile-in-subset
// behaviour, bits 2-0 the only-tile behaviour.
constexpr std::uint8_t SINGLE_ENCLOSURE_BIT = 0x80;
constexpr std::uint8_t BEZEL_BIT = 0x40;
constexpr std::uint8_t SUBSET_BITS = 0x18;
constexpr unsigned SUBSET_SHIFT = 3;
constexpr std::uint8_t ONLY_TILE_BITS = 0x07;
// Ranges for writeBehaviour: the two-bit subset field names 0-1 and reserves 2-3; the three-bit
// only-tile field names 0-3 and reserves 4-7.
constexpr unsigned SUBSET_RESERVED_FROM = 2;
constexpr unsigned SUBSET_END = 4;
constexpr unsigned ONLY_TILE_RESERVED_FROM = 4;
constexpr unsigned ONLY_TILE_END = 8;

// Shifts of the two high bits of each six-bit count or location within byte 3.
constexpr unsigned H_COUNT_HIGH = 6;
constexpr unsigned V_COUNT_HIGH = 4;
constexpr unsigned H_LOCATION_HIGH = 2;
constexpr unsigned V_LOCATION_HIGH = 0;
constexpr unsigned HIGH_NIBBLE = 4;
constexpr unsigned LOW_NIBBLE = 0;

// Bits 3-0 and bits 5-4 of a six-bit value, for its nibble and its byte-3 pair.
std::uint8_t lowFour(unsigned value) { return static_cast<std::uint8_t>(value & 0x0F); }
// Example: 18 (binary 010010) gives lowFour 2 and highTwo 1, which shift 6 places at bits 7-6 for
// the horizontal count.
std::uint8_t highTwo(unsigned value, unsigned shift) {
    return static_cast<std::uint8_t>(((value >> 4) & 0x03) << shift);
}

// Stored counts and sizes are one less; in unsigned arithmetic, so that no
// caller-supplied value can overflow on the way to its cut field.
unsigned minusOne(int value) { return static_cast<unsigned>(value) - 1u; }

// Writes the low `length` bytes of value, least significant first, and drops the rest; offset +
// length must lie inside bytes.
void putLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Split at every '_' as a line reader splits lines: no empty part after a trailing one.
std::vector<std::string> splitAtUnderscores(std::string const& id) {
    std::vector<std::string> parts;
    std::istringstream in(id);
    // getline yields each part between underscores, including empty parts between adjacent ones;
    // an empty id yields no parts at all.
    for (std::string part; std::getline(in, part, '_');) {
        parts.push_back(part);
    }
    return parts;
}

// An id read from a block holds its three vendor bytes as they were, and they may
// be '_' or zero themselves: three characters and a '_' are taken as the vendor
// as they stand, so that such an id encodes back into the same bytes.
std::vector<std::string> splitTopologyId(std::string const& id) {
    // Example: "A_B_12_34" has '_' at index 3, so its vendor is "A_B" and the rest splits into
    // "12" and "34"; "ABC_12_34" gives "ABC", "12" and "34".
    if (id.size() > VENDOR_LENGTH && id[VENDOR_LENGTH] == '_') {
        std::vector<std::string> parts = splitAtUnderscores(id.substr(VENDOR_LENGTH + 1));
        parts.insert(parts.begin(), id.substr(0, VENDOR_LENGTH));
        return parts;
    }
    return splitAtUnderscores(id);
}

void encodeTopologyId(std::vector<std::uint8_t>& bytes, std::string const& id) {
    const std::vector<std::string> parts = splitTopologyId(id);
    // Parts after the third are ignored; fewer than three, including the none from an empty id,
    // throw before any byte is written.
    if (parts.size() < 3) {
        throw std::invalid_argument("Topology id \"" + id + "\" has " + std::to_string(parts.size()) +
                                    " parts (expected VENDOR_PRODUCT_SERIAL)");
    }
    // A vendor part shorter than three characters leaves zero bytes, as a C string would.
    for (std::size_t i = 0; i < VENDOR_LENGTH && i < parts[0].size(); ++i) {
        bytes[VENDOR + i] = static_cast<std::uint8_t>(parts[0][i]);
    }
    // std::stoi and std::stoll throw std::invalid_argument for a part with no leading number and
    // std::out_of_range beyond their types; values that parse are cut to their low 2 and 4 bytes.
    putLittleEndian(bytes, PRODUCT, static_cast<std::uint64_t>(std::stoi(parts[1])), 2);
    putLittleEndian(bytes, SERIAL, static_cast<std::uint64_t>(std::stoll(parts[2])), 4);
}

std::vector<std::uint8_t> encode(MonitorTileSpecification const& s) {
    // Zero-filled, so the bezel bytes, the subset behaviour and any vendor bytes left unwritten
    // stay zero.
    std::vector<std::uint8_t> bytes(TiledDisplayTopologyDataBlock::DATA_BLOCK_PAYLOAD_SIZE, 0);
    const auto onlyTile = s.canFitEntireDisplay ? TiledDisplayTopologyDataBlock::OnlyTileBehaviour::ScaledToFit
                                                : TiledDisplayTopologyDataBlock::OnlyTileBehaviour::NotDescribed;
    // Always marks a single enclosure and never sets the bezel flag; only canFitEntireDisplay
    // chooses between the two only-tile behaviours.
    bytes[FLAGS] = static_cast<std::uint8_t>(SINGLE_ENCLOSURE_BIT | static_cast<std::uint8_t>(onlyTile));
    const unsigned w = minusOne(s.totalTiles.width);
    const unsigned h = minusOne(s.totalTiles.height);
    const auto x = static_cast<unsigned>(s.index.x);
    const auto y = static_cast<unsigned>(s.index.y);
    // Example: 2x1 tiles at index (1,0), each 1920x2160, give bytes 1-3 as 0x10, 0x10, 0x00 and
    // bytes 4-7 as 0x7F, 0x07, 0x6F, 0x08, holding 1919 and 2159.
    bytes[TILE_COUNTS] = static_cast<std::uint8_t>(lowFour(w) << HIGH_NIBBLE | lowFour(h));
    bytes[TILE_LOCATION] = static_cast<std::uint8_t>(lowFour(x) << HIGH_NIBBLE | lowFour(y));
    bytes[HIGH_BITS] = static_cast<std::uint8_t>(highTwo(w, H_COUNT_HIGH) | highTwo(h, V_COUNT_HIGH) |
                                                 highTwo(x, H_LOCATION_HIGH) | highTwo(y, V_LOCATION_HIGH));
    putLittleEndian(bytes, WIDTH, minusOne(s.dimension.width), 2);
    putLittleEndian(bytes, HEIGHT, minusOne(s.dimension.height), 2);
    encodeTopologyId(bytes, s.topologyId);
    return bytes;
}

// Both behaviours share the meanings of 0 and 1; values from `reservedFrom` up
// to `end` are reserved, and a value at or beyond `end` has no name at all.
std::ostream& writeBehaviour(std::ostream& os, unsigned value, unsigned reservedFrom, unsigned end) {
    // A value at or beyond `end` prints nothing, leaving its label line without a value.
    if (value >= end) {
        return os;
    }
    if (value >= reservedFrom) {
        return os << QX_OBFUSCATED("Reserved").plain();
    }
    switch (value) {
    case 0:
        return os << QX_OBFUSCATED("Not described").plain();
    case 1:
        return os << QX_OBFUSCATED("Shown at the tile's location").plain();
    // Cases 2 and 3 are reached only for the only-tile behaviour, since subset values of 2 and 3
    // are already caught as reserved above.
    case 2:
        return os << QX_OBFUSCATED("Scaled to fit the entire display").plain();
    default:
        return os << QX_OBFUSCATED("Cloned to every tile").plain();
    }
}

// Widens a byte so that it streams as a number instead of as a character.
unsigned decimal(std::uint8_t value) { return value; }

void printTiles(std::ostream& os, TiledDisplayTopologyDataBlock const& b) {
    os << QX_OBFUSCATED("Tiled Display Topology").plain() << std::endl;
    os << QX_OBFUSCATED("======================").plain() << std::endl;
    os << QX_OBFUSCATED("\tNumber of tiles\t\t: ").plain() << decimal(b.getTotalNumberOfHorizontalTiles())
       << QX_OBFUSCATED("x").plain() << decimal(b.getTotalNumberOfVerticalTiles()) << std::endl;
    os << QX_OBFUSCATED("\tTile location\t\t: ").plain() << decimal(b.getHorizontalTileLocation())
       << QX_OBFUSCATED(",").plain() << decimal(b.getVerticalTileLocation()) << std::endl;
    // The sizes are already 16-bit and stream as numbers without widening.
    os << QX_OBFUSCATED("\tTile size\t\t: ").plain() << b.getHorizontalSize() << QX_OBFUSCATED("x").plain()
       << b.getVerticalSize() << std::endl;
}

void printBezels(std::ostream& os, TiledDisplayTopologyDataBlock const& b) {
    os << QX_OBFUSCATED("\tBezel information").plain() << std::endl;
    os << QX_OBFUSCATED("\t\tPixel multiplier\t: ").plain() << decimal(b.getPixelMultiplier()) << std::endl;
    os << QX_OBFUSCATED("\t\tTop bezel\t\t: ").plain() << decimal(b.getTopBezelSize()) << std::endl;
    os << QX_OBFUSCATED("\t\tBottom bezel\t\t: ").plain() << decimal(b.getBottomBezelSize()) << std::endl;
    os << QX_OBFUSCATED("\t\tRight bezel\t\t: ").plain() << decimal(b.getRightBezelSize()) << std::endl;
    os << QX_OBFUSCATED("\t\tLeft bezel\t\t: ").plain() << decimal(b.getLeftBezelSize()) << std::endl;
}

void printTopologyId(std::ostream& os, TiledDisplayTopologyDataBlock const& b) {
    os << QX_OBFUSCATED("\tTopology ID").plain() << std::endl;
    // Prints the three vendor bytes as they are, zero bytes included.
    os << QX_OBFUSCATED("\tVendor ID\t\t: ").plain() << b.getVendorId() << std::endl;
    os << QX_OBFUSCATED("\tProduct ID Code\t\t: ").plain() << b.getProductIdCode() << std::endl;
    os << "\tDisplay Serial Number\t: " << b.getDisplaySerialNumber() << std::endl;
}

void printBehaviour(std::ostream& os, TiledDisplayTopologyDataBlock const& b) {
    os << QX_OBFUSCATED("\tSingle enclosure\t: ").plain()
       << (b.isSingleEnclosure() ? QX_OBFUSCATED("yes").plain() : QX_OBFUSCATED("no").plain()) << std::endl;
    os << QX_OBFUSCATED("\tBehaviour").plain() << std::endl;
    // Both behaviours print through the operators at the end of this file.
    os << QX_OBFUSCATED("\tSome tiles driven\t: ").plain() << b.getTileInSubsetBehaviour() << std::endl;
    os << QX_OBFUSCATED("\tOnly one tile driven\t: ").plain() << b.getOnlyTileBehaviour() << std::endl;
}

} // namespace

TiledDisplayTopologyDataBlock::TiledDisplayTopologyDataBlock(std::vector<std::uint8_t> payload)
    : m_payload(std::move(payload)) {}

TiledDisplayTopologyDataBlock::TiledDisplayTopologyDataBlock(MonitorTileSpecification const& tile)
    : m_payload(encode(tile)) {}

std::vector<std::uint8_t> const& TiledDisplayTopologyDataBlock::getPayload() const { return m_payload; }

// Reads past the end of a short payload as zero instead of failing.
std::uint8_t TiledDisplayTopologyDataBlock::byteAt(std::size_t index) const {
    return index < m_payload.size() ? m_payload[index] : 0;
}

std::uint8_t TiledDisplayTopologyDataBlock::sixBits(std::size_t lowByte, unsigned lowShift, unsigned highShift) const {
    // Joins two bits of byte 3 above a nibble of lowByte. Example: byte 3 = 0x40 and byte 1 = 0x25
    // give (1 << 4) | 2 = 18 for the horizontal count, which its getter returns as 19.
    return static_cast<std::uint8_t>(((byteAt(HIGH_BITS) >> highShift) & 0x03) << 4 |
                                     ((byteAt(lowByte) >> lowShift) & 0x0F));
}

TiledDisplayTopologyDataBlock::OnlyTileBehaviour TiledDisplayTopologyDataBlock::getOnlyTileBehaviour() const {
    // Bits 2-0 are cast unchecked, so stored values 4-7 print as "Reserved".
    return static_cast<OnlyTileBehaviour>(byteAt(FLAGS) & ONLY_TILE_BITS);
}

TiledDisplayTopologyDataBlock::TileInSubsetBehaviour TiledDisplayTopologyDataBlock::getTileInSubsetBehaviour() const {
    // Bits 4-3, shifted down to a value from 0 to 3.
    return static_cast<TileInSubsetBehaviour>((byteAt(FLAGS) & SUBSET_BITS) >> SUBSET_SHIFT);
}

bool TiledDisplayTopologyDataBlock::isSingleEnclosure() const { return (byteAt(FLAGS) & SINGLE_ENCLOSURE_BIT) != 0; }
bool TiledDisplayTopologyDataBlock::hasBezelInformation() const { return (byteAt(FLAGS) & BEZEL_BIT) != 0; }

std::uint8_t TiledDisplayTopologyDataBlock::getTotalNumberOfHorizontalTiles() const {
    // Six bits plus one, so 1 to 64; an all-zero payload reads as a single tile.
    return static_cast<std::uint8_t>(sixBits(TILE_COUNTS, HIGH_NIBBLE, H_COUNT_HIGH) + 1);
}

std::uint8_t TiledDisplayTopologyDataBlock::getTotalNumberOfVerticalTiles() const {
    return static_cast<std::uint8_t>(sixBits(TILE_COUNTS, LOW_NIBBLE, V_COUNT_HIGH) + 1);
}

std::uint8_t TiledDisplayTopologyDataBlock::getHorizontalTileLocation() const {
    return static_cast<std::uint8_t>(sixBits(TILE_LOCATION, HIGH_NIBBLE, H_LOCATION_HIGH) + 1);
}

std::uint8_t TiledDisplayTopologyDataBlock::getVerticalTileLocation() const {
    return static_cast<std::uint8_t>(sixBits(TILE_LOCATION, LOW_NIBBLE, V_LOCATION_HIGH) + 1);
}

std::uint16_t TiledDisplayTopologyDataBlock::getHorizontalSize() const {
    // A little-endian 16-bit field plus one; a stored 0xFFFF gives 65536, which the cast wraps to
    // 0.
    return static_cast<std::uint16_t>((byteAt(WIDTH) | byteAt(WIDTH + 1) << 8) + 1);
}

std::uint16_t TiledDisplayTopologyDataBlock::getVerticalSize() const {
    return static_cast<std::uint16_t>((byteAt(HEIGHT) | byteAt(HEIGHT + 1) << 8) + 1);
}

std::uint8_t TiledDisplayTopologyDataBlock::getPixelMultiplier() const { return byteAt(PIXEL_MULTIPLIER); }
std::uint8_t TiledDisplayTopologyDataBlock::getTopBezelSize() const { return byteAt(TOP_BEZEL); }
std::uint8_t TiledDisplayTopologyDataBlock::getBottomBezelSize() const { return byteAt(BOTTOM_BEZEL); }
std::uint8_t TiledDisplayTopologyDataBlock::getRightBezelSize() const { return byteAt(RIGHT_BEZEL); }
std::uint8_t TiledDisplayTopologyDataBlock::getLeftBezelSize() const { return byteAt(LEFT_BEZEL); }

std::string TiledDisplayTopologyDataBlock::getVendorId() const {
    std::string vendor;
    // Always three characters with zero bytes kept, so the result may hold '\0' or '_'.
    for (std::size_t i = 0; i < VENDOR_LENGTH; ++i) {
        vendor.push_back(static_cast<char>(byteAt(VENDOR + i)));
    }
    return vendor;
}

std::uint16_t TiledDisplayTopologyDataBlock::getProductIdCode() const {
    return static_cast<std::uint16_t>(byteAt(PRODUCT) | byteAt(PRODUCT + 1) << 8);
}

std::uint32_t TiledDisplayTopologyDataBlock::getDisplaySerialNumber() const {
    std::uint32_t serial = 0;
    // Counts i down from 3 to 0 so the first byte ends lowest. Example: bytes 01 02 03 04 give
    // 0x04030201.
    for (std::size_t i = 4; i-- > 0;) {
        serial = serial << 8 | byteAt(SERIAL + i);
    }
    return serial;
}

std::ostream& operator<<(std::ostream& os, TiledDisplayTopologyDataBlock const& block) {
    printTiles(os, block);
    // Bezel lines appear only when flag bit 6 is set, which a block encoded from a specification
    // never has.
    if (block.hasBezelInformation()) {
        printBezels(os, block);
    }
    printTopologyId(os, block);
    printBehaviour(os, block);
    return os;
}

std::ostream& operator<<(std::ostream& os, TiledDisplayTopologyDataBlock::TileInSubsetBehaviour behaviour) {
    // Passed on as a number, so any stored value reaches the range checks in writeBehaviour.
    return writeBehaviour(os, static_cast<std::uint8_t>(behaviour), SUBSET_RESERVED_FROM, SUBSET_END);
}

std::ostream& operator<<(std::ostream& os, TiledDisplayTopologyDataBlock::OnlyTileBehaviour behaviour) {
    return writeBehaviour(os, static_cast<std::uint8_t>(behaviour), ONLY_TILE_RESERVED_FROM, ONLY_TILE_END);
}

} // namespace qx::sys
