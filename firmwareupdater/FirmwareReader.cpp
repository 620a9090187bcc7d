/*
 * Loads firmware bytes from a file, a stream or a caller's buffer into m_rawData and builds the
 * matching Firmware object from them. readFile leaves the choice of type to CreateFirmware.
 * setRawData always builds a package, and setSorvaneRawData always builds a companion-chip image.
 * The getters forward to the held object and give fixed defaults when there is none.
 * readFirmwareStream yields either the whole content or nothing.
 */
#include "firmwareupdater/FirmwareReader.h"

#include "firmwareupdater/CreateFirmware.h"
#include "firmwareupdater/OzmFirmware.h"
#include "firmwareupdater/QxFirmware.h"

#include <cstdint>
#include <fstream>
#include <limits>

namespace qx::vorn::qx3::libfirmwareupdater {

bool FirmwareReader::readFile(const std::string& path) {
    // A file that cannot be opened gives empty bytes, which are still handed to CreateFirmware.
    m_rawData = readFirmwareFile(path);
    m_firmware = CreateFirmware(m_rawData, path);
    return m_firmware != nullptr;
}

bool FirmwareReader::setRawData(const std::vector<std::uint8_t>& bytes) {
    m_rawData = bytes;
    // CreateQxFirmware returns an object even when validation fails, so the dereference below has
    // something to act on.
    m_firmware = QxFirmware::CreateQxFirmware(m_rawData, "");
    return m_firmware->getError().empty();
}

bool FirmwareReader::setSorvaneRawData(const std::vector<std::uint8_t>& bytes) {
    m_rawData = bytes;
    // Calls the constructor directly, skipping CreateOzmFirmware's minimum size and its cut to
    // IMAGE_SIZE bytes.
    m_firmware = std::make_shared<OzmFirmware>(m_rawData, "");
    return true;
}

// Returns a copy, so callers cannot change the held bytes.
std::vector<std::uint8_t> FirmwareReader::getRawData() const { return m_rawData; }

qx::sys::Version FirmwareReader::getVersion() const {
    return m_firmware ? m_firmware->getVersion() : qx::sys::Version(0, 0, 0);
}

std::int32_t FirmwareReader::getReleaseLevel() const { return m_firmware ? m_firmware->getReleaseLevel() : -1; }

std::uint64_t FirmwareReader::getFirmwareId() const { return m_firmware ? m_firmware->getFirmwareId() : 0; }

std::string FirmwareReader::getRevision() const { return m_firmware ? m_firmware->getRevision() : std::string{}; }

std::shared_ptr<Firmware> FirmwareReader::getFirmware() const { return m_firmware; }

std::vector<std::uint8_t> FirmwareReader::readFirmwareFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    return readFirmwareStream(file);
}

std::vector<std::uint8_t> FirmwareReader::readFirmwareStream(std::istream& file) {
    // The size comes from seeking to the end; a failed tellg gives -1, which the size <= 0 test
    // refuses.
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // Sizes are held as signed 32-bit numbers; a larger file is refused rather than wrapped.
    if (!file || size <= 0 || size > std::numeric_limits<std::int32_t>::max()) {
        return {};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.seekg(0, std::ios::beg);
    // Rewinds before reading, since the size query left the position at the end.
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A short read (the file shrank, an I/O error) must not leave zero-filled content that could be flashed.
    if (!file || file.gcount() != static_cast<std::streamsize>(size)) {
        return {};
    }
    return bytes;
}

} // namespace qx::vorn::qx3::libfirmwareupdater
