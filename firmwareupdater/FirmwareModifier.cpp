/*
 * Walks the record area of a package in place to find the first "BD" record and turn its value
 * byte from 1 into 0. ValidateHeader, the same check used for reading packages, vets the header
 * and gives the end of the record area. The loop then reads each record's tag and length,
 * bounds-checks it with recordFits and steps to the next record. It stops at the first "BD"
 * record, where clearFlag does the change.
 */
#include "firmwareupdater/FirmwareModifier.h"

#include "core/sys/libutils/ObfuscatedString.h"
#include "core/sys/libutils/logger/Logger.h"
#include "firmwareupdater/QxFirmware.h"

#include <exception>

namespace qx::vorn::qx3::libfirmwareupdater {

namespace {

using qx::sys::LoggerVerbosity;
using qx::sys::Logger::Logged;

// The 16-bit little-endian header fields holding the start and the length of the record area, at
// the same offsets QxFirmware reads.
constexpr std::size_t TLV_OFFSET_OFFSET = 8;
constexpr std::size_t TLV_LENGTH_OFFSET = 10;
// Two bytes of tag and two bytes of body length precede every record body.
constexpr std::uint32_t RECORD_HEADER_SIZE = 4;
// The tag as readU16 sees it, first character in the low byte: file bytes 'B','D' read as this
// value.
constexpr std::uint16_t TAG_BD = 'B' | ('D' << 8);
constexpr std::uint16_t BD_LENGTH = 1;
constexpr std::uint8_t FAST_UPGRADE_ENABLED = 1;
constexpr std::uint8_t FAST_UPGRADE_DISABLED = 0;

const qx::sys::Version FIRST_VERSION_WITH_FAST_UPGRADE(9, 1, 43);

// Callers check the offset against the size first.
std::uint16_t readU16(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    // Little-endian: bytes {0x34, 0x12} give 0x1234.
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

Logged makeLog() { return Logged(QX_OBFUSCATED("FirmwareModifier").plain(), {}); }

// Returns false (after logging why) when the record at `position` does not fit in the area.
bool recordFits(const Logged& log, std::uint32_t position, std::uint32_t end, const std::vector<std::uint8_t>& package) {
    if (position + RECORD_HEADER_SIZE > end) {
        QX_LOG_TO(log, LoggerVerbosity::ERROR) << "Invalid firmware: beginning of TLV";
        return false;
    }
    // The length at position + 2 is readable because the first check put the whole record header
    // before `end`, and ValidateHeader keeps `end` inside the package. Example: position 20,
    // length 5, end 28 gives 20 + 4 + 5 = 29 > 28, so the body is refused.
    if (position + RECORD_HEADER_SIZE + readU16(package, position + 2) > end) {
        QX_LOG_TO(log, LoggerVerbosity::ERROR) << "Invalid firmware: body of TLV";
        return false;
    }
    return true;
}

// Only a value of exactly 1 is rewritten; a 0, or any other byte, stays as it is and still gives
// true.
bool clearFlag(const Logged& log, std::uint8_t* value, std::uint16_t length) {
    if (length != BD_LENGTH) {
        QX_LOG_TO(log, LoggerVerbosity::ERROR)
            << "Invalid firmware: wrong length of TLV " << QX_LOG_TEXT("BD (fast upgrade flag): expected 1 byte, found ")
            << length;
        return false;
    }
    if (*value == FAST_UPGRADE_ENABLED) {
        *value = FAST_UPGRADE_DISABLED;
        QX_LOG_TO(log, LoggerVerbosity::INFO) << QX_LOG_TEXT("Fast firmware upgrade disabled in the package");
    }
    return true;
}

} // namespace

bool FirmwareModifier::ShouldDisableFastFirmwareUpgrade(const qx::sys::Version& version) {
    return version < FIRST_VERSION_WITH_FAST_UPGRADE;
}

bool FirmwareModifier::DisableFastFirmwareUpgrade(std::vector<std::uint8_t>& package) {
    const Logged log = makeLog();
    std::uint32_t end = 0;
    // ValidateHeader reports every fault as an exception; catching it here keeps this function
    // from throwing.
    try {
        // Also refuses fewer than 12 bytes, and a record area that reaches past the file.
        end = ValidateHeader(package);
    } catch (const std::exception& e) {
        QX_LOG_TO(log, LoggerVerbosity::ERROR) << QX_LOG_TEXT("Firmware package header refused: ") << e.what();
        return false;
    }
    std::uint32_t position = readU16(package, TLV_OFFSET_OFFSET);
    // With a zero length, `end` equals the start offset, so there is no record to walk and no flag
    // to clear.
    if (readU16(package, TLV_LENGTH_OFFSET) == 0) {
        return true;
    }
    while (position < end) {
        if (!recordFits(log, position, end, package)) {
            return false;
        }
        const std::uint16_t tag = readU16(package, position);
        const std::uint16_t length = readU16(package, position + 2);
        if (tag == TAG_BD) {
            // Points into the caller's vector, so the flag changes in place; any later "BD"
            // records are not looked at.
            return clearFlag(log, package.data() + position + RECORD_HEADER_SIZE, length);
        }
        // Odd bodies carry one padding byte. Example: length 3 at position 12 puts the next record
        // at 12 + 4 + 3 + 1 = 20.
        position += RECORD_HEADER_SIZE + length + (length & 1U);
    }
    return true;
}

} // namespace qx::vorn::qx3::libfirmwareupdater
