#include "core/sys/usb/Bus.h"

#include "core/sys/libutils/Assert.h"

#include <string>
#include <utility>

namespace qx::sys::usb {

InitError::InitError(const std::string& text, std::string errorName)
    : std::runtime_error(text), m_errorName(std::move(errorName))
{
}

const std::string& InitError::errorName() const
{
    return m_errorName;
}

Bus::~Bus() = default;

void Bus::wakeDevices()
{
    // No bus can wake its devices; a caller that asks is a programming error. With
    // the default handlers the failure is logged and the call returns.
    QX_ASSERT_CALL("wakeDevices is not supported", qxassert::toString(false), std::string());
}

} // namespace qx::sys::usb
