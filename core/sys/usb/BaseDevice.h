#pragma once

#include "core/sys/usb/Device.h"

#include <cstdint>
#include <string>

namespace qx::sys::usb {

// The numeric identity that every device implementation shares, and the device
// name built from it. An implementation fills the fields once it has read the
// device descriptor.
class BaseDevice : public virtual Device {
public:
    ~BaseDevice() override;

    [[nodiscard]] std::uint8_t devnum() const override;
    [[nodiscard]] std::uint16_t vendorId() const override;
    [[nodiscard]] std::uint16_t productId() const override;
    [[nodiscard]] std::uint16_t bcdDevice() const override;
    // Through the virtual productId and serialNumber.
    [[nodiscard]] std::string deviceName() override;

protected:
    BaseDevice() = default;
    BaseDevice(std::uint8_t deviceNumber, std::uint16_t vendorId, std::uint16_t productId, std::uint16_t bcdDevice);

    std::uint8_t m_deviceNumber = 0;
    std::uint16_t m_vendorId = 0;
    std::uint16_t m_productId = 0;
    std::uint16_t m_bcdDevice = 0;
};

} // namespace qx::sys::usb
