#pragma once

#include "firmwareupdater/Firmware.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx::vorn::qx3::libfirmwareupdater {

// Picks the firmware class by the file name's extension (from its last '.', exact and case-sensitive):
// ".spkg" a package, ".fullrom" a companion-chip image; anything else, or no '.', an empty owner.
// Never throws: a bad image gives an invalid object.
[[nodiscard]] std::shared_ptr<Firmware> CreateFirmware(const std::vector<std::uint8_t>& bytes,
                                                       const std::string& fileName);

} // namespace qx::vorn::qx3::libfirmwareupdater
