/*
 * Gives the abstract Device the one definition of its virtual destructor.
 */
#include "core/sys/usb/Device.h"

namespace qx::sys::usb {

Device::~Device() = default;

} // namespace qx::sys::usb
