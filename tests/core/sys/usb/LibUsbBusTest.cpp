#include "core/sys/usb/LibUsbBus.h"

#include "core/sys/usb/Constants.h"
#include "core/sys/usb/DeviceList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace qx::sys::usb {
namespace {

// The real libusb of this machine: without USB devices the bus lists nothing, and
// it shuts down within one service pass.
TEST(LibUsbBus, CreateOverTheRealLibusbListsAndShutsDownCleanly)
{
    Bus::Owner bus = Bus::create();
    ASSERT_NE(bus, nullptr);
    EXPECT_NE(dynamic_cast<LibUsbBus*>(bus.get()), nullptr);
    const DeviceList devices = bus->devices(false);
    if (!std::filesystem::exists("/dev/bus/usb")) {
        EXPECT_TRUE(devices.empty());
    }
    EXPECT_TRUE(GetValidatedDeviceList(*bus, QUOXEL_VENDOR_ID, false).empty());
    EXPECT_NE(bus->strerror(), nullptr);

    const auto start = std::chrono::steady_clock::now();
    bus.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

} // namespace
} // namespace qx::sys::usb
