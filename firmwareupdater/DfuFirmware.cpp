/*
 * Builds DfuFirmware from a device's 16-byte firmware descriptor or from its configuration record,
 * and turns one back into descriptor bytes. Descriptors are checked first (exact length, their own
 * length and type bytes, id characters); records are taken unchecked. Ids are packed little-endian
 * into 64 bits and unpacked the same way, so the id bytes survive a round trip unchanged.
 */
#include "firmwareupdater/DfuFirmware.h"

#include <algorithm>
#include <string>

namespace qx::vorn::qx3::libfirmwareupdater {

namespace {

constexpr std::size_t FIRMWARE_ID_LENGTH = 8;

// The first character lands in the lowest byte: 'A','B' then six zeros give 0x4241.
std::uint64_t idAt(const std::uint8_t* bytes) {
    std::uint64_t id = 0;
    for (std::size_t i = 0; i < FIRMWARE_ID_LENGTH; ++i) {
        id |= std::uint64_t{bytes[i]} << (8 * i);
    }
    return id;
}

qx::sys::Version versionAt(const std::uint8_t* bytes) { return qx::sys::Version(bytes[0], bytes[1], bytes[2]); }

// An id character is padding (0) or printable ASCII.
bool isIdCharacter(std::uint8_t c) { return c == 0 || (c >= 0x20 && c <= 0x7E); }

// Why the descriptor cannot be taken; null when it can.
const char* descriptorFault(const std::vector<std::uint8_t>& descriptor) {
    if (descriptor.empty()) {
        return "Missing descriptor";
    }
    // The empty case is tested first so that it reports "Missing" rather than "too short".
    if (descriptor.size() < DfuFirmware::DESCRIPTOR_SIZE) {
        return "Descriptor too short";
    }
    if (descriptor.size() > DfuFirmware::DESCRIPTOR_SIZE) {
        return "Descriptor too long";
    }
    const auto idBegin = descriptor.begin() + DfuFirmware::FIRMWARE_ID_OFFSET;
    // Byte 0 must hold the size itself (16), and every byte from offset 8 to the end (all 8 id
    // bytes) must be zero or printable; zeros may sit anywhere among them.
    if (descriptor[0] != DfuFirmware::DESCRIPTOR_SIZE || descriptor[1] != DfuFirmware::DESCRIPTOR_TYPE ||
        !std::all_of(idBegin, descriptor.end(), isIdCharacter)) {
        return "Descriptor corrupt";
    }
    return nullptr;
}

} // namespace

DfuFirmware::DfuFirmware(const qx::sys::Version& version, std::uint64_t firmwareId) {
    m_version = version;
    m_firmwareId = firmwareId;
    // Always valid: only the factories below decide whether a descriptor is usable.
    m_valid = true;
}

std::shared_ptr<DfuFirmware> DfuFirmware::FromUsbDescriptor(const std::vector<std::uint8_t>& descriptor,
                                                            std::ostringstream* report) {
    const char* fault = descriptorFault(descriptor);
    // The report gets its line on success too, so callers can print it unconditionally.
    if (report != nullptr) {
        *report << (fault != nullptr ? fault : "Descriptor OK") << "\n";
    }
    if (fault != nullptr) {
        return {};
    }
    return std::shared_ptr<DfuFirmware>(
        new DfuFirmware(versionAt(descriptor.data() + VERSION_OFFSET), idAt(descriptor.data() + FIRMWARE_ID_OFFSET)));
}

std::shared_ptr<DfuFirmware> DfuFirmware::FromDeviceConfigurationDescriptor(
    const qx::vorn::qx3::device::DeviceConfigurationDescriptor& record) {
    using Record = qx::vorn::qx3::device::DeviceConfigurationDescriptor;
    return std::shared_ptr<DfuFirmware>(new DfuFirmware(versionAt(record.bytes.data() + Record::VERSION_OFFSET),
                                                        idAt(record.bytes.data() + Record::FIRMWARE_ID_OFFSET)));
}

std::vector<std::uint8_t> DfuFirmware::toUsbDescriptor(const qx::sys::Version& minimumVersion) const {
    // Bytes 0 to 7 follow the offsets above: length, type, version at 2 to 4, minimum at 5 to 7;
    // the loop then adds the 8 id bytes, lowest first, for 16 in all.
    std::vector<std::uint8_t> descriptor{static_cast<std::uint8_t>(DESCRIPTOR_SIZE), DESCRIPTOR_TYPE,
                                         m_version.major,     m_version.minor,
                                         m_version.build,     minimumVersion.major,
                                         minimumVersion.minor, minimumVersion.build};
    for (std::size_t i = 0; i < FIRMWARE_ID_LENGTH; ++i) {
        descriptor.push_back(static_cast<std::uint8_t>(m_firmwareId >> (8 * i)));
    }
    return descriptor;
}

} // namespace qx::vorn::qx3::libfirmwareupdater
