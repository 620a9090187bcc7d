#include "tests/support/SimRestartingDevice.h"

#include <utility>

namespace qx::test {

SimRestartingDevice::SimRestartingDevice(SimBus& bus, Options options)
    : m_bus(bus), m_options(std::move(options)),
      m_dfu(std::make_shared<SimDfuEngine>()),
      m_engine(std::make_shared<SimMaintenanceEngine>(m_options.engine, m_dfu))
{
    // What the programming steps download lands in the flash, as on a real device, so that
    // a configuration programmed now is the one read back after the next restart.
    m_engine->programFrom([dfu = m_dfu] { return dfu->images(); });
    incarnate(m_options.mode, m_options.identity.address);
    plug();
}

std::shared_ptr<SimDevice> SimRestartingDevice::current() const
{
    const std::lock_guard lock(m_mutex);
    return m_current;
}

SimMode SimRestartingDevice::mode() const
{
    const std::lock_guard lock(m_mutex);
    return m_mode;
}

bool SimRestartingDevice::attached() const
{
    const std::lock_guard lock(m_mutex);
    return m_attached;
}

SimMaintenanceEngine& SimRestartingDevice::engine() const
{
    return *m_engine;
}

SimDfuEngine& SimRestartingDevice::dfu() const
{
    return *m_dfu;
}

SimModeSwitch& SimRestartingDevice::modeSwitch() const
{
    const std::lock_guard lock(m_mutex);
    return *m_switch;
}

std::vector<SimMode> SimRestartingDevice::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

// The bus is always called without this object's lock held: a restart runs inside a
// request, under the bus's lock, and takes this lock there, so the two locks are only
// ever nested bus first.
void SimRestartingDevice::unplug()
{
    std::shared_ptr<SimDevice> device;
    {
        const std::lock_guard lock(m_mutex);
        ++m_events;
        if (!m_attached) {
            return;
        }
        m_attached = false;
        device = m_current;
    }
    m_bus.unplug(device);
}

void SimRestartingDevice::plug()
{
    std::shared_ptr<SimDevice> device;
    {
        const std::lock_guard lock(m_mutex);
        if (m_attached) {
            return;
        }
        m_attached = true;
        device = m_current;
    }
    m_bus.plug(device);
}

// Runs inside the request, on the requesting thread: the bus's lock is recursive, so the
// re-plugging below does not wait for the transfer that is still being answered.
void SimRestartingDevice::restart(SimMode mode)
{
    std::shared_ptr<SimDevice> departed;
    std::uint8_t nextAddress = 0;
    std::uint64_t restartNumber = 0;
    {
        const std::lock_guard lock(m_mutex);
        restartNumber = ++m_events;
        m_requests.push_back(mode);
        if (m_attached) {
            departed = m_current;
        }
        m_attached = false;
        nextAddress = static_cast<std::uint8_t>(m_current->address + 1);
    }
    incarnate(mode, nextAddress);
    if (departed) {
        m_bus.unplug(departed);
    }
    if (m_options.clock == nullptr || m_options.restartAbsenceMs <= 0) {
        comeBack(restartNumber);
        return;
    }
    m_options.clock->after(m_options.restartAbsenceMs, [this, restartNumber] { comeBack(restartNumber); });
}

void SimRestartingDevice::comeBack(std::uint64_t restart)
{
    {
        const std::lock_guard lock(m_mutex);
        if (restart != m_events) {
            return;
        }
    }
    plug();
}

// The new incarnation is built before this object's lock is taken: its own locks must not
// nest inside ours, since a request to it takes ours.
void SimRestartingDevice::incarnate(SimMode mode, std::uint8_t address)
{
    SimIdentity identity = m_options.identity;
    identity.address = address;
    const bool maintenance = mode == SimMode::Maintenance;
    auto device = MakeSimDevice(identity, {maintenance ? SimProfile::MaintenanceMode() : SimProfile::NormalMode()});
    // Only a device in maintenance mode answers the maintenance commands.
    auto modeSwitch = std::make_shared<SimModeSwitch>(maintenance ? m_engine : nullptr);
    modeSwitch->onRestart([this](SimMode requested) { restart(requested); });
    device->setResponder(modeSwitch);
    const std::lock_guard lock(m_mutex);
    m_current = std::move(device);
    m_switch = std::move(modeSwitch);
    m_mode = mode;
}

} // namespace qx::test
