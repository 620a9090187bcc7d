/*
 * Defines the abstract driver's virtual destructor out of line.
 */
#include "core/sys/usb/Driver.h"

namespace qx::sys::usb {

Driver::~Driver() = default;

} // namespace qx::sys::usb
