/*
 * Validates and parses the main package format. Its header holds the magic bytes "OBRU", a 32-bit
 * total length at offset 4, and the 16-bit start and length of a record area at offsets 8 and 10.
 * Each record in that area is a tag, a length and a body padded to an even size. ValidateFile
 * checks the size rules, and ValidateHeader checks the header and returns where the records end.
 * CreateQxFirmware runs both checks and turns any exception into an error text. The constructor
 * walks the records, keeps each one as a TlvItem pointing into m_rawData and decodes four known
 * tags. Because those pointers aim into the held bytes, copying re-points them.
 */
#include "firmwareupdater/QxFirmware.h"

#include <stdexcept>

namespace qx::vorn::qx3::libfirmwareupdater {

namespace {

constexpr std::size_t TOTAL_LENGTH_OFFSET = 4;
constexpr std::size_t TLV_OFFSET_OFFSET = 8;
constexpr std::size_t TLV_LENGTH_OFFSET = 10;
constexpr std::size_t RECORD_HEADER_SIZE = 4;

// The first character lands in the low byte, matching readU16 on the file bytes. The uint8_t casts
// stop characters above 0x7F from sign-extending.
constexpr std::uint16_t tagOf(const char (&name)[3]) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(name[0]) |
                                      (static_cast<std::uint8_t>(name[1]) << 8));
}

constexpr std::uint16_t TAG_RD = tagOf("RD");
constexpr std::uint16_t TAG_RE = tagOf("RE");
constexpr std::uint16_t TAG_VE = tagOf("VE");
constexpr std::uint16_t TAG_RL = tagOf("RL");

// Required body lengths; an "RE" body may have any length, including 0.
constexpr std::uint16_t RD_LENGTH = 8;
constexpr std::uint16_t VE_LENGTH = 3;
constexpr std::uint16_t RL_LENGTH = 1;

// Callers check the offset against the size first.
std::uint16_t readU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Little-endian: bytes {1, 0, 0, 0} give 1.
std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Header {
    std::uint32_t totalLength;
    std::uint16_t tlvOffset;
    std::uint16_t tlvLength;

    // Widened before adding, so two 16-bit fields cannot wrap: 0xFFFF + 0xFFFF gives 0x1FFFE.
    [[nodiscard]] std::uint32_t tlvEnd() const { return std::uint32_t{tlvOffset} + tlvLength; }
};

// Reads up to offset 11, so callers first make sure PACKAGE_HEADER_SIZE bytes are present.
Header readHeader(const std::vector<std::uint8_t>& bytes) {
    return {readU32(bytes.data() + TOTAL_LENGTH_OFFSET), readU16(bytes.data() + TLV_OFFSET_OFFSET),
            readU16(bytes.data() + TLV_LENGTH_OFFSET)};
}

std::string tooSmallText(std::size_t size) { return "File too small: " + std::to_string(size) + " bytes"; }

std::string tlvOutsideText(const Header& header, std::size_t size) {
    return "File too small for TLV offset=" + std::to_string(header.tlvOffset) +
           ", length=" + std::to_string(header.tlvLength) + ", because filesize=" + std::to_string(size);
}

// Callers have already checked that the header is present, so indexes 0 to 3 exist.
bool hasMagic(const std::vector<std::uint8_t>& bytes) {
    return bytes[0] == 'O' && bytes[1] == 'B' && bytes[2] == 'R' && bytes[3] == 'U';
}

} // namespace

// The checks run in this order, so a short file is reported as too small even when its size is
// also not a multiple of 4.
void ValidateFile(const std::vector<std::uint8_t>& bytes) {
    const std::size_t size = bytes.size();
    if (size < PACKAGE_HEADER_SIZE) {
        throw std::runtime_error(tooSmallText(size));
    }
    // Example: a 1026-byte file leaves a remainder of 2 and is refused.
    if (size % 4 != 0) {
        throw std::runtime_error("Firmware size " + std::to_string(size) + " is not a multiple of 4");
    }
    if (size > PACKAGE_MAX_SIZE) {
        throw std::runtime_error("Firmware size " + std::to_string(size) + " is more than " +
                                 std::to_string(PACKAGE_MAX_SIZE));
    }
}

