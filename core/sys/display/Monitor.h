#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qx::sys::display {

namespace outputType {
enum Enum : std::int32_t {
    Unknown = 0,
    DirectlyAttached = 1,
    VGA = 2,
    DVI_D = 3,
    HDMI = 4,
    DisplayPortExternal = 5,
    DisplayPortEmbedded = 6,
    DVI_I = 7,
};
extern const char* const names[8];
std::ostream& operator<<(std::ostream& os, Enum value);
} // namespace outputType

namespace protectionType {
enum Enum : std::int32_t {
    None = 0,
    HDCP = 1,
    DPCP = 2,
    Unknown = 3,
};
extern const char* const names[4];
std::ostream& operator<<(std::ostream& os, Enum value);
} // namespace protectionType

namespace monitorProtectionCapability {
enum Enum : std::int32_t {
    MonitorDoesntSupportProtection = 0,
    MonitorSupportsProtection = 1,
};
extern const char* const names[2];
std::ostream& operator<<(std::ostream& os, Enum value);
} // namespace monitorProtectionCapability

// The protection state of one display output.
struct ProtectionConfiguration {
    outputType::Enum output = outputType::Unknown;
    protectionType::Enum protection = protectionType::None;
    std::uint32_t level = 0; // compared, never printed
    bool isProtected = false;
    bool isRevoked = false;
    bool isPending = false; // compared, never printed

    bool operator==(ProtectionConfiguration const& other) const;
    bool operator!=(ProtectionConfiguration const& other) const;
};

// "HDMI, HDCP, Protected, Not Revoked".
std::ostream& operator<<(std::ostream& os, ProtectionConfiguration const& configuration);

// A monitor model: the EDID manufacturer and product codes and its names.
class MonitorType {
public:
    // Names longer than 13 characters, or more than four name strings, are kept
    // as given and make the type invalid.
    MonitorType(std::uint16_t vendorCodeValue, std::uint16_t productCodeValue, std::string const& nameValue,
                std::vector<std::string> const& nameStringsValue);

    // Three non-zero letters in the vendor code and names within what an EDID can hold.
    [[nodiscard]] bool isValid() const;

    // Three letters of the manufacturer code, unchecked.
    [[nodiscard]] std::string vendor() const;
    // The three letters as an older decoder spelled them: the two high bits of the
    // middle letter are added to its low three bits instead of being placed above them.
    [[nodiscard]] std::string vendor41() const;

    // "ABC0A1F", or "" for an invalid type.
    [[nodiscard]] std::string toString() const;
    [[nodiscard]] std::string toString41() const;
    // "0443-0A1F", always 9 characters.
    [[nodiscard]] std::string toString40() const;
    // "ABC0A1F (MYMONITOR)", or "Invalid MonitorType".
    [[nodiscard]] std::string toStringAndName() const;

    std::uint16_t vendorCode = 0;
    std::uint16_t productCode = 0;
    std::string name;
    std::vector<std::string> nameStrings;
};

std::ostream& operator<<(std::ostream& os, MonitorType const& type);

// One monitor: its model, date of manufacture and serial number.
class MonitorId {
public:
    MonitorId(MonitorType const& typeValue, std::uint16_t yearValue, std::uint8_t weekValue,
              std::uint32_t serialNumberValue, std::string const& serialTextValue);

    // The type's validity; the date and serial number are not checked.
    [[nodiscard]] bool isValid() const;

    // The serial text, else "2019.12.000000FF" (no week part for week 0); "" for an invalid type.
    [[nodiscard]] std::string toStringWithoutType() const;
    // "ABC0A1F-2019.12.000000FF", or "" for an invalid type.
    [[nodiscard]] std::string toString() const;
    [[nodiscard]] std::string toString41() const;
    // "0443-0A1F-000000FF", always 18 characters.
    [[nodiscard]] std::string toString40() const;

    MonitorType type;
    std::uint16_t year = 0; // e.g. 2019
    std::uint8_t week = 0;  // 0 for none
    std::uint32_t serialNumber = 0;
    std::string serialText; // empty when the EDID has none
};

// The type's toStringAndName, a space, toStringWithoutType.
std::ostream& operator<<(std::ostream& os, MonitorId const& id);

} // namespace qx::sys::display
