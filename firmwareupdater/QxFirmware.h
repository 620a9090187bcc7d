#pragma once

#include "firmwareupdater/Firmware.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx::vorn::qx3::libfirmwareupdater {

// Package file limits.
constexpr std::size_t PACKAGE_HEADER_SIZE = 12;
constexpr std::size_t PACKAGE_MAX_SIZE = 0x200000;

// Size limits of a package file; throws std::runtime_error naming the broken limit.
void ValidateFile(const std::vector<std::uint8_t>& bytes);

// Header checks (magic, total length, record area inside the file); throws std::runtime_error.
// Returns the end of the record area (TLV offset + TLV length). Expects ValidateFile to have passed.
[[nodiscard]] std::uint32_t ValidateHeader(const std::vector<std::uint8_t>& bytes);

// The maker's firmware package (.spkg): "OBRU" header and tagged records.
class QxFirmware : public Firmware {
public:
    // One record as found in the image; value points into the object's own image bytes.
    struct TlvItem {
        std::uint16_t tag = 0;
        std::uint16_t length = 0;
        const std::uint8_t* value = nullptr;
    };

    // Validates size and header first; never throws and never returns an empty owner.
    // Size and header faults give an invalid object without bytes; record faults keep the bytes.
    [[nodiscard]] static std::shared_ptr<QxFirmware> CreateQxFirmware(const std::vector<std::uint8_t>& bytes,
                                                                      const std::string& fileName);
    // ValidateFile, then ValidateHeader; throws as they do.
    static std::uint32_t VerifyFirmwareData(const std::vector<std::uint8_t>& bytes);

    // Copies the bytes and walks the records; meant to follow ValidateFile/ValidateHeader.
    QxFirmware(const std::vector<std::uint8_t>& bytes, const std::string& fileName);
    QxFirmware(const QxFirmware& other);
    // Takes bytes, id, validity, version, release level and revision; keeps this file name and error text.
    QxFirmware& operator=(const QxFirmware& other);
    ~QxFirmware() override = default;

    [[nodiscard]] qx::sys::Version getVersion() const override;
    [[nodiscard]] std::int32_t getFirmwareType() const override;
    [[nodiscard]] std::int32_t getReleaseLevel() const override;
    [[nodiscard]] std::uint64_t getFirmwareId() const override;
    [[nodiscard]] std::string getRevision() const override;
    [[nodiscard]] bool isCompatible(const Firmware& other) const override;
    [[nodiscard]] bool isSigned() const override;

    [[nodiscard]] bool parseRD(const TlvItem& item);
    [[nodiscard]] bool parseRE(const TlvItem& item);
    [[nodiscard]] bool parseVE(const TlvItem& item);
    [[nodiscard]] bool parseRL(const TlvItem& item);

    [[nodiscard]] const std::vector<TlvItem>& getTlvItems() const { return m_tlvItems; }

protected:
    // No bytes, no file name, not valid: the factory's fallback and the base of images without bytes.
    QxFirmware();

    std::uint64_t m_firmwareId = 0;
    std::vector<TlvItem> m_tlvItems;
    std::string m_revision;

private:
    void walkRecords();
    // False when a record of a known tag has the wrong length.
    [[nodiscard]] bool storeRecord(const TlvItem& item);
    void fail(const std::string& error);
    void repointRecords(const QxFirmware& source);
};

} // namespace qx::vorn::qx3::libfirmwareupdater
