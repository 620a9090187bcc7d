/*
 * Keeps what every firmware format shares: the bytes, the file name, validity and the error text.
 * It also builds the printable report from the version, type, revision, release level and id that
 * a subclass supplies. parse is the only source of that report, and operator<< prints its result.
 */
#include "firmwareupdater/Firmware.h"

#include <array>
#include <sstream>

namespace qx::vorn::qx3::libfirmwareupdater {

namespace {

// The index is the FirmwareType number: 0 QX, 1 OZM, 2 UNKNOWN.
constexpr std::array<const char*, 3> FIRMWARE_TYPE_NAMES{"QX", "OZM", "UNKNOWN"};

// The id's characters, lowest byte first; zero bytes are padding and are left out.
std::string firmwareIdText(std::uint64_t id) {
    std::string text;
    // For example, id 0x4241 gives "AB": the low byte 0x41 comes first, and the six zero bytes are
    // skipped. A zero byte in the middle is skipped as well.
    for (unsigned shift = 0; shift < 64; shift += 8) {
        const auto c = static_cast<char>((id >> shift) & 0xFF);
        if (c != '\0') {
            text += c;
        }
    }
    return text;
}

} // namespace

std::string firmwareTypeName(std::int32_t type) {
    // A negative number or any number from 3 up gives an empty name instead of an out-of-range
    // index.
    if (type < 0 || static_cast<std::size_t>(type) >= FIRMWARE_TYPE_NAMES.size()) {
        return {};
    }
    return FIRMWARE_TYPE_NAMES[static_cast<std::size_t>(type)];
}

Firmware::Firmware(const std::vector<std::uint8_t>& bytes, const std::string& fileName)
    : m_rawData(bytes), m_fileName(fileName) {}

const std::vector<std::uint8_t>& Firmware::getRawData() const { return m_rawData; }

bool Firmware::isValid() const { return m_valid; }

std::string Firmware::getError() const { return m_error; }

std::string Firmware::getFilename() const { return m_fileName; }

std::string Firmware::parse() {
    // An invalid image reports its error text and nothing else; no subclass getter is called.
    if (!isValid()) {
        return getError();
    }
    const std::int32_t type = getFirmwareType();
    // The companion chip has no revision, release level or id of its own worth reporting.
    const bool hasPackageIdentity = type != FirmwareType::OZM;
    std::ostringstream report;
    report << "\n"
           << "Package info:\n"
           << "-------------------\n"
           << "FirmwareType = " << firmwareTypeName(type) << "\n";
    // Only QX and UNKNOWN images get the revision and release lines.
    if (hasPackageIdentity) {
        report << "Revision = " << getRevision() << "\n"
               << "Release type = " << getReleaseLevel() << "\n";
    }
    report << "Version = " << getVersion() << "\n";
    if (hasPackageIdentity) {
        report << "firmwareId = " << firmwareIdText(getFirmwareId()) << "\n";
    }
    return report.str();
}

std::ostream& operator<<(std::ostream& os, Firmware& firmware) { return os << firmware.parse(); }

} // namespace qx::vorn::qx3::libfirmwareupdater
