#pragma once

// One attached USB device with its ids, strings and copied descriptors. No libusb
// type appears here: only the driver unit sees libusb.

#include "core/sys/usb/Descriptors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx::sys::usb {

class Handle;

// Where a device sits on the USB tree.
struct LibUsbDevicePath {
    std::int32_t busNumber = 0;     // 8-bit value
    std::int32_t deviceAddress = 0; // 8-bit value
    std::vector<std::uint8_t> portNumbers; // from the root hub down to the device

    bool operator==(const LibUsbDevicePath&) const = default;
};

class Device {
public:
    virtual ~Device();

    // Device number: a hash of bus number and device address.
    [[nodiscard]] virtual std::uint8_t devnum() const = 0;
    [[nodiscard]] virtual std::uint16_t vendorId() const = 0;
    [[nodiscard]] virtual std::uint16_t productId() const = 0;
    [[nodiscard]] virtual std::uint16_t bcdDevice() const = 0;
    // "USB_" + product id + serial number (MakeDeviceName). Reads the serial number,
    // which may open the device.
    [[nodiscard]] virtual std::string deviceName() = 0;
    // String descriptors as ASCII; reading one opens the device. Empty when the
    // device cannot be opened or gives no string.
    [[nodiscard]] virtual std::string productName() const = 0;
    [[nodiscard]] virtual std::string vendorName() const = 0;
    [[nodiscard]] virtual std::string serialNumber() const = 0;
    [[nodiscard]] virtual std::string getString(int index) const = 0;
    // All configurations in configuration-index order.
    [[nodiscard]] virtual const std::vector<Configuration>& configurations() const = 0;
    // The device's one handle, opened at the first call and shared afterwards; empty
    // when the device cannot be opened (a later call tries again).
    [[nodiscard]] virtual std::shared_ptr<Handle> open() const = 0;
    // A path of the device; null when the implementation has none.
    [[nodiscard]] virtual const char* getDevicePath() const = 0;
    [[nodiscard]] virtual LibUsbDevicePath getLibUsbDevicePath() const = 0;
    // Whether MA-USB lies in the device's topology.
    [[nodiscard]] virtual bool isMausbInTopology() const = 0;

protected:
    Device() = default;
    Device(const Device&) = default;
    Device& operator=(const Device&) = default;
};

} // namespace qx::sys::usb
