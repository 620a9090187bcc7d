/*
 * Names DFU request codes for log lines by a linear search of a fixed seven-entry table.
 */
#include "core/sys/usb/DfuRequestCodes.h"

#include <array>
#include <utility>

namespace qx::sys::usb {

std::string getDfuRequestName(DfuRequestCodes code)
{
    static constexpr std::array<std::pair<DfuRequestCodes, const char*>, 7> NAMES{{
        {DFU_DETACH, "DfuDetach"},
        {DFU_DNLOAD, "DfuDownload"},
        {DFU_GETSTATUS, "DfuGetStatus"},
        {DFU_GET_OZM_DEVICE_CUSTOMER_AND_BOARD_ID, "DfuGetOzmDeviceCustomerAndBoardId"},
        {DFU_GET_OZM_DEVICE_TYPE, "DfuGetOzmDeviceType"},
        {DFU_GET_OZM_DEVICE_FIRMWARE_VERSION, "DfuGetOzmDeviceFirmwareVersion"},
        {DFU_GET_FIRMWARE_DESCRIPTOR, "DfuGetFirmwareDescriptor"},
    }};
    // Codes in the table are unique, so the first match is the only match.
    for (const auto& [value, name] : NAMES) {
        if (value == code) {
            return name;
        }
    }
    // Any int that is not in the table gets this text, including values the enum does not declare.
    return "Unknown DFU request code";
}

} // namespace qx::sys::usb
