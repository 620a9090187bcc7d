#pragma once

// Which attached devices are the maker's, and which one has a given device name.

#include "core/sys/usb/Bus.h"
#include "core/sys/usb/Device.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qx::sys::usb {

class Handle;

// Tells from a device's copied descriptors whether it shows a given interface.
using Recogniser = bool (*)(const Device&);

// One listing of the bus (devices(flag)) without the devices of other vendors;
// order kept. Exceptions of the listing propagate.
[[nodiscard]] DeviceList GetValidatedDeviceList(Bus& bus, std::uint16_t vendorId, bool flag);

// False when `deviceName` is not empty and differs from the device's name;
// otherwise the recogniser's answer. A null recogniser is a failed assertion; a
// null device or recogniser gives false once the assertion handlers return.
[[nodiscard]] bool CheckDeviceComplies(const std::shared_ptr<Device>& device, const std::string& deviceName,
                                       Recogniser recogniser);

// The first of the maker's devices, in bus order, whose device name equals
// `deviceName` (any when it is empty) and that the recogniser accepts; empty when
// none does. With a name, every device examined is opened to read its serial
// number; the recogniser runs only on devices whose name matched.
[[nodiscard]] std::shared_ptr<Device> lookupUsbDevice(Bus& bus, const std::string& deviceName, Recogniser recogniser);

// The open handle of the device lookupUsbDevice finds; empty when none is found or
// it cannot be opened. The handle outlives the device object.
[[nodiscard]] std::shared_ptr<Handle> lookupUsbDeviceHandle(Bus& bus, const std::string& deviceName,
                                                            Recogniser recogniser);

// isMausbInTopology of the first of the maker's devices with this name; false for
// an empty name or when no device has it.
[[nodiscard]] bool isMausbRootHubConnected(Bus& bus, const std::string& deviceName);

} // namespace qx::sys::usb
