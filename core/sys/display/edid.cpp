/*
 * Reads, checks and patches a raw EDID image held in a fixed 1024-byte array with a separate
 * length. Checksums rest on the rule that the 128 bytes of a block sum to zero modulo 256: sumOf
 * computes that sum, repairValue the byte that completes it, and the patching methods end by
 * rewriting the base checksum. The four 18-byte base-block descriptors are split into detailed
 * timings and display descriptors by their first two bytes, and the name, serial and range-limit
 * accessors scan those slots through descriptor and hasTag. isStructureValid depends on
 * getMonitorId, so identity parsing runs during validation.
 */
#include "core/sys/display/edid.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "core/sys/display/CvtDescriptor.h"
#include "core/sys/display/EdidVideoInputDefinitionParser.h"

namespace qx::sys {

namespace {

using EdidConstants::BLOCK_SIZE;
using EdidConstants::MAX_EXTENSION_BLOCKS;
using EdidConstants::MAX_LENGTH;
namespace Tag = EdidConstants::MonitorDescriptor;


using namespace EdidConstants::BaseBlock;
// Offsets inside an 18-byte descriptor: byte 3 holds the display-descriptor tag, and the text
// payload runs from byte 5 for 13 bytes.
constexpr std::size_t DESCRIPTOR_PAYLOAD = 5;
constexpr std::size_t DESCRIPTOR_PAYLOAD_SIZE = 13;
constexpr std::size_t DESCRIPTOR_TAG = 3;
// Revision 4 monitors are accepted with any header bytes.
constexpr std::uint8_t FIRST_REVISION_WITHOUT_HEADER_CHECK = 4;
constexpr std::uint8_t TEXT_END = 0x0A;
constexpr std::uint8_t TEXT_PAD = 0x20;
// The unique index goes into the top three bits of the serial's last byte; SERIAL_KEPT_BITS keeps
// the low five.
constexpr unsigned UNIQUE_SERIAL_SHIFT = 5;
constexpr std::uint8_t SERIAL_KEPT_BITS = 0x1F;
constexpr std::uint8_t UNSET_SERIAL_BYTE = 0x01;
// A mode the controllers cannot drive, which some monitors advertise nonetheless.
constexpr std::uint16_t UNSUPPORTED_WIDTH = 1600;
constexpr std::uint16_t UNSUPPORTED_HEIGHT = 1000;

// Accumulates in unsigned and truncates, giving the sum modulo 256; a block with a right checksum
// gives 0.
std::uint8_t sumOf(const std::uint8_t* bytes, std::size_t count) {
    return static_cast<std::uint8_t>(std::accumulate(bytes, bytes + count, 0u));
}

// Sums the first 127 bytes: a sum of 0x37 gives 0x100 - 0x37 = 0xC9, and a sum of 0 gives 0x100,
// which truncates to 0.
std::uint8_t repairValue(const std::uint8_t* block) {
    return static_cast<std::uint8_t>(0x100 - sumOf(block, BLOCK_SIZE - 1));
}

// A detailed timing starts with its pixel clock in bytes 0-1, so two zero bytes are taken as a
// display descriptor.
bool isDisplayDescriptor(const std::uint8_t* descriptor) { return descriptor[0] == 0 && descriptor[1] == 0; }

bool hasTag(const std::uint8_t* descriptor, Tag::DataTypeTag tag) {
    return isDisplayDescriptor(descriptor) && descriptor[DESCRIPTOR_TAG] == tag;
}

// The text ends at the first 0x00 or line feed within the 13 payload bytes, or after all 13;
// trailing spaces are kept.
std::string descriptorText(const std::uint8_t* descriptor) {
    const std::uint8_t* payload = descriptor + DESCRIPTOR_PAYLOAD;
    const std::uint8_t* end = std::find_if(payload, payload + DESCRIPTOR_PAYLOAD_SIZE,
                                           [](std::uint8_t byte) { return byte == 0x00 || byte == TEXT_END; });
    return std::string(payload, end);
}

std::uint32_t littleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

} // namespace

EDID::EDID() = default;

EDID::EDID(const std::uint8_t* data, std::size_t dataLength) {
    // The length is checked before the pointer, so a null pointer with a bad length throws the
    // length message; bytes from dataLength on keep their zero value.
    if (dataLength < BLOCK_SIZE || dataLength > MAX_LENGTH) {
        throw std::runtime_error("Invalid length of raw EDID data");
    }
    if (data == nullptr) {
        throw std::runtime_error("Invalid raw EDID data: null pointer for " + std::to_string(dataLength) + " bytes");
    }
    std::copy(data, data + dataLength, raw.begin());
    length = dataLength;
}

bool EDID::operator==(EDID const& other) const { return length == other.length && raw == other.raw; }

bool EDID::operator!=(EDID const& other) const { return !(*this == other); }

std::uint64_t EDID::getLength() const { return length; }

std::uint8_t EDID::getExtensionCount() const { return raw[EXTENSION_COUNT]; }

std::uint8_t EDID::getChecksum() const { return raw[CHECKSUM]; }

std::vector<std::uint8_t> EDID::getRawData() const { return {raw.begin(), raw.end()}; }

std::vector<std::uint8_t> EDID::getSerialNumber() const {
    return {raw.begin() + SERIAL_NUMBER, raw.begin() + SERIAL_NUMBER + SERIAL_NUMBER_SIZE};
}

geometry::Dimension_<int> EDID::getPhysicalDimension() const {
    return {raw[SCREEN_WIDTH_CM], raw[SCREEN_HEIGHT_CM]};
}

bool EDID::isValid() const { return isStructureValid() && isChecksumValid(); }

bool EDID::isStructureValid() const {
    const std::uint8_t revision = raw[REVISION];
    if (raw[VERSION] != 1 || revision == 0) {
        return false;
    }
    if (revision < FIRST_REVISION_WITHOUT_HEADER_CHECK && !std::equal(HEADER.begin(), HEADER.end(), raw.begin())) {
        return false;
    }
    return getMonitorId().isValid();
}

std::size_t EDID::checkedExtensionBlocks() const {
    return std::min<std::size_t>(getExtensionCount(), MAX_EXTENSION_BLOCKS);
}

bool EDID::isChecksumValid() const {
    // The bound is inclusive: block 0 is the base block, then up to seven extensions, all inside
    // the eight blocks that raw holds.
    for (std::size_t block = 0; block <= checkedExtensionBlocks(); ++block) {
        if (sumOf(raw.data() + block * BLOCK_SIZE, BLOCK_SIZE) != 0) {
            return false;
        }
    }
    return true;
}

std::uint8_t EDID::getExpectedChecksum() const { return repairValue(raw.data()); }

bool EDID::isEdidBlockMapExtensionValid() const {
    if (getExtensionCount() == 0) {
        return false;
    }
    const std::uint8_t* block = raw.data() + BLOCK_SIZE;
    // Only block 1 is examined, and only its own checksum.
    return block[0] == EdidConstants::ExtensionTag::BLOCK_MAP && block[CHECKSUM] == repairValue(block);
}

void EDID::correctChecksums() {
    for (std::size_t block = 0; block <= checkedExtensionBlocks(); ++block) {
        std::uint8_t* bytes = raw.data() + block * BLOCK_SIZE;
        // CHECKSUM is the last byte of a block, so the base-block offset serves every block.
        bytes[CHECKSUM] = repairValue(bytes);
    }
}

void EDID::makeUniqueSerialNumber(std::uint8_t n) {
    const auto serial = raw.begin() + SERIAL_NUMBER;
    // A serial of four 0x01 bytes is cleared to zero before the index is merged in.
    if (std::all_of(serial, serial + SERIAL_NUMBER_SIZE, [](std::uint8_t byte) { return byte == UNSET_SERIAL_BYTE; })) {
        std::fill(serial, serial + SERIAL_NUMBER_SIZE, 0x00);
    }
    std::uint8_t& top = serial[SERIAL_NUMBER_SIZE - 1];
    // With n = 3 and a last byte of 0x12: (3 << 5) | (0x12 & 0x1F) = 0x60 | 0x12 = 0x72; bits of n
    // above the third are shifted out.
    top = static_cast<std::uint8_t>(n << UNIQUE_SERIAL_SHIFT | (top & SERIAL_KEPT_BITS));
    // Only the base checksum changes, since the serial lives in the base block.
    raw[CHECKSUM] = getExpectedChecksum();
}

void EDID::ensureIsQxCompatible() {
    // Both steps may rewrite base-block bytes, so the checksum is fixed last; isChecksumValid also
    // covers extensions, but only the base checksum is rewritten here.
    ensureMonitorNameDescriptorCorrectness();
    removeUnsupportedDisplayModes();
    if (!isChecksumValid()) {
        raw[CHECKSUM] = getExpectedChecksum();
    }
}

void EDID::ensureMonitorNameDescriptorCorrectness() {
    for (std::size_t i = 0; i < DESCRIPTOR_COUNT; ++i) {
        std::uint8_t* descriptor = raw.data() + DESCRIPTORS + i * EDIDTimingDescriptor::Size;
        if (!hasTag(descriptor, Tag::MonitorName)) {
            continue;
        }
        // A line feed in the last position leaves nothing to pad.
        std::uint8_t* payload = descriptor + DESCRIPTOR_PAYLOAD;
        std::uint8_t* lastToSearch = payload + DESCRIPTOR_PAYLOAD_SIZE - 1;
        // Only the first 12 payload bytes are searched; when none is a line feed, find returns
        // lastToSearch and the name stays as it is.
        std::uint8_t* lineFeed = std::find(payload, lastToSearch, TEXT_END);
        if (lineFeed != lastToSearch) {
            std::fill(lineFeed + 1, payload + DESCRIPTOR_PAYLOAD_SIZE, TEXT_PAD);
        }
    }
}

void EDID::removeUnsupportedDisplayModes() {
    for (std::size_t slot = 0; slot < STANDARD_TIMING_SLOTS; ++slot) {
        const std::uint16_t code = getStandardTimingCode(slot);
        // Codes that fail isStdTimingValid, such as unused slots, are skipped before decoding.
        if (!isStdTimingValid(code)) {
            continue;
        }
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::uint16_t refreshHz = 0;
        stdTimingToWHF(code, width, height, refreshHz);
        if (width == UNSUPPORTED_WIDTH && height == UNSUPPORTED_HEIGHT) {
            // Written low byte first, the order getStandardTimingCode reads; the checksum is left
            // to the caller, as ensureIsQxCompatible does.
            std::uint8_t* bytes = raw.data() + STANDARD_TIMINGS + 2 * slot;
            bytes[0] = static_cast<std::uint8_t>(UNUSED_STANDARD_TIMING & 0xFF);
            bytes[1] = static_cast<std::uint8_t>(UNUSED_STANDARD_TIMING >> 8);
        }
    }
}

const std::uint8_t* EDID::descriptor(std::size_t index) const {
    return raw.data() + DESCRIPTORS + index * EDIDTimingDescriptor::Size;
}

EDIDTimingDescriptor EDID::getDetailedTimingDescriptor(std::size_t n) const {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < DESCRIPTOR_COUNT; ++i) {
        if (isDisplayDescriptor(descriptor(i))) {
            continue;
        }
        // Counts only timing descriptors: with slots [timing, name, timing, range limits], n = 1
        // returns slot 2 and n = 2 the blank descriptor.
        if (seen++ == n) {
            return EDIDTimingDescriptor::createFromBytes(descriptor(i), EDIDTimingDescriptor::Size);
        }
    }
    return EDIDTimingDescriptor::createBlankEDIDTimingDescriptor();
}

