#pragma once

// Parts of the libusb driver that only the driver and its tests see.

#include <libusb.h>

namespace qx::sys::usb::libusb {

// The log callback that libusb_set_debug installs for all contexts: one log entry
// per libusb message at the matching verbosity, the message unchanged; level 0
// writes nothing.
void LIBUSB_CALL qx_libusb_log_callback(libusb_context* ctx, enum libusb_log_level level, const char* message);

} // namespace qx::sys::usb::libusb
