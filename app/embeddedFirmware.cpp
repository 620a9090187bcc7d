/*
 * Serves the firmware package built into the program in place of a file read; the path only names
 * the package for CreateFirmware.
 */
#include "app/embeddedFirmware.h"

#include "firmwareupdater/CreateFirmware.h"

namespace qx::app {

bool CustomFirmwareReader::readFile(const std::string& path)
{
    const std::span<const std::uint8_t> package = embeddedFirmwarePackage();
    m_rawData.assign(package.begin(), package.end());
    m_firmware = qx::vorn::qx3::libfirmwareupdater::CreateFirmware(m_rawData, path);
    return m_firmware != nullptr;
}

} // namespace qx::app
