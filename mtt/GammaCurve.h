#pragma once

// Selecting which of the gamma curves stored in the UPD region a device applies.

#include <cstdint>
#include <memory>

namespace qx::sys::usb {
class Handle;
}

namespace qx::vorn::qx3::mtt {

class GammaCurve {
public:
    GammaCurve() = delete;

    static constexpr std::uint16_t SELECT_COMMAND_PAYLOAD = 2;

    // Maintenance command 0x7B with the curve index; no result is read. An index above 4
    // throws before anything is sent; a transfer that does not take the whole command
    // throws (a missing handle counts as such a transfer).
    static void ChangeCurrentGammaCurveIndex(std::shared_ptr<qx::sys::usb::Handle> handle, std::uint8_t index);
};

} // namespace qx::vorn::qx3::mtt
