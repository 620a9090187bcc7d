#pragma once

// Result blocks of the maintenance command set as the device sends them: u16 id,
// u16 payload length, payload (little-endian). The bytes are kept exactly as they
// travel, so a record is read straight into `bytes`.

#include "core/sys/libutils/Version.h"
#include "mtt/LittleEndian.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace qx::modular::mtt {

inline constexpr std::size_t BLOCK_HEADER_SIZE = 4;

template <std::uint16_t Id, std::size_t Size>
struct ResultBlock {
    static constexpr std::uint16_t ID = Id;
    static constexpr std::size_t SIZE = Size;
    static constexpr std::uint16_t PAYLOAD_LENGTH = static_cast<std::uint16_t>(Size - BLOCK_HEADER_SIZE);

    std::array<std::uint8_t, Size> bytes{};

    [[nodiscard]] std::uint16_t id() const { return qx::vorn::qx3::mtt::ReadLe16(&bytes[0]); }
    [[nodiscard]] std::uint16_t length() const { return qx::vorn::qx3::mtt::ReadLe16(&bytes[2]); }
    // The header the host expects back, written before the read.
    void presetHeader(std::uint16_t id, std::uint16_t payloadLength = PAYLOAD_LENGTH) {
        qx::vorn::qx3::mtt::WriteLe16(&bytes[0], id);
        qx::vorn::qx3::mtt::WriteLe16(&bytes[2], payloadLength);
    }

protected:
    [[nodiscard]] qx::sys::Version versionAt(std::size_t offset) const {
        return {bytes[offset], bytes[offset + 1], bytes[offset + 2]};
    }
};

// Primary firmware package information. Byte 23 is missing from the 23-byte answer
// of older firmware; it then reads 0xFF.
struct PackageInfoResults : ResultBlock<2, 24> {
    static constexpr std::size_t VERSION_OFFSET = 4;
    static constexpr std::size_t LAST_FIELD_OFFSET = 23;
    [[nodiscard]] qx::sys::Version firmwareVersion() const { return versionAt(VERSION_OFFSET); }
};

struct BackupPackageInfoResults : ResultBlock<5, 23> {
    static constexpr std::size_t VERSION_OFFSET = 4;
    [[nodiscard]] qx::sys::Version firmwareVersion() const { return versionAt(VERSION_OFFSET); }
};

struct ConfigInfoResults : ResultBlock<3, 693> {
    static constexpr std::size_t REQUIRED_VERSION_OFFSET = 364;
    // The firmware version that the configuration stored in the device requires.
    [[nodiscard]] qx::sys::Version requiredFirmwareVersion() const { return versionAt(REQUIRED_VERSION_OFFSET); }
};

struct OtpInfoResults : ResultBlock<4, 24> {
    static constexpr std::size_t CHIP_NUMBER_OFFSET = 8;
    static constexpr std::size_t PUBLIC_DATA_BEGIN = 4;
    static constexpr std::size_t PUBLIC_DATA_END = 18;
    // The device SKU.
    [[nodiscard]] std::uint32_t chipNumber() const {
        return qx::vorn::qx3::mtt::ReadLe32(&bytes[CHIP_NUMBER_OFFSET]);
    }
    // Unprogrammed OTP reads as zeros.
    [[nodiscard]] bool hasPublicData() const {
        for (std::size_t i = PUBLIC_DATA_BEGIN; i < PUBLIC_DATA_END; ++i) {
            if (bytes[i] != 0) {
                return true;
            }
        }
        return false;
    }
};

struct OtpErrorTableResults : ResultBlock<9, 12> {};

} // namespace qx::modular::mtt
