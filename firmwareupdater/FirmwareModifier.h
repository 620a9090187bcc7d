#pragma once

#include "core/sys/libutils/Version.h"

#include <cstdint>
#include <vector>

namespace qx::vorn::qx3::libfirmwareupdater {

// Clears the fast-upgrade flag (record "BD", 1 byte: 1 enabled, 0 disabled) of a firmware package
// in place, for devices whose firmware cannot take a fast upgrade.
class FirmwareModifier {
public:
    FirmwareModifier() = delete;

    // True for versions below 9.1.43.
    [[nodiscard]] static bool ShouldDisableFastFirmwareUpgrade(const qx::sys::Version& version);
    // Changes at most the value byte of the first "BD" record (1 becomes 0). True when the package is
    // well formed up to that record, or to the end of its records when it has none. Never throws;
    // every fault is logged at ERROR and gives false with the package unchanged.
    [[nodiscard]] static bool DisableFastFirmwareUpgrade(std::vector<std::uint8_t>& package);
};

} // namespace qx::vorn::qx3::libfirmwareupdater
