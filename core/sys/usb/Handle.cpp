/*
 * Provides the control-transfer length check and the handle defaults for optional operations, each
 * of which answers "unsupported" without touching the device.
 */
#include "core/sys/usb/Handle.h"

#include <limits>

namespace qx::sys::usb {

std::optional<std::uint16_t> ControlTransferLength(int length)
{
    // -1 and 65,536 give nullopt, while 65,535 passes unchanged.
    if (length < 0 || length > std::numeric_limits<std::uint16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(length);
}

SelectiveSuspendGuard::~SelectiveSuspendGuard() = default;

Handle::~Handle() = default;

int Handle::detachKernelDriver(int /*interfaceNumber*/)
{
    return -1;
}

int Handle::setAccessMode(AccessMode /*mode*/)
{
    return ERROR_OPERATION_NOT_SUPPORTED;
}

bool Handle::selectiveSuspendCapable() const
{
    // Selective suspend is unavailable unless a handle overrides this.
    return false;
}

} // namespace qx::sys::usb
