#pragma once

// Device names ("USB_" + product id + serial number) and the device ids under which
// the bus registers the maker's devices. None of these throws for any input text.

#include <cstdint>
#include <string>

namespace qx::sys::usb {

// The serial number up to its first NUL byte, every byte of 0x7F and above as '?'.
[[nodiscard]] std::string USBSerialNumberToNarrowString(const std::string& serial);

// "pppp-" + narrowed serial (the serial alone when it already begins with "pppp-" in
// any letter case), pppp being the product id in lower-case hex; for an empty serial
// "pppp---#nnn" with the device number in three decimal digits. The vendor id is not
// part of the id.
[[nodiscard]] std::string GetHostNameFromUSBSerialNumber(std::uint16_t vendorId, std::uint16_t productId,
                                                         std::uint8_t deviceNumber, const std::string& serial);

// The hexadecimal number in characters 4 to 7 of a device name such as
// "USB_1a2b-0001" (0x1a2b); 0 when the text holds no "USB_", is shorter than 8
// characters or has no hexadecimal digit at position 4.
[[nodiscard]] std::uint32_t GetProductIdFromDeviceId(const std::string& deviceId);

// Whether `text` begins with `prefix`, letters compared in upper case (C locale
// toupper). An empty prefix is always found.
[[nodiscard]] bool hasPrefix(const std::string& text, const std::string& prefix);

// The device name of a device with this product id and serial number (the rule of
// BaseDevice::deviceName).
[[nodiscard]] std::string MakeDeviceName(std::uint16_t productId, const std::string& serial);

} // namespace qx::sys::usb
