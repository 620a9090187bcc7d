#pragma once

#include <cstdint>
#include <string>

namespace qx::sys::usb {

// What the bus's event source tells its listeners when one of the maker's devices
// arrives or leaves. Listeners run on the bus service thread.
struct USBNotificationEvent {
    static constexpr std::int32_t ADDED = 0;
    static constexpr std::int32_t REMOVED = 1;

    // The device id (the device name without "USB_"; see BusImpl::getDeviceId).
    std::string id;
    std::int32_t kind = ADDED;

    bool operator==(const USBNotificationEvent&) const = default;
};

} // namespace qx::sys::usb
