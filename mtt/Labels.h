#pragma once

// Texts that the maintenance library reports, and a few values that every unit of
// the library shares.

#include <array>
#include <cstdint>
#include <set>
#include <string>

namespace qx::vorn {

// Chip numbers of the devices that carry a single DDR part.
extern const std::set<std::uint32_t> SingleDdrSkus;

} // namespace qx::vorn

namespace qx::vorn::qx3::mtt {

extern const std::string SerialNumberAppend;

} // namespace qx::vorn::qx3::mtt

namespace qx::vorn::qx3::mtt::labels {

inline constexpr char ErrorMsgInvalidMttDevice[] = "ERROR: Could not locate a valid device in MTT mode";
inline constexpr char ErrorMsgInvalidDfuDevice[] = "ERROR: Could not locate the DFU device";
inline constexpr char ErrorMsgOtpError[] = "ERROR: Unable to find OTP public data, or data is corrupt";
inline constexpr char ErrorMsgEndOfPictureData[] = "Attempting to read off end of picture data";
inline constexpr char ErrorMsgUsbGetResultFailed[] = "ERROR: USBGetResult() failed";
inline constexpr char ErrorMsgUsbSendCmdFailed[] = "ERROR: USBSendCmd() failed";
inline constexpr char ErrorMsgCommandFailed[] = " command failed";
inline constexpr char ErrorMsgResultsFailed[] = " results failed";

// Failure texts of the device's test commands, one per command, in the device's
// command order.
namespace video {
extern const std::array<std::string, 6> VideoCommandsErrorMsgArray;
}
namespace audiocommands {
extern const std::array<std::string, 2> AudioCommandsErrorMsgArray;
}
namespace ethcommands {
extern const std::array<std::string, 5> EthCommandsErrorMsgArray;
}
namespace gpiocommands {
extern const std::array<std::string, 4> GpioCommandsErrorMsgArray;
}
namespace ddrcommands {
extern const std::array<std::string, 9> DdrCommandsErrorMsgArray;
}

} // namespace qx::vorn::qx3::mtt::labels
