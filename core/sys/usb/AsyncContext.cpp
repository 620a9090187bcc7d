/*
 * Defines the out-of-line destructors and the constructor that stores the transfer pointer.
 */
#include "core/sys/usb/AsyncContext.h"

namespace qx::sys::usb {

AsyncContext::~AsyncContext() = default;

AsyncContextBase::AsyncContextBase(libusb_transfer* transfer) : m_transfer(transfer)
{
}

AsyncContextBase::~AsyncContextBase() = default;

} // namespace qx::sys::usb
