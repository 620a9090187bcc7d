#pragma once

#include <string>

namespace qx::sys::usb {

// bRequest values of the DFU class requests and of the maker's DFU vendor queries.
// Unscoped with an int base so that any request code read off the wire can be held
// (and named "Unknown DFU request code").
enum DfuRequestCodes : int {
    DFU_DETACH = 0,
    DFU_DNLOAD = 1,
    DFU_GETSTATUS = 3,
    DFU_GET_OZM_DEVICE_CUSTOMER_AND_BOARD_ID = 251,
    DFU_GET_OZM_DEVICE_TYPE = 252,
    DFU_GET_OZM_DEVICE_FIRMWARE_VERSION = 253,
    DFU_GET_FIRMWARE_DESCRIPTOR = 254,
};

// The request's name for log lines; "Unknown DFU request code" for any other value.
[[nodiscard]] std::string getDfuRequestName(DfuRequestCodes code);

} // namespace qx::sys::usb
