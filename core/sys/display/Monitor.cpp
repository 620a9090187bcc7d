/*
 * Gives the output, protection and capability enums their printed names, and builds text forms of
 * a monitor model and of one monitor from raw EDID identification fields. MonitorType keeps the
 * 16-bit manufacturer code, whose three 5-bit fields decode to letters, and the product code,
 * rewriting one known miscoded product at construction. Its validity gates every lettered string
 * form, while the forms ending in 40 print the raw codes in hex without any check. MonitorId wraps
 * a MonitorType with the manufacture year, week and serial, and takes its validity from the type
 * alone.
 */
#include "core/sys/display/Monitor.h"

#include <tuple>

#include "core/sys/libutils/Enumeration.h"
#include "core/sys/libutils/StringUtils.h"

namespace qx::sys::display {

namespace outputType {
// Entries follow the enumerator values 0 to 7 declared in Monitor.h, so a new enumerator needs a
// name at the same position and a larger array.
const char* const names[8] = {
    "Unknown", "DirectlyAttached", "VGA", "DVI_D", "HDMI", "DisplayPortExternal", "DisplayPortEmbedded", "DVI_I"};
std::ostream& operator<<(std::ostream& os, Enum value) { return enumeration::StreamOut(os, names, value); }
} // namespace outputType

namespace protectionType {
const char* const names[4] = {"None", "HDCP", "DPCP", "Unknown"};
std::ostream& operator<<(std::ostream& os, Enum value) { return enumeration::StreamOut(os, names, value); }
} // namespace protectionType

namespace monitorProtectionCapability {
const char* const names[2] = {"MonitorDoesntSupportProtection", "MonitorSupportsProtection"};
std::ostream& operator<<(std::ostream& os, Enum value) { return enumeration::StreamOut(os, names, value); }
} // namespace monitorProtectionCapability

namespace {

// What an EDID monitor-name descriptor and base block can hold.
constexpr std::size_t MAX_NAME_LENGTH = 13;
constexpr std::size_t MAX_NAME_STRINGS = 4;

// One model whose EDIDs carry a product code one above the model's own.
constexpr std::uint16_t MISCODED_VENDOR = 0x22F0;
constexpr std::uint16_t MISCODED_PRODUCT = 0x2676;
constexpr std::uint16_t CORRECTED_PRODUCT = 0x2675;

constexpr char LETTER_BASE = 0x40; // 1 gives 'A'

// Extracts one 5-bit letter field; shifts 10, 5 and 0 give the first, second and third letter. For
// 0x0443 they are 1, 2 and 3.
std::uint16_t letterField(std::uint16_t vendorCode, int shift) { return (vendorCode >> shift) & 0x1F; }

// ORs the field into 0x40, so 1 to 26 give 'A' to 'Z' and a field of 0 gives '@'.
char letter(std::uint16_t field) { return static_cast<char>(LETTER_BASE | field); }

// Ties references to all six fields, level and isPending included, so equality compares every one
// of them in this order.
auto fields(ProtectionConfiguration const& c) {
    return std::tie(c.output, c.protection, c.level, c.isProtected, c.isRevoked, c.isPending);
}

} // namespace

bool ProtectionConfiguration::operator==(ProtectionConfiguration const& other) const {
    return fields(*this) == fields(other);
}

bool ProtectionConfiguration::operator!=(ProtectionConfiguration const& other) const { return !(*this == other); }

std::ostream& operator<<(std::ostream& os, ProtectionConfiguration const& configuration) {
    return os << configuration.output << ", " << configuration.protection << ", "
              << (configuration.isProtected ? "Protected" : "Not Protected")
              << (configuration.isRevoked ? ", Revoked" : ", Not Revoked");
}

MonitorType::MonitorType(std::uint16_t vendorCodeValue, std::uint16_t productCodeValue, std::string const& nameValue,
                         std::vector<std::string> const& nameStringsValue)
    : vendorCode(vendorCodeValue),
      productCode(vendorCodeValue == MISCODED_VENDOR && productCodeValue == MISCODED_PRODUCT ? CORRECTED_PRODUCT
                                                                                             : productCodeValue),
      name(nameValue), nameStrings(nameStringsValue) {}

bool MonitorType::isValid() const {
    // Only a zero field fails here; fields 27 to 31, which map past 'Z', still count as valid.
    for (const int shift : {10, 5, 0}) {
        if (letterField(vendorCode, shift) == 0) {
            return false;
        }
    }
    if (name.size() > MAX_NAME_LENGTH || nameStrings.size() > MAX_NAME_STRINGS) {
        return false;
    }
    for (auto const& text : nameStrings) {
        if (text.size() > MAX_NAME_LENGTH) {
            return false;
        }
    }
    return true;
}

std::string MonitorType::vendor() const {
    return {letter(letterField(vendorCode, 10)), letter(letterField(vendorCode, 5)),
            letter(letterField(vendorCode, 0))};
}

std::string MonitorType::vendor41() const {
    // Example: a middle field of 8 has bits 9-8 as 01 and bits 7-5 as 000, giving 1 + 0 = 1, so
    // code 0x0503 reads "AAC" here against "AHC" from vendor().
    const auto middle = static_cast<std::uint16_t>(((vendorCode >> 8) & 0x3) + ((vendorCode >> 5) & 0x7));
    return {letter(letterField(vendorCode, 10)), static_cast<char>(LETTER_BASE + middle),
            letter(letterField(vendorCode, 0))};
}

std::string MonitorType::toString() const { return isValid() ? vendor() + U16ToHexString(productCode) : ""; }

std::string MonitorType::toString41() const { return isValid() ? vendor41() + U16ToHexString(productCode) : ""; }

// Unlike the lettered forms, prints the raw codes without checking validity, so an invalid type
// still has this form.
std::string MonitorType::toString40() const { return U16ToHexString(vendorCode) + "-" + U16ToHexString(productCode); }

std::string MonitorType::toStringAndName() const {
    return isValid() ? toString() + " (" + name + ")" : "Invalid MonitorType";
}

std::ostream& operator<<(std::ostream& os, MonitorType const& type) { return os << type.toStringAndName(); }

MonitorId::MonitorId(MonitorType const& typeValue, std::uint16_t yearValue, std::uint8_t weekValue,
                     std::uint32_t serialNumberValue, std::string const& serialTextValue)
    : type(typeValue), year(yearValue), week(weekValue), serialNumber(serialNumberValue), serialText(serialTextValue) {}

bool MonitorId::isValid() const { return type.isValid(); }

std::string MonitorId::toStringWithoutType() const {
    if (!isValid()) {
        return "";
    }
    // A non-empty serial text replaces the whole date-and-serial form, year included.
    if (!serialText.empty()) {
        return serialText;
    }
    // Example: year 2019, week 12 and serial 255 give "2019.12." followed by the hex serial; with
    // week 0 the week part is dropped.
    std::string text = IntToString(year);
    if (week != 0) {
        text += "." + IntToString(week);
    }
    return text + "." + U32ToHexString(serialNumber);
}

std::string MonitorId::toString() const { return isValid() ? type.toString() + "-" + toStringWithoutType() : ""; }

std::string MonitorId::toString41() const { return isValid() ? type.toString41() + "-" + toStringWithoutType() : ""; }

// Built from the raw codes and serial number alone: no validity check, and neither the date nor
// the serial text appears.
std::string MonitorId::toString40() const { return type.toString40() + "-" + U32ToHexString(serialNumber); }

std::ostream& operator<<(std::ostream& os, MonitorId const& id) {
    // For an invalid type this prints "Invalid MonitorType" and a trailing space, since
    // toStringWithoutType is then empty.
    return os << id.type.toStringAndName() << ' ' << id.toStringWithoutType();
}

} // namespace qx::sys::display
