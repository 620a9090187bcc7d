#pragma once

// Where simulated devices are attached: the substitute driver for unit tests, the umockdev
// testbed for end-to-end runs. A device that re-enumerates (SimRestartingDevice) only needs
// these two operations, so the same model runs behind either.

#include "tests/support/SimDevice.h"

#include <memory>

namespace qx::test {

class SimBus {
public:
    virtual ~SimBus() = default;
    // Attaches the device; the bus number and address are taken now.
    virtual void plug(std::shared_ptr<SimDevice> device) = 0;
    // Detaches it: every later request to it fails as for a departed device.
    virtual void unplug(const std::shared_ptr<SimDevice>& device) = 0;
};

} // namespace qx::test
