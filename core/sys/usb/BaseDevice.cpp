/*
 * Holds the device number and the ids read from the device descriptor and returns them unchanged;
 * the name is built from the virtual productId and serialNumber.
 */
#include "core/sys/usb/BaseDevice.h"

#include "core/sys/usb/DeviceNaming.h"

namespace qx::sys::usb {

BaseDevice::BaseDevice(std::uint8_t deviceNumber, std::uint16_t vendorId, std::uint16_t productId,
                       std::uint16_t bcdDevice)
    : m_deviceNumber(deviceNumber), m_vendorId(vendorId), m_productId(productId), m_bcdDevice(bcdDevice)
{
}

BaseDevice::~BaseDevice() = default;

std::uint8_t BaseDevice::devnum() const
{
    return m_deviceNumber;
}

std::uint16_t BaseDevice::vendorId() const
{
    return m_vendorId;
}

std::uint16_t BaseDevice::productId() const
{
    return m_productId;
}

std::uint16_t BaseDevice::bcdDevice() const
{
    return m_bcdDevice;
}

// The serial number comes from the implementation, so a subclass decides what the name contains.
std::string BaseDevice::deviceName()
{
    return MakeDeviceName(productId(), serialNumber());
}

} // namespace qx::sys::usb
