/*
 * Implements the companion-chip image, whose identity is three fields at fixed byte offsets.
 * CreateOzmFirmware rejects a short file and keeps only the first IMAGE_SIZE bytes. The
 * constructor then reads version, customer id and board id from the held bytes, and that read
 * alone sets validity. Release level, revision, signing and firmware id are constants.
 * isCompatible matches images of this family by board and customer id.
 */
#include "firmwareupdater/OzmFirmware.h"

#include <algorithm>
#include <sstream>

namespace qx::vorn::qx3::libfirmwareupdater {

namespace {

// Exactly eight characters, so getFirmwareId packs every one of them into its 64 bits.
constexpr char FIRMWARE_ID[] = "TolvaDoc";
constexpr std::int32_t RELEASE_LEVEL = 2;
constexpr const char* REVISION = "N.A.";
constexpr const char* TOO_SMALL = "Provided firmware file is too small";

} // namespace

std::shared_ptr<OzmFirmware> OzmFirmware::CreateOzmFirmware(const std::vector<std::uint8_t>& bytes,
                                                            const std::string& fileName) {
    // Sizes below 0x100000 are refused, so a file of exactly 0x100000 bytes passes.
    if (bytes.size() < MIN_FILE_SIZE) {
        // Built from no bytes, so the constructor's own size check also leaves it invalid.
        auto firmware = std::make_shared<OzmFirmware>(std::vector<std::uint8_t>{}, std::string{});
        firmware->m_error = TOO_SMALL;
        return firmware;
    }
    // Safe to cut, since at least 0x100000 bytes are present and only 0x50000 are taken.
    const std::vector<std::uint8_t> image(bytes.begin(), bytes.begin() + IMAGE_SIZE);
    return std::make_shared<OzmFirmware>(image, fileName);
}

OzmFirmware::OzmFirmware(const std::vector<std::uint8_t>& bytes, const std::string& fileName)
    : Firmware(bytes, fileName), m_firmwareId(FIRMWARE_ID) {
    m_valid = getOzmFirmwareVersionAndId();
}

qx::sys::Version OzmFirmware::getVersion() const { return m_version; }

std::int32_t OzmFirmware::getFirmwareType() const { return FirmwareType::OZM; }

std::int32_t OzmFirmware::getReleaseLevel() const { return RELEASE_LEVEL; }

std::uint64_t OzmFirmware::getFirmwareId() const {
    std::uint64_t id = 0;
    // The first character goes to the lowest byte; a longer id would be cut to eight characters, a
    // shorter one leaves the top bytes 0.
    const std::size_t count = std::min<std::size_t>(m_firmwareId.size(), sizeof id);
    for (std::size_t i = 0; i < count; ++i) {
        id |= std::uint64_t{static_cast<std::uint8_t>(m_firmwareId[i])} << (8 * i);
    }
    return id;
}

std::string OzmFirmware::getRevision() const { return REVISION; }

bool OzmFirmware::isCompatible(const Firmware& other) const {
    // The type check comes before the cast, so only images reporting the companion-chip type are
    // inspected further.
    if (other.getFirmwareType() != FirmwareType::OZM) {
        return false;
    }
    // Every firmware class of the companion-chip family derives from this one.
    const auto* chip = dynamic_cast<const OzmFirmware*>(&other);
    // Device type and version are not compared.
    return chip != nullptr && chip->getBoardId() == m_boardId && chip->getCustomerId() == m_customerId;
}

bool OzmFirmware::isSigned() const { return true; }

std::string OzmFirmware::parse() {
    std::ostringstream report;
    // The widening to unsigned prints the ids as numbers; a plain uint8_t would be written as a
    // character.
    report << Firmware::parse() << "BoardId = " << unsigned{getBoardId()} << "\n"
           << "CustomerId = " << unsigned{getCustomerId()} << "\n";
    return report.str();
}

// Stays 0 for images read from bytes; only OzmDfuFirmware sets it.
std::int32_t OzmFirmware::getDeviceType() const { return m_deviceType; }

std::uint8_t OzmFirmware::getCustomerId() const { return m_customerId; }

std::uint8_t OzmFirmware::getBoardId() const { return m_boardId; }

bool OzmFirmware::getOzmFirmwareVersionAndId() {
    // 0x4004 bytes cover the version bytes 0x4000 to 0x4002 and both ids at 0x20E and 0x20F, so
    // the three reads below cannot fail after this test.
    if (m_rawData.size() < MIN_IMAGE_SIZE) {
        return false;
    }
    return getOzmFirmwareVersion() && getOzmCustomerId() && getOzmBoardId();
}

bool OzmFirmware::getOzmFirmwareVersion() {
    if (m_rawData.size() < MIN_IMAGE_SIZE) {
        return false;
    }
    // Three consecutive bytes, taken in file order as the version's three parts.
    m_version = qx::sys::Version(m_rawData[VERSION_OFFSET], m_rawData[VERSION_OFFSET + 1],
                                 m_rawData[VERSION_OFFSET + 2]);
    return true;
}

bool OzmFirmware::getOzmCustomerId() {
    // Uses <= because the offset must be a valid index: a size of 0x20E is one byte short.
    if (m_rawData.size() <= CUSTOMER_ID_OFFSET) {
        return false;
    }
    m_customerId = m_rawData[CUSTOMER_ID_OFFSET];
    return true;
}

bool OzmFirmware::getOzmBoardId() {
    if (m_rawData.size() <= BOARD_ID_OFFSET) {
        return false;
    }
    m_boardId = m_rawData[BOARD_ID_OFFSET];
    return true;
}

} // namespace qx::vorn::qx3::libfirmwareupdater
