#pragma once

// One of the maker's devices behind a FakeDriver that obeys the mode request: it leaves the
// bus and comes back at once as a new device (the next address, the same ids and serial
// number) in the mode asked for, as a real device re-enumerates after its restart. Its
// maintenance engine, flash included, survives every restart, as the device's flash does.
// The device is plugged when this object is made; it must live as long as the driver may
// still deliver a mode request to one of its incarnations.

#include "tests/support/SimBus.h"
#include "tests/support/SimDevice.h"
#include "tests/support/SimDfuEngine.h"
#include "tests/support/SimMaintenanceEngine.h"
#include "tests/support/SimModeSwitch.h"

#include <memory>
#include <mutex>
#include <vector>

namespace qx::test {

class SimRestartingDevice {
public:
    struct Options {
        SimIdentity identity;
        SimMode mode = SimMode::Normal;
        SimMaintenanceEngine::Options engine;
    };

    SimRestartingDevice(SimBus& bus, Options options);
    SimRestartingDevice(const SimRestartingDevice&) = delete;
    SimRestartingDevice& operator=(const SimRestartingDevice&) = delete;

    // The incarnation on the bus now (the last one after it left for good).
    [[nodiscard]] std::shared_ptr<SimDevice> current() const;
    [[nodiscard]] SimMode mode() const;
    [[nodiscard]] bool attached() const;
    [[nodiscard]] SimMaintenanceEngine& engine() const;
    // Takes the DFU requests that the maintenance engine passes on; shared like the engine.
    [[nodiscard]] SimDfuEngine& dfu() const;
    // The current incarnation's mode switch (to make it refuse requests).
    [[nodiscard]] SimModeSwitch& modeSwitch() const;
    // The modes asked for by every mode request taken, over all incarnations.
    [[nodiscard]] std::vector<SimMode> requests() const;

    // Pulls the device out, or puts the current incarnation back in.
    void unplug();
    void plug();

private:
    void restart(SimMode mode);
    void incarnate(SimMode mode, std::uint8_t address);

    SimBus& m_bus;
    const Options m_options;
    const std::shared_ptr<SimDfuEngine> m_dfu;
    const std::shared_ptr<SimMaintenanceEngine> m_engine;
    mutable std::recursive_mutex m_mutex;
    std::shared_ptr<SimDevice> m_current;
    std::shared_ptr<SimModeSwitch> m_switch;
    SimMode m_mode = SimMode::Normal;
    bool m_attached = false;
    std::vector<SimMode> m_requests;
};

} // namespace qx::test