std::uint32_t ValidateHeader(const std::vector<std::uint8_t>& bytes) {
    // Callers are expected to run ValidateFile first; a short buffer must still not be read past.
    if (bytes.size() < PACKAGE_HEADER_SIZE) {
        throw std::runtime_error(tooSmallText(bytes.size()));
    }
    if (!hasMagic(bytes)) {
        throw std::runtime_error("Bad magic value");
    }
    const Header header = readHeader(bytes);
    // The stored length must equal the real size exactly; trailing or missing bytes are both
    // refused.
    if (header.totalLength != bytes.size()) {
        throw std::runtime_error("Internal length (" + std::to_string(header.totalLength) +
                                 ") different to file size (" + std::to_string(bytes.size()) + ")");
    }
    // Because totalLength equals the size at this point, a record area passing here lies wholly
    // inside the bytes.
    if (header.tlvEnd() > header.totalLength) {
        throw std::runtime_error(tlvOutsideText(header, bytes.size()));
    }
    // The end of the record area, which FirmwareModifier uses as its loop bound.
    return header.tlvEnd();
}

std::shared_ptr<QxFirmware> QxFirmware::CreateQxFirmware(const std::vector<std::uint8_t>& bytes,
                                                         const std::string& fileName) {
    // Made first, so a failure still returns a non-null object carrying only the error text.
    std::shared_ptr<QxFirmware> firmware(new QxFirmware());
    try {
        (void)VerifyFirmwareData(bytes);
        // Reached only after both checks passed; the constructor's own walk may still mark the
        // object invalid.
        firmware = std::make_shared<QxFirmware>(bytes, fileName);
    } catch (const std::exception& e) {
        firmware->m_error = e.what();
    }
    return firmware;
}

// Throws std::runtime_error with the first fault found.
std::uint32_t QxFirmware::VerifyFirmwareData(const std::vector<std::uint8_t>& bytes) {
    ValidateFile(bytes);
    return ValidateHeader(bytes);
}

QxFirmware::QxFirmware() : Firmware({}, {}) {}

QxFirmware::QxFirmware(const std::vector<std::uint8_t>& bytes, const std::string& fileName)
    : Firmware(bytes, fileName) {
    walkRecords();
}

QxFirmware::QxFirmware(const QxFirmware& other)
    : Firmware(other), m_firmwareId(other.m_firmwareId), m_revision(other.m_revision) {
    // Copies the item list, then moves every value pointer from other's bytes onto this object's
    // bytes.
    repointRecords(other);
}

QxFirmware& QxFirmware::operator=(const QxFirmware& other) {
    if (this == &other) {
        return *this;
    }
    m_rawData = other.m_rawData;
    m_firmwareId = other.m_firmwareId;
    m_valid = other.m_valid;
    m_version = other.m_version;
    m_releaseLevel = other.m_releaseLevel;
    m_revision = other.m_revision;
    // The old records pointed into the bytes just replaced; describe the new bytes instead.
    repointRecords(other);
    return *this;
}

void QxFirmware::repointRecords(const QxFirmware& source) {
    m_tlvItems = source.m_tlvItems;
    for (TlvItem& item : m_tlvItems) {
        // Keeps each body's offset: a body at source start + 20 ends up at this start + 20. This
        // relies on both objects holding the same bytes.
        item.value = m_rawData.data() + (item.value - source.m_rawData.data());
    }
}

// Items stored before the fault stay in m_tlvItems.
void QxFirmware::fail(const std::string& error) {
    m_valid = false;
    m_error = error;
}

