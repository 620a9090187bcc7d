#pragma once

#include "core/sys/libutils/Version.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qx::vorn::qx3::libfirmwareupdater {

// Firmware type numbers returned by Firmware::getFirmwareType.
struct FirmwareType {
    static constexpr std::int32_t QX = 0;      // the maker's package (.spkg)
    static constexpr std::int32_t OZM = 1;     // companion-chip image (.fullrom)
    static constexpr std::int32_t UNKNOWN = 2;
};

// Report name of a firmware type: "QX", "OZM", "UNKNOWN", empty for any other number.
[[nodiscard]] std::string firmwareTypeName(std::int32_t type);

// One firmware image seen through its format: bytes, validity with the reason, and identity.
// Objects are complete when their constructor returns and are shared read-only afterwards.
class Firmware {
public:
    virtual const std::vector<std::uint8_t>& getRawData() const;
    [[nodiscard]] virtual bool isValid() const;
    [[nodiscard]] virtual std::string getError() const;
    [[nodiscard]] virtual qx::sys::Version getVersion() const = 0;
    [[nodiscard]] virtual std::int32_t getFirmwareType() const = 0;
    [[nodiscard]] virtual std::int32_t getReleaseLevel() const = 0;
    // The 8 id characters, the first one in the lowest byte.
    [[nodiscard]] virtual std::uint64_t getFirmwareId() const = 0;
    [[nodiscard]] virtual std::string getRevision() const = 0;
    [[nodiscard]] virtual bool isCompatible(const Firmware& other) const = 0;
    [[nodiscard]] virtual bool isSigned() const = 0;
    virtual ~Firmware() = default;
    // Printable report; the error text alone when the image is not valid.
    [[nodiscard]] virtual std::string parse();

    [[nodiscard]] std::string getFilename() const;

protected:
    Firmware(const std::vector<std::uint8_t>& bytes, const std::string& fileName);
    Firmware(const Firmware&) = default;
    Firmware& operator=(const Firmware&) = default;

    std::vector<std::uint8_t> m_rawData;
    qx::sys::Version m_version{0, 0, 0};
    std::int32_t m_releaseLevel = -1;
    std::string m_fileName;
    bool m_valid = false;
    std::string m_error;
};

std::ostream& operator<<(std::ostream& os, Firmware& firmware);

} // namespace qx::vorn::qx3::libfirmwareupdater
