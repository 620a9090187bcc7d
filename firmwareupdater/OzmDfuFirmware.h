#pragma once

#include "firmwareupdater/OzmFirmware.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qx::vorn::qx3::libfirmwareupdater {

// Lengths of the companion-chip descriptors a device reports over DFU; each descriptor begins
// with its length and the type 0x40.
inline constexpr std::uint64_t OZM_DEVICE_TYPE_DESCRIPTOR_SIZE = 3;    // device type at byte 2
inline constexpr std::uint64_t OZM_DEVICE_VERSION_DESCRIPTOR_SIZE = 6; // version at bytes 2 to 4
inline constexpr std::uint64_t OZM_DEVICE_ID_DESCRIPTOR_SIZE = 4;      // customer id, board id at 2, 3

// The companion chip's identity as the device reports it over DFU: no image bytes, only device
// type, version, customer and board id. Invalid (and not present) unless all three descriptors
// are well formed: more than 2 bytes, byte 0 equal to the length, byte 1 0x40.
class OzmDfuFirmware : public OzmFirmware {
public:
    // A descriptor of a different length than its constant is a failed assertion; the fields are
    // then taken as far as its bytes reach; a field that lies beyond them stays 0 and leaves the
    // object invalid.
    OzmDfuFirmware(const std::vector<std::uint8_t>& typeDescriptor, const std::vector<std::uint8_t>& versionDescriptor,
                   const std::vector<std::uint8_t>& idDescriptor);
    ~OzmDfuFirmware() override = default;

    // Never empty.
    [[nodiscard]] static std::shared_ptr<OzmDfuFirmware> GetOzmDfuFirmwareFromDescriptors(
        const std::vector<std::uint8_t>& typeDescriptor, const std::vector<std::uint8_t>& versionDescriptor,
        const std::vector<std::uint8_t>& idDescriptor);

    // Whether the device has a companion chip (device type not 0).
    [[nodiscard]] virtual bool isPresent() const;

private:
    [[nodiscard]] bool takeType(const std::vector<std::uint8_t>& descriptor);
    [[nodiscard]] bool takeVersion(const std::vector<std::uint8_t>& descriptor);
    [[nodiscard]] bool takeIds(const std::vector<std::uint8_t>& descriptor);

    bool m_present = false;
};

} // namespace qx::vorn::qx3::libfirmwareupdater