void QxFirmware::walkRecords() {
    // The factory validates before building; a direct construction must not read past short bytes either.
    if (m_rawData.size() < PACKAGE_HEADER_SIZE) {
        fail(tooSmallText(m_rawData.size()));
        return;
    }
    const Header header = readHeader(m_rawData);
    // Checked against the real size, since this path does not rely on ValidateHeader's checks.
    if (header.tlvEnd() > m_rawData.size()) {
        fail(tlvOutsideText(header, m_rawData.size()));
        return;
    }
    // At most 0x1FFFE, so the signed 32-bit arithmetic below cannot overflow.
    const std::int32_t end = static_cast<std::int32_t>(header.tlvEnd());
    std::int32_t position = header.tlvOffset;
    while (position < end) {
        // A record needs its full four-byte header before `end`.
        if (position + static_cast<std::int32_t>(RECORD_HEADER_SIZE) > end) {
            fail("Invalid firmware: beginning of TLV");
            return;
        }
        const std::uint8_t* record = m_rawData.data() + position;
        const TlvItem item{readU16(record), readU16(record + 2), record + RECORD_HEADER_SIZE};
        // The body, excluding its padding byte, must also end by `end`.
        if (position + static_cast<std::int32_t>(RECORD_HEADER_SIZE) + item.length > end) {
            fail("Invalid firmware: body of TLV");
            return;
        }
        // Stored before decoding, so a record that fails its length check is still listed.
        m_tlvItems.push_back(item);
        if (!storeRecord(item)) {
            fail("Invalid firmware: wrong length of TLV ");
            return;
        }
        // Skips the padding byte of an odd body. Example: length 5 at position 16 moves to 16 + 4
        // + 5 + 1 = 26.
        position += static_cast<std::int32_t>(RECORD_HEADER_SIZE) + item.length + (item.length & 1);
    }
    // Reached only when every record fitted and every known tag had its required length.
    m_valid = true;
}

bool QxFirmware::storeRecord(const TlvItem& item) {
    switch (item.tag) {
    case TAG_RD:
        return parseRD(item);
    case TAG_RE:
        return parseRE(item);
    case TAG_VE:
        return parseVE(item);
    case TAG_RL:
        return parseRL(item);
    default:
        // Unknown tags never fail the walk. Because the walk goes through all records, a repeated
        // known tag overwrites the earlier value: the last one wins.
        return true; // other tags (e.g. the fast-upgrade flag) are kept in the list only
    }
}

bool QxFirmware::parseRD(const TlvItem& item) {
    if (item.length != RD_LENGTH) {
        return false;
    }
    std::uint64_t id = 0;
    // Little-endian: the first body byte becomes the lowest byte of the id.
    for (unsigned i = 0; i < RD_LENGTH; ++i) {
        id |= std::uint64_t{item.value[i]} << (8 * i);
    }
    m_firmwareId = id;
    return true;
}

bool QxFirmware::parseRE(const TlvItem& item) {
    // Taken whole: a terminating zero byte that the record carries stays part of the text.
    m_revision.assign(reinterpret_cast<const char*>(item.value), item.length);
    return true;
}

bool QxFirmware::parseVE(const TlvItem& item) {
    if (item.length != VE_LENGTH) {
        return false;
    }
    m_version = qx::sys::Version(item.value[0], item.value[1], item.value[2]);
    return true;
}

bool QxFirmware::parseRL(const TlvItem& item) {
    if (item.length != RL_LENGTH) {
        return false;
    }
    // One byte, so the level read from a package lies between 0 and 255.
    m_releaseLevel = item.value[0];
    return true;
}

qx::sys::Version QxFirmware::getVersion() const { return m_version; }

std::int32_t QxFirmware::getFirmwareType() const { return FirmwareType::QX; }

std::int32_t QxFirmware::getReleaseLevel() const { return m_releaseLevel; }

std::uint64_t QxFirmware::getFirmwareId() const { return m_firmwareId; }

std::string QxFirmware::getRevision() const { return m_revision; }

bool QxFirmware::isCompatible(const Firmware& other) const {
    // Only family and id are compared; version and release level play no part.
    return other.getFirmwareType() == FirmwareType::QX && other.getFirmwareId() == m_firmwareId;
}

// Only release level 2 counts as signed, so a package without an "RL" record keeps its initial
// release level.
bool QxFirmware::isSigned() const { return m_releaseLevel == 2; }

} // namespace qx::vorn::qx3::libfirmwareupdater