std::uint16_t EDID::getStandardTimingCode(std::size_t slot) const {
    const std::uint8_t* bytes = raw.data() + STANDARD_TIMINGS + 2 * slot;
    // Each slot is two bytes, read low byte first.
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

MonitorStrings EDID::getMonitorStrings(EdidConstants::MonitorDescriptor::DataTypeTag tag) const {
    MonitorStrings result;
    for (std::size_t i = 0; i < DESCRIPTOR_COUNT; ++i) {
        if (hasTag(descriptor(i), tag)) {
            // Every matching descriptor adds its text, empty texts included; getMonitorNameStrings
            // drops the empty ones.
            result.strings.push_back(descriptorText(descriptor(i)));
        }
    }
    return result;
}

std::vector<std::string> EDID::getMonitorNameStrings() const {
    return getMonitorStrings(Tag::MonitorName).getAllNonEmpty();
}

std::string EDID::firstMonitorString(EdidConstants::MonitorDescriptor::DataTypeTag tag) const {
    const MonitorStrings found = getMonitorStrings(tag);
    return found.strings.empty() ? std::string() : found.strings.front();
}

std::string EDID::getMonitorName() const { return firstMonitorString(Tag::MonitorName); }

std::string EDID::getMonitorSerial() const { return firstMonitorString(Tag::SerialNumber); }

display::MonitorType EDID::getMonitorType() const {
    // The manufacturer code is read high byte first, the product code low byte first.
    const auto vendor = static_cast<std::uint16_t>(raw[MANUFACTURER_CODE] << 8 | raw[MANUFACTURER_CODE + 1]);
    const auto product = static_cast<std::uint16_t>(raw[PRODUCT_CODE + 1] << 8 | raw[PRODUCT_CODE]);
    return display::MonitorType(vendor, product, getMonitorName(), getMonitorNameStrings());
}

display::MonitorId EDID::getMonitorId() const {
    // The year byte is an offset from YEAR_BASE; the four serial bytes form a little-endian
    // number.
    return display::MonitorId(getMonitorType(), static_cast<std::uint16_t>(raw[YEAR] + YEAR_BASE), raw[WEEK],
                              littleEndian32(raw.data() + SERIAL_NUMBER), getMonitorSerial());
}

const RangeLimits* EDID::getMonitorRangeLimits() const {
    for (std::size_t i = 0; i < DESCRIPTOR_COUNT; ++i) {
        if (hasTag(descriptor(i), Tag::RangeLimits)) {
            // The payload is viewed in place as RangeLimits, so the pointer shares the array's
            // lifetime.
            return reinterpret_cast<const RangeLimits*>(descriptor(i) + DESCRIPTOR_PAYLOAD);
        }
    }
    return nullptr;
}

bool EDID::isVideoInputDefinitionDigital() const {
    // Both interface queries decode the single video-input byte through EdidVideoInputDefinition.
    return EdidVideoInputDefinition(raw[VIDEO_INPUT_DEFINITION]).isDigital();
}

bool EDID::isVideoInputDefinitionDVI() const {
    return EdidVideoInputDefinition(raw[VIDEO_INPUT_DEFINITION]).isDVISupported();
}

} // namespace qx::sys
