#include "core/sys/usb/Bus.h"

#include "core/sys/libutils/ObfuscatedString.h"
#include "core/sys/libutils/logger/Logger.h"

namespace qx::sys::usb {

Bus::~Bus() = default;

void Bus::wakeDevices()
{
    // assertion: false -- no bus can wake its devices. Stands in for the assertion
    // handlers, whose default is to log the failure and return to the caller.
    const Logger::Logged log(QX_OBFUSCATED("UsbBus").plain(), {});
    QX_LOG_TO(log, LoggerVerbosity::ERROR) << QX_LOG_TEXT("Assertion failed: false (waking devices is not supported)");
}

} // namespace qx::sys::usb
