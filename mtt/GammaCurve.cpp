/*
 * Selects the device's gamma curve by sending one select-gamma command block over USB. The index
 * is first checked against the number of curves the UPD region holds, and any send that is not
 * complete throws std::runtime_error.
 */
#include "mtt/GammaCurve.h"

#include "core/sys/libutils/StringUtils.h"
#include "mtt/InfoCommands.h"
#include "mtt/InfoResults.h"
#include "mtt/LittleEndian.h"
#include "mtt/UpdData.h"

#include <array>
#include <stdexcept>

namespace qx::vorn::qx3::mtt {

void GammaCurve::ChangeCurrentGammaCurveIndex(std::shared_ptr<qx::sys::usb::Handle> handle, std::uint8_t index) {
    // The curves the UPD region can hold.
    constexpr std::uint8_t curveCount = upddata::UpdData::GAMMA_CURVE_COUNT;
    // Valid indices run from 0 to curveCount - 1, so an index equal to curveCount throws before
    // anything is sent.
    if (index >= curveCount) {
        throw std::runtime_error(
            qx::sys::stringprintf("Gamma curve index out of range. Valid indices are 0 - %d.", curveCount - 1));
    }
    // Value-initialised, so every byte not written below, byte 4 among them, goes out as zero.
    std::array<std::uint8_t, qx::modular::mtt::BLOCK_HEADER_SIZE + SELECT_COMMAND_PAYLOAD> command{};
    WriteLe16(&command[0], infocommands::CMD_SELECT_GAMMA);
    WriteLe16(&command[2], SELECT_COMMAND_PAYLOAD);
    command[5] = index;
    const int sent = infocommands::UsbSendCmd(std::move(handle), command.data(),
                                              static_cast<std::uint16_t>(command.size()), false, "");
    // Any count other than the whole block, a partial send included, is treated as failure.
    if (sent != static_cast<int>(command.size())) {
        throw std::runtime_error("ERROR: Sending SwitchGammaCurve USB control message failed.");
    }
}

} // namespace qx::vorn::qx3::mtt
