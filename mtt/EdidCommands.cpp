/*
 * Reads, refreshes and clears device EDIDs over the maintenance handle. Configuration EDIDs come
 * from command CMD_EDID, whose block carries the output number and a flag choosing refresh or
 * return; for a return, the answer block is read with UsbGetResult and checked for size, length
 * received, header and block checksums before it replaces the caller's vector. The UPD EDID goes
 * through UpdData, which is read whole, and deleting it writes the UPD store back with an empty
 * EDID.
 */
#include "mtt/EdidCommands.h"

#include "firmwareupdater/FirmwareReader.h"
#include "mtt/EdidUtils.h"
#include "mtt/InfoCommands.h"
#include "mtt/InfoResults.h"
#include "mtt/Labels.h"
#include "mtt/LittleEndian.h"
#include "mtt/UpdData.h"

#include <array>
#include <stdexcept>

namespace qx::vorn::qx3::mtt::edidcommands {

namespace {

using edidutils::EdidUtils;
using qx::modular::mtt::BLOCK_HEADER_SIZE;

constexpr std::uint32_t ACTIVE_OUTPUT = 0;
constexpr std::uint8_t REFRESH_FROM_OUTPUT = 1;
constexpr std::uint8_t RETURN_CONFIG_EDID = 0;
constexpr char GET_EDID_FAILED[] = "Get EDID information from device failed";

void RequireHandle(const std::shared_ptr<qx::sys::usb::Handle>& handle) {
    if (!handle) {
        throw std::runtime_error(labels::ErrorMsgInvalidMttDevice);
    }
}

int SendEdidCommand(const std::shared_ptr<qx::sys::usb::Handle>& handle, std::uint32_t output, std::uint8_t flag,
                    const char* failureText) {
    // Header of command tag and payload length, then the two payload bytes: byte 4 the output cut
    // to 8 bits, byte 5 the flag.
    std::array<std::uint8_t, BLOCK_HEADER_SIZE + EDID_COMMAND_PAYLOAD> command{};
    WriteLe16(&command[0], infocommands::CMD_EDID);
    WriteLe16(&command[2], EDID_COMMAND_PAYLOAD);
    command[4] = static_cast<std::uint8_t>(output);
    command[5] = flag;
    return infocommands::UsbSendCmd(handle, command.data(), static_cast<std::uint16_t>(command.size()), true,
                                    failureText);
}

} // namespace

int RefreshConfigEDIDFromOutput(std::shared_ptr<qx::sys::usb::Handle> handle, std::uint32_t output) {
    RequireHandle(handle);
    return SendEdidCommand(handle, output, REFRESH_FROM_OUTPUT, "EDID refresh command failed");
}

void GetConfigEDID(std::shared_ptr<qx::sys::usb::Handle> handle, std::vector<std::uint8_t>& edid,
                   std::uint32_t output) {
    RequireHandle(handle);
    (void)SendEdidCommand(handle, output, RETURN_CONFIG_EDID, "Read EDID command failed");
    // The answer block is primed with the expected result tag and capacity, and its length field
    // at byte 2 is read back after the transfer as the EDID size the device reported.
    std::array<std::uint8_t, BLOCK_HEADER_SIZE + EDID_RESULT_CAPACITY> answer{};
    WriteLe16(&answer[0], infocommands::RESULT_EDID);
    WriteLe16(&answer[2], EDID_RESULT_CAPACITY);
    const int transferred = infocommands::UsbGetResult(handle, infocommands::RESULT_EDID, answer.data(),
                                                       static_cast<std::uint16_t>(answer.size()), true,
                                                       GET_EDID_FAILED);
    const std::uint16_t size = ReadLe16(&answer[2]);
    // Size 0 returns before any check, which is how an absent EDID differs from a broken answer.
    if (size == 0) {
        return;
    }
    // The size check also keeps the copy inside the answer buffer.
    if (!EdidUtils::SizeIsValid(size) || size > EDID_RESULT_CAPACITY) {
        throw std::runtime_error("ERROR: Illegal EDID size reported by device");
    }
    // A cut answer leaves zero-filled blocks whose checksums pass.
    infocommands::RequireReply(transferred, BLOCK_HEADER_SIZE + size, GET_EDID_FAILED);
    const std::vector<std::uint8_t> received(answer.begin() + BLOCK_HEADER_SIZE,
                                             answer.begin() + BLOCK_HEADER_SIZE + size);
    if (!EdidUtils::HeaderIsValid(received)) {
        throw std::runtime_error("ERROR: Invalid header in device EDID");
    }
    if (!EdidUtils::CheckEdidChecksums(received)) {
        throw std::runtime_error("ERROR: Invalid checksum in device EDID block");
    }
    // Only a fully checked EDID reaches the caller; every failure above throws with `edid`
    // untouched.
    edid = received;
}

void GetUpdEDID(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle,
                std::vector<std::uint8_t>& edid) {
    upddata::UpdData upd(bus, std::move(handle));
    upd.read();
    upd.getEdid(edid);
}

void GetActiveEDID(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle,
                   std::vector<std::uint8_t>& edid, bool& fromUpd) {
    // Cleared first so that an empty vector after the UPD read can only mean the UPD region held
    // no EDID.
    edid.clear();
    GetUpdEDID(bus, handle, edid);
    fromUpd = !edid.empty();
    if (!fromUpd) {
        GetConfigEDID(std::move(handle), edid, ACTIVE_OUTPUT);
    }
}

bool DeleteUpdEdid(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle,
                   std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
                   qx::vorn::qx3::libfirmwareupdater::FirmwareReader& reader, HandleLookupFunction lookupHandle,
                   std::string name) {
    upddata::UpdData upd(bus, std::move(handle));
    upd.read();
    // read() comes before setEdid, so the edit applies to the store as read from the device.
    upd.setEdid({});
    return upd.write(std::move(dfuHandle), reader, std::move(lookupHandle), std::move(name));
}

} // namespace qx::vorn::qx3::mtt::edidcommands
