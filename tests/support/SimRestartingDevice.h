#pragma once

// One of the maker's devices behind a FakeDriver that obeys the mode request: it leaves the
// bus and comes back as a new device (the next address, the same ids and serial number) in
// the mode asked for, as a real device re-enumerates after its restart: after the restart
// absence on the given simulated clock, or at once without a clock. Its
// maintenance engine, flash included, survives every restart, as the device's flash does.
// The device is plugged when this object is made; it must live as long as the driver may
// still deliver a mode request to one of its incarnations.

#include "tests/support/ManualClock.h"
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
        // A real device is off the bus for seconds while it restarts. The clock must
        // outlive the device's last restart; null: back at once.
        ManualClock* clock = nullptr;
        std::int64_t restartAbsenceMs = 0;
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

    // Pulls the device out (a restart in progress then never ends), or puts the current
    // incarnation back in.
    void unplug();
    void plug();

private:
    void restart(SimMode mode);
    // Plugs the incarnation of the restart numbered `restart`, unless something happened since.
    void comeBack(std::uint64_t restart);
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
    // Counts restarts and unplugs, so a return that is no longer due is dropped.
    std::uint64_t m_events = 0;
};

} // namespace qx::test
