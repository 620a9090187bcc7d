#pragma once

#include "core/sys/usb/BusImpl.h"

namespace qx::sys::usb {

// The system's bus: a BusImpl over the LibUsbDriver.
class LibUsbBus final : public BusImpl {
public:
    // Initialises libusb and starts the bus service thread; throws as BusImpl does.
    LibUsbBus();
    ~LibUsbBus() override;
};

namespace libusb {

// A new LibUsbBus that the caller owns (Bus::create wraps it). Construction
// failures propagate.
[[nodiscard]] Bus* createUsbBus();

} // namespace libusb

} // namespace qx::sys::usb
