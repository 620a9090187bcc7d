#pragma once

#include "firmwareupdater/Firmware.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx::vorn::qx3::libfirmwareupdater {

// Companion-chip image (.fullrom): no header; version, customer id and board id sit at fixed
// offsets, everything else about it is constant.
class OzmFirmware : public Firmware {
public:
    // A .fullrom file must be longer than 0xFFFFF bytes; only its first 0x50000 bytes are the image.
    static constexpr std::size_t MIN_FILE_SIZE = 0x100000;
    static constexpr std::size_t IMAGE_SIZE = 0x50000;
    static constexpr std::size_t CUSTOMER_ID_OFFSET = 0x20E;
    static constexpr std::size_t BOARD_ID_OFFSET = 0x20F;
    static constexpr std::size_t VERSION_OFFSET = 0x4000;
    // The constructor reads the identity only from at least this many bytes.
    static constexpr std::size_t MIN_IMAGE_SIZE = 0x4004;

    // Never empty and never throws: a file of MIN_FILE_SIZE bytes or fewer gives an invalid object
    // without bytes or file name, with "Provided firmware file is too small".
    [[nodiscard]] static std::shared_ptr<OzmFirmware> CreateOzmFirmware(const std::vector<std::uint8_t>& bytes,
                                                                        const std::string& fileName);

    // Takes the bytes whole (no minimum, no cut); valid with at least MIN_IMAGE_SIZE bytes, else
    // invalid with an empty error text.
    OzmFirmware(const std::vector<std::uint8_t>& bytes, const std::string& fileName);
    ~OzmFirmware() override = default;

    [[nodiscard]] qx::sys::Version getVersion() const override;
    [[nodiscard]] std::int32_t getFirmwareType() const override;
    [[nodiscard]] std::int32_t getReleaseLevel() const override;
    [[nodiscard]] std::uint64_t getFirmwareId() const override;
    [[nodiscard]] std::string getRevision() const override;
    // Same family (type OZM), same board and same customer.
    [[nodiscard]] bool isCompatible(const Firmware& other) const override;
    [[nodiscard]] bool isSigned() const override;
    // The common report followed by the "BoardId = " and "CustomerId = " lines, also when invalid.
    [[nodiscard]] std::string parse() override;

    [[nodiscard]] virtual std::int32_t getDeviceType() const;
    [[nodiscard]] virtual std::uint8_t getCustomerId() const;
    [[nodiscard]] virtual std::uint8_t getBoardId() const;

    // Refresh fields from the held bytes; false, changing nothing, when the bytes are too short.
    bool getOzmFirmwareVersionAndId();
    bool getOzmFirmwareVersion();
    bool getOzmCustomerId();
    bool getOzmBoardId();

protected:
    std::int32_t m_deviceType = 0;
    std::uint8_t m_customerId = 0;
    std::uint8_t m_boardId = 0;
    std::string m_firmwareId;
};

} // namespace qx::vorn::qx3::libfirmwareupdater
