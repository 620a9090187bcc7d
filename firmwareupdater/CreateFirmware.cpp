/*
 * Chooses the firmware factory from the text after the file name's last dot, passing it the same
 * bytes and name.
 */
#include "firmwareupdater/CreateFirmware.h"

#include "firmwareupdater/OzmFirmware.h"
#include "firmwareupdater/QxFirmware.h"

namespace qx::vorn::qx3::libfirmwareupdater {

std::shared_ptr<Firmware> CreateFirmware(const std::vector<std::uint8_t>& bytes, const std::string& fileName) {
    // Only the last dot counts: "a.fullrom.spkg" goes to QxFirmware.
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos) {
        return {};
    }
    const std::string extension = fileName.substr(dot);
    if (extension == ".spkg") {
        return QxFirmware::CreateQxFirmware(bytes, fileName);
    }
    if (extension == ".fullrom") {
        return OzmFirmware::CreateOzmFirmware(bytes, fileName);
    }
    return {};
}

} // namespace qx::vorn::qx3::libfirmwareupdater
