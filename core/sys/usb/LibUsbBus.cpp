/*
 * Builds the system bus as a BusImpl over a LibUsbDriver and hands it out through Bus::create.
 */
#include "core/sys/usb/LibUsbBus.h"

#include "core/sys/usb/LibUsbDriver.h"

#include <string>

namespace qx::sys::usb {

LibUsbBus::LibUsbBus()
    : Identity(ModuleName(), std::string(), nullptr), BusImpl(std::make_unique<LibUsbDriver>(), false)
{
    // Starts only once BusImpl and its driver exist; the destructor stops it before they are torn
    // down.
    startService();
}

LibUsbBus::~LibUsbBus()
{
    stopService();
}

namespace libusb {

Bus* createUsbBus()
{
    return new LibUsbBus();
}

} // namespace libusb

Bus::Owner Bus::create()
{
    return Owner(libusb::createUsbBus(), [](Bus* bus) { delete bus; });
}

} // namespace qx::sys::usb
