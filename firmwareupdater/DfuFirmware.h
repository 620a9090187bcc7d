#pragma once

#include "core/sys/libutils/Version.h"
#include "firmwareupdater/DeviceConfigurationDescriptor.h"
#include "firmwareupdater/QxFirmware.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

namespace qx::vorn::qx3::libfirmwareupdater {

// The firmware a device in DFU mode reports it runs, made from its 16-byte firmware descriptor:
// length 16, type 0x40, version (3 bytes), minimum version (3 bytes), 8 id characters. It has no
// image bytes and behaves as a package for type, compatibility and signing.
class DfuFirmware : public QxFirmware {
public:
    static constexpr std::size_t DESCRIPTOR_SIZE = 16;
    static constexpr std::uint8_t DESCRIPTOR_TYPE = 0x40;
    static constexpr std::size_t VERSION_OFFSET = 2;
    static constexpr std::size_t MINIMUM_VERSION_OFFSET = 5;
    static constexpr std::size_t FIRMWARE_ID_OFFSET = 8;

    // An empty owner for a missing, short, long or corrupt descriptor. When `report` is given it
    // receives one line saying why, or "Descriptor OK".
    [[nodiscard]] static std::shared_ptr<DfuFirmware> FromUsbDescriptor(const std::vector<std::uint8_t>& descriptor,
                                                                        std::ostringstream* report);
    // Version and id taken from the record as they are, unchecked.
    [[nodiscard]] static std::shared_ptr<DfuFirmware> FromDeviceConfigurationDescriptor(
        const qx::vorn::qx3::device::DeviceConfigurationDescriptor& record);

    ~DfuFirmware() override = default;

    // This firmware as a firmware descriptor that names the given minimum version.
    [[nodiscard]] std::vector<std::uint8_t> toUsbDescriptor(const qx::sys::Version& minimumVersion) const;

protected:
    DfuFirmware(const qx::sys::Version& version, std::uint64_t firmwareId);
};

} // namespace qx::vorn::qx3::libfirmwareupdater
