#pragma once

// The two EDIDs of a device: the configuration EDID of each video output, which the
// maintenance command 0x30 returns, and the EDID kept in the UPD region, which counts as
// the active one when present.

#include "mtt/FlashProgramming.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx::vorn::qx3::libfirmwareupdater {
class FirmwareReader;
}

namespace qx::vorn::qx3::mtt::edidcommands {

inline constexpr std::uint16_t EDID_COMMAND_PAYLOAD = 2;
inline constexpr std::uint16_t EDID_RESULT_CAPACITY = 1024;

// Asks the device to take the configuration EDID from the output's monitor; no result is
// read. The transfer result.
[[nodiscard]] int RefreshConfigEDIDFromOutput(std::shared_ptr<qx::sys::usb::Handle> handle, std::uint32_t output);
// Leaves `edid` unchanged when the device reports none; throws for a size, header or
// checksum that is not valid.
void GetConfigEDID(std::shared_ptr<qx::sys::usb::Handle> handle, std::vector<std::uint8_t>& edid,
                   std::uint32_t output);
// Leaves `edid` unchanged when the UPD region holds none.
void GetUpdEDID(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle,
                std::vector<std::uint8_t>& edid);
// The UPD EDID (`fromUpd` true), else the configuration EDID of output 0.
void GetActiveEDID(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle,
                   std::vector<std::uint8_t>& edid, bool& fromUpd);
// Writes the UPD store back without its EDID record; false when the device refused the
// programming mode (reported on standard output).
[[nodiscard]] bool DeleteUpdEdid(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle,
                                 std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
                                 qx::vorn::qx3::libfirmwareupdater::FirmwareReader& reader,
                                 HandleLookupFunction lookupHandle, std::string name);

} // namespace qx::vorn::qx3::mtt::edidcommands
