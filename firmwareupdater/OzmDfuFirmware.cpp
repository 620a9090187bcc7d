#include "firmwareupdater/OzmDfuFirmware.h"

#include "core/sys/libutils/Assert.h"


namespace qx::vorn::qx3::libfirmwareupdater {

namespace {

constexpr std::size_t DESCRIPTOR_HEADER_SIZE = 2;
constexpr std::uint8_t DESCRIPTOR_TYPE = 0x40;
constexpr std::size_t FIELD_OFFSET = 2;
constexpr std::size_t VERSION_FIELD_END = FIELD_OFFSET + 3;
constexpr std::size_t IDS_FIELD_END = FIELD_OFFSET + 2;

bool isWellFormed(const std::vector<std::uint8_t>& descriptor) {
    return descriptor.size() > DESCRIPTOR_HEADER_SIZE && descriptor[0] == descriptor.size() &&
           descriptor[1] == DESCRIPTOR_TYPE;
}

} // namespace

OzmDfuFirmware::OzmDfuFirmware(const std::vector<std::uint8_t>& typeDescriptor,
                               const std::vector<std::uint8_t>& versionDescriptor,
                               const std::vector<std::uint8_t>& idDescriptor)
    : OzmFirmware({}, {}) {
    if (!isWellFormed(typeDescriptor) || !isWellFormed(versionDescriptor) || !isWellFormed(idDescriptor)) {
        return;
    }
    // All three run even when one falls short, so each reports its own length.
    const bool typeTaken = takeType(typeDescriptor);
    const bool versionTaken = takeVersion(versionDescriptor);
    const bool idsTaken = takeIds(idDescriptor);
    m_valid = typeTaken && versionTaken && idsTaken;
}

std::shared_ptr<OzmDfuFirmware> OzmDfuFirmware::GetOzmDfuFirmwareFromDescriptors(
    const std::vector<std::uint8_t>& typeDescriptor, const std::vector<std::uint8_t>& versionDescriptor,
    const std::vector<std::uint8_t>& idDescriptor) {
    return std::make_shared<OzmDfuFirmware>(typeDescriptor, versionDescriptor, idDescriptor);
}

bool OzmDfuFirmware::isPresent() const { return m_present; }

// A well-formed descriptor always holds byte 2.
bool OzmDfuFirmware::takeType(const std::vector<std::uint8_t>& descriptor) {
    QX_ASSERT_EQ(descriptor.size(), OZM_DEVICE_TYPE_DESCRIPTOR_SIZE);
    m_deviceType = descriptor[FIELD_OFFSET];
    m_present = m_deviceType != 0;
    return true;
}

// The device decides the length; a short version descriptor must not be read past its end.
bool OzmDfuFirmware::takeVersion(const std::vector<std::uint8_t>& descriptor) {
    QX_ASSERT_EQ(descriptor.size(), OZM_DEVICE_VERSION_DESCRIPTOR_SIZE);
    if (descriptor.size() < VERSION_FIELD_END) {
        return false;
    }
    m_version = qx::sys::Version(descriptor[FIELD_OFFSET], descriptor[FIELD_OFFSET + 1], descriptor[FIELD_OFFSET + 2]);
    return true;
}

// A well-formed descriptor holds the customer id; the board id follows only in a long enough one.
bool OzmDfuFirmware::takeIds(const std::vector<std::uint8_t>& descriptor) {
    QX_ASSERT_EQ(descriptor.size(), OZM_DEVICE_ID_DESCRIPTOR_SIZE);
    m_customerId = descriptor[FIELD_OFFSET];
    if (descriptor.size() < IDS_FIELD_END) {
        return false;
    }
    m_boardId = descriptor[FIELD_OFFSET + 1];
    return true;
}

} // namespace qx::vorn::qx3::libfirmwareupdater
