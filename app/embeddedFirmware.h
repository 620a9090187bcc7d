#pragma once

// The firmware package the program carries, and the reader that serves it in place of a file.

#include "firmwareupdater/FirmwareReader.h"

#include <cstdint>
#include <span>
#include <string>

namespace qx::app {

// The extension makes the package firmware of it.
inline constexpr char EMBEDDED_FIRMWARE_NAME[] = "lumora.spkg";

// The package bytes, generated into the program at build time; never written.
[[nodiscard]] std::span<const std::uint8_t> embeddedFirmwarePackage();

// Ignores the file system: every read serves a fresh copy of the embedded package under the
// given name.
class CustomFirmwareReader : public qx::vorn::qx3::libfirmwareupdater::FirmwareReader {
public:
    // False, with no firmware held, for a name whose extension makes no firmware.
    [[nodiscard]] bool readFile(const std::string& path) override;
};

} // namespace qx::app
