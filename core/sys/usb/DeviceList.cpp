#include "core/sys/usb/DeviceList.h"

#include "core/sys/libutils/Assert.h"
#include "core/sys/usb/Constants.h"
#include "core/sys/usb/Handle.h"

#include <algorithm>

namespace qx::sys::usb {

DeviceList GetValidatedDeviceList(Bus& bus, std::uint16_t vendorId, bool flag)
{
    DeviceList devices = bus.devices(flag);
    std::erase_if(devices, [vendorId](const std::shared_ptr<Device>& device) {
        return device == nullptr || device->vendorId() != vendorId;
    });
    return devices;
}

bool CheckDeviceComplies(const std::shared_ptr<Device>& device, const std::string& deviceName, Recogniser recogniser)
{
    QX_ASSERT(recogniser != nullptr);
    // A call without a device or a recogniser names nothing, so it matches nothing
    // once the assertion handlers have returned.
    if (device == nullptr || recogniser == nullptr) {
        return false;
    }
    // The name first: the recogniser must not see devices of another name.
    if (!deviceName.empty() && deviceName != device->deviceName()) {
        return false;
    }
    return recogniser(*device);
}

std::shared_ptr<Device> lookupUsbDevice(Bus& bus, const std::string& deviceName, Recogniser recogniser)
{
    const DeviceList devices = GetValidatedDeviceList(bus, QUOXEL_VENDOR_ID, false);
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const std::shared_ptr<Device>& device) {
        return CheckDeviceComplies(device, deviceName, recogniser);
    });
    return found != devices.end() ? *found : nullptr;
}

std::shared_ptr<Handle> lookupUsbDeviceHandle(Bus& bus, const std::string& deviceName, Recogniser recogniser)
{
    const std::shared_ptr<Device> device = lookupUsbDevice(bus, deviceName, recogniser);
    return device != nullptr ? device->open() : nullptr;
}

bool isMausbRootHubConnected(Bus& bus, const std::string& deviceName)
{
    for (const std::shared_ptr<Device>& device : GetValidatedDeviceList(bus, QUOXEL_VENDOR_ID, false)) {
        // An empty name names no device; testing it first also spares opening each one.
        if (!deviceName.empty() && device->deviceName() == deviceName) {
            return device->isMausbInTopology();
        }
    }
    return false;
}

} // namespace qx::sys::usb
