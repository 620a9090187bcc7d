#pragma once

// A device in maintenance mode behind a handle: the maintenance command engine in a
// simulated device, reached through SimUsbHandle.

#include "core/sys/usb/Constants.h"
#include "core/sys/usb/Handle.h"
#include "tests/support/SimDevice.h"
#include "tests/support/SimMaintenanceEngine.h"
#include "tests/support/SimUsb.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace qx::test {

// `fallback` answers every request that is not a maintenance request (e.g. the DFU
// engine, for a device that takes both on the same handle).
struct SimulatedMttDevice {
    explicit SimulatedMttDevice(SimMaintenanceEngine::Options options = {},
                                std::shared_ptr<SimResponder> fallback = {})
        : engine(std::make_shared<SimMaintenanceEngine>(std::move(options), std::move(fallback))),
          device(MakeSimDevice(SimIdentity{qx::sys::usb::QUOXEL_VENDOR_ID, 0x9120, "9120-SIM0001"},
                               {SimProfile::MaintenanceMode()})),
          handle(std::make_shared<SimUsbHandle>(device)) {
        device->setResponder(engine);
    }

    std::shared_ptr<SimMaintenanceEngine> engine;
    std::shared_ptr<SimDevice> device;
    std::shared_ptr<qx::sys::usb::Handle> handle;
};

// The text of the std::exception that `call` throws.
template <typename Call>
std::string ErrorText(Call&& call) {
    try {
        (void)call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace qx::test
