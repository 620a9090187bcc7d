#pragma once

// Recognition of the maker's interfaces in a device's copied descriptors: normal
// operation, maintenance mode and DFU. Everything looks at the configuration with
// value 1 only and sends nothing to the device.

#include "core/sys/usb/Bus.h"
#include "core/sys/usb/Descriptors.h"
#include "core/sys/usb/Device.h"

#include <cstdint>
#include <vector>

namespace qx::vorn {

// Position answered by the alternate-setting finders when nothing matches.
inline constexpr std::uint8_t NO_ALT_SETTING = 255;

// A copy of the alternate settings of the interface at `position` in configuration
// 1; empty when there is no such configuration or interface.
[[nodiscard]] std::vector<sys::usb::AltSetting> getAltSettingsForInterface(const sys::usb::Device& device,
                                                                           std::uint32_t position);
[[nodiscard]] bool hasQuoxelVid(const sys::usb::Device& device);
// Vendor class, subclass 0, the protocol, and at least one endpoint.
[[nodiscard]] bool isVornInterface(const sys::usb::AltSetting& altSetting, std::uint8_t protocol);
// Class 0xFE (application specific) without endpoints.
[[nodiscard]] bool isDfuInterface(const sys::usb::AltSetting& altSetting);

// Normal-mode interface of the second chip generation: interface 0's first
// alternate setting is FF/00/00 with endpoints; maker's devices only.
[[nodiscard]] bool IsQX2VornInterface(const sys::usb::Device& device);
// Normal-mode interface of the third chip generation: some alternate setting of
// interface 0 is FF/00/03 with endpoints; maker's devices only.
[[nodiscard]] bool IsQx3VornInterface(const sys::usb::Device& device);
// Maintenance interface: some alternate setting of interface 0 is FF/01/00. Any
// vendor.
[[nodiscard]] bool IsMttInterface(const sys::usb::Device& device);
// DFU interface of the third chip generation: interface 1's first alternate
// setting is a DFU interface; maker's devices only.
[[nodiscard]] bool IsQx3DfuInterface(const sys::usb::Device& device);

// Position of the DFU interface in configuration 1.
[[nodiscard]] std::uint32_t dfuInterfaceIndexInConfigurationDescriptorFromLibUsb();

// Position of the first normal-mode alternate setting of interface 0 (as
// IsQx3VornInterface); NO_ALT_SETTING when none or not the maker's device.
[[nodiscard]] std::uint8_t FindQx3VornAltSetting(const sys::usb::Device& device);
// Position of the first maintenance alternate setting of interface 0; any vendor.
[[nodiscard]] std::uint8_t FindMttAltSetting(const sys::usb::Device& device);

// The maker's devices in normal mode of the third generation, bus order kept.
[[nodiscard]] sys::usb::DeviceList GetValidatedQx3VornDeviceList(sys::usb::Bus& bus);
// The maker's devices in normal mode of either generation, bus order kept.
[[nodiscard]] sys::usb::DeviceList GetValidatedVornDeviceList(sys::usb::Bus& bus);

} // namespace qx::vorn
