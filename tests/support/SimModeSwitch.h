#pragma once

// The maker's mode request on a simulated device: vendor OUT request 0x20 to the device
// (type 0x40) without data, wValue 0 to restart into maintenance mode, 1 to return to normal
// operation. A real device answers it and then leaves the bus to come back re-enumerated in
// the other mode; SimModeSwitch takes the request and hands the restart to whoever put the
// device on a bus (SimRestartingDevice for FakeDriver), so the model stays transport-free.
// Every other request goes to an optional fallback responder, else it stalls.

#include "tests/support/SimDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace qx::test {

enum class SimMode { Normal, Maintenance };

namespace SimModeRequest {
constexpr std::uint8_t REQUEST_TYPE = 0x40; // out, vendor, device
constexpr std::uint8_t REQUEST = 0x20;
constexpr std::uint16_t TO_MAINTENANCE = 0;
constexpr std::uint16_t TO_NORMAL = 1;
} // namespace SimModeRequest

class SimModeSwitch : public SimResponder {
public:
    // Runs once the request was taken, on the requesting thread with the device's lock held:
    // it may re-plug devices, but must not wait for another thread that uses this device.
    using Restart = std::function<void(SimMode mode)>;

    explicit SimModeSwitch(std::shared_ptr<SimResponder> fallback = {});

    SimModeSwitch& onRestart(Restart restart);
    // Every later mode request fails with `status` (a libusb status) and restarts nothing.
    SimModeSwitch& failRequests(int status);
    // The modes asked for by the requests taken, in order.
    [[nodiscard]] std::vector<SimMode> requests() const;

    SimControlResult control(SimDevice& device, const SimSetup& setup, std::span<const std::uint8_t> out) override;
    SimTransferResult transfer(SimDevice& device, std::uint8_t endpoint, std::span<std::uint8_t> data) override;
    void reset(SimDevice& device) override;

private:
    const std::shared_ptr<SimResponder> m_fallback;
    mutable std::mutex m_mutex;
    Restart m_restart;
    std::optional<int> m_failure;
    std::vector<SimMode> m_requests;
};

} // namespace qx::test
