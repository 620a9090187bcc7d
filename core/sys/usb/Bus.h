#pragma once

// The USB bus: lists the attached devices as fresh device objects. No libusb type
// appears here: only the driver unit sees libusb.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::sys::usb {

class Device;

using DeviceList = std::vector<std::shared_ptr<Device>>;

// libusb could not be initialised: what() is the bus's fixed text, errorName() libusb's name
// of the status it answered, for the operator who has to find out why.
class InitError : public std::runtime_error {
public:
    InitError(const std::string& text, std::string errorName);
    [[nodiscard]] const std::string& errorName() const;

private:
    std::string m_errorName;
};

class Bus {
public:
    using Deleter = std::function<void(Bus*)>;
    using Owner = std::unique_ptr<Bus, Deleter>;

    // The system's libusb bus (initialises libusb and starts the bus service
    // thread); defined with that implementation. Construction failures propagate.
    [[nodiscard]] static Owner create();

    virtual ~Bus();

    // One fresh device object per attached device, in the implementation's order.
    // The flag is handed on from the device lists; the libusb bus ignores it.
    [[nodiscard]] virtual DeviceList devices(bool flag) = 0;
    // Unsupported by every bus: reports a failed assertion and does nothing else.
    virtual void wakeDevices();
    // libusb's name of the last status code that the bus's driver recorded.
    [[nodiscard]] virtual const char* strerror() = 0;

protected:
    Bus() = default;
    Bus(const Bus&) = default;
    Bus& operator=(const Bus&) = default;
};

} // namespace qx::sys::usb
