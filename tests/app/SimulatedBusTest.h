#pragma once

// A real libusb bus over the substitute driver, with the maker's devices that obey the mode
// request, and a clock that only moves when the code under test sleeps.

#include "app/utils.h"
#include "core/sys/usb/BusImpl.h"
#include "core/sys/usb/Constants.h"
#include "core/sys/usb/Device.h"
#include "tests/support/FakeDriver.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SimRestartingDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libusb.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qx::test {

inline constexpr std::uint16_t SERVED_PRODUCT = 0xff20;
// How long a device is off the bus while it restarts, in simulated time: long enough that the
// waits for its return look more than once.
inline constexpr std::int64_t RESTART_ABSENCE_MS = 3000;

// The bytes of a text, as a configuration record holds a name.
inline Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Thrown by a sleep hook to end a wait that has no limit of its own.
struct StopWaiting : std::exception {};

class SimulatedBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<FakeDriver>();
        driver = owned.get();
        driver->onDestruction([this](const FakeDriver& ending) {
            finalLeaks = ending.leaks();
            finalProblems = ending.problems();
        });
        bus = std::make_unique<qx::sys::usb::BusImpl>(std::move(owned));
    }

    void TearDown() override
    {
        bus.reset();
        EXPECT_THAT(finalLeaks, ::testing::IsEmpty());
        EXPECT_THAT(finalProblems, ::testing::IsEmpty());
    }

    SimRestartingDevice& attach(const std::string& serial, SimMode mode, std::uint16_t product = SERVED_PRODUCT,
                                SimMaintenanceEngine::Options engine = {})
    {
        const auto address = static_cast<std::uint8_t>(10 + 10 * devices.size());
        devices.push_back(std::make_unique<SimRestartingDevice>(
            *driver, SimRestartingDevice::Options{
                         {qx::sys::usb::QUOXEL_VENDOR_ID, product, serial, "Sim maker", "Sim display", 1, address},
                         mode,
                         std::move(engine),
                         &clock,
                         RESTART_ABSENCE_MS}));
        return *devices.back();
    }

    // Runs `step` with the number of each sleep (from 1); after `limit` sleeps the wait ends.
    void everySleep(std::function<void(int)> step, int limit = 100)
    {
        clock.onSleep([this, step = std::move(step), limit](std::int64_t) {
            ++sleepCount;
            if (sleepCount > limit) {
                throw StopWaiting();
            }
            step(sleepCount);
        });
    }

    // The only device entry whose serial number is `serial`.
    qx::app::DeviceEntry entryOf(const std::string& serial)
    {
        for (const qx::app::DeviceEntry& entry : qx::app::getDevices(*bus)) {
            if (entry.first->serialNumber() == serial) {
                return entry;
            }
        }
        ADD_FAILURE() << "no device " << serial;
        return {};
    }

    // The one attached device, as a fresh object that has not been opened yet.
    qx::app::DeviceEntry onlyDevice()
    {
        const std::vector<qx::app::DeviceEntry> entries = qx::app::getDevices(*bus);
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? qx::app::DeviceEntry{} : entries.front();
    }

    // Every later open fails, as for a device the user may not access.
    void failOpens() { driver->failCall(FakeDriver::Op::open, LIBUSB_ERROR_ACCESS, FakeDriver::FOREVER); }

    FakeDriver* driver = nullptr;
    std::unique_ptr<qx::sys::usb::BusImpl> bus;
    std::vector<std::string> finalLeaks;
    std::vector<std::string> finalProblems;
    std::vector<std::unique_ptr<SimRestartingDevice>> devices;
    ManualClock clock;
    int sleepCount = 0;
};

} // namespace qx::test
