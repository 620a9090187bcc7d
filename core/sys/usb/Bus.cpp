#include "core/sys/usb/Bus.h"

#include "core/sys/libutils/Assert.h"

#include <string>

namespace qx::sys::usb {

Bus::~Bus() = default;

void Bus::wakeDevices()
{
    // No bus can wake its devices; a caller that asks is a programming error. With
    // the default handlers the failure is logged and the call returns.
    QX_ASSERT_CALL("wakeDevices is not supported", qxassert::toString(false), std::string());
}

} // namespace qx::sys::usb
