/*
 * Answers the vendor mode request and passes every other control request, every transfer and every
 * reset to the fallback responder; without one, control requests stall. A well-formed mode request
 * is refused with the status set by failRequests, or else recorded and handed to the restart
 * callback. The callback is copied out under the lock and run after it is released, so it may call
 * back into this object without blocking on the non-recursive mutex.
 */
#include "tests/support/SimModeSwitch.h"

#include <libusb.h>

#include <utility>

namespace qx::test {

namespace {

bool isModeRequest(const SimSetup& setup)
{
    return setup.bmRequestType == SimModeRequest::REQUEST_TYPE && setup.bRequest == SimModeRequest::REQUEST;
}

// The device knows two modes and takes no data with the request; anything else stalls.
std::optional<SimMode> requestedMode(const SimSetup& setup)
{
    // Any wIndex or any data stage stalls the request, even when wValue names a known mode.
    if (setup.wIndex != 0 || setup.wLength != 0) {
        return std::nullopt;
    }
    switch (setup.wValue) {
    case SimModeRequest::TO_MAINTENANCE: return SimMode::Maintenance;
    case SimModeRequest::TO_NORMAL: return SimMode::Normal;
    default: return std::nullopt;
    }
}

} // namespace

SimModeSwitch::SimModeSwitch(std::shared_ptr<SimResponder> fallback) : m_fallback(std::move(fallback)) {}

SimModeSwitch& SimModeSwitch::onRestart(Restart restart)
{
    const std::lock_guard lock(m_mutex);
    m_restart = std::move(restart);
    return *this;
}

SimModeSwitch& SimModeSwitch::failRequests(int status)
{
    const std::lock_guard lock(m_mutex);
    m_failure = status;
    return *this;
}

std::vector<SimMode> SimModeSwitch::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

SimControlResult SimModeSwitch::control(SimDevice& device, const SimSetup& setup, std::span<const std::uint8_t> out)
{
    if (!isModeRequest(setup)) {
        return m_fallback ? m_fallback->control(device, setup, out) : SimControlResult::Fail(LIBUSB_ERROR_PIPE);
    }
    const std::optional<SimMode> mode = requestedMode(setup);
    if (!mode) {
        return SimControlResult::Fail(LIBUSB_ERROR_PIPE);
    }
    Restart restart;
    {
        const std::lock_guard lock(m_mutex);
        // The failure is checked before recording, so refused requests never show up in
        // requests().
        if (m_failure) {
            return SimControlResult::Fail(*m_failure);
        }
        m_requests.push_back(*mode);
        restart = m_restart;
    }
    // Until onRestart is called the request is still taken and recorded, but nothing restarts.
    if (restart) {
        restart(*mode);
    }
    return SimControlResult::Accept(0);
}

SimTransferResult SimModeSwitch::transfer(SimDevice& device, std::uint8_t endpoint, std::span<std::uint8_t> data)
{
    // Without a fallback, SimResponder's own transfer decides the outcome.
    return m_fallback ? m_fallback->transfer(device, endpoint, data) : SimResponder::transfer(device, endpoint, data);
}

void SimModeSwitch::reset(SimDevice& device)
{
    // Without a fallback a reset does nothing here.
    if (m_fallback) {
        m_fallback->reset(device);
    }
}

} // namespace qx::test
